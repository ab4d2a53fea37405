#!/usr/bin/env bash
# check-package.sh BUILD_DIR VERSION: the Debian package builds, carries the
# installed tree and takes its library dependencies from dpkg-shlibdeps.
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
echo "package OK: $(basename "$deb")"
