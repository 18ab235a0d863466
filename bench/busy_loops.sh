# Sourced by the bench scripts that measure beside busy processors: a scratch
# folder in $work, and busy loops that end with the script.
#   busy_loops [CPU...]   one loop pinned on each CPU given, or one per processor
work=$(mktemp -d)
busy_pids=()
cleanup() {
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

busy_loops() {
  if [ $# -eq 0 ]; then
    for _ in $(seq "$(nproc)"); do
      ( while :; do :; done ) &
      busy_pids+=("$!")
    done
  else
    for c in "$@"; do
      taskset -c "$c" bash -c 'while :; do :; done' &
      busy_pids+=("$!")
    done
  fi
}
