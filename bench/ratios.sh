#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Medians of a vorn-bench JSON file (--benchmark_out=FILE --benchmark_out_format=json)
# and each kernel pass's ratio to the bare RTM_GETLINK dump of the same size.
set -euo pipefail
file=${1:?usage: bench/ratios.sh vorn-bench.json}
jq -r '
  [.benchmarks[] | select(.aggregate_name == "median")
   | {name: (.run_name | split("/") | .[0]), n: (.run_name | split("/") | .[1]), t: .real_time}]
  | group_by(.n | tonumber) | .[]
  | (map(select(.name == "BareLinkDump")) | first | .t) as $floor
  | .[] | "\(.name)/\(.n)\t\(.t * 100 | round / 100) us" +
          (if $floor and (.name | test("Pass|Fetch")) then "\t\(.t / $floor * 100 | round / 100)x floor" else "" end)
' "$file"
