#!/usr/bin/env bash
# The libraries as Windows DLLs (MinGW-w64, run under Wine): they export the public
# API alone, need none of the compiler's run-time DLLs, and the README's decoder
# example, linked against them, decodes a file whose name is not ASCII.
#   windows-shared.sh SOURCE_DIR BUILD_DIR CXX EMULATOR...
# BUILD_DIR is the tree's cross-build, CXX its compiler; EMULATOR runs a Windows
# program (Wine).
set -u
SOURCE=$1
BUILD=$2
cxx=$3
shift 3
emulator=("$@")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orlevane-dll.XXXXXX") || exit 1
trap 'rm -rf "$WORK"' EXIT
source "$SOURCE/tests/support/script-lib.sh"
objdump=x86_64-w64-mingw32-objdump

run cmake -S "$SOURCE" -B "$WORK/build" -G "$(cache CMAKE_GENERATOR "$BUILD")" \
  --toolchain "$SOURCE/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DORLEVANE_TESTS=OFF -DORLEVANE_WITH_JPEG=OFF -DORLEVANE_WITH_PNG=OFF -DORLEVANE_WITH_LCMS=OFF
run cmake --build "$WORK/build" -j 2 --target orlevane_image orlevane_texture
image=$WORK/build/src/image/liborlevane_image.dll
texture=$WORK/build/src/texture/liborlevane_texture.dll

bash "$SOURCE/tests/install/check-exports.sh" "$SOURCE/tests/install/public-symbols.txt" "$image" "$texture" ||
  fail "the DLLs export more or less than the public API"
for dll in "$image" "$texture"; do
  imports=$("$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')
  echo "${dll##*/} imports: $imports"
  echo "$imports" | grep -qiE 'libstdc\+\+|libgcc|winpthread' && fail "${dll##*/} needs the compiler's run-time DLLs"
done

# The README's decoder example, against the DLL; its argument comes through wmain.
bash "$SOURCE/tests/embed/readme-example.sh" "$SOURCE/README.md" '`<orlevane/bmp.h>` (library' >"$WORK/decode.cpp" ||
  exit 1
run "$cxx" -std=c++17 -Wall -Wextra -Werror -municode -DORLEVANE_SHARED -I"$SOURCE/include" \
  -o "$WORK/decode.exe" "$WORK/decode.cpp" "$WORK/build/src/image/liborlevane_image.dll.a" -static
cp "$image" "$WORK/"
cp "$SOURCE/data/marble.bmp" "$WORK/mär.bmp"
output=$(cd "$WORK" && "${emulator[@]}" ./decode.exe "mär.bmp" 2>&1 | tr -d '\r')
[ "$output" = "mär.bmp: ok, 256 x 256" ] || fail "the README's decoder example under Wine: $output"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "the DLLs export the public API and need no run-time DLLs"
