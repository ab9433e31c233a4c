#!/usr/bin/env bash
# orlevane-bmp convert --files-from -o DIR: entries that climb with ".." land in
# DIR by their name, never outside it; entries whose ".." stays inside their own
# path keep that path, and a ".." inside a name is no climb.
#   files-from-outside.sh BUILD_DIR SAMPLES
source "$(dirname "${BASH_SOURCE[0]}")/cli-lib.sh"
cli_init "$@"

mkdir -p files in/sub
"$SAMPLES" --count 1 --kinds rgb24 files
for name in in/x.bmp in/sub/y.bmp in/z.bmp in/w.bmp in/v.bmp in/a..b.bmp; do
  cp files/00000-rgb24.bmp "$name"
done
here=$(basename "$WORK")
# Each climbing entry names a file of this folder, so that an output that followed
# its ".." would land here, outside out/, where the check below sees it.
printf '%s\n' in/sub/../x.bmp in/../in/sub/y.bmp "../$here/in/z.bmp" "in/../../$here/in/w.bmp" \
  "$WORK/in/../in/v.bmp" in/a..b.bmp >list.txt
bmp convert --to png --files-from list.txt -o out
expect "convert --files-from with '..': exit status" 0 "$STATUS"
expect "convert --files-from with '..': every output inside out/, climbing entries by their name" \
  "./out/in/a..b.png
./out/in/sub/y.png
./out/in/x.png
./out/v.png
./out/w.png
./out/z.png" "$(find . -name '*.png' | sort)"

checks_finish
