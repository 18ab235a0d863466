#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite with ctest.
# Before that, every test program of the plain build runs whole, its cases
# twice over in one process in an order shuffled with a fixed seed (printed;
# KESTROW_TEST_SEED sets another), as a developer runs it, or reruns a case in
# a loop: a case that leans on what another (or its own earlier run) left
# behind fails there, while ctest gives each case a process of its own. Both
# runs use every core.
# With --sanitizers it also runs every test under AddressSanitizer + UBSan and
# the concurrency tests (test suites named Concurrency*) under ThreadSanitizer.
# With --prune, for a clone that is thrown away afterwards (CI's), each build
# tree is removed once its tests have passed and a tree's object files and
# archives as soon as its programs are linked: the three trees together need
# more disk than a small CI machine has.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitizers=false
prune=false
for arg in "$@"; do
  case "$arg" in
    --sanitizers) sanitizers=true ;;
    --prune) prune=true ;;
    *) echo "usage: $0 [--sanitizers] [--prune]" >&2; exit 2 ;;
  esac
done
"$root/scripts/install-deps.sh"
jobs=$(nproc)
gen=()
if command -v ninja >/dev/null; then gen=(-G Ninja); fi

configure() { cmake -S "$root" -B "$1" "${gen[@]}" "${@:2}" >/dev/null; }
run_ctest() { (cd "$1" && ctest --output-on-failure -j "$jobs" --timeout 300 "${@:2}"); }

# The GoogleTest programs ctest runs case by case, each with the folder
# ctest runs it in: "folder<TAB>program" lines.
test_programs() {
  (cd "$1" && ctest --show-only=json-v1) | python3 -c '
import json, sys
programs = {}
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if any(a.startswith("--gtest_filter=") for a in command[1:]):
        folder = next((p["value"] for p in test.get("properties", []) if p["name"] == "WORKING_DIRECTORY"), ".")
        programs.setdefault(command[0], folder)
for program, folder in sorted(programs.items()):
    print(folder + "\t" + program)
'
}

# One program whole, shuffled and repeated; its output is kept in the log
# folder and shown when it fails.
run_program_whole() {
  local folder=$1 program=$2 seed=$3 logs=$4
  local name log status=0
  name=$(basename "$program")
  log="$logs/$name.log"
  (cd "$folder" && timeout 2400 "$program" --gtest_repeat=2 --gtest_shuffle --gtest_random_seed="$seed" \
    --gtest_brief=1) >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "whole, shuffled and repeated: $name passed"
  else
    # Kept beside the log as well, to be said again after ctest: a CI page
    # that shows only the end of the output still names the program.
    {
      echo "whole, shuffled and repeated: $name FAILED (exit status $status); $log:"
      grep -E '^\[  FAILED  \]|Failure$|^[^ ]+:[0-9]+: Failure' "$log" | head -n 40 || true
      tail -n 20 "$log"
    } | tee "$logs/$name.failed"
    return 1
  fi
}
export -f run_program_whole

run_whole() {
  local tree=$1 seed=${KESTROW_TEST_SEED:-20261228}
  local logs="$tree/whole-programs"
  rm -rf "$logs"
  mkdir -p "$logs"
  local programs
  programs=$(test_programs "$tree")
  echo "Running $(printf '%s\n' "$programs" | grep -c .) test programs whole, twice over," \
    "shuffled with --gtest_random_seed=$seed"
  printf '%s\n' "$programs" | tr '\t' '\n' |
    xargs -d '\n' -n 2 -P "$jobs" bash -c 'run_program_whole "$3" "$4" "$1" "$2"' _ "$seed" "$logs" ||
    { echo "Some test programs failed run whole, shuffled and repeated (seed $seed): see above." >&2; return 1; }
  echo "Every test program passed run whole, shuffled and repeated (seed $seed)."
}
drop_objects() { if $prune; then find "$1" \( -name '*.o' -o -name '*.a' \) -delete; fi; }
drop_tree() { if $prune; then rm -rf "$1"; fi; }

configure "$root/build"
cmake --build "$root/build" -j "$jobs"
drop_objects "$root/build"
whole=0
run_whole "$root/build" || whole=1
plain=0
run_ctest "$root/build" || plain=1
if [ "$whole" -ne 0 ]; then
  echo "Run whole, shuffled and repeated (seed ${KESTROW_TEST_SEED:-20261228}), these test programs failed:" >&2
  cat "$root/build/whole-programs/"*.failed >&2
fi
if [ "$whole" -ne 0 ] || [ "$plain" -ne 0 ]; then exit 1; fi
drop_tree "$root/build"

if $sanitizers; then
  # GCC 12's __tls_get_addr interceptor takes a dynamic TLS block that malloc
  # happens to place 16 bytes past a page boundary for glibc 2.19's block
  # header, reads a bogus range from before it, and LeakSanitizer's tracer
  # then dies scanning it at exit ("Tracer caught signal 11"), now and then in
  # a test whose own checks all passed. Without the interceptor those blocks
  # are plain heap chunks to the leak check; the suite reports no leak.
  # A damaged file can declare sizes nobody can allocate (a GeoPackage tile of
  # 65536 x 65536 cells); GDAL asks malloc for them and refuses the file when
  # it answers NULL, as glibc's does. AddressSanitizer's allocator answers NULL
  # too only when told to; by default it ends the program instead.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0:allocator_may_return_null=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  configure "$root/build-asan" -DKESTROW_SANITIZE=asan -DCMAKE_BUILD_TYPE=Debug
  cmake --build "$root/build-asan" -j "$jobs"
  drop_objects "$root/build-asan"
  run_ctest "$root/build-asan"
  drop_tree "$root/build-asan"

  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  configure "$root/build-tsan" -DKESTROW_SANITIZE=tsan
  cmake --build "$root/build-tsan" -j "$jobs" --target concurrency_tests
  run_ctest "$root/build-tsan" -R '^Concurrency'
  drop_tree "$root/build-tsan"
fi
