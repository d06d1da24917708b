#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The whole program against the floor: every command of qor-options timed
# beside the sqlite3 shell doing the same read or write on the same store,
# and beside a bare process (/bin/true: what starting any process costs).
# The runs of one comparison alternate, so a machine that slows down slows
# both alike; every figure is a median of per-pair ratios, with the spread
# of the middle half of the pairs (p25-p75) as its noise.
#
#   bench/run-program-bench.sh <build dir> [pairs, default 40]
#
# Prints three tables:
#   1. each command against the sqlite3 shell (and the bare process);
#   2. get, show and set on a store of 100,000 keys against a store of 10,
#      with the 100,000 keys in another repository and with them in "Part";
#   3. the peak memory (maximum resident set) of show and of the sqlite3
#      shell's same read, from /usr/bin/time.
# Each line says whether its goal is met.
# Exit status: 0 when every command ran (met or not: the figures are the
# result), 1 when a run failed, 2 on misuse.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <build dir> [pairs]" >&2
  exit 2
fi
program="$1/bin/qor-options"
pairs=${2:-40}
if [ ! -x "$program" ]; then
  echo "error: $program not found; build the program first" >&2
  exit 2
fi
case "$pairs" in
  ''|*[!0-9]*) echo "error: pairs must be a positive number" >&2; exit 2 ;;
esac
[ "$pairs" -gt 0 ] || { echo "error: pairs must be a positive number" >&2; exit 2; }
for tool in sqlite3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "error: $tool is missing (tools/install-deps)" >&2; exit 2; }
done
sqlite=$(command -v sqlite3)
bare=$(type -P true)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
# No command may touch the user's own configuration (sqlite3 reads no
# ~/.sqliterc from this HOME either).
export XDG_CONFIG_HOME="$scratch/config"
export HOME="$scratch/home"
unset QOR_USER_SETTINGS QOR_ADMIN_SETTINGS QOR_ADMIN_MODE QOR_PRT_NON_MANIFOLD_WARNING
mkdir -p "$HOME"

keys=(PRT_Settings_Thread PRT_Settings_Thread_Standard PRT_Settings_SurfaceBased_Color
      PRT_Settings_Technological_Result_Parms PRT_Settings_Vid_Panel
      PRT_Settings_NonManifold_Warning PRT_Settings_Surface_IWO)
in_list=$(printf "'%s'," "${keys[@]}")
in_list=${in_list%,}
tr_key=PRT_Settings_Technological_Result_Parms

# ---- The stores --------------------------------------------------------------
# small: the seven keys of "Part" (written by the program itself, so the file
#        is a store as it writes one) and three keys of another repository;
# other: the same plus 99,990 more keys of the other repository (100,000);
# part:  the same ten plus 99,990 more keys of "Part" (100,000).
small="$scratch/small.sqlite"
other="$scratch/other.sqlite"
part="$scratch/part.sqlite"
json="{\"Part\": {$(printf '"%s": 1,' "${keys[@]}")"
json="${json%,}}}"
printf '%s\n' "$json" >"$scratch/values.json"
QOR_USER_SETTINGS="$small" "$program" import "$scratch/values.json" >/dev/null
fill() {  # fill STORE REPOSITORY FROM TO: keys Bulk_FROM..Bulk_TO
  "$sqlite" "$1" "WITH RECURSIVE n(i) AS (SELECT $3 UNION ALL SELECT i + 1 FROM n WHERE i < $4)
    INSERT INTO setting(repository, name, value) SELECT '$2', 'Bulk_' || i, i % 2 FROM n;"
}
fill "$small" Other 1 3
cp "$small" "$other"
cp "$small" "$part"
fill "$other" Other 4 99993
fill "$part" Part 4 99993
for store in "$small" "$other" "$part"; do
  count=$("$sqlite" "$store" "SELECT count(*) FROM setting")
  [ "$count" -gt 0 ] || { echo "error: $store holds no keys" >&2; exit 1; }
done

# ---- Timing --------------------------------------------------------------------
# Times come from bash's own clock (EPOCHREALTIME, microseconds): reading it
# starts no process. One timed run: its output goes nowhere, its failure
# stops the script. Prints nanoseconds.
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

# median, p25 and p75 of a file of numbers, one a line
stats() {
  sort -g "$1" | awk '{ v[NR] = $1 }
    function q(p,   x, i, f) { x = 1 + (NR - 1) * p; i = int(x); f = x - i
                               return i < NR ? v[i] + f * (v[i + 1] - v[i]) : v[i] }
    END { printf "%.6g %.6g %.6g\n", q(0.5), q(0.25), q(0.75) }'
}

# ratios A B OUT: OUT gets A[i] / B[i], line by line
ratios() { paste "$1" "$2" | awk '{ printf "%.6f\n", $1 / $2 }' >"$3"; }

verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g ? "met" : "NOT met") }'; }

# The commands. q STORE ARGS... runs qor-options on STORE; s STORE SQL runs
# the sqlite3 shell on it.
q() { QOR_USER_SETTINGS="$1" "$program" "${@:2}"; }
s() { "$sqlite" "$1" "$2"; }
sql_get="SELECT value FROM setting WHERE repository = 'Part' AND name = 'PRT_Settings_Thread'"
sql_seven="SELECT name, value FROM setting WHERE repository = 'Part' AND name IN ($in_list)"
sql_set_off="INSERT INTO setting(repository, name, value) VALUES ('Part', '$tr_key', 0)
  ON CONFLICT(repository, name) DO UPDATE SET value = excluded.value"

# Warm-up: the file cache holds the program, its libraries and the stores.
for store in "$small" "$other" "$part"; do
  time_run q "$store" show >/dev/null
  time_run s "$store" "$sql_seven" >/dev/null
done
time_run "$bare" >/dev/null

