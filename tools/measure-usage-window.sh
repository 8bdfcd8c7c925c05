#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The cost of the window "VORN Usage" over a database of 14 days of minutes
# and a year of hours and days for 3 interfaces (tools/make-usage-db.py),
# beside a bare Qt Widgets window and VORN's own full view, in one X session.
#
#   tools/measure-usage-window.sh [BUILD_DIR] [SECONDS] [RUNS]
#
# 1. Start-up (BUILD_DIR/tools/vorn-startup-timer), RUNS times (default 5)
#    in turn with BUILD_DIR/tools/bare-qt-window: vorn-usage until its first
#    paint (--paint: the frame with the totals and the graph on screen), the
#    bare window until the window manager shows it and until its first
#    paint, and until the first paint of the bare window with one line of
#    text (--text: what fontconfig and the first text cost any window);
#    wall time and the CPU spent until then. With VORN_MEASURE_BEFORE
#    set to another build directory its vorn-usage is measured as well, in
#    turn with this one (before and after in one sitting).
# 2. A range switch: BUILD_DIR/vorn-bench-usage-window over the same database (the
#    rows read, the series built, the graph painted; offscreen).
# 3. Idle: per run vorn-usage on its live ten-minute range (Ctrl+1), VORN in
#    its full view and the bare window side by side; 3 s after the last has
#    mapped, the CPU of all threads over SECONDS (default 30; schedstat) and
#    VmRSS at the end. Prints every run, the medians and the ratios.
# SECONDS 0 measures the start-up alone.
set -euo pipefail

build=${1:-build}
secs=${2:-30}
runs=${3:-5}
usage="$build/vorn-usage"
vorn="$build/vorn"
bare="$build/tools/bare-qt-window"
timer="$build/tools/vorn-startup-timer"
bench="$build/vorn-bench-usage-window"
here=$(dirname "$0")
source "$here/measure-session.sh"
vorn_measure_need_built "$usage" "$vorn" "$bare" "$timer" "$bench"
vorn_measure_need_tools "xvfb icewm xdotool x11-utils python3" Xvfb icewm xdotool xprop xwininfo python3
vorn_measure_x_session vorn-usagewin
unset XDG_STATE_HOME XDG_CONFIG_HOME || true
state="$HOME/.local/state/vorn"
mkdir -p "$state" && chmod 700 "$state"
"$here/make-usage-db.py" "$state/usage.sqlite3" --days-of-minutes 14 --days 365
sleep 0.5

median() { sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

echo "VORN Usage: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), display $DISPLAY, $runs runs"
# The timer's "wall_ms cpu_ms" for one start, tried up to three times (a
# window found painted before its first read is refused).
timed() {
  local out _
  for _ in 1 2 3; do
    out=$("$timer" "$@") && { echo "$out"; return 0; }
    sleep 0.5
  done
  echo "vorn-startup-timer $* failed three times" >&2
  exit 1
}
befores=()
for b in ${VORN_MEASURE_BEFORE:-}; do
  vorn_measure_need_built "$b/vorn-usage"
  befores+=("$b/vorn-usage")
done
echo "== start-up (ms; CPU ms): vorn-usage${befores[*]:+ and ${befores[*]}} to the first paint; the bare window to shown and to its first paint"
echo "run  bare_ms  bare_cpu  bare_paint_ms  text_paint_ms  usage_ms  usage_cpu${befores[*]:+  (before_ms  before_cpu)...}"
: >"$tmp/startup"
for r in $(seq "$runs"); do
  row=""
  for p in "$usage" "${befores[@]}"; do
    read -r w c < <(timed --paint "$p")
    row="$row $w $c"
    sleep 0.5
  done
  read -r bw bc < <(timed "$bare")
  sleep 0.5
  read -r bp _ < <(timed --paint "$bare")
  sleep 0.5
  read -r tp _ < <(timed --paint "$bare" --text)
  sleep 0.5
  echo "$bw $bc $bp $tp$row" >>"$tmp/startup"
  echo "$r $bw $bc $bp $tp$row" | awk '{ printf "%3d  %7s  %8s  %13s  %13s", $1, $2, $3, $4, $5; for (i = 6; i <= NF; i += 2) printf "  %8s  %9s", $i, $(i + 1); printf "\n" }'
done
cols=$(head -n1 "$tmp/startup" | wc -w)
meds=""
for i in $(seq "$cols"); do meds="$meds $(awk -v c=$i '{ print $c }' "$tmp/startup" | median)"; done
echo "$meds" | awk -v names="$usage ${befores[*]}" 'BEGIN { n = split(names, name, " ") } {
  printf "median   bare shown %.1f ms (CPU %.1f ms), painted %.1f ms; with a line of text painted %.1f ms (%.2f x bare shown)\n", $1, $2, $3, $4, $4 / $1
  for (i = 5; i <= NF; i += 2)
    printf "median   %s: first paint %.1f ms (CPU %.1f ms): %.2f x bare shown, %.2f x bare painted, CPU %.2f x%s\n",
      name[(i - 3) / 2], $i, $(i + 1), $i / $1, $i / $3, $(i + 1) / $2, (i > 5 ? sprintf("; %s takes %.2f of this", name[1], $5 / $i) : "") }'
