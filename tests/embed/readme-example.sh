#!/usr/bin/env bash
# Prints the first C++ code block of README.md after the line that starts with
# PREFIX, so that the tests build and run the examples exactly as the README
# shows them.
#   readme-example.sh README PREFIX
set -u
awk -v prefix="$2" '
  !found && index($0, prefix) == 1 { found = 1; next }
  found && !inside && $0 == "```cpp" { inside = 1; next }
  inside && $0 == "```" { done = 1; exit }
  inside { print }
  END { if (!done) { print "readme-example.sh: no C++ block after \"" prefix "\"" > "/dev/stderr"; exit 1 } }
' "$1"
