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

# A temporary HOME, so that no configuration of the user's is read. The three
# settings take turns over several rounds, so that a change in the machine's
# load weighs on all of them alike; each setting's figure is the median of
# its round means.
mkdir -p "$work/home"
rounds=5
for r in $(seq 1 "$rounds"); do
  for n in 0 10 50; do
    HOME="$work/home" PATH="$work/tools$n:/usr/bin:/bin" "$hyperfine" -N --style none --warmup 10 --runs 60 \
      --export-csv "$work/round$r-$n.csv" "$build/cav -V" >/dev/null
  done
done

# The mean of one round's CSV (second column of its one row), in ms.
mean() { awk -F, 'NR == 2 { printf "%.3f", $2 * 1000 }' "$1"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for n in 0 10 50; do
  for r in $(seq 1 "$rounds"); do mean "$work/round$r-$n.csv"; echo; done | median >"$work/median$n"
done
# Wall time on a shared machine is noisy; the instruction count is not.
if command -v valgrind >/dev/null; then
  for n in 0 50; do
    HOME="$work/home" PATH="$work/tools$n:/usr/bin:/bin" valgrind --tool=callgrind \
      --callgrind-out-file="$work/callgrind$n" "$build/cav" -V 2>&1 >/dev/null |
      awk -v n="$n" '/refs:/ { gsub(",", "", $NF); print $NF >"'"$work"'/instructions" n }'
  done
  awk -v a="$(cat "$work/instructions0")" -v c="$(cat "$work/instructions50")" 'BEGIN {
    printf "cav -V, instructions: 0 tools %d, 50 tools %d (%.3fx)\n", a, c, c / a }'
fi
awk -v a="$(cat "$work/median0")" -v b="$(cat "$work/median10")" -v c="$(cat "$work/median50")" 'BEGIN {
  printf "cav -V, median of round means: 0 tools %.2f ms, 10 tools %.2f ms (%.3fx), 50 tools %.2f ms (%.3fx)\n",
         a, b, b / a, c, c / a
  if (c / a > 1.2) { print "target missed: 50 tools above 1.2x"; exit 1 }
  print "target met: 50 tools within 1.2x"
}'
