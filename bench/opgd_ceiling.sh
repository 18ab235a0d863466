#!/usr/bin/env bash
# opgd on eight threads against the machine's own ceiling: alternates one
# thread, eight threads and eight single-thread copies in eight processes,
# best of each over the rounds, with the load average beside every figure.
#   bench/opgd_ceiling.sh [--busy] [--rows N] [--rounds R] [--budget S] [--bench PATH]
# --busy starts one busy loop per processor beside the runs (and ends them).
# No round starts that would end past S seconds (270 unless told): on a loaded
# machine the script gives the rounds it had time for within five minutes.
# Prints the 8-thread speed-up, the copies' throughput in single-thread units
# (the sum over the copies of the one-thread time over the copy's time) and
# their ratio; the goal is a ratio of at least 0.8 on a machine below its core
# count and 0.6 with --busy. Wall-clock figures: run it on a quiet machine.
# Every run's result digest (the benchmark's label) must be the one of the
# first run, whatever the mode: the script stops with an error where one differs.
set -euo pipefail

bench=build/bench/opgd_bench
rows=100000
rounds=3
budget=270
busy=0
while [ $# -gt 0 ]; do
  case "$1" in
    --busy) busy=1 ;;
    --rows) rows="$2"; shift ;;
    --rounds) rounds="$2"; shift ;;
    --budget) budget="$2"; shift ;;
    --bench) bench="$2"; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
[ -x "$bench" ] || { echo "no benchmark program at $bench (ninja -C build opgd_bench)" >&2; exit 2; }

source "$(dirname "$0")/busy_loops.sh"
if [ "$busy" = 1 ]; then busy_loops; fi

# The real time in ms of one run of BM_OpgdEndToEnd at the given thread count.
run_once() {
  local threads=$1 out=$2
  "$bench" --benchmark_filter="^BM_OpgdEndToEnd/rows:${rows}/threads:${threads}/" \
    --benchmark_format=csv >"$out" 2>/dev/null
  awk -F, '/^"BM_OpgdEndToEnd/ { print $3 }' "$out"
}

load() { cut -d' ' -f1 /proc/loadavg; }

# The result digest a run's CSV holds must be the first run's: a speed-up that
# changed the bytes is no speed-up.
digest=""
same_digest() {
  local out=$1 mode=$2 d
  d=$(awk -F, '/^"BM_OpgdEndToEnd/ { gsub(/"/, "", $8); print $8 }' "$out")
  if [ -z "$d" ]; then
    echo "no result digest from the run with $mode (see $out)" >&2
    exit 1
  fi
  if [ -z "$digest" ]; then
    digest=$d
  elif [ "$d" != "$digest" ]; then
    echo "results differ: $mode gave digest $d, the first run $digest" >&2
    exit 1
  fi
}

best1="" best8="" bestc="" loads=""
started=$(date +%s)
for r in $(seq "$rounds"); do
  round_started=$(date +%s)
  l=$(load); t1=$(run_once 1 "$work/one.csv")
  same_digest "$work/one.csv" "1 thread"
  echo "round $r: 1 thread    ${t1} ms   (load $l)"
  l=$(load); t8=$(run_once 8 "$work/eight.csv")
  same_digest "$work/eight.csv" "8 threads"
  echo "round $r: 8 threads   ${t8} ms   (load $l)"
  l=$(load)
  pids=()
  for c in $(seq 8); do
    run_once 1 "$work/copy$c.csv" >"$work/copy$c.ms" &
    pids+=("$!")
  done
  for p in "${pids[@]}"; do wait "$p"; done
  for c in $(seq 8); do same_digest "$work/copy$c.csv" "copy $c of 8"; done
  copies=$(cat "$work"/copy?.ms | tr '\n' ' ')
  echo "round $r: 8 copies    ${copies}ms   (load $l)"
  # The copies' throughput, in units of this round's one-thread run.
  tc=$(cat "$work"/copy?.ms | awk -v t1="$t1" '{ s += t1 / $1 } END { printf "%.3f", s }')
  best1=$(awk -v a="$best1" -v b="$t1" 'BEGIN { print (a == "" || b < a) ? b : a }')
  best8=$(awk -v a="$best8" -v b="$t8" 'BEGIN { print (a == "" || b < a) ? b : a }')
  bestc=$(awk -v a="$bestc" -v b="$tc" 'BEGIN { print (a == "" || b > a) ? b : a }')
  loads="$loads $(load)"
  now=$(date +%s)
  if [ "$r" -lt "$rounds" ] && [ $((now - started + now - round_started)) -gt "$budget" ]; then
    echo "stopping after round $r of $rounds: another would end past the ${budget} s budget"
    break
  fi
done

awk -v t1="$best1" -v t8="$best8" -v tc="$bestc" -v busy="$busy" -v loads="$loads" \
    -v took=$(($(date +%s) - started)) -v cores="$(nproc)" 'BEGIN {
  s = t1 / t8
  printf "best: 1 thread %s ms, 8 threads %s ms: speed-up %.2f\n", t1, t8, s
  printf "best: 8 copies give %.2f single-thread runs at once\n", tc
  n = split(loads, l, " ")
  lo = l[1]; hi = l[1]
  for (i = 2; i <= n; ++i) { if (l[i] < lo) lo = l[i]; if (l[i] > hi) hi = l[i] }
  printf "ratio %.2f (goal %s), load %s to %s on %s processors, %d s\n", s / tc,
         busy ? "0.6 with a busy loop per processor" : "0.8", lo, hi, cores, took
}'
echo "results byte-identical in every run and mode: digest $digest"
