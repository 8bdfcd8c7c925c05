#!/usr/bin/env bash
# Idle cost of VORN beside a bare Qt Widgets window, in one X session.
#
#   tools/measure-idle.sh [BUILD_DIR] [SECONDS] [RUNS] [INTERFACES] [VIEW]
#
# Starts Xvfb and icewm on a free display, then per run starts a copy of
# BUILD_DIR/vorn (in a fresh folder, so it opens in the compact view with no
# settings file and never touches BUILD_DIR/vorn.ini) and
# BUILD_DIR/tools/bare-qt-window side by side. From the moment each has
# mapped its window and 3 s more have passed it waits SECONDS (default 60)
# and reads, from /proc:
# CPU time = utime + stime over those SECONDS, and VmRSS at their end.
# Prints every run, then the medians over RUNS (default 3) and the ratios.
# With INTERFACES (as root) both programs run in a network namespace of their
# own with lo and INTERFACES - 1 ifb links (one IPv4 address each), named
# with this script's pid and removed at the end. VIEW "full" switches VORN
# to the full view (right click, "Full View" from its menu) before the
# measured span; the default is the compact view.
set -euo pipefail

build=${1:-build}
secs=${2:-60}
runs=${3:-3}
links=${4:-0}
view=${5:-compact}
vorn="$build/vorn"
bare="$build/tools/bare-qt-window"
for f in "$vorn" "$bare"; do
  [ -x "$f" ] || { echo "missing $f (build it first)" >&2; exit 2; }
done
for t in Xvfb icewm xdotool xprop; do
  command -v "$t" >/dev/null || { echo "missing $t (Debian: xvfb icewm xdotool x11-utils)" >&2; exit 2; }
done

source "$(dirname "$0")/measure-session.sh"
vorn_measure_in_namespace vorn-idle "$links" "$0" "$@"
vorn_measure_x_session vorn-measure
sleep 0.5

tck=$(getconf CLK_TCK)
cpu_ms() {  # utime + stime of PID in ms (fields 14 and 15; the name may hold blanks)
  local rest
  rest=$(sed 's/^.*) //' "/proc/$1/stat")
  awk -v t="$tck" '{ printf "%d", ($12 + $13) * 1000 / t }' <<<"$rest"
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
wait_window() {  # PID: until it has a viewable window
  for _ in $(seq 400); do
    [ -n "$(xdotool search --onlyvisible --pid "$1" 2>/dev/null)" ] && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# One run: both programs at once; prints "vorn_cpu vorn_rss bare_cpu bare_rss".
measure_run() {
  local run=$1 dir="$tmp/run$1"
  mkdir -p "$dir"
  cp "$vorn" "$dir/vorn"
  "$dir/vorn" >"$dir/vorn.log" 2>&1 &
  local vp=$!
  pids+=($vp)
  if [ "$view" = full ]; then
    # The bare window only after the switch, so that neither the click nor
    # the keys can reach it. The menu's fifth enabled item while monitoring
    # is "Full View".
    wait_window "$vp" || { echo "vorn showed no window" >&2; cat "$dir/vorn.log" >&2; return 1; }
    local w
    w=$(xdotool search --onlyvisible --pid "$vp" | head -n1)
    sleep 1
    xdotool mousemove --window "$w" 200 20 click 3
    sleep 0.5
    xdotool key Down Down Down Down Down Return
    sleep 2
    [ "$(xdotool getwindowgeometry "$w" | awk '/Geometry/ { print $2 }')" != "412x46" ] ||
      { echo "vorn did not switch to the full view" >&2; return 1; }
  fi
  "$bare" >"$dir/bare.log" 2>&1 &
  local bp=$!
  pids+=($bp)
  wait_window "$vp" || { echo "vorn showed no window" >&2; cat "$dir/vorn.log" >&2; return 1; }
  wait_window "$bp" || { echo "bare-qt-window showed no window" >&2; return 1; }
  # What follows the first map (the first paints, the About box) is start-up.
  sleep 3
  local v0 vt0
  v0=$(cpu_ms "$vp"); vt0=$(date +%s%N)
  wait_window "$bp" || { echo "bare-qt-window showed no window" >&2; return 1; }
  local b0 bt0
  b0=$(cpu_ms "$bp"); bt0=$(date +%s%N)
  sleep "$secs"
  local v1 vr b1 br vt1
  v1=$(cpu_ms "$vp"); vr=$(rss_kb "$vp"); vt1=$(date +%s%N)
  # The bare window started at most a moment later: wait out its own span.
  local left_ns=$(( secs * 1000000000 - ($(date +%s%N) - bt0) ))
  [ "$left_ns" -gt 0 ] && sleep "$(awk -v n="$left_ns" 'BEGIN { printf "%.3f", n / 1e9 }')"
  b1=$(cpu_ms "$bp"); br=$(rss_kb "$bp")
  kill "$vp" "$bp" 2>/dev/null || true
  wait "$vp" 2>/dev/null || true
  wait "$bp" 2>/dev/null || true
  local span_ms=$(( (vt1 - vt0) / 1000000 ))
  echo "$((v1 - v0)) $vr $((b1 - b0)) $br $span_ms"
}

median() { sort -n | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

echo "VORN idle figures: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), display $DISPLAY, ${secs} s per run, $runs runs, interfaces: ${links} (0: the host's), view: $view"
echo "run  vorn_cpu_ms  vorn_rss_kB  bare_cpu_ms  bare_rss_kB"
: >"$tmp/results"
for r in $(seq "$runs"); do
  measure_run "$r" >>"$tmp/results"
  read -r vc vr bc br span < <(tail -n1 "$tmp/results")
  printf '%3d  %11d  %11d  %11d  %11d   (vorn span %d ms)\n' "$r" "$vc" "$vr" "$bc" "$br" "$span"
done
vc=$(awk '{ print $1 }' "$tmp/results" | median)
vr=$(awk '{ print $2 }' "$tmp/results" | median)
bc=$(awk '{ print $3 }' "$tmp/results" | median)
br=$(awk '{ print $4 }' "$tmp/results" | median)
awk -v vc="$vc" -v vr="$vr" -v bc="$bc" -v br="$br" -v s="$secs" 'BEGIN {
  printf "median   vorn: CPU %d ms in %d s = %.3f %% of one core, VmRSS %.1f MB\n", vc, s, vc / (s * 10), vr / 1024
  printf "median   bare: CPU %d ms in %d s = %.3f %% of one core, VmRSS %.1f MB\n", bc, s, bc / (s * 10), br / 1024
  printf "ratio    VmRSS vorn / bare = %.2f\n", vr / br
}'
