#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The whole program against its floor: every command of qor-options timed
# beside the floor program (qor_bench_floor: the same rows read, or the same
# one-row update, through SQLite alone, the host library loaded) and beside
# the sqlite3 shell doing the same. The runs of one comparison alternate, so
# a machine that slows down slows all alike; every figure is a median of
# per-pair ratios, with the spread of the middle half of the pairs (p25-p75)
# as its noise.
#
#   bench/run-program-bench.sh <build dir> [pairs, default 40]
#
# Prints:
#   1. get, list, show and a one-key set on a store of 10 rows, against the
#      floor program and against the sqlite3 shell; then the floor's read
#      or update after CLI11's parse and the schema's read
#      (qor_bench_libraries) against the floor, and each command against
#      that: the libraries' part of the cost and the program's own;
#   2. the same commands on a store of 1,000,000 rows (all but the page's in
#      another repository) against the 10-row store;
#   3. a one-key set on stores of 1,000,000 and 100,000 rows right after
#      another program wrote the file, against the sqlite3 shell's same
#      update right after the same write (and against the floor program's);
#   4. the peak memory (maximum resident set) of show, of the floor
#      program's read, of qor_bench_libraries' and of the sqlite3 shell's,
#      from /usr/bin/time;
#   5. the lines of the settings store's sources.
# Each line with a goal says whether it is met.
# Exit status: 0 when every command ran (met or not: the figures are the
# result), 1 when a run failed, 2 on misuse.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <build dir> [pairs]" >&2
  exit 2
fi
program="$1/bin/qor-options"
floor="$1/bin/qor_bench_floor"
libraries="$1/bin/qor_bench_libraries"
pairs=${2:-40}
sources="$(cd "$(dirname "$0")/.." && pwd)/host/src/settings"
for built in "$program" "$floor" "$libraries"; do
  if [ ! -x "$built" ]; then
    echo "error: $built not found; build the default preset first" >&2
    exit 2
  fi
done
case "$pairs" in
  ''|*[!0-9]*) echo "error: pairs must be a positive number" >&2; exit 2 ;;
esac
[ "$pairs" -gt 0 ] || { echo "error: pairs must be a positive number" >&2; exit 2; }
for tool in sqlite3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "error: $tool is missing (tools/install-deps)" >&2; exit 2; }
done
sqlite=$(command -v sqlite3)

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
tr_key=PRT_Settings_Technological_Result_Parms

# ---- The stores --------------------------------------------------------------
# small: the seven keys of "Part" (written by the program itself, so the file
#        is a store as it writes one) and three rows of another repository;
# k100:  the same and 99,990 more rows of the other repository (100,000);
# m1:    the same and 999,990 more (1,000,000).
small="$scratch/small.sqlite"
k100="$scratch/k100.sqlite"
m1="$scratch/m1.sqlite"
# Each key the other way from what it shows with nothing stored, so that the
# program stores all seven.
values=(1 0 0 1 0 1 1)
json="{\"Part\": {"
for k in "${!keys[@]}"; do json+="\"${keys[$k]}\": ${values[$k]},"; done
json="${json%,}}}"
printf '%s\n' "$json" >"$scratch/values.json"
QOR_USER_SETTINGS="$small" "$program" import "$scratch/values.json" >/dev/null
fill() {  # fill STORE REPOSITORY FROM TO: keys Bulk_FROM..Bulk_TO
  "$sqlite" "$1" "WITH RECURSIVE n(i) AS (SELECT $3 UNION ALL SELECT i + 1 FROM n WHERE i < $4)
    INSERT INTO setting(repository, name, value) SELECT '$2', 'Bulk_' || i, i % 2 FROM n;"
}
fill "$small" Other 1 3
cp "$small" "$k100"
cp "$small" "$m1"
fill "$k100" Other 4 99993
fill "$m1" Other 4 999993
for store in "$small:10" "$k100:100000" "$m1:1000000"; do
  count=$("$sqlite" "${store%:*}" "SELECT count(*) FROM setting")
  [ "$count" = "${store##*:}" ] || { echo "error: ${store%:*} holds $count rows" >&2; exit 1; }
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

# ms FILE: the median of FILE's times, in milliseconds
ms() { stats "$1" | awk '{ printf "%.2f", $1 / 1e6 }'; }

# ratio A B: "median p25 p75" of A[i] / B[i], line by line
ratio() {
  paste "$1" "$2" | awk '{ printf "%.6f\n", $1 / $2 }' >"$scratch/ratios"
  stats "$scratch/ratios"
}

verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g ? "met" : "NOT met") }'; }

