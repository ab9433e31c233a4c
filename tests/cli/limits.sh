#!/usr/bin/env bash
# orlevane-bmp check on pictures over the decoder's pixel limit: "too large", found
# from the headers before any memory is asked for, not "out of memory".
#   limits.sh BUILD_DIR SAMPLES
source "$(dirname "${BASH_SOURCE[0]}")/cli-lib.sh"
cli_init "$@"

# A 24-bit header of WIDTH x HEIGHT pixels and no pixel data.
header() {
  le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
  { printf 'BM'; le32 54; le32 0; le32 54; le32 40; le32 "$1"; le32 "$2"; printf '\x01\x00\x18\x00'
    le32 0; le32 0; le32 2835; le32 2835; le32 0; le32 0; } >"$3"
}
header 3000000 2000000 reallybig.bmp
header 6 2147483647 tall.bmp
header 2147483647 6 wide.bmp
for file in reallybig.bmp tall.bmp wide.bmp; do
  bmp check "$file"
  expect "check $file: too large, with the sizes" "$file: too large" "$(sed 's/^\([^:]*: too large\): .* pixels, more than the 268435456 accepted$/\1/' "$OUT" | head -n 1)"
  expect "check $file: exit status" 1 "$STATUS"
done
checks_finish
