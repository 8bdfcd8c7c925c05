#!/usr/bin/env bash
# Start-up of VORN to its window shown, beside a bare Qt Widgets window.
#
#   tools/measure-startup.sh [BUILD_DIR] [RUNS] [INTERFACES]
#
# Starts Xvfb and icewm on a free display, then RUNS times (default 10), in
# turn, BUILD_DIR/vorn (a copy in a fresh folder: no settings file, the
# compact view) and BUILD_DIR/tools/bare-qt-window under
# BUILD_DIR/tools/vorn-startup-timer: wall time from the start until the
# window manager shows the window, and the CPU the program spent until then.
# With INTERFACES (as root) both run in a network namespace of their own with
# lo and INTERFACES - 1 ifb links, named with this script's pid and removed
# at the end. Prints every run, the medians and the ratios.
set -euo pipefail

build=${1:-build}
runs=${2:-10}
links=${3:-0}
vorn="$build/vorn"
bare="$build/tools/bare-qt-window"
timer="$build/tools/vorn-startup-timer"
for f in "$vorn" "$bare" "$timer"; do
  [ -x "$f" ] || { echo "missing $f (build it first)" >&2; exit 2; }
done
for t in Xvfb icewm xprop; do
  command -v "$t" >/dev/null || { echo "missing $t (Debian: xvfb icewm x11-utils)" >&2; exit 2; }
done

# With INTERFACES the whole measurement, X server included, runs inside the
# namespace: an X server's abstract socket belongs to the network namespace
# it was opened in, and the socket file in /tmp/.X11-unix is not always there.
if [ "$links" -gt 0 ] && [ -z "${VORN_MEASURE_NS:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "INTERFACES needs root" >&2; exit 2; }
  ns="vorn-startup-$$"
  ip netns add "$ns"
  trap 'ip netns del "$ns" 2>/dev/null || true' EXIT
  { echo "link set lo up"
    for i in $(seq 1 $((links - 1))); do
      echo "link add b$i type ifb"
      echo "addr add 10.$((i / 250)).$((i % 250)).1/32 dev b$i"
    done; } | ip -n "$ns" -batch -
  VORN_MEASURE_NS=$ns nsenter "--net=/var/run/netns/$ns" "$0" "$@"
  exit
fi

tmp=$(mktemp -d /tmp/vorn-startup-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT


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
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
sleep 1

median() { sort -n | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

echo "start-up to window shown: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), $runs runs, interfaces: ${links:-host}"
echo "run  vorn_ms  vorn_cpu_ms  bare_ms  bare_cpu_ms"
: >"$tmp/results"
for r in $(seq "$runs"); do
  dir="$tmp/run$r"
  mkdir -p "$dir"
  cp "$vorn" "$dir/vorn"
  read -r vw vc < <("$timer" "$dir/vorn")
  sleep 0.5
  read -r bw bc < <("$timer" "$bare")
  sleep 0.5
  echo "$vw $vc $bw $bc" >>"$tmp/results"
  printf '%3d  %7s  %11s  %7s  %11s\n' "$r" "$vw" "$vc" "$bw" "$bc"
done
for i in 1 2 3 4; do m[$i]=$(awk -v c=$i '{ print $c }' "$tmp/results" | median); done
awk -v vw="${m[1]}" -v vc="${m[2]}" -v bw="${m[3]}" -v bc="${m[4]}" 'BEGIN {
  printf "median   vorn %.1f ms (CPU %.1f ms), bare %.1f ms (CPU %.1f ms)\n", vw, vc, bw, bc
  printf "ratio    wall %.2f, CPU %.2f\n", vw / bw, vc / bc
}'
