#!/usr/bin/env bash
# orlevane-bmp on a terminal and when stopped: a progress bar on standard error
# only when it is a terminal (a pseudo-terminal from `script`), and SIGINT (what
# Ctrl-C sends) or a closed pipe in the middle of a conversion leaving only complete
# files and a summary of them.
#   terminal.sh BUILD_DIR SAMPLES
source "$(dirname "${BASH_SOURCE[0]}")/cli-lib.sh"
cli_init "$@"

mkdir files
"$SAMPLES" --count 300 --size 256x192 files

# One thread, so that the run lasts long enough for the bar to be drawn.
command="\"$BMP\" convert --to png -j 1 files -o"
timeout 120 script -qec "$command tty-out" /dev/null </dev/null >tty.txt 2>&1
grep -q 'files/s' tty.txt && grep -q $'\r' tty.txt
expect "a terminal: the progress bar, redrawn in place" 0 $?
grep -q $'\[#*\.*\] [0-9]*/300 files' tty.txt
expect "a terminal: the bar counts the files" 0 $?
expect "a terminal: the summary after the bar" "300 files: 300 converted, 0 failed" \
  "$(tr '\r' '\n' <tty.txt | sed $'s/\e\\[K//g' | grep -v '^\[\|^$')"

bmp convert --to png -j 1 files -o file-out
expect "not a terminal: only the summary on standard error" "300 files: 300 converted, 0 failed" "$(cat "$ERR")"
timeout 120 script -qec "$command no-bar --no-progress" /dev/null </dev/null >no-bar.txt 2>&1
expect "--no-progress on a terminal: only the summary" "300 files: 300 converted, 0 failed" "$(tr -d '\r' <no-bar.txt)"

# SIGINT once the first files are written: those under way are finished, no more
# start, nothing half written stays, and the program ends by the signal.
rm -rf files && mkdir files
# (Pillow reads 16-bit PNG files as 8 bits: no 64-bit kind here.)
"$SAMPLES" --count 600 --size 256x256 --kinds rgb24,pal8,rle8,rgb565,rle24,huffman --expect files
mkdir expected && mv files/*.rgba expected/
"$BMP" convert --to png -j 2 files -o stopped >"$OUT" 2>"$ERR" &
pid=$!
for _ in $(seq 1 200); do
  [ -n "$(ls stopped 2>/dev/null)" ] && break
  sleep 0.05
done
kill -INT "$pid"
wait "$pid"
expect "SIGINT: the program ends by it" 130 $?
written=$(find stopped -name '*.png' | wc -l)
expect "SIGINT: the summary counts what was written" \
  "stopped by SIGINT after $written of 600 files: $written converted, 0 failed" "$(cat "$ERR")"
[ "$written" -lt 600 ]
expect "SIGINT: the run stopped before its end ($written of 600 files)" 0 $?
expect "SIGINT: no temporary file left" "" "$(ls -A stopped | grep -v '^[0-9]*-.*\.png$')"
oracle folder stopped expected

# Standard output's reader going away stops the same way: no temporary file, and the
# program ends by SIGPIPE, as a program in a pipeline does.
"$BMP" convert --json --to png -j 2 files -o piped 2>"$ERR" | head -n 1 >first.json
expect "a closed pipe: the program ends by SIGPIPE" 141 "${PIPESTATUS[0]}"
oracle fields first.json status=ok output=piped/00000-rgb24.png
written=$(find piped -name '*.png' | wc -l)
[ "$written" -lt 600 ]
expect "a closed pipe: the run stopped before its end ($written of 600 files)" 0 $?
expect "a closed pipe: no temporary file left" "" "$(ls -A piped | grep -v '^[0-9]*-.*\.png$')"

# A single output to a closed pipe ends the same way, in every format, quietly.
"$PY" -c 'import os, sys; from PIL import Image; Image.frombytes("RGB", (1024, 1024), os.urandom(3 << 20)).save(sys.argv[1])' noise.bmp
for to in png bmp ppm pam jpeg webp; do
  "$BMP" convert --to "$to" noise.bmp - 2>"$ERR" | head -c 1000 >/dev/null
  expect "convert --to $to FILE - into a closed pipe: SIGPIPE, nothing said" "141 " "${PIPESTATUS[0]} $(cat "$ERR")"
done

# A second SIGINT ends the run at once: the picture under way (a large one, seconds
# of lossless WebP) is not finished, and no part of it is left.
"$PY" -c 'import os, sys; from PIL import Image; Image.frombytes("RGB", (3000, 3000), os.urandom(27000000)).save(sys.argv[1])' slow.bmp
mkdir slow
"$BMP" convert -j 1 slow.bmp slow/slow.webp >"$OUT" 2>"$ERR" &
pid=$!
for _ in $(seq 1 100); do
  [ -n "$(ls -A slow)" ] && break
  sleep 0.02
done
kill -INT "$pid"
sleep 0.1
kill -INT "$pid"
wait "$pid"
expect "a second SIGINT: the program ends by it" 130 $?
expect "a second SIGINT: nothing written, no temporary file left" "" "$(ls -A slow)"

# --memory: pictures under way together stay within it, and one larger than the
# limit runs alone. Four pictures of 24 MiB, four at a time: their peak is well
# below the peak without a limit. (The sanitizer's allocator keeps freed blocks.)
if [ -z "${ORL_ASAN_ENV:-}" ]; then
  mkdir memory
  "$SAMPLES" --count 4 --size 4096x2048 --kinds rgb24 memory >/dev/null
  peak() {
    rm -rf memory-out
    "$PY" -c 'import resource, subprocess, sys
status = subprocess.run(sys.argv[1:], stderr=subprocess.DEVNULL).returncode
print(status, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024)' "$BMP" convert --to ppm -j 4 "$@" memory -o memory-out
  }
  read -r free_status free_peak < <(peak)
  read -r limited_status limited_peak < <(peak --memory 1M)
  expect "--memory smaller than a picture: every file converted" "0 0" "$free_status $limited_status"
  [ $((limited_peak + 36)) -le "$free_peak" ]
  expect "--memory: the peak of one picture at a time ($limited_peak MiB) is 1.5 pictures below four's ($free_peak MiB)" 0 $?
  rm -rf memory memory-out
fi

checks_finish
