#!/usr/bin/env bash
# Compares what shared libraries export with tests/install/public-symbols.txt:
# every exported symbol must be allowed there, and every required one exported.
#   check-exports.sh LIST LIBRARY...
# A LIBRARY is an ELF shared object (its dynamic symbols, read with nm) or a
# Windows DLL (its export table, read with objdump, MinGW's if there is one).
set -u
list=$1
shift
demangle=c++filt

exports() {
  local lib=$1
  if [ "$(head -c 2 "$lib")" = MZ ]; then
    local objdump=objdump
    command -v x86_64-w64-mingw32-objdump >/dev/null && objdump=x86_64-w64-mingw32-objdump
    # The name table: "[ordinal] name" lines after "[Ordinal/Name Pointer] Table".
    "$objdump" -p "$lib" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p'
  else
    nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }'
  fi
}

symbols=$(for lib in "$@"; do
  [ -f "$lib" ] || { echo "check-exports: no file $lib" >&2; exit 1; }
  exports "$lib"
done | "$demangle" | sort -u) || exit 1
[ -n "$symbols" ] || { echo "check-exports: nothing exported by $*" >&2; exit 1; }

# The name without its parameter list or ABI tags: "orl::bmp::Decode(...)" gives
# "orl::bmp::Decode". A name ending in "::*" in the list allows every member.
echo "$symbols" | awk -v list="$list" '
  function bare(s) { gsub(/\[abi:[^]]*\]/, "", s); sub(/\(.*/, "", s); return s }
  BEGIN {
    while ((getline line < list) > 0) {
      sub(/#.*/, "", line)
      if (line !~ /[^ \t]/) continue
      kind = line; sub(/[ \t].*/, "", kind)
      name = line; sub(/^[a-z]+[ \t]+/, "", name); sub(/[ \t]+$/, "", name)
      if (kind == "required") { need[name]++; allowed[name] = 1 }
      else if (kind == "allowed") {
        if (name ~ /::\*$/) { sub(/\*$/, "", name); prefix[name] = 1 } else allowed[name] = 1
      } else { print "check-exports: " list ": unknown kind " kind > "/dev/stderr"; bad = 1 }
    }
  }
  {
    name = bare($0)
    have[name]++
    ok = (name in allowed)
    for (p in prefix) if (index(name, p) == 1) ok = 1
    if (!ok) { print "exported but not public: " $0; bad = 1 }
  }
  END {
    for (name in need) if (have[name] < need[name])
      { printf "required but not exported: %s (%d of %d)\n", name, have[name] + 0, need[name]; bad = 1 }
    exit bad
  }' || exit 1
echo "the exports are the public API: $(echo "$symbols" | wc -l) symbols"
