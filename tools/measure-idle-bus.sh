#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# D-Bus traffic of an idle VORN whose icon is on a StatusNotifier host.
#
#   tools/measure-idle-bus.sh [BUILD_DIR] [SECONDS]
#
# Starts Xvfb, a private session bus and BUILD_DIR/tests/app/vorn-sni-test-host
# (watcher and host), then a copy of BUILD_DIR/vorn in a fresh folder. Four
# seconds after the start (the item registered) it records every message on
# the bus with dbus-monitor for SECONDS (default 10) and prints the method
# calls, the signals other than the monitor's own NameAcquired/NameLost, and
# the new bus connections (Hello) seen in that time.
set -euo pipefail

build=${1:-build}
secs=${2:-10}
vorn="$build/vorn"
host="$build/tests/app/vorn-sni-test-host"
for f in "$vorn" "$host"; do
  [ -x "$f" ] || { echo "missing $f (build it first)" >&2; exit 2; }
done
for t in Xvfb dbus-daemon dbus-monitor; do
  command -v "$t" >/dev/null || { echo "missing $t (Debian: xvfb dbus-daemon dbus-bin)" >&2; exit 2; }
done

tmp=$(mktemp -d /tmp/vorn-measure-bus-XXXXXX)
pids=()
cleanup() {
  exec 4>&- || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
[ -s "$tmp/display" ] || { echo "Xvfb gave no display" >&2; exit 1; }

cat >"$tmp/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$tmp/bus.conf" --nofork --print-address=1 >"$tmp/address" 2>/dev/null &
pids+=($!)
for _ in $(seq 200); do [ -s "$tmp/address" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$tmp/display")" DBUS_SESSION_BUS_ADDRESS="$(head -1 "$tmp/address")"
export HOME="$tmp" XDG_RUNTIME_DIR="$tmp"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# The host reads its commands from a pipe kept open here.
mkfifo "$tmp/host.in"
"$host" <"$tmp/host.in" >"$tmp/host.out" 2>&1 &
pids+=($!)
exec 4>"$tmp/host.in"
for _ in $(seq 100); do grep -q '^@ready' "$tmp/host.out" && break; sleep 0.05; done

mkdir "$tmp/run" && cp "$vorn" "$tmp/run/vorn"
(cd "$tmp/run" && exec ./vorn >"$tmp/vorn.log" 2>&1) &
pids+=($!)
sleep 4
grep -q '^@item' "$tmp/host.out" || { echo "no item registered with the host" >&2; exit 1; }

dbus-monitor --address "$DBUS_SESSION_BUS_ADDRESS" --monitor >"$tmp/monitor" 2>&1 &
mon=$!
sleep "$secs"
kill "$mon"; wait "$mon" 2>/dev/null || true
calls=$(grep -c '^method call' "$tmp/monitor" || true)
signals=$(grep '^signal' "$tmp/monitor" | grep -vc 'member=Name\(Acquired\|Lost\)' || true)
hellos=$(grep -c 'member=Hello' "$tmp/monitor" || true)
echo "idle ${secs} s on a StatusNotifier host: ${calls} method calls, ${signals} signals, ${hellos} new connections"
