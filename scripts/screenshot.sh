#!/usr/bin/env bash
# Starts the program under Xvfb on a copy of the demo library, types a search, opens a result
# and saves the window as docs/screenshot.png.
#   scripts/screenshot.sh [BUILD_DIR]   (default: build/release, built here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
program="$build/src/app/datenblatt"
if [ ! -x "$program" ]; then
    cmake --preset release
    cmake --build build/release -j "$(nproc)"
    program=build/release/src/app/datenblatt
fi
for tool in xvfb-run xdotool import; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/datenblatt-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp -r demo "$work/demo"
# A larger window than the demo's own, so that the datasheet beside the list is legible.
sed -i 's/^width=.*/width=1260\r/; s/^height=.*/height=980\r/; s/^Splitterpos=.*/Splitterpos=500\r/' \
    "$work/demo/datasheet_config.ini"
mkdir -p docs

# Runs inside the virtual display.
cat >"$work/shoot.sh" <<'EOF'
set -euo pipefail
program="$1" lib="$2" out="$3"
"$program" "$lib" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
wid="$(timeout 30 xdotool search --sync --onlyvisible --name '^Kavon Zedazuriri Datenbank$' | head -n 1)"
# The stored geometry (1260 x 980 at 10,10, list 500 wide) is applied 60 ms after the start.
sleep 1
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool type --delay 120 'regler'
sleep 0.5
# The seventh result line (LM317, with a pinout picture), right of the grey strip: the list
# starts at 1,42 inside the window and its lines are 13 pixels high.
xdotool mousemove --window "$wid" 300 127 click 1
# WebEngine starts and the PDF viewer paints a moment after the page has loaded.
sleep 6
import -window "$wid" "$out"
EOF

xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/shoot.sh" "$program" "$work/demo" "$PWD/docs/screenshot.png"
echo "screenshot: docs/screenshot.png"
