#!/usr/bin/env bash
# Builds the program and starts it on the demo library. The demo is copied to a folder of its
# own first, because the program writes its configuration and file list into the library.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset release
cmake --build build/release -j "$(nproc)"

lib="${DSL_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/datenblatt-demo}"
# The copy remembers which demo it was made from (in a file beside it, since the program lists
# every file inside the library). A copy of another demo is made anew: merged into the old one,
# the old filelist.txt would hide every new file.
stand="$(cd demo && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -c1-16)"
if [ -n "$(ls -A "$lib" 2>/dev/null)" ] && [ "$(cat "$lib.stand" 2>/dev/null)" != "$stand" ]; then
    if [ -f "$lib.stand" ] || head -c 16 "$lib/Lies mich.txt" 2>/dev/null | grep -q '^Demo-Bibliothek'; then
        echo "Die Demo hat sich geändert; $lib wird neu angelegt."
        rm -rf "$lib"
    else
        echo "$lib ist keine Kopie dieser Demo; DSL_DEMO_DIR wählt einen anderen Ordner." >&2
        exit 1
    fi
fi
if [ -z "$(ls -A "$lib" 2>/dev/null)" ]; then
    mkdir -p "$lib"
    cp -r demo/. "$lib"/
    echo "$stand" >"$lib.stand"
fi
echo "Bibliothek: $lib"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/release/src/app/datenblatt "$lib"
fi
echo "Kein Bildschirm gefunden (DISPLAY ist leer); die Statistik der Bibliothek:"
build/release/src/cli/datenblatt-cli --dir "$lib" stats
