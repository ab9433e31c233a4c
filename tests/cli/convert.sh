#!/usr/bin/env bash
# orlevane-bmp convert: BMP -> PNG -> BMP -> PNG keeps every kind's pixels (Pillow
# reads the PNG files, a reader of its own the 16-bit ones); kinds, flipping and
# alpha; existing outputs kept; standard input and output; folders with -r -o.
#   convert.sh BUILD_DIR SAMPLES
source "$(dirname "${BASH_SOURCE[0]}")/cli-lib.sh"
cli_init "$@"

mkdir files
"$SAMPLES" --expect files
kinds=$("$SAMPLES" --kinds list | wc -l)

# --- The round trip, many files at a time: every kind there and back.
bmp convert --to png files -o png
expect "convert --to png FOLDER -o: exit status" 0 "$STATUS"
expect "convert --to png: the summary" "$kinds files: $kinds converted, 0 failed" "$(cat "$ERR")"
for f in files/*.bmp; do
  name=$(basename "$f" .bmp)
  case $name in
    *-rgba64) oracle sixteen "png/$name.png" "$f" ;;  # alpha and 16 bits kept
    # At most 256 colours: a palette PNG.
    *pal* | *rle4 | *rle8 | *huffman) oracle same "png/$name.png" "files/$name.rgba" --mode P ;;
    *) oracle same "png/$name.png" "files/$name.rgba" --mode RGB ;;
  esac
done
# libpng reads the PNG files back.
bmp convert --to bmp png -o back
expect "convert --to bmp PNG-FOLDER -o: exit status" 0 "$STATUS"
bmp convert -q --to png back -o again
expect "convert -q: nothing on standard error" "" "$(cat "$ERR")"
for f in files/*.rgba; do
  name=$(basename "$f" .rgba)
  oracle same "again/$name.png" "$f"
done
expect "no temporary files left in the output folders" "" "$(ls -A png back again | grep '^\.')"

# PNG files of other kinds than ours (Pillow's): grey, grey and alpha, a palette with
# a transparent entry, RGB, RGBA; there and back.
mkdir pil
"$PY" "$CLI_HERE/oracle.py" pillow-pngs pil
bmp convert --to bmp pil -o pil-bmp
expect "convert --to bmp of Pillow's PNG files: exit status" 0 "$STATUS"
bmp convert --to png pil-bmp -o pil-back
oracle folder pil-back pil

# --- One file: BMP to BMP in the kinds of the writer; a kind that cannot hold the
# picture fails and writes nothing.
while read -r source kind fields; do
  out=kind-$kind.bmp
  bmp convert --kind "$kind" "files/$source.bmp" "$out"
  expect "convert --kind $kind $source: exit status" 0 "$STATUS"
  "$BMP" info --json "$out" >info.json
  # shellcheck disable=SC2086  # the fields are words
  oracle fields info.json $fields
  "$BMP" convert "$out" "kind-$kind.png" >/dev/null
  oracle same "kind-$kind.png" "files/$source.rgba"
done <<'TABLE'
00001-pal8 rle8 bit_count=8 compression=1
00003-pal4 pal4 bit_count=4 compression=0
00005-pal1 rle4 bit_count=4 compression=2
00007-rgb565 rgb565 bit_count=16 masks.red=63488 masks.green=2016 masks.blue=31
00000-rgb24 rgb32 bit_count=32 compression=0
00015-rgba64 rgba32 bit_count=32 has_alpha=true
TABLE
bmp convert --kind pal4 files/00000-rgb24.bmp too-many.bmp
expect "convert --kind pal4 of a true-colour picture: exit status" 1 "$STATUS"
expect "convert --kind pal4: the reason" "files/00000-rgb24.bmp: too many colours" "$(cut -d: -f1,2 "$ERR")"
expect "convert --kind pal4: no file" "" "$(ls -A | grep 'too-many')"

# --- Flip and alpha.
bmp convert --flip files/00012-v5-top-down.bmp flipped.png
oracle same flipped.png files/00012-v5-top-down.rgba --flip
bmp convert --alpha opaque files/00015-rgba64.bmp opaque.png
"$PY" -c 'import sys; from PIL import Image; print(Image.open(sys.argv[1]).mode)' opaque.png >mode.txt
expect "convert --alpha opaque: no alpha channel" RGB "$(cat mode.txt)"

# --- Existing outputs: kept without --force, replaced with it.
echo precious >kept.png
bmp convert files/00000-rgb24.bmp kept.png
expect "convert over an existing file: exit status" 1 "$STATUS"
expect "convert over an existing file: the file is kept" precious "$(cat kept.png)"
grep -q -- '--force' "$ERR" || expect "convert over an existing file: the message names --force" "--force" "$(cat "$ERR")"
bmp convert --force files/00000-rgb24.bmp kept.png
expect "convert --force: exit status" 0 "$STATUS"
oracle same kept.png files/00000-rgb24.rgba
mkdir -p some
echo precious >some/00001-pal8.png
bmp convert --to png files/00000-rgb24.bmp files/00001-pal8.bmp -o some
expect "convert -o with one output there: exit status" 1 "$STATUS"
expect "convert -o with one output there: the others are written" "00000-rgb24.png 00001-pal8.png" "$(ls some | tr '\n' ' ' | sed 's/ $//')"
expect "convert -o with one output there: it is kept" precious "$(cat some/00001-pal8.png)"

# --- Inputs that fail leave nothing behind.
head -c 300 files/00002-rle8.bmp >cut.bmp
bmp convert cut.bmp cut.png
expect "convert of a cut file: exit status" 1 "$STATUS"
expect "convert of a cut file: no output" "" "$(ls -A | grep '^\.\?cut\.png')"

# --- Standard input and output.
"$BMP" convert - stdin.png <files/00002-rle8.bmp >"$OUT" 2>"$ERR"
oracle same stdin.png files/00002-rle8.rgba
"$BMP" convert --to png files/00013-rle24.bmp - >stdout.png 2>"$ERR"
oracle same stdout.png files/00013-rle24.rgba
"$BMP" convert --to bmp - - <png/00009-os2-pal8.png >piped.bmp 2>"$ERR"
"$BMP" convert piped.bmp piped.png >/dev/null 2>&1
oracle same piped.png files/00009-os2-pal8.rgba

# --- Folders: -r keeps each file's path under the folder it was found in.
mkdir -p in/a/b
cp files/00000-rgb24.bmp in/top.bmp
cp files/00001-pal8.bmp in/a/b/deep.BMP
cp files/00002-rle8.bmp in/a/b/deep.dib
bmp convert --to png -r in -o out
expect "convert -r -o: exit status 1, two inputs want the same output" 1 "$STATUS"
expect "convert -r -o: the paths under the folder" "out/a/b/deep.png
out/top.png" "$(find out -type f | sort)"
grep -q 'in/a/b/deep.dib: write failed: out/a/b/deep.png is the output of in/a/b/deep.BMP' "$ERR" ||
  expect "convert -r -o: the second input for one output fails" "in/a/b/deep.dib: write failed: ..." "$(cat "$ERR")"
oracle same out/a/b/deep.png files/00001-pal8.rgba
bmp convert --to png in -o flat
expect "convert without -r: the folder's own files" "flat/top.png" "$(find flat -type f)"
printf '%s\n' in/a/b/deep.BMP "$WORK/in/top.bmp" >list.txt
bmp convert --to png --files-from list.txt -o listed
expect "convert --files-from: a relative path kept, an absolute one by its name" "listed/in/a/b/deep.png
listed/top.png" "$(find listed -type f | sort)"

# --- A run never walks into its own output folder, however often it is run.
mkdir -p inside && cp files/00000-rgb24.bmp inside/pic1.bmp
(cd inside && for _ in 1 2 3; do "$BMP" convert --to bmp -f -r . -o out >/dev/null 2>&1; done)
expect "convert -r . -o out, three times: out/ is not walked" "./out/pic1.bmp
./pic1.bmp" "$(cd inside && find . -type f | sort)"

# --- JSON: "output" only for a file written.
bmp convert --json --to png files/00000-rgb24.bmp cut.bmp -o json-out
oracle fields "$OUT" path=files/00000-rgb24.bmp status=ok output=json-out/00000-rgb24.png
sed -n 2p "$OUT" >failed.json
oracle fields failed.json path=cut.bmp status=truncated output=null

# --- A damaged file with --partial: its rows before the fault written, the file still failed.
size=$(stat -c %s files/00000-rgb24.bmp)
head -c $((size * 2 / 3)) files/00000-rgb24.bmp >cut-rgb24.bmp
bmp convert --partial cut-rgb24.bmp partial.png
expect "convert --partial of a cut file: exit status" 1 "$STATUS"
expect "convert --partial: the file reported as failed" "cut-rgb24.bmp: truncated" "$(cut -d: -f1,2 "$ERR")"
oracle partial partial.png files/00000-rgb24.rgba
bmp convert cut-rgb24.bmp whole-only.png
expect "convert without --partial writes nothing of a cut file" "" "$(ls whole-only.png 2>/dev/null)"

# --- Colours as stored, and the profile kept: an iCCP chunk, or the profile embedded again.
"$PY" "$CLI_HERE/oracle.py" profiled-bmp profiled.bmp profiled.icc profiled.rgba
bmp convert --colour as-stored --keep-profile profiled.bmp profiled.png
expect "convert --colour as-stored --keep-profile: exit status" 0 "$STATUS"
oracle iccp profiled.png profiled.icc
oracle same profiled.png profiled.rgba
bmp convert --colour as-stored --keep-profile profiled.bmp profiled-again.bmp
bmp info --json profiled-again.bmp
oracle fields "$OUT" profile_size="$(stat -c %s profiled.icc)" profile_description="sRGB built-in"
bmp convert --keep-profile profiled.bmp srgb.png
expect "convert --keep-profile without --colour as-stored: a usage error" 2 "$STATUS"

# --- Usage errors.
bmp convert files/00000-rgb24.bmp out.png extra.png
expect "convert with three paths and no -o: exit status" 2 "$STATUS"
bmp convert files -o nowhere
expect "convert -o without --to: exit status" 2 "$STATUS"
bmp convert files/00000-rgb24.bmp out.gif
expect "convert to an unknown extension: exit status" 2 "$STATUS"
bmp convert files/00000-rgb24.bmp -
expect "convert to standard output without --to: exit status" 2 "$STATUS"
bmp convert --kind rle16 files/00000-rgb24.bmp x.bmp
expect "convert --kind of no kind: exit status" 2 "$STATUS"

checks_finish
