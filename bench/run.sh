#!/usr/bin/env bash
# Installs the real PDFs the benchmarks read, builds with the benchmark option
# and runs the page view benchmarks. Idempotent.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${TAVIREL_BENCH_BUILD:-$root/build-pageview-bench}"

need=()
for p in r-doc-pdf gnuplot-doc libbenchmark-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

if [ "${1:-}" = "--install-only" ]; then exit 0; fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTAVIREL_BUILD_BENCH=ON -DTAVIREL_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" -j2 pageview_bench
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
"$build/bench/pageview_bench" "$@"
