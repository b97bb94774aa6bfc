#!/bin/sh
# Makes the PNG sizes of the program's icon from halvik-tray.svg (needs
# rsvg-convert, Debian package librsvg2-bin). The PNGs are committed, so the
# build does not need it; run this after changing the SVG.
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" halvik-tray.svg -o "halvik-tray-$size.png"
done
