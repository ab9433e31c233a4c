#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses it from outside the source
# tree the two ways the README shows: a CMake project with find_package(orlevane),
# and plain compiler command lines with pkg-config. Both decode the same files as
# the reference programs built in the tree, and must print exactly what they print.
#   install-test.sh [--rebuild shared|static] SOURCE_DIR BUILD_DIR CHECKSUM SHOW_TEXTURE
# BUILD_DIR is the build to install; with --rebuild, the libraries and the program
# are first built anew from SOURCE_DIR with that kind of library (and BUILD_DIR's
# compiler, build type and sanitizers). CHECKSUM and SHOW_TEXTURE are the reference
# programs of user/, built in the tree.
set -u
rebuild=
if [ "${1:-}" = --rebuild ]; then
  rebuild=$2
  shift 2
fi
SOURCE=$1
BUILD=$2
REF_CHECKSUM=$3
REF_SHOW=$4
HERE=$SOURCE/tests/install

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orlevane-install.XXXXXX") || exit 1
trap 'rm -rf "$WORK"' EXIT
PREFIX=$WORK/prefix
source "$SOURCE/tests/support/script-lib.sh"

generator=$(cache CMAKE_GENERATOR "$BUILD")
cxx=$(cache CMAKE_CXX_COMPILER "$BUILD")
build_type=$(cache CMAKE_BUILD_TYPE "$BUILD")
sanitize=$(cache ORLEVANE_SANITIZE "$BUILD")
jobs=2

if [ -n "$rebuild" ]; then
  shared=OFF
  [ "$rebuild" = shared ] && shared=ON
  run cmake -S "$SOURCE" -B "$WORK/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_COMPILER="$(cache CMAKE_C_COMPILER "$BUILD")" -DCMAKE_BUILD_TYPE="$build_type" \
    -DORLEVANE_SANITIZE="$sanitize" -DBUILD_SHARED_LIBS=$shared -DORLEVANE_TESTS=OFF -DORLEVANE_BENCH=OFF
  targets=(orlevane_image orlevane_texture orlevane)
  [ "$(cache ORLEVANE_CLI "$WORK/build")" = ON ] && targets+=(orlevane-bmp orlevane-bmp-man)
  run cmake --build "$WORK/build" -j "$jobs" --target "${targets[@]}"
  BUILD=$WORK/build
fi
shared=$(cache BUILD_SHARED_LIBS "$BUILD")
case "$shared" in ON | on | TRUE | true | 1) shared=ON ;; *) shared=OFF ;; esac
libdir=$(cache CMAKE_INSTALL_LIBDIR "$BUILD")
program=$(cache ORLEVANE_INSTALL_PROGRAM "$BUILD")
cli=$(cache ORLEVANE_CLI "$BUILD")
mandir=$(cache CMAKE_INSTALL_MANDIR "$BUILD")
[ -n "$mandir" ] || mandir=share/man  # GNUInstallDirs leaves the cache entry empty
echo "installing a build with shared libraries $shared into $PREFIX"
run cmake --install "$BUILD" --prefix "$PREFIX"

# A sanitized library needs the sanitizer's run time in whatever links it.
flags=()
if [ -n "$sanitize" ]; then
  flags=("-fsanitize=$sanitize")
  [ -z "${ORL_ASAN_ENV:-}" ] && source "$SOURCE/scripts/asan-env.sh"
fi

# --- What lands in the prefix: exactly this, nothing of the tests, benchmarks or helpers.
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$PREFIX/$libdir/cmake/orlevane/orlevane-config-version.cmake")
[ -n "$version" ] || fail "no version in orlevane-config-version.cmake"
major=${version%%.*}
cmake_dir=$libdir/cmake/orlevane
config=$(echo "$build_type" | tr '[:upper:]' '[:lower:]')
expected=(
  "$cmake_dir/orlevane-config.cmake" "$cmake_dir/orlevane-config-version.cmake"
  "$cmake_dir/orlevane-image-targets.cmake" "$cmake_dir/orlevane-image-targets-${config:-noconfig}.cmake"
  "$cmake_dir/orlevane-texture-targets.cmake" "$cmake_dir/orlevane-texture-targets-${config:-noconfig}.cmake"
  "$libdir/pkgconfig/orlevane-image.pc" "$libdir/pkgconfig/orlevane-texture.pc"
  share/doc/orlevane/LICENSE share/doc/orlevane/README.md share/doc/orlevane/CHANGELOG.md
)
for header in "$SOURCE"/include/orlevane/*; do
  expected+=("include/orlevane/${header##*/}")
  cmp -s "$header" "$PREFIX/include/orlevane/${header##*/}" || fail "include/orlevane/${header##*/} differs from the source"
