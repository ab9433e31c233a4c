#!/usr/bin/env bash
# The real program end to end: its exact standard output with the six images and
# with none, the first frame on screen, and the close button ending it with status 0.
#   program.sh PROGRAM XWIN DATA_DIR
source "$(dirname "${BASH_SOURCE[0]}")/e2e-lib.sh"
e2e_init "$1" "$2"
DATA=$3

# Ids as Mesa hands them out: 1 for the checkerboard, then one per loaded file.
faces=(data/nvidia.bmp data/nvidia2.bmp data/opengl.bmp data/marble.bmp data/ati2.bmp data/ati.bmp)
head="CTextureManager : cleaning all textures!!! size = 0 // cleaned! size = 0
CTextureManager : Texture list is empty, creating default texture...
CTextureManager : creating default texture, id [1]"

# With the six images.
cp -r "$DATA" "$E2E_DIR/data"
expected=$head
id=2
for f in "${faces[@]}"; do
  expected+=$'\n'"CTextureManager : $f successfully loaded!"$'\n'" # creating new texture, id [$id], (256 * 256)"
  id=$((id + 1))
done
expected+=$'\n'"CTextureManager : cleaning all textures!!! size = 7 // cleaned! size = 0"
e2e_start
e2e_shot "$E2E_DIR/six.png"
expect "the front face's centre is not the background" yes \
  "$([ "$(e2e_pixel "$E2E_DIR/six.png" 320 240)" != 51,51,51 ] && echo yes || echo no)"
expect "the corner is the background" 51,51,51 "$(e2e_pixel "$E2E_DIR/six.png" 5 5)"
e2e_close
e2e_wait_exit
expect "exit status after the close button" 0 "$E2E_STATUS"
expect "standard output with six images" "$expected" "$(cat "$E2E_DIR/stdout")"
expect "nothing on standard error" "" "$(cat "$E2E_DIR/stderr")"

# With none: every face the checkerboard.
rm -rf "$E2E_DIR/data"
expected=$head
for f in "${faces[@]}"; do
  expected+=$'\n'"CTextureManager : failed to load $f! giving default texture id [1]"
done
expected+=$'\n'"CTextureManager : cleaning all textures!!! size = 1 // cleaned! size = 0"
e2e_start
e2e_shot "$E2E_DIR/none.png"
centre=$(e2e_pixel "$E2E_DIR/none.png" 310 230)
expect "the front face shows the checkerboard" yes \
  "$([ "$centre" = 0,0,0 ] || [ "$centre" = 255,255,255 ] && echo yes || echo no)"
e2e_close
e2e_wait_exit
expect "exit status without images" 0 "$E2E_STATUS"
expect "standard output without images" "$expected" "$(cat "$E2E_DIR/stdout")"

# No display: the window cannot be opened.
(cd "$E2E_DIR" && env -u DISPLAY -u WAYLAND_DISPLAY "$E2E_PROGRAM" >stdout 2>stderr)
expect "exit status without a display" 1 "$?"
expect "nothing on standard output without a display" "" "$(cat "$E2E_DIR/stdout")"
expect "one line on standard error" 1 "$(grep -c 'could not open the window' "$E2E_DIR/stderr")"

checks_finish
