#!/usr/bin/env bash
# The whole program's cost: `qor-options show` on a fresh store against
# `qor-options --version`, both with process start, alternating run by run so
# that a machine that slows down slows both alike. Prints both medians and
# their ratio, and whether the ratio meets the target.
#   bench/run-program-bench.sh <build dir> [runs, default 40]
# Exit status: 0 when both commands ran (met or not: the figures are the
# result), 1 when a run failed, 2 on misuse.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <build dir> [runs]" >&2
  exit 2
fi
program="$1/bin/qor-options"
runs=${2:-40}
target=2.0
if [ ! -x "$program" ]; then
  echo "error: $program not found; build the program first" >&2
  exit 2
fi
case "$runs" in
  ''|*[!0-9]*) echo "error: runs must be a positive number" >&2; exit 2 ;;
esac
[ "$runs" -gt 0 ] || { echo "error: runs must be a positive number" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
# Neither command may touch the user's own configuration.
export XDG_CONFIG_HOME="$scratch/config"
export HOME="$scratch/home"
unset QOR_ADMIN_SETTINGS QOR_ADMIN_MODE QOR_PRT_NON_MANIFOLD_WARNING
mkdir -p "$HOME"

# Times come from bash's own clock (EPOCHREALTIME, microseconds): reading it
# starts no process, so it adds nothing to the runs it times.

# One timed run of the command; its output goes nowhere, its failure stops
# the script.
time_run() {
  local start end
  start=${EPOCHREALTIME/[.,]/}
  if ! "$@" >/dev/null 2>"$scratch/stderr"; then
    echo "error: '$*' failed:" >&2
    cat "$scratch/stderr" >&2
    exit 1
  fi
  end=${EPOCHREALTIME/[.,]/}
  echo $(( (10#$end - 10#$start) * 1000 ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One warm-up run of each, so that neither pays for a cold file cache alone.
time_run "$program" --version >/dev/null
QOR_USER_SETTINGS="$scratch/warm.sqlite" time_run "$program" show >/dev/null

: >"$scratch/version.ns"
: >"$scratch/show.ns"
for i in $(seq 1 "$runs"); do
  time_run "$program" --version >>"$scratch/version.ns"
  # A fresh store each time: a path that holds no file yet.
  QOR_USER_SETTINGS="$scratch/store-$i.sqlite" time_run "$program" show >>"$scratch/show.ns"
done

version=$(median <"$scratch/version.ns")
show=$(median <"$scratch/show.ns")
awk -v v="$version" -v s="$show" -v t="$target" -v n="$runs" 'BEGIN {
  r = s / v
  printf "runs: %d each, alternating\n", n
  printf "median qor-options --version: %.2f ms\n", v / 1e6
  printf "median qor-options show (fresh store): %.2f ms\n", s / 1e6
  printf "ratio show / --version: %.2f (target at most %.1f: %s)\n", r, t, (r <= t ? "met" : "NOT met")
}'