done
# The version header names the package's version, and the changelog's top section too.
IFS=. read -r v_major v_minor v_patch <<<"$version"
for macro in "MAJOR $v_major" "MINOR $v_minor" "PATCH $v_patch" "STRING \"$version\""; do
  grep -qx "#define ORLEVANE_VERSION_$macro" "$PREFIX/include/orlevane/version.h" ||
    fail "version.h does not define ORLEVANE_VERSION_$macro"
done
top=$(grep -m 1 '^## ' "$SOURCE/CHANGELOG.md")
case "$top" in *" $version"*) ;; *) fail "the changelog's top section, '$top', does not name $version" ;; esac
for lib in orlevane_image orlevane_texture; do
  if [ "$shared" = ON ]; then
    expected+=("$libdir/lib$lib.so" "$libdir/lib$lib.so.$major" "$libdir/lib$lib.so.$version")
  else
    expected+=("$libdir/lib$lib.a")
  fi
done
if [ "$program" != OFF ]; then
  expected+=(bin/orlevane)
  for image in "$SOURCE"/data/*.bmp; do expected+=("share/orlevane/data/${image##*/}"); done
fi
if [ "$cli" = ON ]; then
  expected+=(bin/orlevane-bmp "$mandir/man1/orlevane-bmp.1")
