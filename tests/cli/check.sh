#!/usr/bin/env bash
# orlevane-bmp check: the lines, the summary and the exit status on folders of good,
# cut and non-BMP files; folders with and without -r and --all-files; lists of
# paths; the same output whatever the number of threads.
#   check.sh BUILD_DIR SAMPLES
source "$(dirname "${BASH_SOURCE[0]}")/cli-lib.sh"
cli_init "$@"

# tree/: three good files, one cut in its pixels, one text file named .bmp, a text
# file, a good file named .DIB; tree/sub/: two good files and a FIFO named .bmp.
mkdir -p tree/sub
"$SAMPLES" --kinds rgb24,rle8,huffman tree
"$SAMPLES" --kinds rle4,rgba64 tree/sub
head -c 200 tree/00000-rgb24.bmp >tree/cut.bmp
echo "not a picture" >tree/text.bmp
echo "notes" >tree/notes.txt
cp tree/00001-rle8.bmp tree/UPPER.DIB
mkfifo tree/sub/fifo.bmp

# Lines without their reason, which is the decoder's own wording.
lines() { sed 's/^\([^:]*: [a-zA-Z ]*\): .*/\1/' "$OUT"; }

bmp check tree
expect "check FOLDER: exit status 1 when a file fails" 1 "$STATUS"
expect "check FOLDER: its files named .bmp or .dib in any case, by name, without subfolders" \
  "tree/00000-rgb24.bmp: ok
tree/00001-rle8.bmp: ok
tree/00002-huffman.bmp: ok
tree/UPPER.DIB: ok
tree/cut.bmp: truncated
tree/text.bmp: not a BMP file
6 files: 4 ok, 2 failed (truncated: 1, not a BMP file: 1)" "$(lines)"
failures_without_reason=$(grep -v ': ok$' "$OUT" | grep -v '^[0-9]* files' | grep -cv '^[^:]*: [a-zA-Z ]*: .')
expect "check: every failure has a reason" 0 "$failures_without_reason"

bmp check -r tree
expect "check -r: exit status" 1 "$STATUS"
expect "check -r: the subfolders too, sorted by path; a FIFO in a folder is no regular file" \
  "tree/00000-rgb24.bmp: ok
tree/00001-rle8.bmp: ok
tree/00002-huffman.bmp: ok
tree/UPPER.DIB: ok
tree/cut.bmp: truncated
tree/sub/00000-rle4.bmp: ok
tree/sub/00001-rgba64.bmp: ok
tree/text.bmp: not a BMP file
8 files: 6 ok, 2 failed (truncated: 1, not a BMP file: 1)" "$(lines)"

# Folders whose files follow one another, nested, with names that sort on either
# side of "/": the order is the paths' all the same ("b.bmp" < "b/..." < "b0/...").
mkdir -p nest/b/c nest/b0 nest/a
for f in nest/b.bmp nest/b/a.bmp nest/b/c/a.bmp nest/b/c/z.bmp nest/b0/a.bmp nest/a/x.bmp; do
  cp tree/00000-rgb24.bmp "$f"
done
bmp check -r -j 4 nest
expect "check -r: folders that follow one another, in the paths' order" \
  "$(find nest -name '*.bmp' | LC_ALL=C sort | sed 's/$/: ok/')
6 files: 6 ok, 0 failed" "$(cat "$OUT")"

bmp check tree/sub/00000-rle4.bmp tree/sub/00001-rgba64.bmp
expect "check: exit status 0 when all are ok" 0 "$STATUS"
expect "check: summary when all are ok" "2 files: 2 ok, 0 failed" "$(tail -n 1 "$OUT")"

bmp check --all-files -q tree
expect "check --all-files -q: every regular file, only the failures" \
  "tree/cut.bmp: truncated
tree/notes.txt: not a BMP file
tree/text.bmp: not a BMP file
7 files: 4 ok, 3 failed (truncated: 1, not a BMP file: 2)" "$(lines)"