[ "$secs" -gt 0 ] || exit 0

echo "== range switch (vorn-bench-usage-window, offscreen; median of 5 repetitions)"
VORN_BENCH_USAGE_DB="$state/usage.sqlite3" "$bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median' || true

echo "== idle, ${secs} s per run: CPU ms per second (all threads), VmRSS kB"
echo "run  usage_ms/s  usage_kB  full_ms/s  full_kB  bare_ms/s  bare_kB"
: >"$tmp/idle"
for r in $(seq "$runs"); do
  dir="$tmp/run$r"
  mkdir -p "$dir"
  cp "$vorn" "$dir/vorn"
  "$dir/vorn" >"$dir/vorn.log" 2>&1 &
  vp=$!; pids+=($vp)
  vorn_measure_wait_window "$vp" || { echo "vorn showed no window" >&2; exit 1; }
  vorn_measure_full_view "$vp"
  "$usage" >"$dir/usage.log" 2>&1 &
  up=$!; pids+=($up)
  vorn_measure_wait_window "$up" || { echo "vorn-usage showed no window" >&2; exit 1; }
  uwin=$(xdotool search --onlyvisible --pid "$up" --name 'VORN Usage' | head -n1)
  xdotool windowactivate --sync "$uwin" 2>/dev/null || xdotool mousemove --window "$uwin" 300 30 click 1
  xdotool key --window "$uwin" ctrl+1
  xdotool mousemove 1275 795
  "$bare" >"$dir/bare.log" 2>&1 &
  bp=$!; pids+=($bp)
  vorn_measure_wait_window "$bp" || { echo "bare-qt-window showed no window" >&2; exit 1; }
  sleep 3
  t0=$(date +%s%N); u0=$(cpu_ns "$up"); v0=$(cpu_ns "$vp"); b0=$(cpu_ns "$bp")
  sleep "$secs"
  u1=$(cpu_ns "$up"); v1=$(cpu_ns "$vp"); b1=$(cpu_ns "$bp"); t1=$(date +%s%N)
  echo "$((t1 - t0)) $((u1 - u0)) $(rss_kb "$up") $((v1 - v0)) $(rss_kb "$vp") $((b1 - b0)) $(rss_kb "$bp")" >>"$tmp/idle"
  kill "$up" "$vp" "$bp" 2>/dev/null || true
  for p in "$up" "$vp" "$bp"; do wait "$p" 2>/dev/null || true; done
  tail -n1 "$tmp/idle" | awk -v r="$r" '{ printf "%3d  %10.3f  %8d  %9.3f  %7d  %9.3f  %7d\n", r, $2 * 1000 / $1, $3, $4 * 1000 / $1, $5, $6 * 1000 / $1, $7 }'
done
col() { awk -v c="$1" '{ printf "%.6f\n", c % 2 == 1 ? $c : $c * 1000 / $1 }' "$tmp/idle" | median; }
uc=$(col 2); ur=$(col 3); vc=$(col 4); vr=$(col 5); bc=$(col 6); br=$(col 7)
awk -v uc="$uc" -v ur="$ur" -v vc="$vc" -v vr="$vr" -v bc="$bc" -v br="$br" 'BEGIN {
  printf "median   usage: CPU %.3f ms/s = %.2f x VORN full view (%.3f ms/s); VmRSS %.1f MB = %.2f x bare (%.1f MB)\n", uc, uc / vc, vc, ur / 1024, ur / br, br / 1024
  printf "median   VORN full view VmRSS %.1f MB; bare CPU %.3f ms/s\n", vr / 1024, bc }'
