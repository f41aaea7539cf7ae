#!/usr/bin/env bash
# Sets up the machine (scripts/setup.sh), builds Vantor and runs its tests.
#
#   scripts/test.sh               # everything
#   scripts/test.sh -R Logger     # extra arguments go to ctest
#
# Environment: BUILD_DIR (default: build, relative to the repository root),
# VANTOR_DEPS_PREFIX (default: /opt/vantor-deps; where xdelta3 is built).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

BUILD_DIR="${BUILD_DIR:-build}"
export VANTOR_DEPS_PREFIX="${VANTOR_DEPS_PREFIX:-/opt/vantor-deps}"

fail() { printf 'test: %s failed\n' "$1" >&2; exit 1; }

bash scripts/setup.sh || fail "setup"
cmake -S . -B "$BUILD_DIR" -G Ninja -DVANTOR_DEPS_PREFIX="$VANTOR_DEPS_PREFIX" || fail "cmake configure"
cmake --build "$BUILD_DIR" -j 2 || fail "build"
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j 2 "$@" || fail "ctest"
