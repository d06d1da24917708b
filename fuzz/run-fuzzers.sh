#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs every fuzz target of a fuzz build for a bounded time, starting from the
# committed corpus (new inputs go to a scratch copy, the tree stays clean).
#   fuzz/run-fuzzers.sh <build dir> [seconds per target, default 60]
# Build first: cmake --preset fuzz -B <build dir> && cmake --build <build dir>
# Exit status: 0 when no target found a fault, 1 otherwise, 2 on misuse.
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <fuzz build dir> [seconds]" >&2
  exit 2
fi
build=$1
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM

# Every target the build made: bin/<name>_fuzzer, its corpus in
# corpus/<name with '-' for '_'>.
targets=""
for exe in "$build"/bin/*_fuzzer; do
  [ -x "$exe" ] && targets="$targets $(basename "$exe")"
done
if [ -z "$targets" ]; then
  echo "error: no fuzz target in $build/bin; build the fuzz preset first" >&2
  exit 2
fi

status=0
for target in $targets; do
  exe="$build/bin/$target"
  # A store is a file of pages: its inputs need room for a few of them.
  case "$target" in
    store_open_fuzzer) max_len=32768 ;;
    *) max_len=4096 ;;
  esac
  corpus="$scratch/${target%_fuzzer}"
  mkdir -p "$corpus"
  cp "$here/corpus/$(echo "${target%_fuzzer}" | tr _ -)"/* "$corpus"/ 2>/dev/null || true
  echo "fuzzing $target for ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
       -artifact_prefix="$scratch/" "$corpus"; then
    echo "error: $target found a fault; reproducer in:" >&2
    ls "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* 2>/dev/null >&2 || true
    mkdir -p "$build/fuzz-artifacts"
    cp "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$build/fuzz-artifacts/" \
      2>/dev/null || true
    status=1
  fi
done
exit $status
