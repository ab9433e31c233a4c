# Helpers for the end-to-end tests: the real program on a private X server of its
# own, in a working folder of its own. Sourced by the test scripts.
#   e2e_init PROGRAM XWIN     sets up the folder ($E2E_DIR) and the X server
#   e2e_start                 starts the program in $E2E_DIR; waits for its first frame
#   e2e_shot FILE             saves the window's contents as PNG
#   e2e_close                 presses the window's close button
#   e2e_wait_exit             waits for the program; sets E2E_STATUS
# and the checks of tests/support/checks.sh: expect, checks_finish.
# The program's standard output is in $E2E_DIR/stdout, its errors in $E2E_DIR/stderr.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

e2e_init() {
  E2E_PROGRAM=$1
  E2E_XWIN=$2
  E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/orlevane-e2e.XXXXXX")
  # A program of the sanitizer build gets its options and keeps Mesa's driver loaded.
  if [ -z "${ORL_ASAN_ENV:-}" ] && grep -qa 'libasan\.so' "$E2E_PROGRAM" 2>/dev/null; then
    source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/asan-env.sh"
  fi
  orl_start_xvfb || { echo "could not start Xvfb" >&2; exit 1; }
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  [ -n "${E2E_PID:-}" ] && kill "$E2E_PID" 2>/dev/null
  orl_stop_xvfb
  [ "${E2E_KEEP:-}" = 1 ] || rm -rf "$E2E_DIR"
}

e2e_start() {
  (cd "$E2E_DIR" && exec "$E2E_PROGRAM" >stdout 2>stderr) &
  E2E_PID=$!
  E2E_WID=$("$E2E_XWIN" wait Orlevane 30) || { echo "no first frame" >&2; cat "$E2E_DIR/stderr" >&2; exit 1; }
}

e2e_shot() { import -window "$E2E_WID" "png:$1"; }

e2e_close() { "$E2E_XWIN" close "$E2E_WID"; }

e2e_wait_exit() {
  local i
  for i in $(seq 1 300); do
    kill -0 "$E2E_PID" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$E2E_PID" 2>/dev/null; then
    echo "the program did not exit" >&2
    kill "$E2E_PID"
  fi
  wait "$E2E_PID"
  E2E_STATUS=$?
  E2E_PID=
}

# The colour of one pixel of a PNG as "r,g,b".
e2e_pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