# ---- 1. Against the sqlite3 shell ------------------------------------------------
# compare LABEL GOAL QARGS... -- SQL: pairs of (qor-options, sqlite3, bare)
# on the small store. For set, qor-options turns DisplayTR on and the sqlite3
# shell writes it off again, so that every run of both really writes.
compare() {
  local label=$1 goal=$2
  shift 2
  local qargs=()
  while [ "$1" != "--" ]; do qargs+=("$1"); shift; done
  local sql=$2
  : >"$scratch/q" ; : >"$scratch/s" ; : >"$scratch/b"
  for _ in $(seq 1 "$pairs"); do
    time_run q "$small" "${qargs[@]}" >>"$scratch/q"
    time_run s "$small" "$sql" >>"$scratch/s"
    time_run "$bare" >>"$scratch/b"
  done
  ratios "$scratch/q" "$scratch/s" "$scratch/r"
  read -r qm _ _ < <(stats "$scratch/q")
  read -r sm _ _ < <(stats "$scratch/s")
  read -r bm _ _ < <(stats "$scratch/b")
  read -r rm r25 r75 < <(stats "$scratch/r")
  printf '%-28s %8.2f %8.2f %8.2f   %5.2f (%4.2f-%4.2f)   <= %-5s %s\n' "$label" \
    "$(awk -v x="$qm" 'BEGIN { print x / 1e6 }')" "$(awk -v x="$sm" 'BEGIN { print x / 1e6 }')" \
    "$(awk -v x="$bm" 'BEGIN { print x / 1e6 }')" "$rm" "$r25" "$r75" "$goal" \
    "$(verdict "$rm" "$goal")"
}

echo "load average at the start: $(cut -d ' ' -f 1-3 /proc/loadavg) ($(nproc) cores)"
echo
echo "qor-options against the sqlite3 shell doing the same, 10-key store, $pairs pairs"
echo "(medians in ms; ratio: median of the per-pair ratios qor-options / sqlite3, p25-p75)"
printf '%-28s %8s %8s %8s   %-18s   %s\n' command qor sqlite3 bare ratio goal
compare "get PRT_Settings_Thread" 1.10 get PRT_Settings_Thread -- "$sql_get"
compare "list" 1.15 list -- "$sql_seven"
compare "show" 1.30 show -- "$sql_seven"
compare "set DisplayTR=on/off" 1.20 set DisplayTR=on -- "$sql_set_off"
echo

# ---- 2. Flat in the size of the store ---------------------------------------------
# scale LABEL STORE QARGS...: pairs of (the command on STORE, the same on the
# small store); set alternates on and off so that every run writes.
scale() {
  local label=$1 big=$2 goal=$3
  shift 3
  : >"$scratch/big" ; : >"$scratch/ten"
  local i args
  for i in $(seq 1 "$pairs"); do
    args=("$@")
    if [ "${args[0]}" = set ]; then
      args=(set "DisplayTR=$([ $((i % 2)) -eq 1 ] && echo off || echo on)")
    fi
    time_run q "$big" "${args[@]}" >>"$scratch/big"
    time_run q "$small" "${args[@]}" >>"$scratch/ten"
  done
  ratios "$scratch/big" "$scratch/ten" "$scratch/r"
  read -r bm _ _ < <(stats "$scratch/big")
  read -r tm _ _ < <(stats "$scratch/ten")
  read -r rm r25 r75 < <(stats "$scratch/r")
  printf '%-22s %-16s %8.2f %8.2f   %5.2f (%4.2f-%4.2f)   <= %-4s %s\n' "$label" \
    "$(basename "$big" .sqlite)" "$(awk -v x="$bm" 'BEGIN { print x / 1e6 }')" \
    "$(awk -v x="$tm" 'BEGIN { print x / 1e6 }')" "$rm" "$r25" "$r75" "$goal" \
    "$(verdict "$rm" "$goal")"
}

echo "100,000 keys against 10, $pairs pairs (other: 99,990 of them in another"
echo "repository; part: all in \"Part\"; medians in ms; ratio: median per pair, p25-p75)"
printf '%-22s %-16s %8s %8s   %-18s   %s\n' command placement 100000 10 ratio goal
for placement in other part; do
  store="$scratch/$placement.sqlite"
  goal=$([ "$placement" = other ] && echo 1.2 || echo 2.0)
  scale "get PRT_Settings_Thread" "$store" "$goal" get PRT_Settings_Thread
  scale "show" "$store" "$goal" show
  scale "set DisplayTR=on/off" "$store" "$goal" set
done
echo

# ---- 3. Peak memory --------------------------------------------------------------
peak() {  # peak OUT CMD...: the maximum resident set in KiB, median of 9 runs
  : >"$1"
  local out=$1
  shift
  for _ in $(seq 1 9); do
    /usr/bin/time -f %M -o "$scratch/rss" "$@" >/dev/null 2>&1
    tail -n 1 "$scratch/rss" >>"$out"
  done
}
peak "$scratch/mq" env QOR_USER_SETTINGS="$small" "$program" show
peak "$scratch/ms" "$sqlite" "$small" "$sql_seven"
read -r mq _ _ < <(stats "$scratch/mq")
read -r ms _ _ < <(stats "$scratch/ms")
mr=$(awk -v a="$mq" -v b="$ms" 'BEGIN { printf "%.2f", a / b }')
echo "peak memory (maximum resident set, median of 9 runs)"
printf 'show %.1f MiB, sqlite3 the same read %.1f MiB: %s times (<= 1.3 %s)\n' \
  "$(awk -v x="$mq" 'BEGIN { print x / 1024 }')" "$(awk -v x="$ms" 'BEGIN { print x / 1024 }')" \
  "$mr" "$(verdict "$mr" 1.3)"
