#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite with ctest.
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
drop_objects() { if $prune; then find "$1" \( -name '*.o' -o -name '*.a' \) -delete; fi; }
drop_tree() { if $prune; then rm -rf "$1"; fi; }

configure "$root/build"
cmake --build "$root/build" -j "$jobs"
drop_objects "$root/build"
run_ctest "$root/build"
drop_tree "$root/build"

if $sanitizers; then
  # GCC 12's __tls_get_addr interceptor takes a dynamic TLS block that malloc
  # happens to place 16 bytes past a page boundary for glibc 2.19's block
  # header, reads a bogus range from before it, and LeakSanitizer's tracer
  # then dies scanning it at exit ("Tracer caught signal 11"), now and then in
  # a test whose own checks all passed. Without the interceptor those blocks
  # are plain heap chunks to the leak check; the suite reports no leak.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0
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
