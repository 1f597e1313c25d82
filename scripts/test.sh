#!/usr/bin/env bash
# Builds and runs the whole test suite on every target: x86-64, the
# sanitizer build, and the 32-bit x86 and ARM cross builds under qemu-user.
# The fuzz preset (clang) builds the fuzz targets and runs each briefly.
# After the native build, clang-tidy checks framework/, groups/ and tools/.
# Usage: scripts/test.sh [preset ...]   (default: all five)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
source scripts/each.sh

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(native sanitize fuzz i686 armhf)

# A build that fails stops the script; failing tests and clang-tidy
# findings fail the build type and the script carries on.
build_and_test() {
  local preset=$1 status=0
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null || exit 1
  cmake --build --preset "$preset" -j "$(nproc)" || exit 1
  echo "=== ${preset}: test"
  ctest --preset "$preset" -j "$(nproc)" || status=1
  if [ "$preset" = native ]; then
    echo "=== native: clang-tidy"
    scripts/tidy.sh build/native || status=1
  fi
  return $status
}

each "FAILED on" "All tests passed on" build_and_test "${presets[@]}"
