#!/usr/bin/env bash
# Where the resident memory of VORN goes, beside a bare Qt Widgets window.
#
#   tools/measure-memory.sh [BUILD_DIR] [SECONDS] [INTERFACES] [VIEW] [TRIM]
#
# Starts Xvfb and icewm, then a copy of BUILD_DIR/vorn (in a fresh folder:
# the compact view; VIEW "full" switches it to the full view from its menu)
# and BUILD_DIR/tools/bare-qt-window. SECONDS (default 20) after both have
# mapped it prints, for each, VmRSS and its parts from /proc/PID/status and
# the resident kB of /proc/PID/smaps summed by kind of mapping: the heap,
# other anonymous mappings (thread stacks and malloc arenas among them),
# shared memory (X pixmaps), fonts, and every file-backed library. With
# TRIM "trim" it then calls malloc_trim(0) in VORN through gdb and prints
# VmRSS again: what the heap holds free but resident. INTERFACES > 0 (as
# root) runs both in a namespace of lo and INTERFACES - 1 ifb links, as
# tools/measure-idle.sh does.
set -euo pipefail

build=${1:-build}
secs=${2:-20}
links=${3:-0}
view=${4:-compact}
trim=${5:-}
vorn="$build/vorn"
bare="$build/tools/bare-qt-window"
for f in "$vorn" "$bare"; do
  [ -x "$f" ] || { echo "missing $f (build it first)" >&2; exit 2; }
done
for t in Xvfb icewm xdotool xprop; do
  command -v "$t" >/dev/null || { echo "missing $t (Debian: xvfb icewm xdotool x11-utils)" >&2; exit 2; }
done

source "$(dirname "$0")/measure-session.sh"
vorn_measure_in_namespace vorn-mem "$links" "$0" "$@"
vorn_measure_x_session vorn-mem
sleep 0.5

wait_window() {
  for _ in $(seq 400); do
    [ -n "$(xdotool search --onlyvisible --pid "$1" 2>/dev/null)" ] && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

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

dir="$tmp/run"
mkdir -p "$dir"
cp "$vorn" "$dir/vorn"
"$dir/vorn" >"$dir/vorn.log" 2>&1 &
vp=$!
pids+=($vp)
wait_window "$vp" || { echo "vorn showed no window" >&2; cat "$dir/vorn.log" >&2; exit 1; }
if [ "$view" = full ]; then
  w=$(xdotool search --onlyvisible --pid "$vp" | head -n1)
  sleep 1
  xdotool mousemove --window "$w" 200 20 click 3
  sleep 0.5
  xdotool key Down Down Down Down Down Return
  sleep 2
  [ "$(xdotool getwindowgeometry "$w" | awk '/Geometry/ { print $2 }')" != "412x46" ] ||
    { echo "vorn did not switch to the full view" >&2; exit 1; }
fi
"$bare" >"$dir/bare.log" 2>&1 &
bp=$!
pids+=($bp)
wait_window "$bp" || { echo "bare-qt-window showed no window" >&2; exit 1; }
sleep "$secs"

echo "VORN memory: interfaces ${links} (0: the host's), view $view, ${secs} s after the map"
breakdown "$vp" vorn
breakdown "$bp" bare-qt-window
if [ "$trim" = trim ]; then
  command -v gdb >/dev/null || { echo "missing gdb" >&2; exit 2; }
  gdb -q -batch -p "$vp" -ex 'call (int) malloc_trim(0)' >/dev/null 2>&1 || true
  echo "after malloc_trim(0) in vorn: $(grep -E '^(VmRSS|RssAnon):' "/proc/$vp/status" | tr -s ' ' | tr '\n' ' ')"
fi
