#!/bin/sh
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

status=0
for target in resource_parser_fuzzer; do
  exe="$build/bin/$target"
  if [ ! -x "$exe" ]; then
    echo "error: $exe not found; build the fuzz preset first" >&2
    exit 2
  fi
  corpus="$scratch/${target%_fuzzer}"
  mkdir -p "$corpus"
  cp "$here/corpus/$(echo "${target%_fuzzer}" | tr _ -)"/* "$corpus"/ 2>/dev/null || true
  echo "fuzzing $target for ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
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
