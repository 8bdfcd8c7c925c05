# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the measuring scripts (sourced, not run): a network namespace
# with many links, and a private X session with icewm.

# Exits 2 unless every FILE is an executable (a built program).
#   vorn_measure_need_built FILE...
vorn_measure_need_built() {
  local f
  for f in "$@"; do
    [ -x "$f" ] || { echo "missing $f (build it first)" >&2; exit 2; }
  done
}

# Exits 2 unless every TOOL is on the PATH; HINT names their Debian packages.
#   vorn_measure_need_tools HINT TOOL...
vorn_measure_need_tools() {
  local hint=$1 t
  shift
  for t in "$@"; do
    command -v "$t" >/dev/null || { echo "missing $t (Debian: $hint)" >&2; exit 2; }
  done
}

# With LINKS > 0 runs the calling script again inside a network namespace of
# its own (PREFIX + this pid) with lo and LINKS - 1 ifb links of one IPv4
# address each, removed when it ends; the whole measurement, X server
# included, runs in there: an X server's abstract socket belongs to the
# network namespace it was opened in.
#   vorn_measure_in_namespace PREFIX LINKS "$0" "$@"
vorn_measure_in_namespace() {
  local prefix=$1 links=$2
  shift 2
  [ "$links" -gt 0 ] && [ -z "${VORN_MEASURE_NS:-}" ] || return 0
  [ "$(id -u)" -eq 0 ] || { echo "INTERFACES needs root" >&2; exit 2; }
  ns="$prefix-$$"
  ip netns add "$ns"
  trap 'ip netns del "$ns" 2>/dev/null || true' EXIT
  { echo "link set lo up"
    for i in $(seq 1 $((links - 1))); do
      echo "link add b$i type ifb"
      echo "addr add 10.$((i / 250)).$((i % 250)).1/32 dev b$i"
    done; } | ip -n "$ns" -batch -
  VORN_MEASURE_NS=$ns nsenter "--net=/var/run/netns/$ns" "$@"
  exit
}

# Makes $tmp (/tmp/PREFIX-XXXXXX) and starts Xvfb on the first free display
# and icewm there, with a HOME and runtime folder of their own and none of
# the desktop's settings; sets DISPLAY. Every process added to pids is
# stopped, and $tmp removed, when the script ends.
#   vorn_measure_x_session PREFIX
vorn_measure_x_session() {
  tmp=$(mktemp -d "/tmp/$1-XXXXXX")
  pids=()
  trap vorn_measure_cleanup EXIT
  # The X server writes its display number to fd 3.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
  [ -s "$tmp/display" ] || { echo "Xvfb gave no display" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$tmp/display")"
  mkdir -p "$tmp/home" "$tmp/runtime" && chmod 700 "$tmp/runtime"
  export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime"
  unset QT_QPA_PLATFORM XDG_CURRENT_DESKTOP WAYLAND_DISPLAY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS \
    QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE XAUTHORITY || true
  icewm >"$tmp/icewm.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  echo "icewm did not start" >&2
  exit 1
}

vorn_measure_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}

# PID: until it has a viewable window (0), or gives up after 20 s or when the
# program ends (1).
vorn_measure_wait_window() {
  for _ in $(seq 400); do
    [ -n "$(xdotool search --onlyvisible --pid "$1" 2>/dev/null)" ] && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# PID: prints VORN's main window, the viewable window of the strip's size
# (its tray icon is a viewable window of the program too); waits up to 4 s.
vorn_measure_main_window() {
  local w
  for _ in $(seq 40); do
    for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
      [ "$(xdotool getwindowgeometry "$w" | awk '/Geometry/ { print $2 }')" = 412x46 ] &&
        { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

# PID: switches VORN from the compact to the full view through its menu (the
# fifth enabled item while monitoring is "Full View") and checks that the
# main window is viewable and no longer the strip.
vorn_measure_full_view() {
  local w try
  w=$(vorn_measure_main_window "$1") || { echo "no main window of 412x46" >&2; return 1; }
  sleep 1
  for try in 1 2 3; do
    xdotool mousemove --window "$w" 200 20 click 3
    sleep 1
    xdotool key Down Down Down Down Down Return
    sleep 2
    vorn_measure_is_full "$w" && return 0
    xdotool key Escape
  done
  echo "vorn did not switch to the full view" >&2
  return 1
}
vorn_measure_is_full() {
  xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' &&
    [ "$(xdotool getwindowgeometry "$1" | awk '/Geometry/ { print $2 }')" != 412x46 ]
}
