#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up of VORN to its window shown, beside a bare Qt Widgets window.
#
#   tools/measure-startup.sh [BUILD_DIR] [RUNS] [INTERFACES] [OTHER_BUILD_DIR]
#
# Starts Xvfb and icewm on a free display, then RUNS times (default 10), in
# turn, BUILD_DIR/vorn (a copy in a fresh folder: no settings file, the
# compact view), BUILD_DIR/tools/bare-qt-window (the yardstick: an empty
# window) and the same with --text (one line of text: what any window that
# draws text pays for fontconfig and Qt's font database) under
# BUILD_DIR/tools/vorn-startup-timer: wall time from the start until the
# window manager shows the window, and the CPU the program spent until then.
# With INTERFACES (as root) both run in a network namespace of their own with
# lo and INTERFACES - 1 ifb links, named with this script's pid and removed
# at the end. With OTHER_BUILD_DIR its vorn runs in the same rounds, right
# after this one (INTERFACES 0: the host's). Prints every run, the medians
# and the ratios.
set -euo pipefail

build=${1:-build}
runs=${2:-10}
links=${3:-0}
other=${4:-}
vorn="$build/vorn"
bare="$build/tools/bare-qt-window"
timer="$build/tools/vorn-startup-timer"
source "$(dirname "$0")/measure-session.sh"
vorn_measure_need_built "$vorn" "$bare" "$timer" ${other:+"$other/vorn"}
vorn_measure_need_tools "xvfb icewm x11-utils" Xvfb icewm xprop
vorn_measure_in_namespace vorn-startup "$links" "$0" "$@"
vorn_measure_x_session vorn-startup
sleep 1

median() { sort -n | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

echo "start-up to window shown: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), $runs runs, interfaces: ${links:-host}"
echo "run  vorn_ms  vorn_cpu_ms  bare_ms  bare_cpu_ms  text_ms  text_cpu_ms${other:+  other_ms  other_cpu_ms}"
: >"$tmp/results"
# A copy in a fresh folder: no settings file beside it.
run_vorn() {
  local dir="$tmp/run$1-$2"
  mkdir -p "$dir"
  cp "$3" "$dir/vorn"
  "$timer" "$dir/vorn"
  sleep 0.5
}
for r in $(seq "$runs"); do
  read -r vw vc < <(run_vorn "$r" this "$vorn")
  read -r bw bc < <("$timer" "$bare")
  sleep 0.5
  read -r tw tc < <("$timer" "$bare" --text)
  sleep 0.5
  ow="" oc=""
  [ -z "$other" ] || read -r ow oc < <(run_vorn "$r" other "$other/vorn")
  echo "$vw $vc $bw $bc $tw $tc $ow $oc" >>"$tmp/results"
  printf '%3d  %7s  %11s  %7s  %11s  %7s  %11s  %8s  %12s\n' "$r" "$vw" "$vc" "$bw" "$bc" "$tw" "$tc" "$ow" "$oc"
done
for i in 1 2 3 4 5 6 7 8; do m[$i]=$(awk -v c=$i '{ print $c }' "$tmp/results" | median); done
awk -v vw="${m[1]}" -v vc="${m[2]}" -v bw="${m[3]}" -v bc="${m[4]}" -v tw="${m[5]}" -v tc="${m[6]}" \
  -v ow="${m[7]}" -v oc="${m[8]}" \
  -v other="$other" 'BEGIN {
  printf "median   vorn %.1f ms (CPU %.1f ms), bare %.1f ms (CPU %.1f ms)\n", vw, vc, bw, bc
  printf "ratio    wall %.2f, CPU %.2f\n", vw / bw, vc / bc
  printf "text     window with a line of text %.1f ms (CPU %.1f ms); vorn / text: wall %.2f, CPU %.2f\n", tw, tc, vw / tw, vc / tc
  if (other != "") {
    printf "other    %s: vorn %.1f ms (CPU %.1f ms), ratio wall %.2f, CPU %.2f\n", other, ow, oc, ow / bw, oc / bc
    printf "this / other  wall %.2f, CPU %.2f\n", vw / ow, vc / oc
  }
}'
