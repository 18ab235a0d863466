#!/usr/bin/env bash
# The natural-breaks table of opgd's factors with more threads than cores: a
# reproducible stand-in for a machine whose every processor is busy. On the
# cores 0-3 alone (taskset), best of the rounds, with the load beside each:
# one thread on one core, eight threads on the four cores, and four
# single-thread copies on the four cores at once (one per core). Prints the
# eight threads' speed-up over one thread, the copies' throughput in
# single-thread units and their ratio (1 when eight threads on four cores
# lose nothing to waiting for each other), and the CPU seconds of one and of
# eight threads (process CPU, so that a quiet machine's cost shows too).
# --busy adds one busy loop on each of the cores, as the ceiling script's
# --busy does on every processor: then a thread that waits for a descheduled
# one loses its core's time to the loop instead of handing it to a peer.
# --depths instead alternates eight threads under layouts keeping 1 to 4
# groups in hand, round after round, and gives each one's best and median.
#   bench/jenks_oversubscribed.sh [--busy] [--depths] [--rounds R] [--cores LIST] [--bench PATH]
set -euo pipefail

bench=build/bench/gd_bench
rounds=3
cores=0-3
busy=0
depths=0
while [ $# -gt 0 ]; do
  case "$1" in
    --busy) busy=1 ;;
    --depths) depths=1 ;;
    --rounds) rounds="$2"; shift ;;
    --cores) cores="$2"; shift ;;
    --bench) bench="$2"; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
[ -x "$bench" ] || { echo "no benchmark program at $bench (ninja -C build gd_bench)" >&2; exit 2; }
first=$(echo "$cores" | cut -d- -f1 | cut -d, -f1)
list=$(taskset -c "$cores" python3 -c "import os; print(' '.join(map(str, sorted(os.sched_getaffinity(0)))))")
ncores=$(echo "$list" | wc -w)

source "$(dirname "$0")/busy_loops.sh"
if [ "$busy" = 1 ]; then
  # shellcheck disable=SC2086  # one CPU a word
  busy_loops $list
fi

# "real_ms cpu_s" of one table at the given thread count, on the given cores.
run_once() {
  local threads=$1 on=$2 out=$3
  taskset -c "$on" "$bench" --benchmark_filter="^BM_JenksTable/n:100000/k:7/threads:${threads}/" \
    --benchmark_format=csv >"$out" 2>/dev/null
  awk -F, '/^"BM_JenksTable/ { printf "%s %.3f\n", $3, $4 / 1000 }' "$out"
}

load() { cut -d' ' -f1 /proc/loadavg; }

if [ "$depths" = 1 ]; then
  for r in $(seq "$rounds"); do
    for d in 1 2 3 4; do
      l=$(load)
      taskset -c "$cores" "$bench" --benchmark_filter="^BM_JenksTableDepth/n:100000/k:7/threads:8/depth:${d}/" \
        --benchmark_format=csv 2>/dev/null |
        awk -F, -v d="$d" -v l="$l" '/^"BM_JenksTableDepth/ { printf "%s %s %.3f %s\n", d, $3, $4 / 1000, l }' >>"$work/depths"
    done
    echo "round $r: $(awk -v r="$r" 'NR > (r - 1) * 4 { printf "depth %s %s ms CPU %s s (load %s); ", $1, $2, $3, $4 }' "$work/depths")"
  done
  for d in 1 2 3 4; do
    awk -v d="$d" '$1 == d { print $2 }' "$work/depths" | sort -n |
      awk -v d="$d" '{ v[NR] = $1 } END { printf "depth %s: best %s ms, median %s ms\n", d, v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
  done
  echo "load now $(load) on $(nproc) processors"
  exit 0
fi

best1="" best8="" bestc="" cpu1="" cpu8=""
for r in $(seq "$rounds"); do
  l=$(load); read -r t1 c1 < <(run_once 1 "$first" "$work/one.csv")
  echo "round $r: 1 thread, 1 core     ${t1} ms, CPU ${c1} s   (load $l)"
  l=$(load); read -r t8 c8 < <(run_once 8 "$cores" "$work/eight.csv")
  echo "round $r: 8 threads, $ncores cores  ${t8} ms, CPU ${c8} s   (load $l)"
  l=$(load)
  pids=()
  for c in $list; do
    ( run_once 1 "$c" "$work/copy$c.csv" | cut -d' ' -f1 >"$work/copy$c.ms" ) &
    pids+=("$!")
  done
  for p in "${pids[@]}"; do wait "$p"; done
  copies=$(cat "$work"/copy*.ms | tr '\n' ' ')
  echo "round $r: $ncores copies, $ncores cores  ${copies}ms   (load $l)"
  tc=$(cat "$work"/copy*.ms | awk -v t1="$t1" '{ s += t1 / $1 } END { printf "%.3f", s }')
  best1=$(awk -v a="$best1" -v b="$t1" 'BEGIN { print (a == "" || b < a) ? b : a }')
  best8=$(awk -v a="$best8" -v b="$t8" 'BEGIN { print (a == "" || b < a) ? b : a }')
  bestc=$(awk -v a="$bestc" -v b="$tc" 'BEGIN { print (a == "" || b > a) ? b : a }')
  cpu1=$(awk -v a="$cpu1" -v b="$c1" 'BEGIN { print (a == "" || b < a) ? b : a }')
  cpu8=$(awk -v a="$cpu8" -v b="$c8" 'BEGIN { print (a == "" || b < a) ? b : a }')
done
speedup=$(awk -v a="$best1" -v b="$best8" 'BEGIN { printf "%.2f", a / b }')
echo "best: 1 thread ${best1} ms, 8 threads ${best8} ms: speed-up ${speedup}"
echo "best: $ncores copies give ${bestc} single-thread runs at once"
echo "best CPU: 1 thread ${cpu1} s, 8 threads ${cpu8} s"
awk -v s="$speedup" -v c="$bestc" 'BEGIN { printf "ratio %.2f\n", s / c }'
echo "load now $(load) on $(nproc) processors"
