#!/usr/bin/env bash
# Installs what is needed, builds, starts the local demo lending service and
# then the client against it. The service stops when the client exits.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
PORT=${TAVIREL_DEMO_PORT:-8765}
DEMO=build/tools/demo-service/tavirel-demo-service
if [ -x "$DEMO" ]; then
  "$DEMO" --host 127.0.0.1 --port "$PORT" &
  demo_pid=$!
  trap 'kill $demo_pid 2>/dev/null || true' EXIT
  export TAVIREL_SERVICE_URL="http://127.0.0.1:$PORT"
fi
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting the client under a virtual X display." >&2
  export QTWEBENGINE_CHROMIUM_FLAGS=${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}
  exec xvfb-run -a -s "-screen 0 1600x1000x24" build/src/shell/tavirel
fi
build/src/shell/tavirel
