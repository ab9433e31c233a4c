# Shared by the shell tests that build projects outside the tree; sourced, not run.
# They set WORK (a temporary folder of their own) before calling `run`.

failures=0
# Counts a failure and goes on.
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Runs a command quietly, its output in $WORK/run.log; on failure shows it and stops the test.
run() {
  if ! "$@" >"$WORK/run.log" 2>&1; then
    cat "$WORK/run.log" >&2
    echo "FAIL: $*" >&2
    exit 1
  fi
}
# A variable of a CMake build's cache: cache NAME BUILD_DIR.
cache() { sed -n "s/^$1:[A-Z]*=//p" "$2/CMakeCache.txt" | head -n 1; }
