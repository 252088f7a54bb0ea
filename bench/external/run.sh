#!/usr/bin/env bash
# Start-up cost of "cav -V" with 0, 10 and 50 cav-* tools on PATH, each tool
# taking 50 ms to print its help. Discovery only lists the search path, so the
# tools must cost next to nothing while no help is printed.
# Target: with 50 tools, within 1.2x of the run with none.
#   bench/external/run.sh [build-dir]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
cmake --build "$build" --target cav >/dev/null
hyperfine="$(command -v hyperfine)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for n in 0 10 50; do
  mkdir -p "$work/tools$n"
  for i in $(seq 1 "$n"); do
    tool="$work/tools$n/cav-tool$i"
    printf '#!/bin/sh\ncase "$1" in --help|-h) sleep 0.05; echo "help of tool %s";; esac\n' "$i" >"$tool"
    chmod 755 "$tool"
  done
done

# A temporary HOME, so that no configuration of the user's is read.
mkdir -p "$work/home"
for n in 0 10 50; do
  HOME="$work/home" PATH="$work/tools$n:/usr/bin:/bin" "$hyperfine" -N --warmup 20 --runs 300 \
    --export-csv "$work/result$n.csv" -n "cav -V, $n tools" "$build/cav -V"
done

mean() { awk -F, 'NR == 2 { print $2 }' "$1"; }
m0=$(mean "$work/result0.csv")
m10=$(mean "$work/result10.csv")
m50=$(mean "$work/result50.csv")
awk -v a="$m0" -v b="$m10" -v c="$m50" 'BEGIN {
  printf "mean start-up: 0 tools %.2f ms, 10 tools %.2f ms (%.3fx), 50 tools %.2f ms (%.3fx)\n",
         a * 1000, b * 1000, b / a, c * 1000, c / a
  if (c / a > 1.2) { print "target missed: 50 tools above 1.2x"; exit 1 }
  print "target met: 50 tools within 1.2x"
}'
