#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing,
# and the npm packages of package-lock.json (the dashboard's chart library,
# the browser test's driver) when node_modules does not match it.
set -euo pipefail

packages=(
  cmake ninja-build g++ binutils googletest libgtest-dev libgmock-dev
  g++-i686-linux-gnu g++-arm-linux-gnueabihf qemu-user
  libtomlplusplus-dev libserialport-dev
  libmosquitto-dev mosquitto openssl protobuf-compiler libprotobuf-dev python3-paho-mqtt python3-protobuf
  libmodbus-dev python3-pymodbus python3-serial-asyncio
  clang libclang-rt-14-dev clang-tidy libbenchmark-dev valgrind gnuplot-nox
  libcpp-httplib-dev nodejs chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# node_modules is installed afresh whenever package-lock.json changed since
# the last install (a stamp of its hash). The browser is Debian's: no
# package may fetch one of its own.
cd "$(dirname "$0")/.."
lock_hash=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ "$(cat node_modules/.lock-hash 2>/dev/null)" != "$lock_hash" ]; then
  echo "Installing the npm packages of package-lock.json"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
  echo "$lock_hash" > node_modules/.lock-hash
fi
