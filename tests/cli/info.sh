#!/usr/bin/env bash
# orlevane-bmp info: the fields of a few kinds, as JSON and as the readable block,
# and the lines and exit status of files that cannot be described.
#   info.sh BUILD_DIR SAMPLES
source "$(dirname "${BASH_SOURCE[0]}")/cli-lib.sh"
cli_init "$@"

mkdir files
"$SAMPLES" --kinds rgb24,os2-pal8,rle8,rgb565,v5-top-down,rgba64,rle24,huffman,v4-pal8 files

# JSON: each kind's fields as the file holds them (sizes and offsets follow from the
# headers: 14 + header + palette; 64 x 48 pixels, rows padded to 4 bytes).
while read -r file fields; do
  bmp info --json "files/$file"
  expect "info --json $file: exit status" 0 "$STATUS"
  # The fields are shell words, some quoted.
  eval "oracle fields \"\$OUT\" path=files/$file status=ok message= $fields"
done <<'TABLE'
00000-rgb24.bmp container=bmp images=1 width=64 height=48 top_down=false header_size=40 bit_count=24 compression=0 compression_name=none kind=rgb24 palette_entries=0 has_alpha=false x_pixels_per_metre=2835 x_dpi=72.0 data_offset=54 data_size=9216
00001-os2-pal8.bmp header_size=12 header="OS/2 1.x" bit_count=8 kind=pal8 palette_entries=256 x_pixels_per_metre=0 data_offset=794 data_size=3072 colour_space_name=none
00002-rle8.bmp compression=1 compression_name=RLE8 kind=rle8 masks.red=0
00003-rgb565.bmp bit_count=16 compression=3 compression_name="bit fields" masks.red=63488 masks.green=2016 masks.blue=31 masks.alpha=0 data_offset=66 data_size=6144
00004-v5-top-down.bmp top_down=true height=48 header_size=124 colour_space=1934772034 colour_space_name=sRGB intent=4 intent_name=perceptual profile_size=0 data_offset=138
00005-rgba64.bmp bit_count=64 kind=rgba64 has_alpha=true data_size=24576
00006-rle24.bmp header_size=64 header="OS/2 2.x" compression=4 compression_name=RLE24 kind=rle24
00007-huffman.bmp bit_count=1 compression=3 compression_name="Huffman 1D" kind=huffman1d palette_entries=2
00008-v4-pal8.bmp header_size=108 colour_space_name=sRGB intent_name=none
TABLE

# The readable block.
bmp info files/00004-v5-top-down.bmp
expect "info: the block of a top-down file with a 124-byte header" "files/00004-v5-top-down.bmp
  container     bmp, 1 image
  size          64 x 48 pixels
  row order     top-down
  header        124 bytes, Windows, version 5
  bits          24 a pixel
  compression   none (0)
  kind          rgb24
  palette       none
  masks         red 0x00ff0000, green 0x0000ff00, blue 0x000000ff, alpha 0x00000000
  alpha         no
  resolution    2835 x 2835 pixels a metre (72 x 72 dpi)
  colour space  sRGB
  intent        perceptual
  profile       none
  pixel data    9216 bytes at offset 138
  warnings      none
  file size     9354 bytes" "$(cat "$OUT")"

# Files that cannot be described, among good ones: a line each on standard error, in
# the order given, and exit status 1; blocks on standard output, one blank line
# between them. The headers alone are read: a file cut in its pixels is described.
head -c 30 files/00000-rgb24.bmp >files/short.bmp
head -c 100 files/00000-rgb24.bmp >files/cut-pixels.bmp
echo "not a picture" >files/text.bmp
bmp info -j 3 files/short.bmp files/missing.bmp files/text.bmp files/cut-pixels.bmp files/00002-rle8.bmp
expect "info: exit status with failures" 1 "$STATUS"
expect "info: a line for each file that fails, on standard error, in order" \
  "files/short.bmp: truncated
files/missing.bmp: cannot open: No such file or directory
files/text.bmp: not a BMP file" "$(sed 's/^\(files[^:]*: [a-zA-Z ]*\):\( No such.*\)\?.*/\1:\2/; s/:$//' "$ERR")"
expect "info: a block for each file described" "files/cut-pixels.bmp

files/00002-rle8.bmp" "$(grep -v '^ ' "$OUT")"
bmp info --json files/text.bmp
oracle fields "$OUT" path=files/text.bmp status="not a BMP file"
grep -q '"message":"[^"]\+"' "$OUT" || expect "info --json: a failure has its message" "a message" "$(cat "$OUT")"

