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

cli_finish
