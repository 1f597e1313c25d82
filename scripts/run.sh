#!/usr/bin/env bash
# Builds the host program and every plug-in natively, then runs the demo
# station against the built-in module simulator, with its dashboard on
# http://127.0.0.1:8080/ (IOHOST_HTTP_PORT=PORT for another port). Extra
# arguments go to iohost (for example --trace, --duration 10, --json).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target iohost
port=${IOHOST_HTTP_PORT:-8080}
echo "Dashboard: open http://127.0.0.1:${port}/ in a browser (the table below shows the address too)"
exec build/native/tools/iohost/iohost run examples/demo.toml --simulate --http "127.0.0.1:${port}" "$@"
