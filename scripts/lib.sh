# Shared helpers for the scripts in this folder; sourced, not run.

# Debian packages the project needs: to build, to test, and to run headless.
ORL_PACKAGES=(
  cmake g++ make pkg-config
  libglfw3-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libglx-mesa0
  libturbojpeg0-dev libpng-dev liblcms2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libstb-dev
  xvfb xauth xdotool xautomation x11-utils imagemagick
  libtiff-tools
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
orl_build() {
  local preset=${1:-default}
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$(nproc)"
}

# Starts a private X server; sets ORL_XVFB_PID and DISPLAY. The server picks a free
# display number itself, so several can start at once without racing.
orl_start_xvfb() {
  local fifo
  fifo=$(mktemp -u) && mkfifo "$fifo" || return 1
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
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
