#!/usr/bin/env bash
# Installs what the benchmarks read (two large real PDFs; the MuPDF and poppler
# command-line tools they compare with come from scripts/install-deps.sh),
# builds, and prints every figure with its goal and verdict, then "N of M
# goals met". Idempotent.
#   bench/run.sh            everything
#   bench/run.sh --quick    a small generated book only, fewer repetitions
#   bench/run.sh --no-app   without the client start-up / memory / load-more figures
# Other arguments go to the benchmark program (e.g. --benchmark_filter=...).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${TAVIREL_BENCH_BUILD:-$root/build-pageview-bench}"

bash "$root/scripts/install-deps.sh"
need=()
for p in r-doc-pdf gnuplot-doc; do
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
app=1
args=()
for a in "$@"; do
  case "$a" in
    --no-app) app=0 ;;
    --quick) args+=("$a"); app=0 ;;
    *) args+=("$a") ;;
  esac
done

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTAVIREL_BUILD_BENCH=ON -DTAVIREL_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" -j2 pageview_bench a11y_bench
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/pageview_bench" "${args[@]}" | tee "$out"
# Reading order and first audio of read aloud.
"$build/bench/a11y_bench" | tee -a "$out" || true

if [ "$app" = 1 ]; then
  # The client and the demo service as the member runs them (scripts/build.sh's build).
  (cd "$root" && bash scripts/build.sh >/dev/null)
  echo
  echo "The client against the demo service, under a virtual display:"
  env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1600x1000x24" \
    python3 "$here/app_figures.py" "$root/build/src/shell/tavirel" \
    "$root/build/tools/demo-service/tavirel-demo-service" | tee -a "$out"
fi

awk '/^(BENCH|APP)-GOALS/ { met += $2; all += $3 } END { printf "%d of %d goals met\n", met, all }' "$out"
