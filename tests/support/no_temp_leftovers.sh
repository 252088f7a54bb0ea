#!/bin/sh
# Runs a test binary (with its arguments) under a temporary directory of its
# own and fails when the binary leaves anything behind in it.
set -u
dir=$(mktemp -d) || exit 1
TMPDIR="$dir" "$@"
status=$?
left=$(ls -A "$dir")
rm -rf "$dir"
if [ -n "$left" ]; then
  echo "left in the temporary directory:" $left
  exit 1
fi
exit $status
