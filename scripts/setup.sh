#!/usr/bin/env bash
# Installs everything Quillmar needs on Debian 12 (system packages, page libraries).
# Safe to run again: apt and npm ci skip what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build ccache pkg-config git ca-certificates clang-format \
  libcpp-httplib-dev libcurl4-openssl-dev libssl-dev zlib1g-dev nlohmann-json3-dev \
  libkainjow-mustache-dev libsqlite3-dev libsqlitecpp-dev sqlite3 libboost-dev fonts-noto-color-emoji libbrotli-dev libfmt-dev libcli11-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libwebkit2gtk-4.1-dev libgtk-3-dev libcairo2-dev libpango1.0-dev libxlsxwriter-dev libzint-dev libqrencode-dev libzip-dev python3-openpyxl \
  libcups2-dev cups cups-client cups-bsd printer-driver-cups-pdf \
  xvfb xauth imagemagick x11-utils poppler-utils fonts-dejavu-core \
  chromium

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get install -y --no-install-recommends nodejs npm
fi

# Page libraries and the browser-test driver, exactly as package-lock.json pins them.
npm ci --no-audit --no-fund --loglevel=error
