#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screenshots of the window "VORN Usage" in each range at 1x and 2x scale,
# over a database of made-up traffic (tools/make-usage-db.py), under Xvfb
# with icewm: OUT_DIR/usage-<range>-<scale>x.png.
#
#   tools/usage-window-screenshots.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail

build=${1:-build}
out=${2:-docs}
usage="$build/vorn-usage"
here=$(dirname "$0")
source "$here/measure-session.sh"
vorn_measure_need_built "$usage"
vorn_measure_need_tools "xvfb icewm xdotool x11-utils imagemagick" Xvfb icewm xdotool import
tmp=$(mktemp -d /tmp/vorn-shots-XXXXXX)
pids=()
trap vorn_measure_cleanup EXIT
mkdir -p "$tmp/home/.local/state/vorn" "$tmp/runtime" && chmod 700 "$tmp/home/.local/state/vorn" "$tmp/runtime"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime"
unset XDG_STATE_HOME XDG_CONFIG_HOME QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS QT_SCALE_FACTOR || true
"$here/make-usage-db.py" "$HOME/.local/state/vorn/usage.sqlite3" >/dev/null

for scale in 1 2; do
  Xvfb -displayfd 3 -screen 0 $((1100 * scale))x$((720 * scale))x24 -nolisten tcp 3>"$tmp/display$scale" 2>/dev/null &
  xp=$!
  pids+=($xp)
  for _ in $(seq 200); do [ -s "$tmp/display$scale" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$tmp/display$scale")"
  icewm >/dev/null 2>&1 &
  wp=$!
  pids+=($wp)
  sleep 1
  QT_SCALE_FACTOR=$scale "$usage" >"$tmp/usage$scale.log" 2>&1 &
  up=$!
  pids+=($up)
  for _ in $(seq 100); do
    w=$(xdotool search --onlyvisible --pid "$up" --name 'VORN Usage' 2>/dev/null | head -n1) && [ -n "$w" ] && break
    sleep 0.1
  done
  xdotool windowmove "$w" 0 0 windowsize "$w" $((1000 * scale)) $((640 * scale))
  xdotool mousemove --window "$w" $((500 * scale)) $((100 * scale)) click 1
  sleep 2  # ten seconds of live data are drawn by the time the ten-minute shot is taken
  i=1
  for range in 10-minutes 24-hours 30-days 12-months; do
    xdotool key --window "$w" "ctrl+$i"
    # The pointer over the graph, for the readout.
    xdotool mousemove --window "$w" $((700 * scale)) $((500 * scale))
    sleep 1.5
    import -window "$w" "$out/usage-$range-${scale}x.png"
    xdotool mousemove 0 0
    i=$((i + 1))
  done
  kill "$up" "$wp" "$xp" 2>/dev/null || true
done
ls -l "$out"/usage-*.png
