#!/usr/bin/env bash
# Orlevane inside other projects, built from outside the source tree.
#   embed-test.sh subdirectory|fetchcontent|decoder-only SOURCE_DIR BUILD_DIR
# subdirectory  parent/ with add_subdirectory: static libraries, no build type
# fetchcontent  parent/ with FetchContent from a local clone: shared libraries, Release
#   Each: C++17 and -Wall -Wextra -Werror in the parent; only the two libraries
#   built; the parent's CTest lists its own test alone; the parent's library
#   installed and exported; the parent's program decodes and loads a texture.
# decoder-only  Orlevane alone with OpenGL, GLFW, X11, GoogleTest, Google Benchmark
#   and the codec libraries unfindable and no options: builds, installs and decodes;
#   asking for what cannot be built stops the configuration.
# BUILD_DIR is the tree's build, whose generator and compiler are used.
set -u
mode=$1
SOURCE=$2
BUILD=$3
HERE=$SOURCE/tests/embed

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orlevane-embed.XXXXXX") || exit 1
trap 'rm -rf "$WORK"' EXIT
source "$SOURCE/tests/support/script-lib.sh"
generator=$(cache CMAKE_GENERATOR "$BUILD")
cxx=$(cache CMAKE_CXX_COMPILER "$BUILD")
cc=$(cache CMAKE_C_COMPILER "$BUILD")
configure=(cmake -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc"
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
jobs=2
marble=$SOURCE/data/marble.bmp

# The files the build made under DIR that are libraries or programs, by name.
built() {
  find "$1" -type f \( -name '*.a' -o -name '*.so*' -o -perm -u+x \) ! -path '*/CMakeFiles/*' \
    -printf '%f\n' | sort | tr '\n' ' '
}

case "$mode" in
subdirectory | fetchcontent)
  args=(-DORLEVANE_HOW="$mode")
  if [ "$mode" = subdirectory ]; then
    mkdir "$WORK/readme"
    bash "$HERE/readme-example.sh" "$SOURCE/README.md" '`<orlevane/bmp.h>` (library' >"$WORK/readme/decode.cpp" &&
      bash "$HERE/readme-example.sh" "$SOURCE/README.md" '`<orlevane/TextureManager.h>` (library' \
        >"$WORK/readme/viewer.cpp" || exit 1
    args+=(-DORLEVANE_SOURCE="$SOURCE" -DREADME_EXAMPLES="$WORK/readme")
    orlevane_build=$WORK/parent/orlevane
    expected_libs="liborlevane_image.a liborlevane_texture.a "
  else
    # A clone of the working tree as it is, committed files and changes alike.
    command -v git >/dev/null && git -C "$SOURCE" rev-parse --git-dir >/dev/null 2>&1 ||
      { echo "no git, or the sources are not a git checkout: skipped"; exit 77; }
    mkdir "$WORK/clone"
    (cd "$SOURCE" && git ls-files -z --cached --others --exclude-standard |
      xargs -0 -I{} sh -c 'test ! -e "{}" || cp --parents -P "{}" "$0"' "$WORK/clone")
    run git -C "$WORK/clone" init -q
    run git -C "$WORK/clone" add -A
    run git -C "$WORK/clone" -c user.name=test -c user.email=test@localhost commit -q -m snapshot
    args+=(-DORLEVANE_CLONE="file://$WORK/clone" -DORLEVANE_COMMIT="$(git -C "$WORK/clone" rev-parse HEAD)"
      -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Release)
    orlevane_build=$WORK/parent/_deps/orlevane-build
    expected_libs="liborlevane_image.so.1.1.0 liborlevane_texture.so.1.1.0 "
  fi
  run "${configure[@]}" -S "$HERE/parent" -B "$WORK/parent" "${args[@]}"
  run cmake --build "$WORK/parent" -j "$jobs"
  [ "$(built "$orlevane_build")" = "$expected_libs" ] ||
    fail "Orlevane built more or less than its two libraries: $(built "$orlevane_build")"
  tests=$(cd "$WORK/parent" && ctest -N)
  echo "$tests" | grep -q '^Total Tests: 1$' && echo "$tests" | grep -q 'Test #1: parent.own$' ||
    fail "the parent's CTest lists other tests than its own: $tests"
  if [ "$mode" = subdirectory ]; then
    [ -z "$(cache CMAKE_BUILD_TYPE "$WORK/parent")" ] || fail "a build type was set: $(cache CMAKE_BUILD_TYPE "$WORK/parent")"
  else
    bash "$SOURCE/tests/install/check-exports.sh" "$SOURCE/tests/install/public-symbols.txt" \
      "$orlevane_build"/src/*/liborlevane_*.so.1.1.0 || fail "the shared libraries export more than the public API"
  fi

  if [ "$mode" = subdirectory ]; then
    # The README's examples: the decoder's prints the status; the viewer's runs from
    # the source tree, where data/ is.
    [ "$("$WORK/parent/readme_decode" "$marble")" = "$marble: ok, 256 x 256" ] ||
      fail "the README's decoder example: $("$WORK/parent/readme_decode" "$marble" 2>&1)"
    (cd "$SOURCE" && "$SOURCE/tests/support/with-xvfb" "$WORK/parent/readme_viewer") >"$WORK/readme.txt" 2>&1 ||
      fail "the README's viewer example: $(cat "$WORK/readme.txt")"
    grep -q '^CTextureManager : data/marble.bmp successfully loaded!$' "$WORK/readme.txt" ||
      fail "the README's viewer example did not load its texture: $(cat "$WORK/readme.txt")"
  fi
  "$SOURCE/tests/support/with-xvfb" "$WORK/parent/viewer" "$marble" >"$WORK/viewer.txt" 2>&1
  [ "$(cat "$WORK/viewer.txt")" = "width 256
texture loaded, width 256" ] || fail "the parent's program: $(cat "$WORK/viewer.txt")"

  # The parent's install: its library, exported on orlevane::image, and Orlevane's
  # libraries, headers and package; not the program or its images.
  run cmake --install "$WORK/parent" --prefix "$WORK/prefix"
  grep -q 'orlevane::image' "$WORK/prefix/lib/cmake/mylib/mylib-targets.cmake" ||
    fail "mylib's export does not name orlevane::image"
  [ -f "$WORK/prefix/include/orlevane/bmp.h" ] || fail "the headers were not installed"
  [ -e "$WORK/prefix/bin" ] || [ -e "$WORK/prefix/share/orlevane" ] && fail "the program or its images were installed"
  ;;

decoder-only)
  unfindable=()
  for package in OpenGL glfw3 X11 GTest benchmark PNG JPEG LCMS2 GLEW; do
    unfindable+=("-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON")
  done
  run "${configure[@]}" -S "$SOURCE" -B "$WORK/build" "${unfindable[@]}"
  grep -qx -- '-- Orlevane: this build does not read embedded JPEG (no libjpeg), embedded PNG (no libpng), colour profiles, which it ignores (no Little CMS)' \
    "$WORK/run.log" || fail "no line on what this build does not read: $(grep Orlevane "$WORK/run.log")"
  run cmake --build "$WORK/build" -j "$jobs"
  [ "$(built "$WORK/build")" = "liborlevane_image.a " ] || fail "built more than the decoder: $(built "$WORK/build")"
  run cmake --install "$WORK/build" --prefix "$WORK/prefix"
  [ -e "$WORK/prefix/include/orlevane/TextureManager.h" ] && fail "the texture manager's header was installed"
  run "${configure[@]}" -S "$HERE/decoder-user" -B "$WORK/user" -DCMAKE_PREFIX_PATH="$WORK/prefix" \
    -DORLEVANE_SOURCE="$SOURCE" -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON
  run cmake --build "$WORK/user" -j "$jobs"
  "$WORK/user/checksum" "$marble" | grep -q '^marble\.bmp ok 256x256 ' || fail "the decoder did not decode: $("$WORK/user/checksum" "$marble")"

  # What is asked for and cannot be built stops the configuration, with its reason.
  for asked in "ORLEVANE_TESTS;needs GoogleTest" "ORLEVANE_PROGRAM;needs the texture manager" \
               "ORLEVANE_TEXTURE;needs OpenGL"; do
    option=${asked%%;*}
    if "${configure[@]}" -S "$SOURCE" -B "$WORK/asked-$option" "${unfindable[@]}" "-D$option=ON" >"$WORK/asked.log" 2>&1; then
      fail "$option=ON without what it needs: configured"
    elif ! grep -q -- "${asked#*;}" "$WORK/asked.log"; then
      fail "$option=ON without what it needs: $(grep -A3 'Error' "$WORK/asked.log")"
    fi
  done
  ;;
*)
  echo "embed-test.sh: unknown mode $mode" >&2
  exit 2
  ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "embedded: $mode"