# Lists: one path a line, or NUL-separated from standard input; their order is kept.
printf '%s\n' tree/text.bmp tree/00000-rgb24.bmp "tree/sub" tree/sub/fifo.bmp >list.txt
bmp check --files-from list.txt
expect "check --files-from: the list's order, a folder in it gives its files, a FIFO named is refused" \
  "tree/text.bmp: not a BMP file
tree/00000-rgb24.bmp: ok
tree/sub/00000-rle4.bmp: ok
tree/sub/00001-rgba64.bmp: ok
tree/sub/fifo.bmp: cannot open
5 files: 3 ok, 2 failed (cannot open: 1, not a BMP file: 1)" "$(lines)"
mkdir "with space"
cp tree/00000-rgb24.bmp "with space/a
b.bmp"
find "with space" -name '*.bmp' -print0 | "$BMP" check --files-from - -0 >"$OUT" 2>"$ERR"
expect "check --files-from - -0: a name with a newline" "with space/a
b.bmp: ok
1 file: 1 ok, 0 failed" "$(cat "$OUT")"

# The order is the files', whatever the threads: 120 files, every fifth one cut.
mkdir many
"$SAMPLES" --count 120 --size 40x30 many
for f in many/[0-9][0-9][0-9][0-9][05]-*.bmp; do head -c 150 "$f" >"$f.cut" && mv "$f.cut" "$f"; done
bmp check -j 1 many
cp "$OUT" one-thread.txt
expect "check -j 1 many: the summary" "120 files: 96 ok, 24 failed (truncated: 24)" "$(tail -n 1 "$OUT")"
bmp check -j 8 many
expect "check -j 8: the same lines as -j 1" "$(cat one-thread.txt)" "$(cat "$OUT")"

# JSON Lines: an object a file, then the summary.
bmp check --json tree/cut.bmp tree/00001-rle8.bmp
expect "check --json: exit status" 1 "$STATUS"
expect "check --json: three lines" 3 "$(wc -l <"$OUT")"
oracle fields "$OUT" path=tree/cut.bmp status=truncated width=64 kind=rgb24
sed -n 2p "$OUT" >second.json
oracle fields second.json path=tree/00001-rle8.bmp status=ok message= kind=rle8 compression_name=RLE8
tail -n 1 "$OUT" >summary.json
oracle fields summary.json summary.files=2 summary.done=2 summary.ok=1 summary.failed=1 summary.failures.truncated=1 \
  summary.stopped=null

# Standard input, and paths that are not regular files.
"$BMP" check - <tree/00002-huffman.bmp >"$OUT" 2>"$ERR"
expect "check - reads standard input" "-: ok
1 file: 1 ok, 0 failed" "$(cat "$OUT")"
bmp check /dev/null
expect "check /dev/null: refused" "/dev/null: cannot open" "$(lines | head -n 1)"

# Usage errors.
bmp check -j 0 tree
expect "check -j 0: exit status" 2 "$STATUS"
bmp check --files-from - -
expect "check with standard input twice: exit status" 2 "$STATUS"
bmp check --files-from no-such-list.txt
expect "check with a missing list: exit status" 2 "$STATUS"

# --- A messy folder: what cannot be read or followed is a failure with the system's
# reason; icons, cursors and PNG files are taken; other formats named .bmp say what
# they are; a PNG stream is checked to its end.
mkdir -p messy/deep
"$SAMPLES" --kinds rgb24 messy
"$PY" "$CLI_HERE/oracle.py" make-icon messy/icon.ico messy/00000-rgb24.bmp
cp messy/icon.ico messy/pointer.CUR
"$PY" - messy <<'PYTHON'
import sys
from PIL import Image
folder = sys.argv[1]
picture = Image.new("RGB", (8, 8), (10, 200, 30))
picture.save(f"{folder}/good.png")
data = open(f"{folder}/good.png", "rb").read()
open(f"{folder}/cut.png", "wb").write(data[:len(data) - 20])
for ext, name in [("JPEG", "photo"), ("GIF", "anim"), ("TIFF", "scan"), ("WEBP", "web")]:
    picture.save(f"{folder}/{name}.bmp", ext)