# series PRE COMMAND...: pairs rounds, each running every COMMAND (a shell
# function) once in turn, PRE (a function, untimed) before each; the times
# of the k-th COMMAND go to $scratch/t.k. The round's number is $round.
series() {
  local pre=$1
  shift
  local k command
  for k in $(seq 1 $#); do : >"$scratch/t.$k"; done
  for round in $(seq 1 "$pairs"); do
    k=1
    for command in "$@"; do
      "$pre"
      time_run "$command" >>"$scratch/t.$k"
      k=$((k + 1))
    done
  done
}
nothing() { :; }

# The commands. The store they run on is $store. Every set really writes (an
# update to the value a row holds writes nothing): in odd rounds the program
# turns DisplayTR on, the floor program writes it off, the shell (or, in a
# round of its own, qor_bench_libraries before the floor) on again; in even
# rounds the other way round.
q() { QOR_USER_SETTINGS="$store" "$program" "$@"; }
odd() { [ $((round % 2)) -eq 1 ]; }
sql_rows="SELECT name, value FROM setting WHERE repository = 'Part' ORDER BY name"
sql_set() {  # sql_set VALUE
  echo "INSERT INTO setting(repository, name, value) VALUES ('Part', '$tr_key', $1)
    ON CONFLICT(repository, name) DO UPDATE SET value = excluded.value"
}
q_get() { q get PRT_Settings_Thread; }
q_list() { q list; }
q_show() { q show; }
q_set() { q set "DisplayTR=$(odd && echo on || echo off)"; }
floor_read() { "$floor" read "$store" Part; }
libraries_read() { "$libraries" read "$store" Part; }
libraries_set() { "$libraries" set "$store" Part "$tr_key" "$(odd && echo 1 || echo 0)"; }
floor_set() { "$floor" set "$store" Part "$tr_key" "$(odd && echo 0 || echo 1)"; }
sqlite_read() { "$sqlite" "$store" "$sql_rows"; }
sqlite_set() { "$sqlite" "$store" "$(sql_set "$(odd && echo 1 || echo 0)")"; }
# Another program writes the file: one row of the other repository turned.
other_writes() {
  "$sqlite" "$store" "UPDATE setting SET value = 1 - value WHERE repository = 'Other' AND name = 'Bulk_1'"
}

# Warm-up: the file cache holds the programs, their libraries and the
# stores; every store ends with DisplayTR off, as a first round expects.
for store in "$small" "$k100" "$m1"; do
  for round in 1 2; do
    for command in q_get q_show q_set floor_read floor_set sqlite_read sqlite_set \
      libraries_read libraries_set; do
      time_run "$command" >/dev/null
    done
  done
done

figure() {  # figure MEDIAN P25 P75: "1.23 (1.10-1.40)"
  printf '%5.2f (%4.2f-%4.2f)' "$1" "$2" "$3"
}

echo "load average at the start: $(cut -d ' ' -f 1-3 /proc/loadavg) ($(nproc) cores)"
echo

# ---- 1. Against the floor program and the sqlite3 shell ------------------------------
echo "1. qor-options against the floor program and the sqlite3 shell, 10-row store, $pairs rounds"
echo "   (medians in ms; ratios: median of per-round ratios, p25-p75)"
printf '%-24s %7s %7s %7s   %-18s %-15s   %s\n' command qor floor sqlite3 "ratio to floor" goal \
  "ratio to sqlite3"
store=$small
against_floor() {  # against_floor LABEL GOAL QOR FLOOR SQLITE
  series nothing "$3" "$4" "$5"
  local fm f25 f75 sm s25 s75
  read -r fm f25 f75 < <(ratio "$scratch/t.1" "$scratch/t.2")
  read -r sm s25 s75 < <(ratio "$scratch/t.1" "$scratch/t.3")
  printf '%-24s %7s %7s %7s   %s   <= %-4s %-7s   %s\n' "$1" "$(ms "$scratch/t.1")" \
    "$(ms "$scratch/t.2")" "$(ms "$scratch/t.3")" "$(figure "$fm" "$f25" "$f75")" "$2" \
    "$(verdict "$fm" "$2")" "$(figure "$sm" "$s25" "$s75")"
}
against_floor "get PRT_Settings_Thread" 1.15 q_get floor_read sqlite_read
against_floor "list" 1.15 q_list floor_read sqlite_read
against_floor "show" 1.20 q_show floor_read sqlite_read
against_floor "set DisplayTR=on/off" 1.15 q_set floor_set sqlite_set
echo
echo "   the floor's read or update after CLI11's parse of a command line and the"
echo "   schema's read (qor_bench_libraries: libs) against the floor, and each command"
echo "   against it: the libraries' part and the program's own, $pairs rounds"
printf '%-24s %7s %7s %7s   %-18s %s\n' command libs floor qor "libs to floor" "qor to libs"
against_libraries() {  # against_libraries LABEL LIBRARIES FLOOR QOR
  series nothing "$2" "$3" "$4"
  local lm l25 l75 qm q25 q75
  read -r lm l25 l75 < <(ratio "$scratch/t.1" "$scratch/t.2")
  read -r qm q25 q75 < <(ratio "$scratch/t.3" "$scratch/t.1")
  printf '%-24s %7s %7s %7s   %s   %s\n' "$1" "$(ms "$scratch/t.1")" "$(ms "$scratch/t.2")" \
    "$(ms "$scratch/t.3")" "$(figure "$lm" "$l25" "$l75")" "$(figure "$qm" "$q25" "$q75")"
}
against_libraries "get PRT_Settings_Thread" libraries_read floor_read q_get
against_libraries "list" libraries_read floor_read q_list
against_libraries "show" libraries_read floor_read q_show
against_libraries "set DisplayTR=on/off" libraries_set floor_set q_set
echo

# ---- 2. Flat in the size of the store ---------------------------------------------
echo "2. 1,000,000 rows (999,993 in another repository) against 10, $pairs rounds"
echo "   (medians in ms; ratio: median of per-round ratios, p25-p75)"
printf '%-24s %9s %7s   %-18s %s\n' command 1000000 10 ratio goal
on_big() { store=$m1; "$command_of_size"; }
on_small() { store=$small; "$command_of_size"; }
for command_of_size in q_get q_list q_show q_set; do
  series nothing on_big on_small
  read -r rm r25 r75 < <(ratio "$scratch/t.1" "$scratch/t.2")
  case $command_of_size in
    q_get) label="get PRT_Settings_Thread" ;;
    q_set) label="set DisplayTR=on/off" ;;
    *) label=${command_of_size#q_} ;;
  esac
  printf '%-24s %9s %7s   %s   <= 1.10 %s\n' "$label" "$(ms "$scratch/t.1")" "$(ms "$scratch/t.2")" \
    "$(figure "$rm" "$r25" "$r75")" "$(verdict "$rm" 1.10)"
done
echo

# ---- 3. A save right after another program wrote the file -----------------------------
echo "3. set DisplayTR=on/off right after another program wrote the file, against the"
echo "   sqlite3 shell's same update right after the same write, $pairs rounds"
echo "   (medians in ms; ratios: median of per-round ratios, p25-p75)"
printf '%-9s %7s %7s %7s   %-18s %-15s   %s\n' rows qor floor sqlite3 "ratio to sqlite3" goal \
  "ratio to floor"
for size in m1:1000000:1.25 k100:100000:1.20; do
  IFS=: read -r name rows goal <<<"$size"
  store="$scratch/$name.sqlite"
  series other_writes q_set floor_set sqlite_set
  read -r sm s25 s75 < <(ratio "$scratch/t.1" "$scratch/t.3")
  read -r fm f25 f75 < <(ratio "$scratch/t.1" "$scratch/t.2")
  printf '%-9s %7s %7s %7s   %s   <= %-4s %-7s   %s\n' "$rows" "$(ms "$scratch/t.1")" \
    "$(ms "$scratch/t.2")" "$(ms "$scratch/t.3")" "$(figure "$sm" "$s25" "$s75")" "$goal" \
    "$(verdict "$sm" "$goal")" "$(figure "$fm" "$f25" "$f75")"
done
echo

# ---- 4. Peak memory --------------------------------------------------------------
# The maximum resident set in KiB of each, 9 runs by turns; the ratio is the
# median of the per-round ratios.
store=$small
: >"$scratch/mq"; : >"$scratch/mf"; : >"$scratch/ml"; : >"$scratch/ms"
peak() {  # peak OUT COMMAND...
  local out=$1
  shift
  if ! /usr/bin/time -f %M -o "$scratch/rss" "$@" >/dev/null 2>"$scratch/stderr"; then
    echo "error: '$*' failed:" >&2
    cat "$scratch/stderr" >&2
    exit 1
  fi
  tail -n 1 "$scratch/rss" >>"$out"
}
for _ in $(seq 1 9); do
  peak "$scratch/mq" env QOR_USER_SETTINGS="$store" "$program" show
  peak "$scratch/mf" "$floor" read "$store" Part
  peak "$scratch/ml" "$libraries" read "$store" Part
  peak "$scratch/ms" "$sqlite" "$store" "$sql_rows"
done
echo "4. peak memory (maximum resident set, 9 runs by turns)"
kib() { stats "$1" | awk '{ printf "%.2f", $1 / 1024 }'; }
read -r mf m25 m75 < <(ratio "$scratch/mq" "$scratch/mf")
read -r lf l25 l75 < <(ratio "$scratch/ml" "$scratch/mf")
printf 'show %s MiB, the floor read %s MiB, sqlite3 %s MiB: %s of the floor (<= 1.15 %s)\n' \
  "$(kib "$scratch/mq")" "$(kib "$scratch/mf")" "$(kib "$scratch/ms")" \
  "$(figure "$mf" "$m25" "$m75")" "$(verdict "$mf" 1.15)"
printf 'qor_bench_libraries %s MiB: %s of the floor\n' "$(kib "$scratch/ml")" \
  "$(figure "$lf" "$l25" "$l75")"
echo

# ---- 5. Size of the store's code -------------------------------------------------
echo "5. lines of host/src/settings: $(cat "$sources"/* | wc -l)"
