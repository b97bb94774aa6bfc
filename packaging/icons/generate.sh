#!/bin/sh
# Makes the PNG sizes of the program's icon from halvik-tray.svg (needs
# rsvg-convert, Debian package librsvg2-bin). The PNGs are committed, so the
# build does not need it; run this after changing the SVG.
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" halvik-tray.svg -o "halvik-tray-$size.png"
done

# The Windows icon: the 16 to 256 pixel PNGs in one .ico (PNG entries, as
# Windows reads them since Vista).
python3 - <<'PY'
import struct
sizes = [16, 24, 32, 48, 64, 128, 256]
images = [open(f"halvik-tray-{s}.png", "rb").read() for s in sizes]
header = struct.pack("<HHH", 0, 1, len(sizes))
offset = 6 + 16 * len(sizes)
entries = b""
for size, data in zip(sizes, images):
    dim = 0 if size >= 256 else size
    entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
with open("../windows/halvik-tray.ico", "wb") as out:
    out.write(header + entries + b"".join(images))
PY
