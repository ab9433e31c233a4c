# Shared helpers for the scripts in this folder; sourced, not run.

# Debian packages the project needs: to build, to test, and to run headless.
# orlevane-bmp needs CLI11, nlohmann-json, libwebp and help2man (its man page); its
# tests, as the encoder's, use Pillow, ImageMagick and dwebp (webp) as oracles, and
# its speed script cjpeg and cwebp. The Python package builds with Debian's Python,
# setuptools and pybind11, and is tested with NumPy, Pillow and pytest.
ORL_PACKAGES=(
  cmake g++ make pkg-config
  libglfw3-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libglx-mesa0
  libjpeg62-turbo-dev libpng-dev zlib1g-dev liblcms2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libstb-dev libglew-dev
  xvfb xauth xdotool xautomation x11-utils imagemagick
  libtiff-tools python3-pil
  libcli11-dev nlohmann-json3-dev help2man libwebp-dev webp libjpeg-turbo-progs
  python3 python3-dev python3-venv python3-pip python3-setuptools python3-wheel
  python3-numpy python3-pybind11 pybind11-dev python3-pytest
)

# What scripts/test --windows adds: the MinGW-w64 cross compiler (POSIX threads, for
# std::thread and friends), Wine to run what it builds (with its preloader, which keeps
# the addresses Windows programs need free: without it a start fails now and then), and
# GoogleTest's sources.
ORL_WINDOWS_PACKAGES=(
  cmake make g++-mingw-w64-x86-64-posix wine wine64 wine64-preloader googletest
  xvfb xauth libgl1-mesa-dri libglx-mesa0
)

orl_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# Installs whatever of the given packages is missing; does nothing when all are there.
orl_install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "Missing packages. Install them as root, then run this again:" >&2
      echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
      return 1
    fi
  fi
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get update -q &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures and builds one preset (default: "default").
# The Python module is built for Debian's interpreter, which has the packages above.
orl_build() {
  local preset=${1:-default} python=()
  [ -x /usr/bin/python3 ] && python=(-DPython_EXECUTABLE=/usr/bin/python3)
  cmake --preset "$preset" "${python[@]}" >/dev/null && cmake --build --preset "$preset" -j "$(nproc)"
}

# Installs the Python package from python/ into BUILD/python-venv, as its README says
# (offline: no package index); orl_python_test then runs its tests there, which compare
# with the C interface's decode built in BUILD. pytest's status 5 (no test collected)
# is a failure.
orl_python_install() {
  local venv=$PWD/$1/python-venv
  if [ ! -x "$venv/bin/python" ]; then
    /usr/bin/python3 -m venv --system-site-packages "$venv" || return 1
  fi
  echo "Installing the Python package into $venv"
  "$venv/bin/pip" install -q --no-build-isolation --no-index --disable-pip-version-check ./python
}

orl_python_test() {
  local build=$PWD/$1 venv=$PWD/$1/python-venv
  orl_python_install "$1" || return 1
  # Run from the tests' folder: the package comes from the environment, not python/.
  (cd python/tests && ORLEVANE_C_DECODE="$build/python/orlevane_c_decode" \
    "$venv/bin/python" -m pytest -q -p no:cacheprovider .)
  local status=$?
  [ $status -eq 5 ] && echo "pytest collected no test" >&2
  return $status
}

# Configures and builds the Windows cross-build in the given folder. Its tests run
# under Wine with a prefix of their own inside that folder (see orl_wine_start).
orl_windows_build() {
  local dir=$1 toolchain=()
  # The toolchain counts only when the folder is first configured.
  [ -f "$dir/CMakeCache.txt" ] || toolchain=(--toolchain cmake/mingw-w64-x86_64.cmake)
  # The codec libraries have no Windows build here: the decoder goes without them.
  cmake -S . -B "$dir" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORLEVANE_BENCH=OFF -DORLEVANE_WITH_JPEG=OFF -DORLEVANE_WITH_PNG=OFF -DORLEVANE_WITH_LCMS=OFF \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=env;WINEPREFIX=$PWD/$dir/wine;WINEDEBUG=-all;wine" >/dev/null &&
    cmake --build "$dir" -j "$(nproc)"
}

# Makes the build folder's Wine prefix on first use, then keeps its wineserver and
# services running until orl_wine_stop, so each test does not pay for starting them.
# The first start runs with no display, without the install dialogs of the .NET and
# HTML engines and without desktop menu entries, and is given 5 minutes. Wine's
# desktop goes to $DISPLAY, which has to stay there until orl_wine_stop.
orl_wine_start() {
  export WINEPREFIX="$PWD/$1/wine" WINEDEBUG=-all
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Making the Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    if ! WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d' timeout 300 env -u DISPLAY \
      wine wineboot --init </dev/null >"$1/wineboot.log" 2>&1 || ! timeout 60 wineserver -w; then
      echo "Wine's first start failed; its output is in $1/wineboot.log" >&2
      cat "$1/wineboot.log" >&2
      wineserver -k 2>/dev/null
      rm -rf "$WINEPREFIX"
      return 1
    fi
  fi
  # A server left from an earlier run of this prefix is replaced. Wine's services start
  # here, apart from the tests: started by a test, they would keep its output open and
  # CTest would wait for them.
  wineserver -k 2>/dev/null
  wineserver -p && timeout 60 wine wineboot </dev/null >/dev/null 2>&1
}

orl_wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
}

# Starts a private X server; sets ORL_XVFB_PID and DISPLAY. The server picks a free
# display number itself, so several can start at once without racing.
# -noreset: by default an X server resets itself each time its last client leaves,
# and the reset also closes a connection that is still in its set-up, so a program
# started right after another one ends fails now and then to open the display
# ("no display"; more often on a loaded machine). Without the reset the server keeps
# running as it is between clients, and each connection is served.
orl_start_xvfb() {
  local fifo
  fifo=$(mktemp -u) && mkfifo "$fifo" || return 1
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  ORL_XVFB_PID=$!
  local num
  read -r num <"$fifo"
  rm -f "$fifo"
  [ -n "$num" ] || return 1
  export DISPLAY=":$num"
}

orl_stop_xvfb() {
  [ -n "${ORL_XVFB_PID:-}" ] && kill "$ORL_XVFB_PID" 2>/dev/null && wait "$ORL_XVFB_PID" 2>/dev/null
  ORL_XVFB_PID=
}
