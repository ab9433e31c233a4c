#!/usr/bin/env bash
# The mouse and key bindings in the real window, driven by real X input events and
# judged from screenshots. One group of bindings per run, so that CTest can run the
# groups side by side, each on its own X server:
#   controls.sh PROGRAM XWIN turn|pan|zoom|keys
# The faces are flat colours written here, so a screenshot tells them apart
# exactly: what shows at the window's centre names the face in front, and the
# bounding box of everything that is not background gives the cube's place and size.
source "$(dirname "${BASH_SOURCE[0]}")/e2e-lib.sh"
e2e_init "$1" "$2"
GROUP=$3
SHOT=$E2E_DIR/shot.png

# bytes N...: each number as one byte.
bytes() {
  local s= b
  for b; do printf -v s '%s\\x%02x' "$s" "$b"; done
  printf '%b' "$s"
}
le16() { bytes $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { bytes $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }

# flat_bmp FILE R G B: an 8 x 8 picture of one colour, 24 bits per pixel.
flat_bmp() {
  local i row=()
  for i in 1 2 3 4 5 6 7 8; do row+=("$4" "$3" "$2"); done  # blue, green, red
  {
    printf BM; le32 246; le32 0; le32 54                 # file header: size, reserved, pixel offset
    le32 40; le32 8; le32 8; le16 1; le16 24; le32 0     # info header: size, width, height, planes, bits, no compression
    le32 192; le32 2835; le32 2835; le32 0; le32 0       # image size, resolution, palette counts
    for i in 1 2 3 4 5 6 7 8; do bytes "${row[@]}"; done # rows of 24 bytes, no padding needed
  } >"$1"
}

FRONT=255,0,0    # data/nvidia.bmp
BACK=0,255,255   # data/nvidia2.bmp
TOP=0,255,0      # data/opengl.bmp
BOTTOM=255,0,255 # data/marble.bmp
RIGHT=255,255,0  # data/ati2.bmp
LEFT=0,0,255     # data/ati.bmp
BACKGROUND=51,51,51
mkdir -p "$E2E_DIR/data"
for face in nvidia:$FRONT nvidia2:$BACK opengl:$TOP marble:$BOTTOM ati2:$RIGHT ati:$LEFT; do
  IFS=, read -r r g b <<<"${face#*:}"
  flat_bmp "$E2E_DIR/data/${face%%:*}.bmp" "$r" "$g" "$b"
done

# Where the front face stands on screen (left top right bottom, in pixels of the
# 640 x 480 window): at distance d from the eye one unit spans 240 / (d tan 22.5°)
# pixels, and the front face is one unit nearer than the cube's centre.
AT_5="175 95 464 384"    # g_PosZ 5, as at the start: 144.9 pixels a unit
AT_5_5="191 111 448 368" # g_PosZ 5.5: 128.8 pixels a unit
AT_6="204 124 435 355"   # g_PosZ 6: 115.9 pixels a unit
PANNED="248 168 536 456" # g_PosZ 5, moved half a unit right and half a unit down

start() {
  e2e_start
  xdotool windowfocus --sync "$E2E_WID"
}

stop() {
  e2e_close
  e2e_wait_exit
  expect "exit status after the close button" 0 "$E2E_STATUS"
  expect "nothing on standard error" "" "$(cat "$E2E_DIR/stderr")"
}

# looks CENTRE L T R B: prints "yes" when the screenshot shows CENTRE at the window's
# centre and its bounding box is within 2 pixels of L T R B; else what it shows.
looks() {
  local centre box w h x y
  centre=$(e2e_pixel "$SHOT" 320 240)
  box=$(convert "$SHOT" -format '%@' info:)  # WxH+X+Y of what differs from the corners
  IFS='x+' read -r w h x y <<<"$box"
  local actual=("$x" "$y" $((x + w - 1)) $((y + h - 1))) expected=("$2" "$3" "$4" "$5") i
  for i in 0 1 2 3; do
    local d=$((actual[i] - expected[i]))
    if [ "$centre" != "$1" ] || [ "${d#-}" -gt 2 ]; then
      echo "centre $centre, box ${actual[*]}"
      return
    fi
  done
  echo yes
}

# eventually WHAT COMMAND...: takes screenshots until COMMAND prints "yes", for up to
# 10 seconds, then records the last answer. Input events are handled in the order
# sent, so once the effect of the last one shows, every earlier one has been handled.
eventually() {
  local what=$1 actual= i
  shift
  for i in $(seq 1 100); do
    e2e_shot "$SHOT"
    actual=$("$@")
    [ "$actual" = yes ] && break
    sleep 0.1
  done
  expect "$what" yes "$actual"
}

case $GROUP in
  turn)
    start
    eventually "the first frame shows the front face" looks $FRONT $AT_5
    xdotool mousemove 100 100 mousedown 1 mousemove 190 100
    eventually "90 pixels to the right bring the left face to the front" looks $LEFT $AT_5
    xdotool mousemove 460 100
    eventually "360 pixels bring the front face back" looks $FRONT $AT_5
    xdotool mousemove 10 100 mouseup 1
    eventually "450 pixels back turn past the start: the right face" looks $RIGHT $AT_5
    xdotool mousemove 10 100 mousedown 1 mousemove 10 190 mouseup 1
    eventually "90 pixels down bring the top face to the front" looks $TOP $AT_5
    xdotool mousedown 1 mousemove 10 10 mouseup 1
    eventually "180 pixels up bring the bottom face to the front" looks $BOTTOM $AT_5
    stop
    ;;
  pan)
    start
    xdotool mousemove 300 200 keydown shift mousedown 1 mousemove 350 250 mouseup 1 keyup shift
    eventually "left Shift and the left button: 50 pixels move the cube half a unit" looks $FRONT $PANNED
    # xdotool's Shift_R presses both Shift keys; xte presses the right one alone.
    xte 'keydown Shift_R' 'mousedown 1' 'mousemove 300 200' 'mouseup 1' 'keyup Shift_R'
    eventually "right Shift alone pans it back" looks $FRONT $AT_5
    stop
    ;;
  zoom)
    start
    xdotool mousemove 100 100 mousedown 3 mousemove 200 100 mouseup 3
    eventually "the right button, 100 pixels right: one unit away" looks $FRONT $AT_6
    xdotool mousedown 3 mousemove 200 200 mouseup 3 mousedown 3 mousemove 150 200 mouseup 3
    eventually "a vertical right drag does nothing (then half a unit closer)" looks $FRONT $AT_5_5
    xdotool mousedown 1 mousedown 3 mousemove 200 200 mouseup 3 mouseup 1
    eventually "both buttons zoom only" looks $FRONT $AT_6
    xdotool keydown shift mousedown 3 mousemove 150 250 mouseup 3 keyup shift
    eventually "the right button with Shift zooms only" looks $FRONT $AT_5_5
    xdotool mousedown 2 mousemove 240 290 mouseup 2 mousedown 3 mousemove 190 290 mouseup 3
    eventually "the middle button does nothing (then half a unit closer)" looks $FRONT $AT_5
    stop
    ;;
  keys)
    start
    xdotool key w
    eventually "W draws outlines: the background at the face's centre" looks $BACKGROUND $AT_5
    xdotool key s
    eventually "S fills again" looks $FRONT $AT_5
    xdotool key w key shift+s
    eventually "Shift and S fill too" looks $FRONT $AT_5
    # W pressed last leaves outlines; a release of S that acted as a press would fill
    # again. The zoom after it shows that the releases have been handled.
    xdotool keydown s keydown w keyup w keyup s mousemove 100 100 mousedown 3 mousemove 200 100 mouseup 3
    eventually "releases do nothing" looks $BACKGROUND $AT_6
    xdotool mousedown 1 mousemove 250 150
    # Plain `key`: with --window, xdotool fails once the window has gone and
    # leaves Escape held in the server.
    xdotool key Escape
    e2e_wait_exit
    xdotool mouseup 1
    expect "Escape during a drag ends the program with status 0" 0 "$E2E_STATUS"
    expect "the clean-up line comes last" "CTextureManager : cleaning all textures!!! size = 7 // cleaned! size = 0" \
      "$(tail -n 1 "$E2E_DIR/stdout")"
    expect "nothing on standard error" "" "$(cat "$E2E_DIR/stderr")"
    ;;
  *)
    echo "unknown group: $GROUP" >&2
    exit 2
    ;;
esac

checks_finish
