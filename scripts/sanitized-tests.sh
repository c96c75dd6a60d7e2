#!/usr/bin/env bash
# sanitized-tests.sh KIND [CTEST_ARG...]: builds the show, its tools and tests with a sanitizer
# in build-KIND/ and runs ctest there, with the sanitizer's options and our suppressions
# (scripts/sanitizers/) in the environment, which every program the tests start inherits.
#   asan  AddressSanitizer (leaks included) with UndefinedBehaviorSanitizer, a debug build
#   tsan  ThreadSanitizer, an optimised build with debug information
# The CTEST_ARGs choose the tests (CI: every test under asan, `-L sound_server` under tsan).
# Any report fails the program that makes it, and so its test.
set -euo pipefail
if [ $# -lt 1 ] || { [ "$1" != asan ] && [ "$1" != tsan ]; }; then
  echo "usage: sanitized-tests.sh asan|tsan [CTEST_ARG...]" >&2
  exit 2
fi
kind=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
suppressions=$root/scripts/sanitizers
jobs=$(nproc 2>/dev/null || echo 2)

case $kind in
  asan)
    sanitize=address
    build_type=Debug
    # intercept_tls_get_addr=0: GCC 12's runtime takes a block of dynamic TLS whose address
    # falls 16 bytes into a page for one with glibc 2.19's header, and LeakSanitizer then scans a
    # range read from before it and dies ("Tracer caught signal 11"), as the program ends, with
    # no report; where the blocks fall depends on the run (a window started full screen on sway
    # met it every time).
    export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0
    export LSAN_OPTIONS=suppressions=$suppressions/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  tsan)
    sanitize=thread
    build_type=RelWithDebInfo
    export TSAN_OPTIONS=suppressions=$suppressions/tsan.supp:halt_on_error=1:second_deadlock_stack=1:print_suppressions=0
    ;;
esac

# The tests that time the real program against a sound server hold back their timing checks.
export VANTREL_SANITIZER=$kind
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-$kind" -DCMAKE_BUILD_TYPE=$build_type \
  -DVANTREL_SANITIZE=$sanitize -DVANTREL_WINDOWS_TESTS=OFF >/dev/null
cmake --build "$root/build-$kind" -j "$jobs"
cd "$root/build-$kind"
ctest --output-on-failure -j "$jobs" "$@"
