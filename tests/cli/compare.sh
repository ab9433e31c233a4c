#!/usr/bin/env bash
# orlevane-bmp compare: equal pictures in two formats, pictures that differ in a few
# pixels (with and without --fuzz), in size, and inputs that fail; the picture of
# where they differ, read by Pillow.
#   compare.sh BUILD_DIR SAMPLES
source "$(dirname "${BASH_SOURCE[0]}")/cli-lib.sh"
cli_init "$@"

"$SAMPLES" --kinds rgb24,pal8 --size 40x30 .
"$BMP" convert 00000-rgb24.bmp same.png
# Three pixels changed: by 3, by 10 in one channel, and alpha by 200.
"$PY" - <<'PYTHON'
from PIL import Image
picture = Image.open("00000-rgb24.bmp").convert("RGBA")
for (x, y), change in [((0, 0), (3, 0, 0, 0)), ((5, 7), (0, 10, 0, 0)), ((39, 29), (0, 0, 0, -200))]:
    p = picture.getpixel((x, y))
    picture.putpixel((x, y), tuple(max(0, min(255, a + b if i != 0 or p[0] < 250 else a - b))
                                   for i, (a, b) in enumerate(zip(p, change))))
picture.save("changed.png")
picture.crop((0, 0, 40, 29)).save("shorter.png")
PYTHON

bmp compare 00000-rgb24.bmp same.png
expect "compare of equal pictures in two formats" "0 differing pixels: 0 of 1200
largest difference: 0
PSNR: inf" "$STATUS $(cat "$OUT")"

bmp compare --diff where.png 00000-rgb24.bmp changed.png
expect "compare of pictures three pixels apart: exit status, counts" "1 differing pixels: 3 of 1200
largest difference: 200" "$STATUS $(head -n 2 "$OUT")"
# PSNR over the four channels: 10 log10(255^2 / ((9 + 100 + 40000) / 4800)).
expect "compare: the PSNR" "PSNR: $("$PY" -c 'import math; print("%.2f dB" % (10 * math.log10(255 ** 2 / ((9 + 100 + 40000) / 4800))))')" \
  "$(tail -n 1 "$OUT")"
"$PY" - <<'PYTHON' >red.txt
from PIL import Image
picture = Image.open("where.png").convert("RGB")
print(" ".join(f"{x},{y}" for y in range(picture.height) for x in range(picture.width)
               if picture.getpixel((x, y)) == (255, 0, 0)))
PYTHON
expect "compare --diff: the differing pixels red" "0,0 5,7 39,29" "$(cat red.txt)"

bmp compare --fuzz 10 --json 00000-rgb24.bmp changed.png
expect "compare --fuzz 10: the alpha change alone counts" 1 "$STATUS"
oracle fields "$OUT" a=00000-rgb24.bmp equal=false differing=1 largest_difference=200 pixels=1200
bmp compare --fuzz 200 00000-rgb24.bmp changed.png
expect "compare --fuzz 200: equal within it" 0 "$STATUS"

bmp compare 00000-rgb24.bmp shorter.png
expect "compare of pictures of different sizes: they differ" "1 sizes differ: 40 x 30 and 40 x 29" "$STATUS $(cat "$OUT")"
bmp compare 00000-rgb24.bmp missing.bmp
expect "compare with a missing file: exit status 2 and why" "2 missing.bmp: cannot open: No such file or directory" \
  "$STATUS $(cat "$ERR")"
bmp compare 00000-rgb24.bmp
expect "compare with one picture: a usage error" 2 "$STATUS"

checks_finish