PYTHON
ln -s nowhere.bmp messy/dangling.bmp
ln -s loop-b.bmp messy/loop-a.bmp
ln -s loop-a.bmp messy/loop-b.bmp
ln -s nowhere.txt messy/dangling.txt
ln -s 00000-rgb24.bmp messy/link.bmp
bmp check -r messy
expect "check -r of a messy folder: exit status" 1 "$STATUS"
expect "check -r of a messy folder: a line for each file and each link that fails" \
  "messy/00000-rgb24.bmp: ok
messy/anim.bmp: not a BMP file: unsupported format: a GIF file
messy/cut.png: truncated
messy/dangling.bmp: cannot open: No such file or directory
messy/good.png: ok
messy/icon.ico: ok
messy/link.bmp: ok
messy/loop-a.bmp: cannot open: Too many levels of symbolic links
messy/loop-b.bmp: cannot open: Too many levels of symbolic links
messy/photo.bmp: not a BMP file: unsupported format: a JPEG file
messy/pointer.CUR: ok
messy/scan.bmp: not a BMP file: unsupported format: a TIFF file
messy/web.bmp: not a BMP file: unsupported format: a WebP file
13 files: 5 ok, 8 failed (cannot open: 3, truncated: 1, not a BMP file: 4)" "$(sed 's/^\(messy\/cut.png: truncated\):.*/\1/' "$OUT")"
bmp check messy/missing.bmp
expect "check of a missing file: the system's words, once" \
  "messy/missing.bmp: cannot open: No such file or directory" "$(head -n 1 "$OUT")"

# Folders and files that cannot be read, as a user who may not (root may): each
# fails with its reason, and the run's status is 1.
mkdir -p locked/sub locked/open
cp messy/00000-rgb24.bmp locked/sub/a.bmp
cp messy/00000-rgb24.bmp locked/open/b.bmp
cp messy/00000-rgb24.bmp locked/open/secret.bmp
chmod 000 locked/sub locked/open/secret.bmp
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chmod o+x "$WORK" "$WORK/prefix" "$WORK/prefix/bin"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
"${as_user[@]}" "$BMP" check -r locked >"$OUT" 2>"$ERR" </dev/null
expect "check -r of folders and files that cannot be read: exit status" 1 $?
expect "check -r of folders and files that cannot be read: each with its reason" \
  "locked/open/b.bmp: ok
locked/open/secret.bmp: cannot open: Permission denied
locked/sub: cannot open: Permission denied
3 files: 1 ok, 2 failed (cannot open: 2)" "$(cat "$OUT")"
chmod 755 locked/sub

# Pictures over the pixel limit are too large, found from the headers alone (the
# file is sparse: its pixels would be 2.5 GiB).
"$PY" - <<'PYTHON'
import struct
side = 30000
header = struct.pack("<2sIHHI", b"BM", 0, 0, 0, 54)
header += struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, 0, 2835, 2835, 0, 0)
with open("huge.bmp", "wb") as f:
    f.write(header)
    f.truncate(54 + side * 3 * side)
PYTHON
"$PY" - <<'PYTHON'
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
header = struct.pack(">IIBBBBB", 20000, 20000, 8, 2, 0, 0, 0)
open("huge.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(99)))
                             + chunk(b"IEND", b""))
PYTHON
bmp check huge.bmp huge.png
expect "check of pictures over the pixel limit" \
  "huge.bmp: too large: 30000 x 30000 pixels, more than the 268435456 accepted
huge.png: too large: PNG: 20000 x 20000 pixels, more than the 268435456 accepted" "$(head -n 2 "$OUT")"

