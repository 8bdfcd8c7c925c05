#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Records the netlink fuzzer's seeds from the real kernel, as root:
#   tools/record-rtnl-corpus.sh [BUILD_DIR] [OUTDIR]
# in a network namespace of its own (removed at the end) with links of
# several kinds, up and down, IPv4 and IPv6 addresses and some traffic, so
# the dumps carry counters that are not zero.
set -euo pipefail
build=${1:-build}
out=${2:-$(dirname "$0")/../tests/interfaces/rtnl_corpus}
ns=vorn-capture-$$
[ "$(id -u)" = 0 ] || { echo "needs root (a network namespace)" >&2; exit 1; }
ip netns add "$ns"
trap 'ip netns del "$ns"' EXIT
run() { ip -n "$ns" "$@"; }
run link set lo up
run link add veth-a type veth peer name veth-b
run link add name a-long-name-15c type ifb
run link add ifb0 type ifb
run link add br0 type bridge
run link set veth-a up
run link set veth-b up
run link set a-long-name-15c up
run link set dev veth-b master br0
run addr add 10.200.0.1/24 dev veth-a
run addr add 10.200.0.2/24 brd + dev br0
run addr add 192.168.77.5/32 dev a-long-name-15c
run addr add 10.9.0.1/8 dev lo
run addr add fd00::1/64 dev veth-a
run link set br0 up
# Datagrams to the links' own addresses and to a neighbour that is not
# there (ARP on the veth).
ip netns exec "$ns" bash -c 'for a in 10.200.0.1 10.200.0.9 192.168.77.5; do
  for i in 1 2 3; do echo traffic >/dev/udp/$a/9; done; done; sleep 1' 2>/dev/null || true
mkdir -p "$out"
rm -f "$out"/*.bin
ip netns exec "$ns" "$build/tools/capture-rtnl-replies" "$out"