# An icon: every entry listed, the largest first as the picture decoded by default;
# check decodes each entry, and names the one that fails.
"$SAMPLES" --kinds pal4,rgb24,pal8 --size 16x16 icon-parts
"$SAMPLES" --kinds rgb24 --size 32x24 icon-large
"$PY" "$CLI_HERE/oracle.py" make-icon files/icon.ico icon-parts/00000-pal4.bmp icon-large/00000-rgb24.bmp \
  icon-parts/00002-pal8.bmp
bmp info files/icon.ico
expect "info on an icon: its default picture and every entry" "files/icon.ico
  container     ico, 3 images
  size          32 x 24 pixels
  entry 1 of 3
    container     ico, 3 images
    size          16 x 16 pixels
    kind          pal4
  entry 2 of 3
    container     ico, 3 images
    size          32 x 24 pixels
    kind          rgb24
  entry 3 of 3
    container     ico, 3 images
    size          16 x 16 pixels
    kind          pal8" "$(grep -E '^files|container|^ *size|entry|    kind' "$OUT")"
bmp info --json files/icon.ico
oracle fields "$OUT" container=ico images=3 width=32 entries.0.kind=pal4 entries.1.width=32 entries.2.kind=pal8
bmp check files/icon.ico
expect "check of an icon: ok" "files/icon.ico: ok" "$(head -n 1 "$OUT")"
# The third entry (not the one decoded by default) says it has 7 bits a pixel.
"$PY" - files/icon.ico files/bad-entry.ico <<'PYTHON'
import struct, sys
icon = bytearray(open(sys.argv[1], "rb").read())
dib = struct.unpack("<I", icon[6 + 2 * 16 + 12:6 + 2 * 16 + 16])[0]
icon[dib + 14:dib + 16] = struct.pack("<H", 7)
open(sys.argv[2], "wb").write(icon)
PYTHON
bmp check files/bad-entry.ico
expect "check of an icon with a bad entry: the entry that fails" "files/bad-entry.ico: unsupported: entry 3 of 3" \
  "$(head -n 1 "$OUT" | cut -d: -f1-3)"
bmp info files/bad-entry.ico
expect "info of an icon with a bad entry: the entry that fails" "files/bad-entry.ico: unsupported: entry 3 of 3" \
  "$(head -n 1 "$ERR" | cut -d: -f1-3)"

# --format: identify's way, with letters and any JSON field; --fields: JSON of those
# alone; the file's size in every output.
bmp info --format '%f %w x %h %k %b bits %[dpi] %s %[masks.green]\n' files/00003-rgb565.bmp files/00002-rle8.bmp
expect "info --format: a line a file" "files/00003-rgb565.bmp 64 x 48 bitfields16 16 bits 72 x 72 6210 2016
files/00002-rle8.bmp 64 x 48 rle8 8 bits 72 x 72 $(stat -c %s files/00002-rle8.bmp) 0" "$(cat "$OUT")"
bmp info --format '%c|%m|%n|%x|%%|%[no_such_field]|\t|\\\n' files/00002-rle8.bmp
expect "info --format: the other letters, escapes, a field the file has not" "$(printf 'RLE8|bmp|1|72|%%||\t|\\')" "$(cat "$OUT")"
bmp info --format '%q' files/00002-rle8.bmp
expect "info --format with an unknown letter: a usage error" "2 orlevane-bmp info: the format has the unknown field %q" \
  "$STATUS $(cat "$ERR")"
bmp info --fields path,width,masks.red,file_size,nothing files/00003-rgb565.bmp
expect "info --fields: those fields, in that order" '{"path":"files/00003-rgb565.bmp","width":64,"masks.red":63488,"file_size":6210,"nothing":null}' \
  "$(cat "$OUT")"

# PNG files: their own fields (libpng reads the header).
"$PY" -c 'from PIL import Image; Image.new("LA", (5, 3)).save("files/grey.png", dpi=(300, 300))'
bmp info --json files/grey.png
oracle fields "$OUT" container=png width=5 height=3 bit_depth=8 colour_type=4 colour_type_name="grey and alpha" \
  has_alpha=true x_dpi=300.0 file_size="$(stat -c %s files/grey.png)"

