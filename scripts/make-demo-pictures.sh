#!/usr/bin/env bash
# Draws the demo library's two pinout pictures (a JPEG and a BMP) with ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/../demo"
convert=/usr/bin/convert
"$convert" -size 240x180 xc:white -stroke black -strokewidth 2 -fill '#e8e8e8' -draw "rectangle 60,30 180,110" \
    -draw "line 90,110 90,160" -draw "line 120,110 120,160" -draw "line 150,110 150,160" \
    -stroke none -fill black -font DejaVu-Sans -pointsize 16 -draw "text 92,78 'LM317'" -pointsize 12 \
    -draw "text 78,176 'ADJ'" -draw "text 110,176 'OUT'" -draw "text 142,176 'IN'" -quality 85 \
    Spannungsregler/lm317_pinout.jpg
lines=""
for i in 0 1 2 3 4 5 6; do
    y=$((27 + i * 16))
    lines="$lines line 40,$y 60,$y line 140,$y 160,$y"
done
"$convert" -size 200x150 xc:white -stroke black -strokewidth 2 -fill '#f0f0ff' -draw "rectangle 60,15 140,135" \
    -draw "$lines" -stroke none -fill black -font DejaVu-Sans -pointsize 12 -draw "text 76,80 '74HC00'" \
    -type TrueColor BMP3:Logik/74HC/74hc00_pinout.bmp
