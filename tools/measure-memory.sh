#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Where the resident memory of VORN goes, beside a bare Qt Widgets window.
#
#   [DETAIL=1] tools/measure-memory.sh [BUILD_DIR] [SECONDS] [INTERFACES] [VIEW] [RUNS] [TRIM]
#
# Starts Xvfb and icewm, then per run a copy of BUILD_DIR/vorn (in a fresh
# folder: the compact view; VIEW "full" switches it to the full view from
# its menu, and checks that its main window shows it) and
# BUILD_DIR/tools/bare-qt-window. SECONDS (default 30) after both have
# mapped it reads the VmRSS of each; prints every run, the medians over RUNS
# (default 3) and their ratio. With DETAIL, each run also prints, for each
# program, its threads, VmRSS and its parts from /proc/PID/status and the
# resident kB of /proc/PID/smaps summed by kind of mapping: the heap, other
# anonymous mappings (thread stacks and malloc arenas among them), shared
# memory (the window's X image), fonts, and every file-backed library. With
# TRIM "trim" it then calls malloc_trim(0) in VORN through gdb and prints
# VmRSS again: what the heap holds free but resident. INTERFACES > 0 (as
# root) runs both in a namespace of lo and INTERFACES - 1 ifb links, as
# tools/measure-idle.sh does.
set -euo pipefail

build=${1:-build}
secs=${2:-30}
links=${3:-0}
view=${4:-compact}
runs=${5:-3}
trim=${6:-}
vorn="$build/vorn"
bare="$build/tools/bare-qt-window"
source "$(dirname "$0")/measure-session.sh"
vorn_measure_need_built "$vorn" "$bare"
vorn_measure_need_tools "xvfb icewm xdotool x11-utils" Xvfb icewm xdotool xprop xwininfo
vorn_measure_in_namespace vorn-mem "$links" "$0" "$@"
vorn_measure_x_session vorn-mem
sleep 0.5

# VmRSS and its parts, then Rss of smaps summed by kind, largest first.
breakdown() {
  local pid=$1 name=$2
  echo "== $name (pid $pid, threads: $(cat /proc/"$pid"/task/*/comm | sort | uniq -c | awk '{ n = $1; $1 = ""; printf "%s%s x%d", sep, substr($0, 2), n; sep = ", " }'))"
  grep -E '^(VmRSS|RssAnon|RssFile|RssShmem|VmData):' "/proc/$pid/status" | tr -s ' ' | tr '\n' ' '
  echo
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / {
      path = ($6 == "") ? "" : $6
      for (i = 7; i <= NF; i++) path = path " " $i
      if (path == "[heap]") kind = "heap"
      else if (path == "" && $2 ~ /^---/) kind = "guard pages"
      else if (path == "") kind = "anonymous (arenas, stacks, mmap)"
      else if (path ~ /^\[stack/) kind = "main stack"
      else if (path ~ /^\[/) kind = path
      else if (path ~ /SYSV|\/dev\/shm|memfd:|\(deleted\)/) kind = "shared memory: " path
      else if (path ~ /\.(ttf|otf|pfb|ttc)$/ || path ~ /fonts/) kind = "fonts"
      else { n = split(path, p, "/"); kind = p[n] }
      next
    }
    /^Rss:/ { rss[kind] += $2 }
    /^Anonymous:/ { anon[kind] += $2 }
    END {
      for (k in rss) if (rss[k] > 0) printf "%8d kB  (anon %6d)  %s\n", rss[k], anon[k], k
    }' "/proc/$pid/smaps" | sort -rn | head -n 40
}

# One run; prints "vorn_rss bare_rss" last, the breakdowns before it with DETAIL.
measure_run() {
  local dir="$tmp/run$1"
  mkdir -p "$dir"
  cp "$vorn" "$dir/vorn"
  "$dir/vorn" >"$dir/vorn.log" 2>&1 &
  local vp=$!
  pids+=($vp)
  vorn_measure_wait_window "$vp" || { echo "vorn showed no window" >&2; cat "$dir/vorn.log" >&2; return 1; }
  if [ "$view" = full ]; then vorn_measure_full_view "$vp" || return 1; fi
  "$bare" >"$dir/bare.log" 2>&1 &
  local bp=$!
  pids+=($bp)
  vorn_measure_wait_window "$bp" || { echo "bare-qt-window showed no window" >&2; return 1; }
  sleep "$secs"
  if [ -n "${DETAIL:-}" ]; then
    breakdown "$vp" vorn
    breakdown "$bp" bare-qt-window
  fi
  if [ "$trim" = trim ]; then
    command -v gdb >/dev/null || { echo "missing gdb" >&2; return 2; }
    gdb -q -batch -p "$vp" -ex 'call (int) malloc_trim(0)' >/dev/null 2>&1 || true
    echo "after malloc_trim(0) in vorn: $(grep -E '^(VmRSS|RssAnon):' "/proc/$vp/status" | tr -s ' ' | tr '\n' ' ')"
  fi
  local vr br
  vr=$(awk '/^VmRSS:/ { print $2 }' "/proc/$vp/status")
  br=$(awk '/^VmRSS:/ { print $2 }' "/proc/$bp/status")
  kill "$vp" "$bp" 2>/dev/null || true
  wait "$vp" 2>/dev/null || true
  wait "$bp" 2>/dev/null || true
  echo "$vr $br"
}

median() { sort -n | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

echo "VORN memory: interfaces ${links} (0: the host's), view $view, ${secs} s after the maps, $runs runs"
: >"$tmp/results"
for r in $(seq "$runs"); do
  measure_run "$r" | tee "$tmp/out" | sed '$d'
  tail -n1 "$tmp/out" >>"$tmp/results"
  read -r vr br < <(tail -n1 "$tmp/results")
  printf 'run %d  vorn %d kB  bare %d kB\n' "$r" "$vr" "$br"
done
vr=$(awk '{ print $1 }' "$tmp/results" | median)
br=$(awk '{ print $2 }' "$tmp/results" | median)
awk -v v="$vr" -v b="$br" 'BEGIN { printf "median   vorn %.1f MB, bare %.1f MB, ratio %.3f\n", v / 1024, b / 1024, v / b }'
