# shellcheck shell=bash
# Checks for the shell tests, each printed as "ok: WHAT" or "FAILED: WHAT" and
# counted in CHECK_FAILURES. Sourced.
#   expect WHAT EXPECTED ACTUAL   passes when the two are the same text; else shows how they differ
#   check_failed                  counts a failure that a test found and reported itself
#   checks_finish                 exits with the test's result
CHECK_FAILURES=0

expect() {
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -n 40
    check_failed
  fi
}

check_failed() { CHECK_FAILURES=$((CHECK_FAILURES + 1)); }

checks_finish() {
  [ "$CHECK_FAILURES" -eq 0 ] && { echo "all checks passed"; exit 0; }
  echo "$CHECK_FAILURES check(s) failed"
  exit 1
}
