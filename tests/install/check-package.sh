#!/usr/bin/env bash
# check-package.sh BUILD_DIR VERSION: the Debian packages build, carry the
# installed tree and take their library dependencies from dpkg-shlibdeps; the
# demo service is a package of its own, never part of the client's.
set -euo pipefail
build=$1
version=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$out" && cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >/dev/null) || fail "cpack failed"
deb=$(ls "$out"/tavirel_"$version"_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no tavirel_${version}_*.deb"
[ "$(dpkg-deb --field "$deb" Package)" = tavirel ] || fail "wrong package name"
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libqt6webenginewidgets6 libqt6pdf6 libcurl4 libc6 libqt6webenginecore6-bin; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/tavirel ./usr/libexec/tavirel/tavirel-pdf ./usr/share/applications/id.tavirel.Tavirel.desktop \
         ./usr/share/metainfo/id.tavirel.Tavirel.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/id.tavirel.Tavirel.svg \
         ./usr/share/icons/hicolor/48x48/apps/id.tavirel.Tavirel.png; do
  grep -q " $f\$" <<<"$contents" || fail "$f is not in the package"
done
! grep -q "tavirel-demo-service" <<<"$contents" || fail "the client's package carries the demo service"
demo=$(ls "$out"/tavirel-demo_"$version"_*.deb 2>/dev/null | head -1)
[ -n "$demo" ] || fail "no tavirel-demo_${version}_*.deb"
[ "$(dpkg-deb --field "$demo" Package)" = tavirel-demo ] || fail "wrong demo package name"
demo_contents=$(dpkg-deb --contents "$demo")
grep -q " ./usr/bin/tavirel-demo-service\$" <<<"$demo_contents" || fail "the demo package lacks its service"
! grep -q -e " ./usr/bin/tavirel\$" -e "/share/applications/" <<<"$demo_contents" || fail "the demo package carries the client"
! grep -q "libqt6webengine" <<<"$(dpkg-deb --field "$demo" Depends)" || fail "the demo package depends on the web engine"
echo "packages OK: $(basename "$deb") $(basename "$demo")"
