#!/usr/bin/env bash
# Builds the program and starts it on the demo library. The demo is copied to a folder of its
# own first, because the program writes its configuration and file list into the library.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset release
cmake --build build/release -j "$(nproc)"

lib="${DSL_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/datenblatt-demo}"
mkdir -p "$lib"
cp -rn demo/. "$lib"/
echo "Bibliothek: $lib"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/release/src/app/datenblatt "$lib"
fi
echo "Kein Bildschirm gefunden (DISPLAY ist leer); die Statistik der Bibliothek:"
build/release/src/cli/datenblatt-cli --dir "$lib" stats
