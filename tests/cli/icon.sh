#!/usr/bin/env bash
# orlevane-bmp icon: a favicon of several sizes (Pillow reads every entry), inputs
# taken as they are, resampling in linear light and weighted by alpha, PNG entries
# from --png-from, cursors and their scaled hotspots, refusals; convert --to dib;
# info, check and convert of an animated cursor.
#   icon.sh BUILD_DIR SAMPLES
source "$(dirname "${BASH_SOURCE[0]}")/cli-lib.sh"
cli_init "$@"
icons() { "$PY" "$CLI_HERE/icon_oracle.py" "$@"; }
check() { script_check icon_oracle icon_oracle.py "$@"; }

# --- The favicon of the manual.
icons logo logo.png 300
bmp icon --sizes 16,32,48,256 -o favicon.ico logo.png
expect "icon --sizes: exit status" 0 "$STATUS"
check sizes favicon.ico 16 32 48 256
for size in 16 32 48 256; do check no-bleed favicon.ico "$size"; done
"$BMP" info --json favicon.ico >info.json
oracle fields info.json entries.0.kind=rgb32 entries.3.kind=png entries.3.width=256
# Black and white average to sRGB 188 in linear light, 128 in sRGB itself; the filter's
# lobes leave a little of the pattern.
icons checker checker.png 64
bmp icon --sizes 16 -o checker.ico checker.png
check entry-grey checker.ico 16 188 10

# The small sizes of a favicon, made from its 256-pixel entry, match those resampled
# from the whole picture on their own (a soft logo, and 2-pixel squares).
icons checker big-checker.png 1024
for picture in logo big-checker; do
  bmp icon --sizes 256,48,32,16 -o "$picture-set.ico" "$picture.png"
  for size in 16 32 48; do
    bmp icon --sizes "$size" -o "$picture-$size.ico" "$picture.png"
    check entry-near "$picture-set.ico" "$size" "$picture-$size.ico"
  done
done

# --- One entry an input, each as it is; --png-from.
icons logo small.png 16
icons logo middle.png 40
bmp icon --png-from 40 -o two.ico small.png middle.png
expect "icon IN IN: exit status" 0 "$STATUS"
check entry-same two.ico 16 small.png
check entry-same two.ico 40 middle.png
"$BMP" info --json two.ico >two.json
oracle fields two.json entries.0.kind=rgb32 entries.1.kind=png

# --- A cursor: the hotspot scaled from the first input to each size.
bmp icon --cursor --hotspot 150,60 --sizes 32,300 -o pointer.cur logo.png
expect "icon --cursor: exit status" 0 "$STATUS"
"$BMP" info --json pointer.cur >cur.json
oracle fields cur.json container='"cur"' entries.0.hotspot_x=16 entries.0.hotspot_y=6 \
  entries.1.hotspot_x=150 entries.1.hotspot_y=60 entries.1.kind=png

# --- Refusals: usage (2), work that fails (1); nothing replaced without --force.
bmp icon --hotspot 1,1 -o x.ico logo.png
expect "--hotspot without --cursor: exit status" 2 "$STATUS"
bmp icon --sizes 16,0 -o x.ico logo.png
expect "--sizes with 0: exit status" 2 "$STATUS"
bmp icon --sizes 16,16 -o x.ico logo.png
expect "--sizes with a size twice: exit status" 2 "$STATUS"
bmp icon --cursor --hotspot 300,0 -o x.cur logo.png
expect "a hotspot outside the picture: exit status" 1 "$STATUS"
expect "a hotspot outside the picture: the reason" \
  "logo.png: invalid argument: the hotspot 300,0 lies outside its 300 x 300 pixels" "$(cat "$ERR")"
bmp icon -o x.ico missing.png
expect "a missing input: exit status" 1 "$STATUS"
cp favicon.ico before.ico
bmp icon -o favicon.ico small.png
expect "an existing output: exit status" 1 "$STATUS"
expect "an existing output is kept" "" "$(cmp favicon.ico before.ico)"
bmp icon -f -o favicon.ico small.png
expect "--force replaces it" 0 "$STATUS"
check sizes favicon.ico 16
expect "no output of the refusals, no temporary files" "" "$(ls -A | grep -E '^x\.|^\.|tmp$')"

# --- Headerless DIBs, read by Pillow's DIB reader.
bmp convert --to dib logo.png logo.dib
expect "convert --to dib: exit status" 0 "$STATUS"
expect "convert --to dib: a 124-byte header first (alpha)" "7c000000" "$(head -c 4 logo.dib | od -An -tx1 | tr -d ' \n')"
check dib-same logo.dib logo.png
mkdir dibs
bmp convert --to dib --alpha opaque logo.png small.png -o dibs
expect "convert --to dib -o: exit status" 0 "$STATUS"
expect "convert --to dib -o: a 40-byte header first (no alpha)" "28000000" \
  "$(head -c 4 dibs/small.dib | od -An -tx1 | tr -d ' \n')"

# --- Animated cursors: each step listed with its delay; checked; one picture a step.
bmp icon --cursor --hotspot 3,4 -o frame0.cur small.png
bmp icon --cursor --hotspot 10,20 -o frame1.cur middle.png
icons make-ani busy.ani 10 1,0,1 6,12,30 frame0.cur frame1.cur
bmp info --json busy.ani
expect "info of an .ani: exit status" 0 "$STATUS"
cp "$OUT" ani.json
oracle fields ani.json container='"ani"' images=3 width=40 delay_ms=100 entries.1.width=16 \
  entries.1.hotspot_x=3 entries.1.delay_ms=200 entries.2.hotspot_y=20 entries.2.delay_ms=500
bmp info busy.ani
expect "info of an .ani: its steps" "3" "$(grep -c '^  step [123] of 3$' "$OUT")"
bmp check busy.ani
expect "check of an .ani" "busy.ani: ok" "$(head -n 1 "$OUT")"
bmp convert busy.ani busy.png
expect "convert of an .ani: exit status" 0 "$STATUS"
check png-same busy-1.png small.png
check png-same busy-0.png middle.png
check png-same busy-2.png middle.png
icons make-ani damaged.ani 10 0,2 - frame0.cur frame1.cur
bmp check damaged.ani
expect "check of a damaged .ani" "damaged.ani: bad header: step 1 shows frame 2 of 2" "$(head -n 1 "$OUT")"

checks_finish
