#!/usr/bin/env bash
# Installs what the build, the demo and the tests need (Debian 12), then builds
# the modules into build/. Quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  python3-numpy python3-pandas python3-scipy python3-matplotlib python3-cycler
  python3-sklearn python3-skimage python3-pymssql python3-xlsxwriter python3-openpyxl
  python3-pytest pybind11-dev python3-dev libsqlite3-dev cmake g++ fonts-wqy-microhei poppler-utils
  libreoffice-calc-nogui acl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build -j"$(nproc)"
