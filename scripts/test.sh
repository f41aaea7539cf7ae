#!/usr/bin/env bash
# Sets up the machine (scripts/setup.sh), builds Vantor and runs its tests:
# first the fuzz targets of the parsers for a bounded time (a clang build of
# their own), then the unit and integration tests, then the Windows side:
# every source that needs no Windows build of a third-party library is
# compiled with MinGW-w64, and the platform layer's portable tests, built for
# Windows, run under wine.
#
#   scripts/test.sh               # everything
#   scripts/test.sh -R Logger     # extra arguments go to the main ctest run
#   scripts/test.sh --sanitize    # then also: the whole suite built with
#                                 # AddressSanitizer + UndefinedBehaviorSanitizer
#                                 # (build-asan/), and the threaded suites with
#                                 # ThreadSanitizer (build-tsan/); slow
#
# Environment: BUILD_DIR (default: build, relative to the repository root),
# FUZZ_BUILD_DIR (default: build-fuzz), VANTOR_FUZZ_SECONDS (default 15; 0
# skips fuzzing), VANTOR_DEPS_PREFIX (default: /opt/vantor-deps; where
# xdelta3 is built), VANTOR_SANITIZE_RUN=1 (the same as --sanitize),
# WIN32_BUILD_DIR (default: build-win32), VANTOR_WINDOWS_CHECKS=0 (skips the
# Windows side).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

BUILD_DIR="${BUILD_DIR:-build}"
FUZZ_BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
FUZZ_SECONDS="${VANTOR_FUZZ_SECONDS:-15}"
WIN32_BUILD_DIR="${WIN32_BUILD_DIR:-build-win32}"
WINDOWS_CHECKS="${VANTOR_WINDOWS_CHECKS:-1}"
export VANTOR_DEPS_PREFIX="${VANTOR_DEPS_PREFIX:-/opt/vantor-deps}"

fail() { printf 'test: %s failed\n' "$1" >&2; exit 1; }

SANITIZE="${VANTOR_SANITIZE_RUN:-0}"
if [ "${1:-}" = "--sanitize" ]; then
  SANITIZE=1
  shift
fi
# The suites whose classes run threads of their own: update processes, the
# update manager, the watchdog, Core, the local services and their sockets.
THREADED_SUITES='ComponentUpdateProcess|UpdateManager|WatchDog|WorkerThread|CoreTest|RemoteControl|ComponentManagementFrame|SoundProxy|TcpServer|RssThread|UrlChecker|NetDownloader|StopRequests'
# The test programs that hold those suites: the ThreadSanitizer build makes
# only these (and what they depend on).
THREADED_TARGETS='component_update_tests update_tests watchdog_tests foundation_tests core_tests remote_control_tests
  component_frame_tests sound_proxy_tests tcp_tests rss_tests net_tests platform_tests'

bash scripts/setup.sh || fail "setup"

if [ "$FUZZ_SECONDS" != 0 ]; then
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD_DIR" -G Ninja -DVANTOR_FUZZ=ON -DVANTOR_BUILD_TESTS=OFF \
    -DVANTOR_BUILD_BENCHMARKS=OFF -DVANTOR_FUZZ_SECONDS="$FUZZ_SECONDS" \
    -DVANTOR_DEPS_PREFIX="$VANTOR_DEPS_PREFIX" >/dev/null || fail "fuzz configure"
  cmake --build "$FUZZ_BUILD_DIR" -j 2 || fail "fuzz build"
  ctest --test-dir "$FUZZ_BUILD_DIR" -L fuzz --output-on-failure -j 2 || fail "fuzzing"
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DVANTOR_DEPS_PREFIX="$VANTOR_DEPS_PREFIX" -DVANTOR_WERROR=ON || fail "cmake configure"
cmake --build "$BUILD_DIR" -j 2 || fail "build"
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j 2 "$@" || fail "ctest"

if [ "$WINDOWS_CHECKS" != 0 ]; then
  GENERATED_DIR="$BUILD_DIR/generated" bash scripts/win32-syntax-check.sh --brief || fail "the Windows syntax check"
  cmake -S . -B "$WIN32_BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64.cmake -DVANTOR_PLATFORM_ONLY=ON \
    -DVANTOR_DEPS_PREFIX="$VANTOR_DEPS_PREFIX" -DVANTOR_WERROR=ON >/dev/null || fail "the Windows cross configure"
  cmake --build "$WIN32_BUILD_DIR" -j 2 || fail "the Windows cross build"
  ctest --test-dir "$WIN32_BUILD_DIR" --output-on-failure --no-tests=error || fail "the platform tests under wine"
fi

if [ "$SANITIZE" = 1 ]; then
  # Any report ends the test that caused it, so a clean run means no report.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  # What the desktop libraries under the window keep until the end is theirs.
  export LSAN_OPTIONS="suppressions=$(pwd)/tests/sanitizers/lsan.supp"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
  cmake -S . -B build-asan -G Ninja -DVANTOR_DEPS_PREFIX="$VANTOR_DEPS_PREFIX" -DVANTOR_BUILD_BENCHMARKS=OFF \
    -DVANTOR_SANITIZE=address,undefined >/dev/null || fail "sanitizer configure (address,undefined)"
  cmake --build build-asan -j 2 || fail "sanitizer build (address,undefined)"
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j 2 "$@" \
    || fail "ctest under AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S . -B build-tsan -G Ninja -DVANTOR_DEPS_PREFIX="$VANTOR_DEPS_PREFIX" -DVANTOR_BUILD_BENCHMARKS=OFF \
    -DVANTOR_SANITIZE=thread >/dev/null || fail "sanitizer configure (thread)"
  # shellcheck disable=SC2086 # one word per target
  cmake --build build-tsan -j 2 --target $THREADED_TARGETS || fail "sanitizer build (thread)"
  ctest --test-dir build-tsan --output-on-failure --no-tests=error -j 2 -R "$THREADED_SUITES" \
    || fail "ctest of the threaded suites under ThreadSanitizer"
fi
