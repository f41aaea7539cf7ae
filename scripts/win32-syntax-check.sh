#!/usr/bin/env bash
# Checks that the sources compile for Windows, with MinGW-w64's g++ and
# -fsyntax-only (nothing is built; the Linux build directory is only read):
#
#  - the Windows twins (src/**/*_win32.cpp, src/**/*Windows.cpp,
#    webstarter/*_win32.cpp) twice: with the narrow Win32 names (no UNICODE)
#    and with the wide ones (UNICODE, as a wxWidgets build defines it), since
#    a twin must call the A or W function it means whatever the build
#    defines. Each must pass.
#  - every other source of src/, tools/ and webstarter/ but the POSIX and
#    Linux twins, once (UNICODE). The compiler sees the standard library,
#    Boost's headers and zlib, nothing else: a source that needs another
#    third-party library (its headers missing here) is reported as NEEDS with
#    the library; a source that fails for any other reason fails the check.
#
# Prints one line per source (OK, NEEDS <library> or FAILED with its first
# errors) and a summary; exits 1 when any source failed.
#
#   scripts/win32-syntax-check.sh           # every line
#   scripts/win32-syntax-check.sh --brief   # the failures and the summary
#
# Environment: MINGW_CXX (default: x86_64-w64-mingw32-g++-posix),
# BOOST_INCLUDE_DIR (default: /usr/include/boost; Debian's headers, used
# header-only), GENERATED_DIR (default: build/generated; the text tables and
# message classes a build generates, which are the same for every system),
# VANTOR_WIN32_CHECK_ERRORS (default 5: error lines shown per failed source),
# JOBS (default: the number of processors).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

BRIEF=0
if [ "${1:-}" = --brief ]; then
  BRIEF=1
fi

CXX="${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}"
BOOST_INCLUDE_DIR="${BOOST_INCLUDE_DIR:-/usr/include/boost}"
GENERATED_DIR="${GENERATED_DIR:-build/generated}"
SHOWN_ERRORS="${VANTOR_WIN32_CHECK_ERRORS:-5}"
JOBS="${JOBS:-$(nproc)}"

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
# The generated sources' headers, but never the Linux settings header.
mkdir -p "$work/tables"
if [ -d "$GENERATED_DIR" ]; then
  (cd "$GENERATED_DIR" && find . -name '*.h' ! -path './vantor/*' -exec cp --parents {} "$work/tables" \;)
fi

export CXX SHOWN_ERRORS
export FLAGS="-std=c++20 -fsyntax-only -Wall -Wextra -Isrc -Iwebstarter -I$work/generated -I$work/tables -isystem $work/boost-include"

# The library a missing header belongs to, or nothing for a header of ours.
library_of() {
  case "$1" in
    wx/*) echo wxWidgets ;;
    curl/*) echo libcurl ;;
    tinyxml2.h) echo tinyxml2 ;;
    sodium.h | sodium/*) echo libsodium ;;
    openssl/*) echo "OpenSSL libcrypto" ;;
    xdelta3/*) echo xdelta3 ;;
    cairo*) echo cairo ;;
    gtest/* | gmock/*) echo GoogleTest ;;
    *) ;;
  esac
}
export -f library_of

# Checks one source: "<kind> <path>" on standard input's line; writes its
# verdict into the results directory.
check_one() {
  local kind=$1 source=$2 out=$3
  local variants=("wide:-DUNICODE -D_UNICODE")
  [ "$kind" = twin ] && variants=("narrow:" "wide:-DUNICODE -D_UNICODE")
  local errors="" needs="" variant name output missing library
  for variant in "${variants[@]}"; do
    name="${variant%%:*}"
    # shellcheck disable=SC2086 # flags are words
    if ! output="$("$CXX" $FLAGS ${variant#*:} "$source" 2>&1)"; then
      missing="$(sed -n 's/.*fatal error: \([^:]*\): No such file or directory.*/\1/p' <<<"$output" | head -n 1)"
      library="$(library_of "$missing")"
      if [ "$kind" = portable ] && [ -n "$library" ]; then
        needs="$library"
      else
        errors+="$(grep -E 'error' <<<"$output" | head -n "$SHOWN_ERRORS" | sed "s/^/    [$name] /")"$'\n'
      fi
    fi
  done
  if [ -n "$errors" ]; then
    printf 'FAILED  %s\n%s' "$source" "$errors" >"$out"
  elif [ -n "$needs" ]; then
    printf 'NEEDS   %s (%s)\n' "$source" "$needs" >"$out"
  else
    printf 'OK      %s\n' "$source" >"$out"
  fi
}
export -f check_one

{
  find src webstarter \( -name '*_win32.cpp' -o -name '*Windows.cpp' \) -printf 'twin %p\n'
  find src tools webstarter -name '*.cpp' ! -name '*_win32.cpp' ! -name '*Windows.cpp' \
    ! -name '*_posix.cpp' ! -name '*Linux.cpp' -printf 'portable %p\n'
} | sort -k2 >"$work/sources"

mkdir "$work/results"
awk '{ print NR, $1, $2 }' "$work/sources" \
  | xargs -P "$JOBS" -L 1 bash -c 'check_one "$2" "$3" "'"$work"'/results/$(printf %05d "$1")"' _

if [ "$BRIEF" = 1 ]; then
  cat "$work/results"/* | awk '/^(OK|NEEDS) / { shown = 0; next } /^FAILED / { shown = 1 } shown'
else
  cat "$work/results"/*
fi
ok=$(cat "$work/results"/* | grep -c '^OK' || true)
needs=$(cat "$work/results"/* | grep -c '^NEEDS' || true)
failed=$(cat "$work/results"/* | grep -c '^FAILED' || true)
echo "win32-syntax-check: $ok compile, $needs need a Windows build of a third-party library, $failed failed"
if [ "$needs" -gt 0 ]; then
  cat "$work/results"/* | sed -n 's/^NEEDS .*(\(.*\))$/\1/p' | sort | uniq -c \
    | sed 's/^ */    /; s/\([0-9]\) /\1 need /'
fi
[ "$failed" -eq 0 ]
