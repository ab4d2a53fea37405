#!/usr/bin/env bash
# Builds the Debian package: installs what is needed, builds, and runs
# cpack -G DEB; dependencies come from dpkg-shlibdeps. The package lands in
# build/ (or $BUILD_DIR) as tavirel_<version>_<arch>.deb; install it with
#   sudo apt-get install ./build/tavirel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
cd "${BUILD_DIR:-build}"
rm -f tavirel_*.deb
cpack -G DEB
deb=$(ls tavirel_*.deb)
echo
dpkg-deb --field "$deb" Package Version Architecture Depends
echo "Package: $PWD/$deb"
