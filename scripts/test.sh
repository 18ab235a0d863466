#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite with ctest.
# With --sanitizers it also runs every test under AddressSanitizer + UBSan and
# the concurrency tests (test suites named Concurrency*) under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)
gen=()
if command -v ninja >/dev/null; then gen=(-G Ninja); fi

configure() { cmake -S "$root" -B "$1" "${gen[@]}" "${@:2}" >/dev/null; }
run_ctest() { (cd "$1" && ctest --output-on-failure -j "$jobs" --timeout 300 "${@:2}"); }

# LeakSanitizer stops every thread with a ptrace tracer at exit; on this kind
# of machine the tracer itself now and then dies of a segfault ("Tracer caught
# signal 11"), after the test has passed, so no leak check ran. Only when every
# failure of a run is that crash are those tests run once more; any other
# failure, a leak report among them, fails the run as it stands.
only_tracer_crashes() {
  awk '
    / Test: / { crash = 0 }
    /LeakSanitizer has encountered a fatal error/ { crash = 1 }
    /^Test Failed\./ { failed++; if (crash) crashes++ }
    END { exit !(failed > 0 && failed == crashes) }
  ' "$1/Testing/Temporary/LastTest.log"
}
run_sanitized_ctest() {
  if run_ctest "$@"; then return 0; fi
  only_tracer_crashes "$1" || return 1
  echo "Running again the tests whose leak check the tracer crash cut short."
  run_ctest "$1" --rerun-failed
}

configure "$root/build"
cmake --build "$root/build" -j "$jobs"
run_ctest "$root/build"

if [ "${1:-}" = "--sanitizers" ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  configure "$root/build-asan" -DKESTROW_SANITIZE=asan -DCMAKE_BUILD_TYPE=Debug
  cmake --build "$root/build-asan" -j "$jobs"
  run_sanitized_ctest "$root/build-asan"

  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  configure "$root/build-tsan" -DKESTROW_SANITIZE=tsan
  cmake --build "$root/build-tsan" -j "$jobs" --target concurrency_tests
  run_ctest "$root/build-tsan" -R '^Concurrency'
fi
