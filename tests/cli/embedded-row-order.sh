#!/usr/bin/env bash
# orlevane-bmp info on embedded JPEG and PNG streams: the row order printed is the
# one the header stores (the sign of the height), as the decoder describes it,
# although the stream's own rows always run top row first.
#   embedded-row-order.sh BUILD_DIR SAMPLES
source "$(dirname "${BASH_SOURCE[0]}")/cli-lib.sh"
cli_init "$@"

# A 40-byte header, compression 4 (JPEG) or 5 (PNG), the stream Pillow writes as the
# pixel data, and a height of +8 or -8.
"$PY" - <<'PY' || { echo "FAIL: could not write the files"; exit 1; }
import io, struct
from PIL import Image
image = Image.new("RGB", (16, 8))
image.putdata([(x * 16, y * 30, 200) for y in range(8) for x in range(16)])
for name, compression, fmt in (("jpeg", 4, "JPEG"), ("png", 5, "PNG")):
    stream = io.BytesIO()
    image.save(stream, fmt)
    data = stream.getvalue()
    for height, order in ((8, "up"), (-8, "down")):
        info = struct.pack("<IiiHHIIiiII", 40, 16, height, 1, 0, compression, len(data), 2835, 2835, 0, 0)
        head = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
        open(f"{name}-{order}.bmp", "wb").write(head + info + data)
PY
for kind in jpeg png; do
  for order in up down; do
    bmp info "$kind-$order.bmp"
    expect "info $kind-$order.bmp: exit status" 0 "$STATUS"
    expect "info $kind-$order.bmp: row order" "  row order     $([ $order = up ] && echo bottom-up || echo top-down)" \
      "$(grep 'row order' "$OUT")"
    bmp info --json "$kind-$order.bmp"
    oracle fields "$OUT" kind=$kind height=8 top_down=$([ $order = up ] && echo false || echo true)
  done
done

checks_finish
