#!/usr/bin/env bash
# Starts a private desktop (Xvfb on a free display, a session D-Bus, the
# accessibility bus) and walks the real program through it with tour.py.
#
#   run_tour.sh [VANTRELL_BINARY]     (or VANTRELL_BIN=...)
#   run_tour.sh --install BUILD_DIR   installs the build into a temporary
#                                     prefix (cmake --install) and tours that
# Environment: VANTRELL_MODELS_DIR (tiny-llama.gguf, tiny-embed.gguf),
# VANTRELL_TOUR_SCREENSHOTS (one PNG per step).
# Exits 77 (a skip for CTest) when the desktop tools are not installed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
install_from=""
if [ "${1:-}" = "--install" ]; then
  install_from="${2:?tour: --install needs the build directory}"
  shift 2
fi
binary="${1:-${VANTRELL_BIN:-}}"
if [ -z "$install_from" ]; then
  if [ -z "$binary" ] || [ ! -x "$binary" ]; then
    echo "tour: no vantrell binary given (argument or VANTRELL_BIN): '$binary'" >&2
    exit 2
  fi
  binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"
fi

bus_launcher=""
for c in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$c" ] && bus_launcher="$c" && break
done
missing=()
command -v Xvfb >/dev/null || missing+=(Xvfb)
command -v dbus-run-session >/dev/null || missing+=(dbus-run-session)
command -v xdotool >/dev/null || missing+=(xdotool)
command -v import >/dev/null || missing+=("import (imagemagick)")
[ -n "$bus_launcher" ] || missing+=(at-spi-bus-launcher)
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing+=(python3-pyatspi)
if [ ${#missing[@]} -gt 0 ]; then
  echo "tour: SKIPPED, not installed: ${missing[*]} (scripts/setup installs them)"
  exit 77
fi

if [ "${VANTRELL_TOUR_INNER:-}" != 1 ]; then
  # Everything the tour starts lives in its own temporary directory and ends
  # with it: HOME, XDG_RUNTIME_DIR, the X display and both buses.
  work="$(mktemp -d -t vantrell-tour.XXXXXX)"
  mkdir -p "$work/home" "$work/runtime"
  chmod 700 "$work/runtime"
  if [ -n "$install_from" ]; then
    # The program as a user has it: installed, run from its own prefix.
    if ! "${CMAKE:-cmake}" --install "$install_from" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
      echo "tour: cmake --install $install_from failed:" >&2; cat "$work/install.log" >&2; rm -rf "$work"; exit 1
    fi
    binary="$work/prefix/bin/vantrell"
  fi
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  cleanup() { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$work"; }
  trap cleanup EXIT
  # Xvfb names its display once it is ready; a busy machine may take a while.
  wait_s="${VANTRELL_TOUR_WAIT:-120}"
  deadline=$((SECONDS + ${wait_s%%.*}))
  until [ -s "$work/display" ] || [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$xvfb" 2>/dev/null; do sleep 0.1; done
  if [ ! -s "$work/display" ]; then
    echo "tour: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1
  fi
  status=0
  env -u DBUS_SESSION_BUS_ADDRESS -u AT_SPI_BUS_ADDRESS -u WAYLAND_DISPLAY \
    DISPLAY=":$(head -n1 "$work/display")" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
    XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CACHE_HOME="$work/home/.cache" VANTRELL_TOUR_INNER=1 VANTRELL_TOUR_WORK="$work" \
    dbus-run-session -- bash "${BASH_SOURCE[0]}" "$binary" || status=$?
  exit "$status"
fi

# Inside the session bus: the accessibility bus, then the tour.
"$bus_launcher" --launch-immediately >"$VANTRELL_TOUR_WORK/at-spi.log" 2>&1 &
launcher=$!
trap 'kill "$launcher" 2>/dev/null || true' EXIT
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=0 GTK_MODULES=
export VANTRELL_BIN="$binary"
/usr/bin/python3 "$here/tour.py" "$@"
