#!/usr/bin/env bash
# Renders every icon of the client from norva.svg: the bundle icons (PNG,
# .icns, .ico) and the window-icon images embedded in the program. Run it
# after editing norva.svg and commit what it writes. Needs rsvg-convert and
# python3.
set -euo pipefail
cd "$(dirname "$0")"

render() { rsvg-convert -w "$1" -h "$1" norva.svg -o "$2"; }

mkdir -p window
for size in 16 24 32 48 64 256; do render "$size" "window/${size}.png"; done
render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 32 64 128 256 512 1024; do render "$size" "$tmp/$size.png"; done

python3 - "$tmp" <<'PY'
import struct, sys
tmp = sys.argv[1]
def png(size):
    with open(f"{tmp}/{size}.png", "rb") as f:
        return f.read()

# Apple icon image: "icns", total length, then (type, length, PNG) entries.
icns_types = [("icp4", 16), ("icp5", 32), ("ic07", 128), ("ic08", 256), ("ic09", 512),
              ("ic10", 1024), ("ic11", 32), ("ic12", 64), ("ic13", 256), ("ic14", 512)]
body = b"".join(t.encode() + struct.pack(">I", 8 + len(png(s))) + png(s) for t, s in icns_types)
with open("icon.icns", "wb") as f:
    f.write(b"icns" + struct.pack(">I", 8 + len(body)) + body)

# Windows icon: header, directory, then PNG-encoded images.
sizes = [16, 32, 64, 128, 256]
images = [png(s) for s in sizes]
offset = 6 + 16 * len(sizes)
out = struct.pack("<HHH", 0, 1, len(sizes))
for s, data in zip(sizes, images):
    dim = 0 if s == 256 else s
    out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
with open("icon.ico", "wb") as f:
    f.write(out + b"".join(images))
PY
