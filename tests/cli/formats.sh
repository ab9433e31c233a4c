#!/usr/bin/env bash
# orlevane-bmp convert to PPM, PAM, JPEG and WebP: every kind written to each and read
# back by readers that are not ours (ImageMagick for PPM, PAM and JPEG, dwebp for
# WebP), the lossless ones exactly; alpha in each format; the format from the
# output's name, and names that disagree with --to; empty pictures.
#   formats.sh BUILD_DIR SAMPLES
source "$(dirname "${BASH_SOURCE[0]}")/cli-lib.sh"
cli_init "$@"

mkdir files
"$SAMPLES" --expect --size 37x21 files

# ImageMagick's RGBA bytes of a file, 8 bits a channel, top row first.
im_rgba() { convert "$1" -depth 8 RGBA:- 2>/dev/null; }

# --- Every kind to each format, many files at a time.
for to in ppm pam jpeg webp; do
  bmp convert --to "$to" files -o "$to"
  expect "convert --to $to FOLDER: exit status" 0 "$STATUS"
done
failures=()
for f in files/*.bmp; do
  name=$(basename "$f" .bmp)
  expected=files/$name.rgba
  # The 64-bit kind keeps 16 bits, which its 8-bit expectation only comes near (below).
  [ "${name#*-}" = rgba64 ] && continue
  # PAM and WebP keep alpha; PPM the colours (its alpha is 255, as in these kinds).
  cmp -s <(im_rgba "pam/$name.pam") "$expected" || failures+=("pam/$name")
  cmp -s <(im_rgba "ppm/$name.ppm") "$expected" || failures+=("ppm/$name")
  dwebp -quiet "webp/$name.webp" -pam -o "webp/$name.pam"
  cmp -s <(im_rgba "webp/$name.pam") "$expected" || failures+=("webp/$name")
  # JPEG is lossy: as near the picture as cjpeg's at the same quality (90).
  convert -size 37x21 -depth 8 "RGBA:$expected" "jpeg/$name.png"
  convert "jpeg/$name.png" "jpeg/$name.ppm"
  cjpeg -quality 90 "jpeg/$name.ppm" >"jpeg/$name.cjpeg.jpg"
  ours=$(compare -metric PSNR "jpeg/$name.jpg" "jpeg/$name.png" null: 2>&1)
  theirs=$(compare -metric PSNR "jpeg/$name.cjpeg.jpg" "jpeg/$name.png" null: 2>&1)
  awk -v a="$ours" -v b="$theirs" 'BEGIN { exit !(a == "inf" || a + 0 >= b - 0.5) }' ||
    failures+=("jpeg/$name (PSNR $ours, cjpeg's $theirs)")
done
expect "PPM, PAM and lossless WebP hold every kind's pixels, JPEG comes near" "" "${failures[*]}"
expect "a 64-bit file: PAM keeps 16 bits and alpha" "P7 MAXVAL 65535 TUPLTYPE RGB_ALPHA" \
  "$(head -c 200 pam/00015-rgba64.pam | grep -a -e '^P7' -e MAXVAL -e TUPLTYPE | tr '\n' ' ' | sed 's/ $//')"
expect "a 64-bit file: PAM and PNG hold the same 16-bit pixels" 0 \
  "$("$BMP" convert files/00015-rgba64.bmp sixteen.png && compare -metric AE pam/00015-rgba64.pam sixteen.png null: 2>&1)"

# --- Alpha: JPEG flattens it on the background and says so; PPM drops it and says so.
bmp convert files/00015-rgba64.bmp flat.jpg
expect "convert to JPEG of a picture with alpha: exit status" 0 "$STATUS"
expect "convert to JPEG: the note" "files/00015-rgba64.bmp: ok (alpha flattened on #ffffff)" "$(cat "$ERR")"
bmp convert --background '#000000' --json files/00015-rgba64.bmp flat-black.jpg
oracle fields "$OUT" status=ok note="alpha flattened on #000000" output=flat-black.jpg
bmp convert files/00015-rgba64.bmp dropped.ppm
expect "convert to PPM of a picture with alpha: the note" "files/00015-rgba64.bmp: ok (alpha dropped (PPM has none))" \
  "$(cat "$ERR")"
bmp convert --quality 50 files/00000-rgb24.bmp lossy.webp
expect "convert --quality to WebP: lossy" "VP8 " "$(head -c 16 lossy.webp | tail -c 4)"
expect "convert to WebP: lossless by default" "VP8L" "$(head -c 16 webp/00000-rgb24.webp | tail -c 4)"
bmp convert --quality 20 files/00000-rgb24.bmp q20.jpg
[ "$(stat -c %s q20.jpg)" -lt "$(stat -c %s jpeg/00000-rgb24.jpg)" ]
expect "convert --quality 20 to JPEG: smaller than at 90" 0 $?

# --- The format: from the name, or --to; a name of another format is refused.
while read -r name format; do
  bmp convert files/00000-rgb24.bmp "$name"
  expect "convert to $name: exit status" 0 "$STATUS"
  expect "convert to $name: the format" "$format" "$(identify -format '%m' "$name" 2>/dev/null)"
done <<'TABLE'
named.PPM PPM
named.pam PAM
named.jpeg JPEG
named.JPG JPEG
named.webp WEBP
TABLE
bmp convert --to png files/00000-rgb24.bmp b.bmp
expect "convert --to png to a name .bmp: exit status" 2 "$STATUS"
expect "convert --to png to a name .bmp: why" "orlevane-bmp convert: b.bmp is named as bmp, not png (--force-format writes png under that name)" "$(cat "$ERR")"
expect "convert --to png to a name .bmp: nothing written" "" "$(ls -A | grep '^\.\?b\.bmp')"
bmp convert --to png --force-format files/00000-rgb24.bmp b.bmp
expect "convert --to png --force-format: PNG under that name" "PNG" "$(identify -format '%m' b.bmp 2>/dev/null)"
bmp convert --to webp files/00000-rgb24.bmp any.data
expect "convert --to webp to a name of no format: written" "0 WEBP" "$STATUS $(identify -format '%m' any.data 2>/dev/null)"

# --- Empty pictures: BMP holds them; the other formats say why not and write nothing.
"$PY" - <<'PYTHON'
import struct
for w, h in [(0, 10), (10, 0), (0, 0)]:
    header = struct.pack("<2sIHHI", b"BM", 54, 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, 0, 2835, 2835, 0, 0)
    open(f"empty-{w}x{h}.bmp", "wb").write(header)
PYTHON
bmp check empty-0x10.bmp empty-10x0.bmp empty-0x0.bmp
expect "check of empty pictures: ok" "empty-0x10.bmp: ok
empty-10x0.bmp: ok
empty-0x0.bmp: ok
3 files: 3 ok, 0 failed" "$(cat "$OUT")"
bmp convert empty-0x10.bmp copy-0x10.bmp
"$BMP" info --format '%w x %h\n' copy-0x10.bmp >size.txt
expect "convert of an empty picture to BMP: written, its size kept" "0 0 x 10" "$STATUS $(cat size.txt)"
for to in png ppm pam jpeg webp; do
  bmp convert --to "$to" empty-10x0.bmp "empty.$to"
  expect "convert of an empty picture to $to: refused with the reason" "1 holds no empty picture (10 x 0 pixels); BMP does" \
    "$STATUS $(sed 's/^empty-10x0.bmp: invalid argument: [A-Za-z]* //' "$ERR")"
  expect "convert of an empty picture to $to: no file" "" "$(ls -A | grep "^\.\?empty\.$to")"
done

checks_finish