# --palette: the entries, with a PNG file's tRNS alpha.
"$PY" -c '
from PIL import Image
picture = Image.new("P", (4, 1))
picture.putpalette([10, 20, 30, 200, 100, 0])
picture.putdata([0, 1, 1, 0])
picture.save("files/two.png", transparency=bytes([128]))'
bmp info --palette --json files/two.png
oracle fields "$OUT" palette_entries=2 "palette=[[10, 20, 30, 128], [200, 100, 0, 255]]"
bmp info --palette files/two.png
expect "info --palette: a line an entry" "  palette list  index: red green blue alpha
        0:  10  20  30 128
        1: 200 100   0 255" "$(sed -n '/palette list/,$p' "$OUT")"

# BMP palettes, as Pillow reads them (a two-colour black and white one as its mode 1):
# 4-byte and 3-byte (OS/2 1.x) entries, and an icon's default entry, which holds the
# palette of the file it was made from.
"$SAMPLES" --kinds pal8,os2-pal8,pal4,pal1 palettes >/dev/null
"$PY" "$CLI_HERE/oracle.py" make-icon palettes/icon.ico palettes/00002-pal4.bmp
for f in palettes/*.bmp palettes/icon.ico; do
  source_file=$f
  [ "$f" = palettes/icon.ico ] && source_file=palettes/00002-pal4.bmp
  "$BMP" info --palette --json "$f" >palette.json
  "$PY" - "$source_file" palette.json <<'PYTHON' || expect "info --palette of $f: Pillow's palette" same different
import json, sys
from PIL import Image
ours = [entry[:3] for entry in json.loads(open(sys.argv[2]).readline())["palette"]]
picture = Image.open(sys.argv[1])
flat = picture.getpalette() if picture.mode == "P" else [0, 0, 0, 255, 255, 255]
theirs = [flat[i:i + 3] for i in range(0, 3 * len(ours), 3)]
sys.exit(0 if ours == theirs and len(ours) > 0 else 1)
PYTHON
done
# Standard input gives the palette the file does.
"$BMP" info --palette palettes/00000-pal8.bmp | sed -n '/palette list/,$p' >named.txt
"$BMP" info --palette - <palettes/00000-pal8.bmp | sed -n '/palette list/,$p' >stdin.txt
expect "info --palette -: the file's entries" "65 same" "$(wc -l <stdin.txt) $(cmp -s named.txt stdin.txt && echo same)"

# --colours: the distinct colours of the picture, as ImageMagick counts them.
bmp info --colours --json files/00000-rgb24.bmp
oracle fields "$OUT" colours="$(identify -format '%k' files/00000-rgb24.bmp)"
bmp info --colours files/00002-rle8.bmp
expect "info --colours: in the block" "colours       $(identify -format '%k' files/00002-rle8.bmp)" "$(grep '^  colours' "$OUT" | sed 's/^  //')"

# Standard input.
"$BMP" info --json - <files/00006-rle24.bmp >stdin.json
oracle fields stdin.json path=- status=ok kind=rle24 width=64

# Usage errors.
bmp info
expect "info without files: exit status" 2 "$STATUS"
bmp info --no-such-option files/00000-rgb24.bmp
expect "info with an unknown option: exit status" 2 "$STATUS"
bmp
expect "no command: exit status" 2 "$STATUS"
bmp --version
expect "--version" "orlevane-bmp $(sed -n 's/^#define ORLEVANE_VERSION_STRING "\(.*\)"$/\1/p' "$CLI_HERE/../../include/orlevane/version.h")" "$(cat "$OUT")"
bmp info --help
expect "info --help: exit status" 0 "$STATUS"
grep -q -- '--json' "$OUT" || expect "info --help names --json" "--json" "$(cat "$OUT")"
man_page=$WORK/prefix/share/man/man1/orlevane-bmp.1
grep -q '^\.SS convert' "$man_page" || expect "the man page has a section for convert" ".SS convert" "$(grep '^\.S' "$man_page")"
expect "the man page: each example on a line of its own" ".nf" "$(sed -n '/^\.SH EXAMPLES/{n;p}' "$man_page")"

# --- An embedded profile's description (its 'desc' tag), in the block and in JSON.
"$PY" "$CLI_HERE/oracle.py" profiled-bmp profiled.bmp profiled.icc profiled.rgba
bmp info profiled.bmp
expect "info: the profile's description" "  profile desc  sRGB built-in" "$(grep 'profile desc' "$OUT")"
bmp info --json profiled.bmp
oracle fields "$OUT" profile_description="sRGB built-in"

checks_finish
