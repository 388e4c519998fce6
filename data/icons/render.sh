#!/usr/bin/env bash
# Renders the icon's PNG sizes for the hicolor theme from the two SVG drawings (rsvg-convert
# from librsvg2-bin): 16 and 24 pixels from the small drawing, the rest from the large one.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    source=datenblatt.svg
    [ "$size" -le 24 ] && source=datenblatt-16.svg
    mkdir -p "hicolor/${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" -o "hicolor/${size}x${size}/apps/datenblatt.png" "$source"
done
