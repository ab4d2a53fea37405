#!/usr/bin/env bash
# Installs what is needed, builds, starts the local demo lending service and
# then the client against it. The service stops when the client exits.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
DEMO=build/tools/demo-service/tavirel-demo-service
# A free loopback port, chosen by the service and written to a file.
port_file=$(mktemp)
# TAVIREL_BOOKS=DIR: the PDFs of DIR join the demo catalogue.
"$DEMO" --test-hooks --host 127.0.0.1 --port "${TAVIREL_DEMO_PORT:-0}" --port-file "$port_file" \
  ${TAVIREL_BOOKS:+--books "$TAVIREL_BOOKS"} &
demo_pid=$!
trap 'kill $demo_pid 2>/dev/null || true; rm -f "$port_file"' EXIT
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
[ -s "$port_file" ] || { echo "The demo service did not start." >&2; exit 1; }
export TAVIREL_SERVICE_URL="http://127.0.0.1:$(cat "$port_file")"
echo "Demo service at $TAVIREL_SERVICE_URL (members: demo@tavirel.id / demo1234, guru@tavirel.id / guru1234)"

if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting the client under a virtual X display." >&2
  export QTWEBENGINE_CHROMIUM_FLAGS=${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}
  xvfb-run -a -s "-screen 0 1600x1000x24" build/src/shell/tavirel
else
  build/src/shell/tavirel
fi