# JSON keeps names that are not UTF-8: their bytes beside a readable path.
latin1=$(printf 'caf\xe9.bmp')
cp messy/00000-rgb24.bmp "$latin1"
bmp check --json "$latin1"
oracle fields "$OUT" "path=caf$(printf '\xef\xbf\xbd').bmp" "path_bytes=[99, 97, 102, 233, 46, 98, 109, 112]" status=ok
bmp check --json messy/00000-rgb24.bmp
"$PY" -c 'import json, sys; sys.exit("path_bytes" in json.loads(open(sys.argv[1]).readline()))' "$OUT"
expect "check --json: no path_bytes for a UTF-8 name" 0 $?

# --- What the decoder tolerated: check says so (--strict fails the file), info and
# JSON list it. Files that keep the rules have none.
mkdir strict
"$PY" - <<'PYTHON'
import struct
def bmp(name, pixels, compression=0, planes=1, size_image=None, file_size=None, trailing=b""):
    palette = b"\0\0\0\0\xff\xff\xff\0"
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, 4, 2, planes, 8, compression,
                       len(pixels) if size_image is None else size_image, 2835, 2835, 2, 0)
    total = offset + len(pixels) + len(trailing)
    header = struct.pack("<2sIHHI", b"BM", total if file_size is None else file_size, 0, 0, offset)
    open(name, "wb").write(header + info + palette + pixels + trailing)
rows = bytes([0, 1, 0, 1, 1, 0, 1, 0])
bmp("strict/good.bmp", rows)
bmp("strict/planes.bmp", rows, planes=2, file_size=1000)
bmp("strict/index.bmp", bytes([0, 1, 5, 1, 1, 0, 1, 0]), trailing=b"\0\0")
bmp("strict/overrun.bmp", bytes([9, 1, 0, 0, 4, 0, 0, 1]), compression=1)
bmp("strict/unwritten.bmp", bytes([4, 1, 0, 1]), compression=1)
PYTHON
bmp check strict
expect "check: the warnings of files that decode" "0 strict/good.bmp: ok
strict/index.bmp: ok (warnings: palette-index, trailing)
strict/overrun.bmp: ok (warnings: rle-overrun)
strict/planes.bmp: ok (warnings: planes, file-size)
strict/unwritten.bmp: ok (warnings: unwritten)
5 files: 5 ok (4 with warnings), 0 failed" "$STATUS $(cat "$OUT")"
bmp check --strict -q strict
expect "check --strict: files with warnings fail" "1 strict/index.bmp: warnings: palette-index, trailing
strict/overrun.bmp: warnings: rle-overrun
strict/planes.bmp: warnings: planes, file-size
strict/unwritten.bmp: warnings: unwritten
5 files: 1 ok, 4 failed (warnings: 4)" "$STATUS $(cat "$OUT")"
bmp check --json strict/planes.bmp
oracle fields "$OUT" status=ok "warnings=['planes', 'file-size']"
bmp info --json strict/overrun.bmp
oracle fields "$OUT" "warnings=['rle-overrun']"
bmp info strict/unwritten.bmp
expect "info: the warnings in the block" "  warnings      unwritten" "$(grep '^  warnings' "$OUT")"
"$SAMPLES" every-kind >/dev/null
bmp check -q --strict every-kind
expect "check --strict of sample files of every kind: none has warnings" 0 "$STATUS"

# check keeps no picture: pictures of 4096 x 2048, 32 MiB each in RGBA, on one thread
# and on four, at a peak below one picture (the 8 MiB run-length stream is read
# whole). The sanitizer's allocator keeps freed blocks.
if [ -z "${ORL_ASAN_ENV:-}" ]; then
  "$SAMPLES" --size 4096x2048 --kinds rgb24,rle8,rgb565 large >/dev/null
  for jobs in 1 4; do
    read -r large_status large_peak < <("$PY" -c 'import resource, subprocess, sys
status = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode
print(status, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024)' "$BMP" check -j "$jobs" large)
    [ "$large_status" = 0 ] && [ "$large_peak" -lt 24 ]
    expect "check -j $jobs of 32 MiB pictures: ok, at a peak below 24 MiB ($large_peak MiB)" 0 $?
  done
fi

checks_finish
