#!/usr/bin/env bash
# clang-tidy over framework/, groups/ and tools/ with the checks of
# .clang-tidy, from the compile commands of a configured build.
# Usage: scripts/tidy.sh [BUILD_DIR]   (default: build/native)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure that build first" >&2
  exit 1
fi
mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- 'framework/*.cpp' 'groups/*.cpp' 'tools/*.cpp')
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${sources[@]/#/$PWD/}" 2>/dev/null
