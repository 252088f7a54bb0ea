#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that the prefix then holds bin/cav and
# nothing else, and that the installed program runs from another folder with nothing of the
# build folder: no run path into it, the version line and the legal notices printed.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
want_version=$2
prefix=$(mktemp -d)
elsewhere=$(mktemp -d)
trap 'rm -rf "$prefix" "$elsewhere"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

installed=$(cd "$prefix" && find . -mindepth 1 \( -type f -o -type l \) | sort)
if [ "$installed" != "./bin/cav" ]; then
  echo "the install put more than bin/cav in the prefix:" >&2
  echo "$installed" >&2
  exit 1
fi

build_abs=$(cd "$build" && pwd -P)
if readelf -d "$prefix/bin/cav" | grep -E 'R(UN)?PATH' | grep -qF "$build_abs"; then
  echo "the installed program keeps a run path into the build folder" >&2
  exit 1
fi

cd "$elsewhere"
version=$(env -i PATH=/usr/bin:/bin HOME="$elsewhere" "$prefix/bin/cav" -V)
case $version in
  *" $want_version "*) ;;
  *) echo "unexpected version line: $version" >&2; exit 1 ;;
esac
notices=$(env -i PATH=/usr/bin:/bin HOME="$elsewhere" "$prefix/bin/cav" --legal-notices)
if [ -z "$notices" ]; then
  echo "the installed program printed no legal notices" >&2
  exit 1
fi
