#!/usr/bin/env bash
# Builds Varnholt when needed and starts it; every argument is an input file for the list.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build >&2
cmake --preset dev >/dev/null
cmake --build build --target varnholt varnholt-cli >&2
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display here: use the command line instead, e.g. build/bin/varnholt-cli merge -o out.mp3 a.mp3 b.mp3 (build/bin/varnholt-cli --help)." >&2
    exit 1
fi
exec build/bin/varnholt "$@"
