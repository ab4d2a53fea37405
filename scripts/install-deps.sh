#!/usr/bin/env bash
# Installs every system package the project needs to build, run, test and benchmark.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config git
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools
  qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev qt6-pdf-dev qt6-declarative-dev
  libqt6svg6 libqt6webenginecore6-bin
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libpcre2-dev libcpp-httplib-dev
  libsqlite3-dev libseccomp-dev qt6-speech-dev qt6-translations-l10n
  # read aloud: the speech engine and its voices
  speech-dispatcher espeak-ng qt6-speech-speechd-plugin
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils imagemagick openssl
  # other PDF renderers the benchmark compares with
  mupdf-tools poppler-utils
  dbus-x11 at-spi2-core python3-pyatspi
  fonts-noto-core fonts-dejavu-core
  # installing, packaging and checking the desktop files
  desktop-file-utils appstream dpkg-dev file fakeroot zlib1g-dev
  # redrawing the icon's PNG sizes from its SVG (scripts/make-icons.sh)
  librsvg2-bin
  # the fuzz target of the engine protocol's decoder (libFuzzer)
  clang libclang-rt-14-dev
)
# npm is needed only to refresh the web assets; a machine may already have its own Node.js
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
