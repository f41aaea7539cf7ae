#!/usr/bin/env bash
# Sets up the machine (scripts/setup.sh), builds Vantor and runs its tests:
# first the fuzz targets of the parsers for a bounded time (a clang build of
# their own), then the unit and integration tests.
#
#   scripts/test.sh               # everything
#   scripts/test.sh -R Logger     # extra arguments go to the main ctest run
#
# Environment: BUILD_DIR (default: build, relative to the repository root),
# FUZZ_BUILD_DIR (default: build-fuzz), VANTOR_FUZZ_SECONDS (default 15; 0
# skips fuzzing), VANTOR_DEPS_PREFIX (default: /opt/vantor-deps; where
# xdelta3 is built).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

BUILD_DIR="${BUILD_DIR:-build}"
FUZZ_BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
FUZZ_SECONDS="${VANTOR_FUZZ_SECONDS:-15}"
export VANTOR_DEPS_PREFIX="${VANTOR_DEPS_PREFIX:-/opt/vantor-deps}"

fail() { printf 'test: %s failed\n' "$1" >&2; exit 1; }

bash scripts/setup.sh || fail "setup"

if [ "$FUZZ_SECONDS" != 0 ]; then
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD_DIR" -G Ninja -DVANTOR_FUZZ=ON -DVANTOR_BUILD_TESTS=OFF \
    -DVANTOR_BUILD_BENCHMARKS=OFF -DVANTOR_FUZZ_SECONDS="$FUZZ_SECONDS" \
    -DVANTOR_DEPS_PREFIX="$VANTOR_DEPS_PREFIX" >/dev/null || fail "fuzz configure"
  cmake --build "$FUZZ_BUILD_DIR" -j 2 || fail "fuzz build"
  ctest --test-dir "$FUZZ_BUILD_DIR" -L fuzz --output-on-failure -j 2 || fail "fuzzing"
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DVANTOR_DEPS_PREFIX="$VANTOR_DEPS_PREFIX" || fail "cmake configure"
cmake --build "$BUILD_DIR" -j 2 || fail "build"
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j 2 "$@" || fail "ctest"
