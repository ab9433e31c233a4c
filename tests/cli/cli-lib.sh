# shellcheck shell=bash disable=SC2034  # SAMPLES, STATUS, OUT and ERR are for the test scripts
# Helpers for the end-to-end tests of orlevane-bmp: the program installed from the
# build into a temporary prefix, run in a working folder of its own. Sourced.
#   cli_init BUILD_DIR SAMPLES   installs; $BMP is the installed program, $SAMPLES the
#                                sample generator, $PY Debian's Python (with Pillow)
#   bmp ARGS...                  runs the program: $OUT, $ERR (files), $STATUS
#   oracle ARGS...               one check by tests/cli/oracle.py
#   script_check LABEL SCRIPT ARGS...   one check by a Python script of this folder
# and the checks of tests/support/checks.sh: expect, check_failed, checks_finish.
set -u
CLI_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PY=/usr/bin/python3
source "$CLI_HERE/../support/checks.sh"

cli_init() {
  local build=$1
  SAMPLES=$2
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/orlevane-cli.XXXXXX") || exit 1
  trap 'rm -rf "$WORK"' EXIT
  if ! cmake --install "$build" --component cli --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1; then
    cat "$WORK/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
  fi
  BMP=$WORK/prefix/bin/orlevane-bmp
  [ -x "$BMP" ] || { echo "FAIL: $BMP was not installed" >&2; exit 1; }
  # A shared decoder stays in the build: the component holds only the program.
  if grep -Eq '^BUILD_SHARED_LIBS(:[A-Z]+)?=(ON|on|TRUE|true|1)$' "$build/CMakeCache.txt"; then
    export LD_LIBRARY_PATH="$build/src/image${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  fi
  # A program of the sanitizer build gets its options.
  if [ -z "${ORL_ASAN_ENV:-}" ] && grep -qa 'libasan\.so' "$BMP" 2>/dev/null; then
    source "$CLI_HERE/../../scripts/asan-env.sh"
  fi
  OUT=$WORK/stdout
  ERR=$WORK/stderr
  cd "$WORK" || exit 1
}

bmp() {
  "$BMP" "$@" >"$OUT" 2>"$ERR" </dev/null
  STATUS=$?
}

script_check() {
  local label=$1 script=$2 message
  shift 2
  if message=$("$PY" "$CLI_HERE/$script" "$@" 2>&1); then
    echo "ok: $label $1 ${2##*/}"
  else
    echo "FAILED: $label $*: $message"
    check_failed
  fi
}

oracle() { script_check oracle oracle.py "$@"; }
