#!/usr/bin/env bash
# Checks that the Windows twins of the platform services compile: every
# src/**/*_win32.cpp goes through MinGW-w64's g++ with -fsyntax-only, once
# with the narrow Win32 names (no UNICODE) and once with the wide ones
# (UNICODE, as a wxWidgets build defines it), since a twin must call the
# A or W function it means whatever the build defines. Prints one line per
# file, OK or FAILED with its first errors; exits 1 when any file failed.
# Nothing is built and the Linux build directory is not touched.
#
#   scripts/win32-syntax-check.sh
#
# Environment: MINGW_CXX (default: x86_64-w64-mingw32-g++-posix),
# BOOST_INCLUDE_DIR (default: /usr/include/boost; Debian's headers, used
# header-only), VANTOR_WIN32_CHECK_ERRORS (default 5: error lines shown per
# failed file).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

CXX="${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}"
BOOST_INCLUDE_DIR="${BOOST_INCLUDE_DIR:-/usr/include/boost}"
SHOWN_ERRORS="${VANTOR_WIN32_CHECK_ERRORS:-5}"

if ! command -v "$CXX" >/dev/null; then
  echo "win32-syntax-check: $CXX is missing (apt-get install g++-mingw-w64-x86-64-posix)" >&2
  exit 2
fi
if [ ! -d "$BOOST_INCLUDE_DIR" ]; then
  echo "win32-syntax-check: no Boost headers at $BOOST_INCLUDE_DIR (set BOOST_INCLUDE_DIR)" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The settings header as a Windows configure renders it.
cmake -DOUTPUT_DIR="$work" -P cmake/RenderWindowsBuildSettings.cmake
# Boost alone, not the rest of the build machine's /usr/include, whose C
# library headers would shadow MinGW's.
mkdir -p "$work/boost-include"
ln -s "$BOOST_INCLUDE_DIR" "$work/boost-include/boost"

flags=(-std=c++20 -fsyntax-only -Wall -Wextra
       -Isrc -I"$work/generated" -isystem "$work/boost-include")
# Each variant: a name for the report and its extra flags.
variants=("narrow:" "wide:-DUNICODE -D_UNICODE")

failed=0
while IFS= read -r -d '' source; do
  errors=""
  for variant in "${variants[@]}"; do
    name="${variant%%:*}"
    read -r -a extra <<<"${variant#*:}"
    if ! output="$("$CXX" "${flags[@]}" "${extra[@]}" "$source" 2>&1)"; then
      errors+="$(grep -E 'error' <<<"$output" | head -n "$SHOWN_ERRORS" | sed "s/^/    [$name] /")"$'\n'
    fi
  done
  if [ -z "$errors" ]; then
    echo "OK      $source"
  else
    echo "FAILED  $source"
    printf '%s' "$errors"
    failed=1
  fi
done < <(find src webstarter \( -name '*_win32.cpp' -o -name '*Windows.cpp' \) -print0 | sort -z)

exit "$failed"
