#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Idle cost of VORN beside a bare Qt Widgets window and the floor, in one X session.
#
#   tools/measure-idle.sh [BUILD_DIR] [SECONDS] [RUNS] [INTERFACES] [VIEW] [OTHER_VORN]
#
# Starts Xvfb and icewm on a free display, then per run starts side by side
# a copy of BUILD_DIR/vorn (in a fresh folder, so it opens in the compact
# view with no settings file and never touches BUILD_DIR/vorn.ini), with
# OTHER_VORN a copy of that executable too (another build, measured the same
# way in the same span), BUILD_DIR/tools/bare-qt-window, and the floor:
# BUILD_DIR/tools/vorn-bare-sampler reading one counters dump a second,
# output to /dev/null. Once every window has mapped and 3 s more have passed
# it waits SECONDS (default 60) and reads, from /proc, each program's CPU
# time: the run time of all its threads from /proc/PID/task/*/schedstat (ns),
# over those SECONDS, and VmRSS at their end. Prints every run, then the
# medians over RUNS (default 3) as ms of CPU per second, with the ratios to
# the floor and of the memory to the bare window.
# With INTERFACES (as root) everything runs in a network namespace of its
# own with lo and INTERFACES - 1 ifb links (one IPv4 address each), named
# with this script's pid and removed at the end. VIEW "full" switches each
# VORN to the full view (right click, "Full View" from its menu) before the
# measured span; the default is the compact view.
set -euo pipefail

build=${1:-build}
secs=${2:-60}
runs=${3:-3}
links=${4:-0}
view=${5:-compact}
other=${6:-}
vorn="$build/vorn"
bare="$build/tools/bare-qt-window"
sampler="$build/tools/vorn-bare-sampler"
source "$(dirname "$0")/measure-session.sh"
vorn_measure_need_built "$vorn" "$bare" "$sampler" ${other:+"$other"}
vorn_measure_need_tools "xvfb icewm xdotool x11-utils" Xvfb icewm xdotool xprop xwininfo
vorn_measure_in_namespace vorn-idle "$links" "$0" "$@"
vorn_measure_x_session vorn-measure
sleep 0.5

cpu_ns() {  # run time of every thread of PID in ns (schedstat's first field)
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# Starts a copy of the VORN executable $2 in $1 and, for the full view,
# switches it there; sets started to its pid.
start_vorn() {
  local dir=$1 exe=$2
  mkdir -p "$dir"
  cp "$exe" "$dir/vorn"
  "$dir/vorn" >"$dir/vorn.log" 2>&1 &
  local vp=$!
  pids+=($vp)
  vorn_measure_wait_window "$vp" || { echo "vorn showed no window" >&2; cat "$dir/vorn.log" >&2; return 1; }
  if [ "$view" = full ]; then vorn_measure_full_view "$vp" || return 1; fi
  started=$vp
}

# One run: every program at once; prints
# "span_ns vorn_ns vorn_rss bare_ns bare_rss floor_ns [other_ns other_rss]".
measure_run() {
  local dir="$tmp/run$1" vp op="" bp fp
  # The bare window only after the view switches, so that neither the
  # clicks nor the keys can reach it.
  start_vorn "$dir/this" "$vorn" || return 1
  vp=$started
  if [ -n "$other" ]; then
    start_vorn "$dir/other" "$other" || return 1
    op=$started
  fi
  "$bare" >"$dir/bare.log" 2>&1 &
  bp=$!
  pids+=($bp)
  "$sampler" --interval-ms 1000 >/dev/null 2>"$dir/sampler.log" &
  fp=$!
  pids+=($fp)
  vorn_measure_wait_window "$bp" || { echo "bare-qt-window showed no window" >&2; return 1; }
  # What follows the first map (the first paints, the About box) is start-up.
  sleep 3
  local t0 v0 o0=0 b0 f0 t1 v1 o1=0 b1 f1
  t0=$(date +%s%N); v0=$(cpu_ns "$vp"); b0=$(cpu_ns "$bp"); f0=$(cpu_ns "$fp")
  [ -z "$op" ] || o0=$(cpu_ns "$op")
  sleep "$secs"
  v1=$(cpu_ns "$vp"); b1=$(cpu_ns "$bp"); f1=$(cpu_ns "$fp")
  [ -z "$op" ] || o1=$(cpu_ns "$op")
  t1=$(date +%s%N)
  local line
  line="$((t1 - t0)) $((v1 - v0)) $(rss_kb "$vp") $((b1 - b0)) $(rss_kb "$bp") $((f1 - f0))"
  [ -z "$op" ] || line+=" $((o1 - o0)) $(rss_kb "$op")"
  kill "$vp" $op "$bp" "$fp" 2>/dev/null || true
  for p in "$vp" $op "$bp" "$fp"; do wait "$p" 2>/dev/null || true; done
  echo "$line"
}

median() { sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

echo "VORN idle figures: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), display $DISPLAY, ${secs} s per run, $runs runs, interfaces: ${links} (0: the host's), view: $view${other:+, other: $other}"
echo "CPU in ms per second (all threads, schedstat), VmRSS in kB; floor: bare sampler, one dump a second"
printf 'run  %10s %10s %10s %10s %10s' vorn_ms/s vorn_kB bare_ms/s bare_kB floor_ms/s
[ -z "$other" ] || printf ' %10s %10s' other_ms/s other_kB
echo
: >"$tmp/results"
for r in $(seq "$runs"); do
  measure_run "$r" >"$tmp/run"
  cat "$tmp/run" >>"$tmp/results"
  # Per second of the span: ns / span_s = ns * 1e9 / span_ns; in ms: / 1e6.
  tail -n1 "$tmp/results" | awk -v r="$r" '{
    printf "%3d  %10.3f %10d %10.3f %10d %10.3f", r, $2 * 1000 / $1, $3, $4 * 1000 / $1, $5, $6 * 1000 / $1
    if (NF > 6) printf " %10.3f %10d", $7 * 1000 / $1, $8
    printf "\n" }'
done
col() { awk -v c="$1" '{ printf "%.6f\n", c == 3 || c == 5 || c == 8 ? $c : $c * 1000 / $1 }' "$tmp/results" | median; }
vc=$(col 2); vr=$(col 3); bc=$(col 4); br=$(col 5); fc=$(col 6)
oc=0; orr=0
if [ -n "$other" ]; then oc=$(col 7); orr=$(col 8); fi
awk -v vc="$vc" -v vr="$vr" -v bc="$bc" -v br="$br" -v fc="$fc" -v oc="$oc" -v orr="$orr" -v other="$other" 'BEGIN {
  printf "median   vorn:  CPU %.3f ms/s = %.2f x floor, VmRSS %.1f MB = %.2f x bare\n", vc, (fc > 0 ? vc / fc : 0), vr / 1024, vr / br
  if (other != "")
    printf "median   other: CPU %.3f ms/s = %.2f x floor, VmRSS %.1f MB = %.2f x bare; vorn / other CPU %.2f\n", oc, (fc > 0 ? oc / fc : 0), orr / 1024, orr / br, (oc > 0 ? vc / oc : 0)
  printf "median   bare:  CPU %.3f ms/s, VmRSS %.1f MB\n", bc, br / 1024
  printf "median   floor: CPU %.3f ms/s (bare sampler, one counters dump a second)\n", fc
}'
