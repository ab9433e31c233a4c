#!/usr/bin/env bash
# Each public header compiles on its own from the source tree's include folder alone,
# nothing of a build beside it: the C++ headers as C++17, the C interface as C99 (a
# declaration follows, since C forbids a translation unit of macros alone).
#   headers-alone.sh SOURCE_DIR CXX CC
set -u
SOURCE=$1
CXX=$2
CC=$3
failures=0
for header in bmp.h bmp_c.h export.h version.h; do
  if ! printf "#include <orlevane/%s>\ntypedef int header_alone;\n" "$header" |
    "$CXX" -std=c++17 -Wall -Wextra -Wpedantic -Werror -I"$SOURCE/include" -x c++ -fsyntax-only - 2>&1; then
    echo "FAIL: orlevane/$header does not compile as C++17 on its own" >&2
    failures=$((failures + 1))
  fi
done
for header in bmp_c.h version.h; do
  if ! printf "#include <orlevane/%s>\ntypedef int header_alone;\n" "$header" |
    "$CC" -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$SOURCE/include" -x c -fsyntax-only - 2>&1; then
    echo "FAIL: orlevane/$header does not compile as C99 on its own" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ]