fi
# Find modules of the decoder's optional dependencies may come along.
actual=$(cd "$PREFIX" && find . \( -type f -o -type l \) ! -path "./$cmake_dir/Find*.cmake" | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
  fail "the prefix holds other files than expected (< missing, > extra):"
  diff <(echo "$wanted") <(echo "$actual") | grep '^[<>]' >&2
fi
grep -q 'MIT License' "$PREFIX/share/doc/orlevane/LICENSE" || fail "LICENSE is not the MIT licence"

# --- The libraries themselves.
if [ "$shared" = ON ]; then
  for lib in orlevane_image orlevane_texture; do
    soname=$(readelf -d "$PREFIX/$libdir/lib$lib.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "lib$lib.so.$major" ] || fail "lib$lib: SONAME '$soname', expected lib$lib.so.$major"
    [ "$(readlink "$PREFIX/$libdir/lib$lib.so")" = "lib$lib.so.$major" ] || fail "lib$lib.so does not point to lib$lib.so.$major"
  done
  # The exports are the public API, as tests/install/public-symbols.txt lists it.
  bash "$HERE/check-exports.sh" "$HERE/public-symbols.txt" "$PREFIX/$libdir/liborlevane_image.so.$version" \
    "$PREFIX/$libdir/liborlevane_texture.so.$version" >"$WORK/exports.log" 2>&1 ||
    fail "the shared libraries export more or less than the public API: $(cat "$WORK/exports.log")"
  readelf -d "$PREFIX/$libdir/liborlevane_texture.so.$version" | grep -q 'NEEDED.*\[liborlevane_image\.so\.'"$major"'\]' ||
    fail "liborlevane_texture does not name liborlevane_image.so.$major as needed"
  if [ "$program" != OFF ]; then
    # The installed program finds the installed libraries without help.
    deps=$(env -u LD_LIBRARY_PATH ldd "$PREFIX/bin/orlevane")
    echo "$deps" | grep -q 'not found' && fail "bin/orlevane: libraries not found: $deps"
    echo "$deps" | grep -q "liborlevane_texture.so.$major => $PREFIX/" ||
      fail "bin/orlevane does not load liborlevane_texture from the prefix: $deps"
  fi
  if [ "$cli" = ON ]; then
    deps=$(env -u LD_LIBRARY_PATH ldd "$PREFIX/bin/orlevane-bmp")
    echo "$deps" | grep -q "liborlevane_image.so.$major => $PREFIX/" ||
      fail "bin/orlevane-bmp does not load liborlevane_image from the prefix: $deps"
  fi
else
  # The archives hold position-independent code: they go into a shared library.
  run "$cxx" "${flags[@]}" -shared -o "$WORK/whole.so" -Wl,--whole-archive \
    "$PREFIX/$libdir/liborlevane_image.a" "$PREFIX/$libdir/liborlevane_texture.a" -Wl,--no-whole-archive
fi

# --- The files to decode: the six images, and three that fail in different ways.
head -c 2000 "$SOURCE/data/marble.bmp" >"$WORK/truncated.bmp"
echo "not a picture" >"$WORK/text.bmp"
inputs=("$SOURCE"/data/*.bmp "$WORK/truncated.bmp" "$WORK/text.bmp" "$WORK/missing.bmp")
reference=$("$REF_CHECKSUM" "${inputs[@]}") || fail "the reference checksum program failed"
# The comparison means something only if the reference decoded what it should.
[ "$(echo "$reference" | grep -c '^[a-z0-9]*\.bmp ok 256x256 [0-9a-f]\{16\} 1 [0-9a-f]\{16\} too large$')" = 6 ] ||
  fail "the reference did not decode the six images: $reference"
echo "$reference" | grep -q '^truncated\.bmp truncated 0x0 0\{16\} 0 ' || fail "reference, truncated file: $reference"
echo "$reference" | grep -q '^text\.bmp not a BMP file ' || fail "reference, text file: $reference"
echo "$reference" | grep -q '^missing\.bmp cannot open ' || fail "reference, missing file: $reference"

# --- A CMake project: find_package(orlevane) and the imported targets.
cmake_flags=()
if [ ${#flags[@]} -gt 0 ]; then
  cmake_flags=("-DCMAKE_CXX_FLAGS=${flags[*]}" "-DCMAKE_EXE_LINKER_FLAGS=${flags[*]}")
fi
run cmake -S "$HERE/user" -B "$WORK/user" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "${cmake_flags[@]}"
[ "$(cache orlevane_DIR "$WORK/user")" = "$PREFIX/$cmake_dir" ] ||
  fail "find_package found the package elsewhere: $(cache orlevane_DIR "$WORK/user")"
run cmake --build "$WORK/user" -j "$jobs"
[ "$("$WORK/user/checksum" "${inputs[@]}")" = "$reference" ] || fail "find_package: the decoder's output differs from the tree's"
# The C interface decodes the same pixels as DecodeFile.
c_reference=$(echo "$reference" | sed -E 's/^(.* [0-9]+x[0-9]+ [0-9a-f]{16}) .*/\1/')
[ "$("$WORK/user/c_checksum" "${inputs[@]}")" = "$c_reference" ] ||
  fail "find_package: the C interface's output differs: $("$WORK/user/c_checksum" "${inputs[@]}")"
# A C-only project links the decoder as well, static or shared.
c_flags=()
if [ ${#flags[@]} -gt 0 ]; then
  c_flags=("-DCMAKE_C_FLAGS=${flags[*]}" "-DCMAKE_EXE_LINKER_FLAGS=${flags[*]}")
fi
run cmake -S "$HERE/c-user" -B "$WORK/c-user" -G "$generator" -DCMAKE_C_COMPILER="$(cache CMAKE_C_COMPILER "$BUILD")" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "${c_flags[@]}"
run cmake --build "$WORK/c-user" -j "$jobs"
[ "$("$WORK/c-user/c_checksum" "${inputs[@]}")" = "$c_reference" ] ||
  fail "a C-only project: the C interface's output differs: $("$WORK/c-user/c_checksum" "${inputs[@]}")"
run cmake -S "$HERE/package-checks" -B "$WORK/package-checks" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
run cmake -S "$HERE/package-checks" -B "$WORK/package-checks-texture" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DORL_TEXTURE_ALONE=ON

# --- Plain command lines: nothing but pkg-config. A static library's own
# dependencies are only listed with --static.
export PKG_CONFIG_PATH=$PREFIX/$libdir/pkgconfig
static=()
[ "$shared" = OFF ] && static=(--static)
[ "$(pkg-config --modversion orlevane-image)" = "$version" ] || fail "orlevane-image.pc: version is not $version"
[ "$(pkg-config --modversion orlevane-texture)" = "$version" ] || fail "orlevane-texture.pc: version is not $version"
# The prefix is the one given to this install, not the build's default or another's.
for pc in orlevane-image orlevane-texture; do
  [ "$(pkg-config --variable=prefix $pc)" = "$PREFIX" ] ||
    fail "$pc.pc: prefix $(pkg-config --variable=prefix $pc), installed into $PREFIX"
done
# A shared decoder links its codec libraries itself: they are private, and a
# program that links it is not given them.
if [ "$shared" = ON ]; then
  libs=$(pkg-config --libs orlevane-image)
  for codec in -ljpeg -lturbojpeg -lpng -lpng16 -llcms2 -lz; do
    case " $libs " in *" $codec "*) fail "pkg-config --libs orlevane-image lists $codec: $libs" ;; esac
  done
fi
# shellcheck disable=SC2046  # pkg-config's output is meant to be split into words
run "$cxx" "${flags[@]}" -o "$WORK/pc-checksum" "$HERE/user/checksum.cpp" \
  $(pkg-config "${static[@]}" --cflags --libs orlevane-image)
# shellcheck disable=SC2046
run "$cxx" "${flags[@]}" -o "$WORK/pc-show-texture" "$HERE/user/show_texture.cpp" \
  $(pkg-config "${static[@]}" --cflags --libs orlevane-texture glfw3)
[ "$(LD_LIBRARY_PATH=$PREFIX/$libdir "$WORK/pc-checksum" "${inputs[@]}")" = "$reference" ] ||
  fail "pkg-config: the decoder's output differs from the tree's"
cc=$(cache CMAKE_C_COMPILER "$BUILD")
# shellcheck disable=SC2046
run "$cc" -std=c99 "${flags[@]}" -o "$WORK/pc-c-checksum" "$HERE/user/c_checksum.c" \
  $(pkg-config "${static[@]}" --cflags --libs orlevane-image)
[ "$(LD_LIBRARY_PATH=$PREFIX/$libdir "$WORK/pc-c-checksum" "${inputs[@]}")" = "$c_reference" ] ||
  fail "pkg-config: the C interface's output differs"

# --- The texture manager in an OpenGL context, from the tree and from both builds.
marble=$SOURCE/data/marble.bmp
"$SOURCE/tests/support/with-xvfb" bash -c '
  "$1" "$4" >"$5/ref.txt" 2>&1
  "$2" "$4" >"$5/cmake.txt" 2>&1
  LD_LIBRARY_PATH=$6 "$3" "$4" >"$5/pc.txt" 2>&1
  "$7" "$4" >"$5/own.txt" 2>&1
' - "$REF_SHOW" "$WORK/user/show_texture" "$WORK/pc-show-texture" "$marble" "$WORK" "$PREFIX/$libdir" \
  "$WORK/user/own_loadbmp"
grep -q "^texture [0-9]*: $marble, 256 x 256\$" "$WORK/ref.txt" ||
  fail "the reference did not load the texture: $(cat "$WORK/ref.txt")"
cmp -s "$WORK/ref.txt" "$WORK/cmake.txt" || fail "find_package: the texture manager's output differs: $(cat "$WORK/cmake.txt")"
cmp -s "$WORK/ref.txt" "$WORK/pc.txt" || fail "pkg-config: the texture manager's output differs: $(cat "$WORK/pc.txt")"
# A program with its own LoadBMP: the library keeps to its own decoder.
own_expected="decoder: ok, 256 x 256
texture: loaded, width 256
own LoadBMP calls: 1"
[ "$(cat "$WORK/own.txt")" = "$own_expected" ] ||
  fail "a program with its own LoadBMP: $(cat "$WORK/own.txt")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "the installed package works: $version, shared libraries $shared"
