#!/usr/bin/env bash
# check-install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
id=id.tavirel.Tavirel
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
  "bin/tavirel"
  "bin/tavirel-demo-service"
  "libexec/tavirel/tavirel-pdf"
  "share/applications/$id.desktop"
  "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg"
)
for size in 16 22 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png"); done
for f in "${expected[@]}"; do [ -s "$prefix/$f" ] || fail "$f is not installed"; done
[ -x "$prefix/bin/tavirel" ] || fail "bin/tavirel is not executable"
for size in 16 22 24 32 48 64 128 256; do
  file "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "PNG image data, $size x $size" ||
    fail "the ${size}x${size} icon has another size"
done
# Nothing from the test or build tree leaks into the installation.
unexpected=$(cd "$prefix" && find . -type f | grep -v -e '^./bin/' -e '^./libexec/tavirel/' -e '^./share/applications/' \
  -e '^./share/metainfo/' -e '^./share/icons/hicolor/' || true)
[ -z "$unexpected" ] || fail "unexpected installed files: $unexpected"

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop file invalid"
grep -qx "Exec=tavirel" "$prefix/share/applications/$id.desktop" || fail "desktop file does not start tavirel"
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "desktop file names another icon"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "metainfo invalid"

# No display at all: --version and --help answer and exit 0.
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/tavirel" "$@"; }
out=$(run --version) || fail "--version exited $?"
[ "$out" = "tavirel $version" ] || fail "--version printed '$out'"
out=$(run --help) || fail "--help exited $?"
grep -q -- "--service-url <URL>" <<<"$out" || fail "--help does not list --service-url"
set +e
err=$(run --no-such-option 2>&1 >/dev/null)
rc=$?
set -e
[ $rc -eq 2 ] || fail "an unknown option exited $rc, not 2"
grep -q "Unknown option 'no-such-option'" <<<"$err" || fail "unclear error for an unknown option: $err"
# A build without a service address talks to nobody: it says how to give one.
if grep -qx 'TAVIREL_SERVICE_URL:STRING=' "$build/CMakeCache.txt"; then
  set +e
  err=$(env -u TAVIREL_SERVICE_URL -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/tavirel" 2>&1 >/dev/null)
  rc=$?
  set -e
  [ $rc -eq 2 ] || fail "without a service address the client exited $rc, not 2"
  for part in "--service-url" "TAVIREL_SERVICE_URL" "Alamat layanan perpustakaan belum ditentukan"; do
    grep -q -- "$part" <<<"$err" || fail "without a service address the client did not say '$part': $err"
  done
fi
# The engine helper runs without a display and refuses to start without its book.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/libexec/tavirel/tavirel-pdf" </dev/null >/dev/null 2>&1
rc=$?
set -e
[ $rc -eq 2 ] || fail "the engine helper exited $rc when started by hand, not 2"
echo "install tree OK"
