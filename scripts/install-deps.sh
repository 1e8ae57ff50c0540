#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need.
# Does nothing when all of them are already installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git lld
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev qt5-image-formats-plugins qttools5-dev-tools qttranslations5-l10n
  libopencv-dev libopencv-contrib-dev opencv-data
  libfreetype-dev libusb-1.0-0-dev libhidapi-dev libtinyxml-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libturbojpeg0-dev libjpeg-dev libsdl2-dev libasound2-dev libhpdf-dev zlib1g-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils fonts-wqy-microhei
  qpdf poppler-utils imagemagick libimage-exiftool-perl ffmpeg img2pdf
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
