#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quorvelin need.
# Skips what is already installed; refreshes the package lists only when something is missing.
set -euo pipefail

# What the build links against and runs with; the Qt development package brings its tools and
# OpenGL headers with it.
packages=(
  build-essential cmake ninja-build ccache pkg-config clang lld libclang-rt-14-dev
  libfuzzer-14-dev
  qt6-base-dev qt6-translations-l10n qt6-declarative-dev qt6-svg-dev qt6-websockets-dev
  qml6-module-qtqml qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtquick-shapes xvfb xauth
  qcoro-qt6-dev libsqlite3-dev nlohmann-json3-dev qtkeychain-qt6-dev
  libgtest-dev libgmock-dev
  # The invite QR code.
  libqrencode-dev
  # Hosts as shown: ICU's spoof checker, and the public suffix list for the registrable name.
  libicu-dev libpsl-dev publicsuffix
  # The Markdown reader Qt's own reading goes through (the detail asks it for list numbers).
  libmd4c-dev
  # qmllint (the test script checks the screens' QML with it) and a virtual display to look at
  # the screens with the default renderer.
  qt6-declarative-dev-tools qml6-module-qtqml-models xvfb xauth
  # Reading aloud: Qt TextToSpeech with the flite engine (speaks without a desktop session), Qt
  # Multimedia with the GStreamer plugins it plays through, and a PulseAudio server the tests start
  # with a null sink; espeak-ng and lame make the small speech fixture of the tests.
  qt6-speech-dev qt6-speech-flite-plugin qt6-multimedia-dev gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good pulseaudio espeak-ng lame
  # The window's save and open dialogs (Qt Quick's own, which need the folder model).
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
  # A small HTTP proxy: the proxy settings' test routes through a real one.
  tinyproxy
  # Glyphs for every language the program ships beyond what DejaVu covers: Thai (Loma) and Chinese,
  # simplified and traditional alike (WenQuanYi Micro Hei); without them those names show as boxes.
  fonts-tlwg-loma-ttf fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
