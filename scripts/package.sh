#!/usr/bin/env bash
# Builds the Debian packages: installs what is needed, builds, and runs
# cpack -G DEB; dependencies come from dpkg-shlibdeps. Two packages land in
# build/ (or $BUILD_DIR): tavirel_<version>_<arch>.deb, the client, and
# tavirel-demo_<version>_<arch>.deb, the local demo lending service (only for
# trying and testing). Install the client with
#   sudo apt-get install ./build/tavirel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
cd "${BUILD_DIR:-build}"
rm -f tavirel_*.deb tavirel-demo_*.deb
cpack -G DEB
echo
for deb in tavirel_*.deb tavirel-demo_*.deb; do
  [ -e "$deb" ] || continue
  dpkg-deb --field "$deb" Package Version Architecture Depends
  echo "Package: $PWD/$deb"
  echo
done
