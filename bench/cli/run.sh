#!/usr/bin/env bash
# Start-up cost of "cav -V" as a whole process against a minimal program with
# the same flags and shared libraries. Target: within 2x of the minimal one.
#   bench/cli/run.sh [build-dir]
set -euo pipefail
build="${1:-build}"
cmake --build "$build" --target cav bench_cli_minimal >/dev/null
hyperfine -N --warmup 20 --runs 300 \
  -n minimal "$build/bench/cli/bench_cli_minimal" \
  -n "cav -V" "$build/cav -V" \
  -n "cav --legal-notices" "$build/cav --legal-notices"
