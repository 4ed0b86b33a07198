#!/usr/bin/env bash
# Renders the program's icon, varlock-tessel.svg, at the sizes of the icon theme. Run after
# changing the drawing; the PNGs are kept beside it (the GUI's window icon uses them too).
#
#   apt-get install librsvg2-bin && packaging/icons/render.sh
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" varlock-tessel.svg -o "varlock-tessel-$size.png"
done
