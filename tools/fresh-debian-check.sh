#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A newcomer's first run on a fresh Debian 12: makes a minimal bookworm with
# `mmdebstrap --variant=minbase`, copies this source tree into it, runs
# scripts/run there as root with a private Xvfb of this machine as its
# display, and waits for VORN's first window. Prints how many packages
# scripts/run installed, how much it downloaded and how long it took from
# the command to the window.
#
#   sudo tools/fresh-debian-check.sh [--keep] [WORKDIR]
#
# Needs root, mmdebstrap, Xvfb and xdotool here, and the Debian mirror.
# Exits 77 when one of them is missing. Takes 5 to 15 minutes.
set -euo pipefail
keep=
if [ "${1:-}" = --keep ]; then
  keep=1
  shift
fi
src=$(cd "$(dirname "$0")/.." && pwd)

skip() {
  echo "SKIP: $*" >&2
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root (mmdebstrap, chroot)"
for tool in mmdebstrap Xvfb xdotool unshare; do
  command -v "$tool" >/dev/null || skip "needs $tool (Debian packages mmdebstrap, xvfb, xdotool)"
done

work=${1:-$(mktemp -d /tmp/vorn-fresh.XXXXXX)}
mkdir -p "$work"
root=$work/root
log=$work/run.log

cleanup() {
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  if [ -z "$keep" ]; then rm -rf "$work"; else echo "kept: $work"; fi
}
trap cleanup EXIT

echo "== making a minimal Debian 12 in $root (not timed)"
mmdebstrap --quiet --variant=minbase bookworm "$root" ||
  skip "mmdebstrap could not make the system (is the Debian mirror reachable?)"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/src"
# The tree as git sees it (uncommitted changes too), build trees aside.
if git -C "$src" rev-parse 2>/dev/null; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    tar -c --null --no-recursion -T -) | tar -x -C "$root/src"
else
  tar -c -C "$src" --exclude='./build*' --exclude=./.git . | tar -x -C "$root/src"
fi

# A display of this machine, its socket shown inside the chroot.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
mkdir -p "$root/tmp/.X11-unix"

before=$(chroot "$root" dpkg-query -W -f='${binary:Package}\n' | wc -l)
echo "== scripts/run in the fresh system (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
start=$EPOCHREALTIME
# Its own mount namespace: /proc, /sys, /dev and the X socket go when it ends.
setsid unshare --mount --propagation private bash -c '
  root=$1
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  exec chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root DISPLAY="$2" LANG=C.UTF-8 /bin/bash -c "cd /src && exec scripts/run"
' _ "$root" "$DISPLAY" >"$log" 2>&1 &
runner=$!

# Nothing else draws on this display: the first viewable window with a name
# is VORN's.
# The phases, told by what appears in the fresh system: the build tree
# (the packages are in), the program (built), its process (started).
deadline=$(($(date +%s) + 1800))
shown= configured= built= started=
while [ "$(date +%s)" -lt "$deadline" ]; do
  now=$EPOCHREALTIME
  [ -z "$configured" ] && [ -e "$root/src/build/CMakeCache.txt" ] && configured=$now
  [ -z "$built" ] && [ -x "$root/src/build/vorn" ] && built=$now
  [ -z "$started" ] && [ -n "$(pgrep -x vorn -s "$runner")" ] && started=$now
  if xdotool search --onlyvisible --name . >/dev/null 2>&1; then
    shown=$EPOCHREALTIME
    break
  fi
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
kill -- -"$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true

after=$(chroot "$root" dpkg-query -W -f='${binary:Package}\n' | wc -l)
bytes=$(find "$root/var/cache/apt/archives" -name '*.deb' -printf '%s\n' | awk '{s += $1} END {print s + 0}')

if [ -z "$shown" ]; then
  echo "no window came; the last lines of scripts/run:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
awk -v s="$start" -v c="${configured:-$start}" -v b="${built:-$shown}" -v p="${started:-$shown}" \
  -v e="$shown" -v n=$((after - before)) \
  -v before="$before" -v after="$after" -v bytes="$bytes" 'BEGIN {
  t = e - s
  printf "fresh Debian 12 (mmdebstrap --variant=minbase bookworm), scripts/run to the first window:\n"
  printf "  packages installed: %d (%d before, %d after)\n", n, before, after
  printf "  downloaded: %.1f MB of .deb archives\n", bytes / 1e6
  printf "  time: %d min %02d s: %.0f s installing, %.0f s configuring and building, %.1f s to the process, %.1f s from its start to the window\n",
         int(t / 60), int(t % 60), c - s, b - c, p - b, e - p
}'
