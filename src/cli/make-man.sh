#!/usr/bin/env bash
# Writes the man page of orlevane-bmp with help2man: the program's --help and
# --version, and a section for each command from its own --help.
#   make-man.sh HELP2MAN PROGRAM OUTPUT
set -eu
help2man=$1
program=$2
output=$3
include=$output.h2m
# roff: a backslash is written \e, and a line may not start with a dot or a quote.
roff() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }
{
  echo "[COMMANDS]"
  for command in info check compare convert icon; do
    echo ".SS $command"
    echo ".nf"
    "$program" "$command" --help | roff
    echo ".fi"
  done
  echo "[SEE ALSO]"
  echo "The README in /usr/share/doc/orlevane (or PREFIX/share/doc/orlevane) shows examples and speed figures."
} >"$include"
"$help2man" --no-info --no-discard-stderr --name="describe, check and convert BMP files, and make icons" \
  --section=1 --include="$include" --output="$output" "$program"
rm -f "$include"
# help2man fills the examples into one paragraph: each is kept on its own line.
awk '
  /^\.SH/ { if (examples) print ".fi"; examples = ($0 == ".SH EXAMPLES") }
  examples && /^\.(IP|PP)$/ { if (!started) { print ".nf"; started = 1 }; next }
  { print }
  END { if (examples) print ".fi" }
' "$output" >"$output.tmp" && mv "$output.tmp" "$output"
