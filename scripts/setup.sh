#!/usr/bin/env bash
# Prepares a Debian 12 machine for building and testing Vantor.
#
#  1. Installs the Debian packages the build needs (only when one is missing).
#  2. Builds the xdelta3 library (decoder and encoder) from Debian's source
#     package into "$VANTOR_DEPS_PREFIX/xdelta3" (default /opt/vantor-deps),
#     unless a build of the same source version and flags is already there.
#  3. Extracts Boost.Filesystem's sources, of the same version as the
#     installed Boost headers, from Debian's source package into
#     "$VANTOR_DEPS_PREFIX/boost-filesystem": the Windows cross build of the
#     platform layer (tested under wine) compiles them, as Debian has no
#     Windows build of Boost's libraries.
#
# Run as root (or as a user with sudo). Safe to run again: when everything is
# present it prints a single line.
set -euo pipefail
set -o errtrace

# --- Configuration ----------------------------------------------------------

# Debian packages needed to build and test. One array: add new ones here.
DEBIAN_PACKAGES=(
  build-essential
  cmake
  ninja-build
  pkg-config
  libwxgtk3.2-dev
  libcairo2-dev
  libpango1.0-dev
  fonts-dejavu-core
  xvfb
  xdotool
  trayer
  libboost-dev
  libboost-thread-dev
  libboost-system-dev
  libboost-filesystem-dev
  libboost-regex-dev
  libboost-date-time-dev
  libcurl4-openssl-dev
  libssl-dev
  libtinyxml2-dev
  zlib1g-dev
  libsodium-dev
  libgtest-dev
  libgmock-dev
  googletest
  libbenchmark-dev
  liblzma-dev
  clang
  libclang-rt-14-dev
  dpkg-dev
  xz-utils
  ca-certificates
  openssl
  nginx
  tinyproxy
  unzip
  zip
  xdelta3
  minisign
  ccache
  # The Windows cross build of the platform layer and wine to run its tests.
  g++-mingw-w64-x86-64-posix
  libz-mingw-w64-dev
  wine
  wine64
)

DEPS_PREFIX="${VANTOR_DEPS_PREFIX:-/opt/vantor-deps}"
XDELTA3_PREFIX="$DEPS_PREFIX/xdelta3"
XDELTA3_SOURCE_PACKAGE=xdelta3
XDELTA3_STAMP="$XDELTA3_PREFIX/vantor-build.stamp"

# Macros xdelta3.c is compiled with. The installed wrapper header
# <xdelta3/xdelta3-lib.h> defines exactly these, so the library and its users
# agree on the layout of xd3_stream, xd3_source and friends.
XDELTA3_DEFINES=(
  XD3_MAIN=0
  XD3_ENCODER=1
  XD3_USE_LARGEFILE64=1
  SECONDARY_DJW=1
  SECONDARY_FGK=1
  SECONDARY_LZMA=1
  XD3_DEBUG=0
  REGRESSION_TEST=0
)
XDELTA3_CFLAGS="-O2 -fPIC -DHAVE_CONFIG_H -I."
for _define in "${XDELTA3_DEFINES[@]}"; do
  XDELTA3_CFLAGS+=" -D$_define"
done
unset _define
# Bump when the way the library is built or installed changes.
XDELTA3_RECIPE=2

# The Boost headers whose version the Windows cross build's Boost.Filesystem
# must match.
BOOST_HEADERS_PACKAGE=libboost1.74-dev
BOOST_FILESYSTEM_DIR="$DEPS_PREFIX/boost-filesystem"
BOOST_FILESYSTEM_STAMP="$BOOST_FILESYSTEM_DIR/vantor-source.stamp"

export DEBIAN_FRONTEND=noninteractive

# --- Helpers ----------------------------------------------------------------

log() { printf 'setup: %s\n' "$*"; }
die() { printf 'setup: error: %s\n' "$*" >&2; exit 1; }
trap 'printf "setup: error: command failed (line %s): %s\n" "$LINENO" "$BASH_COMMAND" >&2' ERR

as_root() {
  if [[ $EUID -eq 0 ]]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    die "needs root to run: $*"
  fi
}

# Runs a command with its output sent to a log file; on failure shows the end
# of that log and stops with the given message.
run_logged() {
  local logfile=$1 message=$2
  shift 2
  if ! "$@" >>"$logfile" 2>&1; then
    printf -- '--- last lines of the log ---\n' >&2
    tail -n 40 "$logfile" >&2 || true
    die "$message"
  fi
}

# Makes WORK a fresh temporary directory, removed when the script ends (or
# by remove_work_directory), that apt may download source packages into.
make_work_directory() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/vantor-$1.XXXXXX")
  # shellcheck disable=SC2064
  trap "rm -rf '$WORK'" EXIT
  # apt downloads as the unprivileged _apt user; let it write here so it does
  # not fall back to an unsandboxed download (and warn about it).
  chmod 755 "$WORK"
  if [[ $EUID -eq 0 ]] && id _apt >/dev/null 2>&1; then
    chown _apt "$WORK"
  fi
}

remove_work_directory() {
  rm -rf "$WORK"
  trap - EXIT
}

in_dir() {
  local dir=$1
  shift
  (cd "$dir" && "$@")
}

is_installed() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
  [[ $status == "install ok installed" ]]
}

# --- 1. Debian packages -----------------------------------------------------

install_packages() {
  local missing=() package
  for package in "${DEBIAN_PACKAGES[@]}"; do
    is_installed "$package" || missing+=("$package")
  done
  ((${#missing[@]} == 0)) && return 0

  log "installing Debian packages: ${missing[*]}"
  as_root apt-get update -q || die "apt-get update failed"
  without_service_starts as_root apt-get install -y -q --no-install-recommends "${missing[@]}" \
    || die "apt-get install failed for: ${missing[*]}"
  keep_test_servers_off "${missing[@]}"
  CHANGED=1
}

# Some packages (nginx, tinyproxy) start system services on installation; on
# a machine without an init system that fails the install, and elsewhere it
# occupies ports 80 and 8888 for nothing: tests start their own servers on
# free loopback ports. A policy-rc.d that answers 101 tells invoke-rc.d not to
# start anything. An existing policy is left as it is; ours carries a marker so
# that one left by an interrupted run is removed too.
POLICY_RC_D=/usr/sbin/policy-rc.d
POLICY_RC_D_MARKER="# Written by Vantor scripts/setup.sh for the duration of apt-get install."
without_service_starts() {
  local ours=0 status=0
  if [[ ! -e $POLICY_RC_D ]]; then
    printf '#!/bin/sh\n%s\nexit 101\n' "$POLICY_RC_D_MARKER" | as_root tee "$POLICY_RC_D" >/dev/null
    as_root chmod 755 "$POLICY_RC_D"
    ours=1
  elif grep -qxF "$POLICY_RC_D_MARKER" "$POLICY_RC_D"; then
    ours=1
  fi
  "$@" || status=$?
  if ((ours)); then
    as_root rm -f "$POLICY_RC_D"
  fi
  return "$status"
}

# The packages enable their services for the next boot; the ones installed
# just now stay off (stopped, should anything have started them, and disabled).
keep_test_servers_off() {
  local package
  command -v systemctl >/dev/null 2>&1 || return 0
  for package in "$@"; do
    case $package in
      nginx | tinyproxy)
        # Works without a running systemd too: it only removes the links.
        as_root systemctl disable --quiet "$package.service" >/dev/null 2>&1 \
          || log "note: could not disable the $package service; tests do not use it"
        if [[ -d /run/systemd/system ]]; then
          as_root systemctl stop "$package.service" >/dev/null 2>&1 || true
        fi
        ;;
    esac
  done
}

# --- 2. xdelta3 from Debian's source package --------------------------------

# Prints deb-src stanzas (deb822) for every "deb" entry of Debian's own apt
# source files: /etc/apt/sources.list.d/debian.sources (deb822) and the classic
# one-line /etc/apt/sources.list.
derive_deb_src_stanzas() {
  local deb822=$1 oneline=$2
  if [[ -f $deb822 ]]; then
    # Stanzas are separated by blank lines; copy each one that has "deb" among
    # its Types (and is not disabled) with Types: deb-src, keeping every other
    # field, including multi-line ones such as an inline Signed-By key.
    awk '
      function flush() {
        if (n > 0 && has_deb && !disabled) {
          print "Types: deb-src"
          for (i = 1; i <= n; i++) print lines[i]
          print ""
        }
        n = 0; has_deb = 0; disabled = 0; skipping = 0
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^[A-Za-z-]+:/ {
        field = tolower(substr($0, 1, index($0, ":") - 1))
        value = substr($0, index($0, ":") + 1)
        skipping = 0
        if (field == "types") {
          skipping = 1
          count = split(value, types, /[ \t]+/)
          for (i = 1; i <= count; i++) if (types[i] == "deb") has_deb = 1
          next
        }
        if (field == "enabled" && value ~ /no/) disabled = 1
        lines[++n] = $0
        next
      }
      /^[ \t]/ { if (!skipping) lines[++n] = $0; next }
      END { flush() }
    ' "$deb822"
  fi
  if [[ -f $oneline ]]; then
    # deb [option=value ...] URI SUITE [COMPONENT ...]
    awk '
      /^[ \t]*deb[ \t]/ {
        sub(/#.*/, "")
        rest = $0
        sub(/^[ \t]*deb[ \t]+/, "", rest)
        opts = ""
        if (rest ~ /^\[/) {
          opts = substr(rest, 2, index(rest, "]") - 2)
          rest = substr(rest, index(rest, "]") + 1)
        }
        count = split(rest, words, /[ \t]+/)
        k = 0
        for (i = 1; i <= count; i++) if (words[i] != "") w[++k] = words[i]
        if (k < 2) next
        print "Types: deb-src"
        print "URIs: " w[1]
        print "Suites: " w[2]
        if (k > 2) {
          line = "Components:"
          for (i = 3; i <= k; i++) line = line " " w[i]
          print line
        }
        nopts = split(opts, o, /[ \t]+/)
        for (i = 1; i <= nopts; i++) {
          if (o[i] == "") continue
          key = tolower(substr(o[i], 1, index(o[i], "=") - 1))
          val = substr(o[i], index(o[i], "=") + 1)
          if (key == "signed-by") print "Signed-By: " val
          else if (key == "trusted") print "Trusted: " val
          else if (key == "check-valid-until") print "Check-Valid-Until: " val
        }
        print ""
      }
    ' "$oneline"
  fi
}

# Whether apt has any deb-src entry: in its source files (even if their lists
# were never fetched) or among its index targets.
has_deb_src_entry() {
  local sourceparts=$1 sourcelist=$2 targets
  if grep -Eqs '^[[:space:]]*deb-src[[:space:]]' "$sourcelist" "$sourceparts"/*.list \
     || grep -Eiqs '^Types:(|.*[[:space:]])deb-src([[:space:]]|$)' "$sourceparts"/*.sources; then
    return 0
  fi
  # shellcheck disable=SC2016 # $(IDENTIFIER) is apt's field, not the shell's
  targets=$(apt-get indextargets --format '$(IDENTIFIER)' 2>/dev/null) || return 1
  grep -qx 'Sources' <<<"$targets"
}

# Version of the xdelta3 source package apt would fetch; empty when apt has no
# source lists for it.
source_version() {
  local records
  records=$(apt-cache showsrc --only-source "$XDELTA3_SOURCE_PACKAGE" 2>/dev/null) || return 0
  awk '/^Version:/ { print $2; exit }' <<<"$records"
}

# Makes sure "apt-get source xdelta3" works: adds deb-src entries derived from
# Debian's apt sources when there are none, and fetches the source lists.
ensure_source_lists() {
  # Normally /etc/apt/sources.list.d and /etc/apt/sources.list.
  local SOURCEPARTS=/etc/apt/sources.list.d SOURCELIST=/etc/apt/sources.list
  eval "$(apt-config shell SOURCEPARTS Dir::Etc::sourceparts/d SOURCELIST Dir::Etc::sourcelist/f)"
  SOURCEPARTS=${SOURCEPARTS%/}
  local target="$SOURCEPARTS/vantor-deb-src.sources"
  if ! has_deb_src_entry "$SOURCEPARTS" "$SOURCELIST"; then
    local stanzas
    stanzas=$(derive_deb_src_stanzas "$SOURCEPARTS/debian.sources" "$SOURCELIST")
    [[ -n $stanzas ]] || die "no deb-src entry configured and no Debian 'deb' entry to derive one from (looked at $SOURCEPARTS/debian.sources and $SOURCELIST)"
    log "adding deb-src entries: $target"
    printf '# Written by Vantor scripts/setup.sh: source packages for building xdelta3.\n%s\n' "$stanzas" \
      | as_root tee "$target" >/dev/null
  fi
  if [[ -z $(source_version) ]]; then
    log "fetching apt source lists"
    as_root apt-get update -q || die "apt-get update failed"
    [[ -n $(source_version) ]] \
      || die "apt has no source package '$XDELTA3_SOURCE_PACKAGE' even with deb-src entries (check $SOURCEPARTS)"
  fi
}

expected_stamp() {
  printf 'source=%s %s\ncflags=%s\nrecipe=%s\n' \
    "$XDELTA3_SOURCE_PACKAGE" "$1" "$XDELTA3_CFLAGS" "$XDELTA3_RECIPE"
}

xdelta3_is_current() {
  [[ -f $XDELTA3_STAMP && -f $XDELTA3_PREFIX/lib/libxdelta3.a \
     && -f $XDELTA3_PREFIX/include/xdelta3/xdelta3-lib.h \
     && -f $XDELTA3_PREFIX/lib/cmake/xdelta3/xdelta3Config.cmake ]] || return 1
  local version
  version=$(source_version)
  if [[ -z $version ]]; then
    # No source lists to compare with (e.g. deb-src removed since): keep the
    # existing build as long as it was made with the same flags.
    version=$(sed -n 's/^source=[^ ]* //p' "$XDELTA3_STAMP")
  fi
  [[ $(cat "$XDELTA3_STAMP") == "$(expected_stamp "$version")" ]]
}

write_wrapper_header() {
  local file=$1 define name value
  {
    cat <<'EOF'
/* Generated by Vantor's scripts/setup.sh. Include this header, not xdelta3.h:
 * it defines the macros the library in ../../lib/libxdelta3.a was compiled
 * with and the type sizes its configure step found, so that xd3_stream,
 * xd3_source and xd3_config have the same layout here as in the library. */
#ifndef VANTOR_XDELTA3_LIB_H
#define VANTOR_XDELTA3_LIB_H

EOF
    for define in "${XDELTA3_DEFINES[@]}"; do
      name=${define%%=*}
      value=${define#*=}
      cat <<EOF
#if defined($name) && ($name != $value)
#error "$name must be $value to match the installed xdelta3 library"
#endif
#undef $name
#define $name $value
EOF
    done
    cat <<'EOF'

#include "xdelta3-config.h"

#ifdef __cplusplus
extern "C" {
#endif
#include "xdelta3.h"
#ifdef __cplusplus
}
#endif

/* The sizes the library was built for (xdelta3.c checks the same). */
#ifdef __cplusplus
static_assert(sizeof(usize_t) == SIZEOF_USIZE_T, "xdelta3 usize_t size");
static_assert(sizeof(xoff_t) == SIZEOF_XOFF_T, "xdelta3 xoff_t size");
#else
_Static_assert(sizeof(usize_t) == SIZEOF_USIZE_T, "xdelta3 usize_t size");
_Static_assert(sizeof(xoff_t) == SIZEOF_XOFF_T, "xdelta3 xoff_t size");
#endif

/* xdelta3.h defines the one-letter printf helpers Q and Z, which would
 * break any later code that uses those names. */
#undef Q
#undef Z

#endif /* VANTOR_XDELTA3_LIB_H */
EOF
  } >"$file"
}

write_cmake_config() {
  local dir=$1 version=$2
  cat >"$dir/xdelta3Config.cmake" <<'EOF'
# Generated by Vantor's scripts/setup.sh.
# Defines the imported static library xdelta3::xdelta3; sources include
# <xdelta3/xdelta3-lib.h>.
get_filename_component(_xdelta3_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(NOT TARGET xdelta3::xdelta3)
  add_library(xdelta3::xdelta3 STATIC IMPORTED)
  set_target_properties(xdelta3::xdelta3 PROPERTIES
    IMPORTED_LOCATION "${_xdelta3_prefix}/lib/libxdelta3.a"
    IMPORTED_LINK_INTERFACE_LANGUAGES "C"
    INTERFACE_INCLUDE_DIRECTORIES "${_xdelta3_prefix}/include"
    INTERFACE_LINK_LIBRARIES "-llzma")
endif()

set(xdelta3_INCLUDE_DIRS "${_xdelta3_prefix}/include")
set(xdelta3_LIBRARIES xdelta3::xdelta3)
unset(_xdelta3_prefix)
EOF
  cat >"$dir/xdelta3ConfigVersion.cmake" <<EOF
# Generated by Vantor's scripts/setup.sh.
set(PACKAGE_VERSION "$version")
if(PACKAGE_FIND_VERSION AND PACKAGE_VERSION VERSION_LESS PACKAGE_FIND_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION AND PACKAGE_VERSION VERSION_EQUAL PACKAGE_FIND_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
EOF
}

write_smoke_test() {
  cat >"$1" <<'EOF'
/* Round trip through the installed xdelta3 library: encode a target against a
 * source with each secondary compressor, decode once with the one-call API and
 * once with a caller-owned xd3_stream (which checks that the struct layout
 * seen here matches the library's). Compiles as C and as C++. */
#include <xdelta3/xdelta3-lib.h>

#include <stdio.h>
#include <string.h>

#ifdef __cplusplus
/* Would not compile if the wrapper left xdelta3.h's Q and Z macros behind. */
template <typename Q, typename Z> struct VantorPair { Q q; Z z; };
static VantorPair<int, int> pair_check = {1, 2};
#endif

enum { SIZE = 64 * 1024 };
static uint8_t source[SIZE], target[SIZE + 100], delta[2 * SIZE], decoded[2 * SIZE];

static int check(const char *what, int ret, usize_t got, usize_t want) {
  if (ret != 0) {
    fprintf(stderr, "xdelta3 smoke test: %s failed: %d (%s)\n", what, ret, xd3_strerror(ret));
    return 1;
  }
  if (got != want || memcmp(decoded, target, want) != 0) {
    fprintf(stderr, "xdelta3 smoke test: %s: round trip mismatch\n", what);
    return 1;
  }
  return 0;
}

int main(void) {
  static const int secondary[] = {0, XD3_SEC_DJW, XD3_SEC_FGK, XD3_SEC_LZMA};
  unsigned int i, state = 12345u;
  int failures = 0;
  usize_t k;

  for (i = 0; i < SIZE; ++i) {
    state = state * 1103515245u + 12345u;
    source[i] = (uint8_t)("abcdefgh vantor patch\n"[(state >> 16) % 22]);
  }
  memcpy(target, source, SIZE);
  for (i = 0; i < SIZE; i += 4096) target[i] ^= 0x5a;
  memcpy(target + SIZE, "appended bytes that the source does not have", 45);

  for (k = 0; k < sizeof secondary / sizeof secondary[0]; ++k) {
    usize_t delta_size = 0, decoded_size = 0;
    int flags = XD3_ADLER32 | secondary[k];
    int ret = xd3_encode_memory(target, SIZE + 45, source, SIZE,
                                delta, &delta_size, sizeof delta, flags);
    if (ret != 0) {
      fprintf(stderr, "xdelta3 smoke test: encode (flags %#x) failed: %d\n", flags, ret);
      return 1;
    }
    if (delta_size == 0 || delta_size >= SIZE / 2) {
      fprintf(stderr, "xdelta3 smoke test: implausible delta size %u\n", (unsigned)delta_size);
      return 1;
    }

    memset(decoded, 0, sizeof decoded);
    ret = xd3_decode_memory(delta, delta_size, source, SIZE,
                            decoded, &decoded_size, sizeof decoded, 0);
    failures += check("xd3_decode_memory", ret, decoded_size, SIZE + 45);

    {
      xd3_stream stream;
      xd3_config config;
      xd3_source src;
      memset(&stream, 0, sizeof stream);
      memset(&src, 0, sizeof src);
      xd3_init_config(&config, 0);
      memset(decoded, 0, sizeof decoded);
      decoded_size = 0;
      ret = xd3_config_stream(&stream, &config);
      if (ret == 0) {
        src.blksize = SIZE;
        src.onblk = SIZE;
        src.curblk = source;
        src.curblkno = 0;
        src.max_winsize = SIZE;
        ret = xd3_set_source_and_size(&stream, &src, SIZE);
      }
      if (ret == 0)
        ret = xd3_decode_stream(&stream, delta, delta_size, decoded, &decoded_size, sizeof decoded);
      failures += check("xd3_decode_stream", ret, decoded_size, SIZE + 45);
      xd3_free_stream(&stream);
    }
  }

#ifdef __cplusplus
  failures += (pair_check.q + pair_check.z == 3) ? 0 : 1;
#endif
  if (failures != 0) return 1;
  printf("xdelta3 smoke test: ok\n");
  return 0;
}
EOF
}

# Compiles the smoke test against an installed prefix and runs it.
smoke_test() {
  local prefix=$1 dir=$2 logfile=$3
  write_smoke_test "$dir/smoke.c"
  cp "$dir/smoke.c" "$dir/smoke.cpp"
  run_logged "$logfile" "xdelta3 smoke test does not compile as C against $prefix" \
    cc -std=c11 -Wall -Wextra -o "$dir/smoke-c" "$dir/smoke.c" -I"$prefix/include" "$prefix/lib/libxdelta3.a" -llzma
  run_logged "$logfile" "xdelta3 smoke test does not compile as C++ against $prefix" \
    c++ -std=c++20 -Wall -Wextra -o "$dir/smoke-cxx" "$dir/smoke.cpp" -I"$prefix/include" "$prefix/lib/libxdelta3.a" -llzma
  run_logged "$logfile" "xdelta3 smoke test failed (C): the library in $prefix does not round-trip" "$dir/smoke-c"
  run_logged "$logfile" "xdelta3 smoke test failed (C++): the library in $prefix does not round-trip" "$dir/smoke-cxx"
}

build_xdelta3() {
  ensure_source_lists
  local version
  version=$(source_version)

  make_work_directory xdelta3
  local work=$WORK
  local logfile="$work/build.log"
  : >"$logfile"

  log "building xdelta3 $version into $XDELTA3_PREFIX"
  mkdir "$work/src"
  chown --reference="$work" "$work/src"
  run_logged "$logfile" "apt-get source $XDELTA3_SOURCE_PACKAGE=$version failed" \
    in_dir "$work/src" apt-get source -q "$XDELTA3_SOURCE_PACKAGE=$version"

  local src
  src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'xdelta3-*' | head -n 1)
  [[ -n $src && -f $src/xdelta3.c && -x $src/configure ]] \
    || die "unexpected layout of the $XDELTA3_SOURCE_PACKAGE source package in $work/src"

  run_logged "$logfile" "xdelta3 ./configure --with-liblzma failed" \
    in_dir "$src" ./configure --with-liblzma
  grep -q '^#define SIZEOF_SIZE_T ' "$src/config.h" \
    || die "xdelta3 configure produced no SIZEOF_SIZE_T in config.h"
  grep -q '^#define HAVE_LZMA_H 1' "$src/config.h" \
    || die "xdelta3 configure did not find lzma.h (is liblzma-dev installed?)"
  # The only project header xdelta3.h includes is config.h.
  if grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src/xdelta3.h" | grep -qv '"config.h"'; then
    die "xdelta3.h includes project headers other than config.h; the install step needs updating"
  fi

  local cflags
  read -r -a cflags <<<"$XDELTA3_CFLAGS"
  run_logged "$logfile" "compiling xdelta3.c failed" \
    in_dir "$src" cc "${cflags[@]}" -c xdelta3.c -o xdelta3.o
  run_logged "$logfile" "creating libxdelta3.a failed" \
    in_dir "$src" ar rcs libxdelta3.a xdelta3.o

  # Install into a staging directory next to the prefix, test it there, then
  # swap it in, so an interrupted or failed build never leaves half a prefix.
  local stage="$XDELTA3_PREFIX.new"
  as_root mkdir -p "$DEPS_PREFIX"
  as_root rm -rf "$stage"
  as_root mkdir -p "$stage/lib/cmake/xdelta3" "$stage/include/xdelta3" "$stage/share/doc/xdelta3"
  as_root chown -R "$(id -u):$(id -g)" "$stage"

  cp "$src/libxdelta3.a" "$stage/lib/"
  # Point xdelta3.h at the renamed config header.
  sed 's|^\([[:space:]]*#[[:space:]]*include[[:space:]]*\)"config.h"|\1"xdelta3-config.h"|' \
    "$src/xdelta3.h" >"$stage/include/xdelta3/xdelta3.h"
  {
    printf '/* Generated by xdelta3 %s configure; the definitions xdelta3.h uses. */\n' "$version"
    printf '#ifndef VANTOR_XDELTA3_CONFIG_H\n#define VANTOR_XDELTA3_CONFIG_H\n'
    grep -E '^#define (SIZEOF_[A-Z_]+|HAVE_ALIGNED_ACCESS_REQUIRED)( |$)' "$src/config.h"
    printf '#endif\n'
  } >"$stage/include/xdelta3/xdelta3-config.h"
  cp "$src/config.h" "$stage/share/doc/xdelta3/config.h.generated"
  write_wrapper_header "$stage/include/xdelta3/xdelta3-lib.h"
  write_cmake_config "$stage/lib/cmake/xdelta3" "${version%%-*}"
  cp "$src/COPYING" "$stage/share/doc/xdelta3/COPYING"
  [[ -f $src/debian/copyright ]] && cp "$src/debian/copyright" "$stage/share/doc/xdelta3/copyright"

  mkdir -p "$work/smoke"
  smoke_test "$stage" "$work/smoke" "$logfile"

  as_root rm -rf "$XDELTA3_PREFIX"
  as_root mv "$stage" "$XDELTA3_PREFIX"
  expected_stamp "$version" >"$XDELTA3_STAMP"
  log "xdelta3 $version installed in $XDELTA3_PREFIX ($("$work/smoke/smoke-c"))"
  remove_work_directory
  CHANGED=1
}

# --- 3. Boost.Filesystem's sources -----------------------------------------

# "<source package> <version>" of the installed Boost headers.
boost_headers_source() {
  dpkg-query -W -f='${source:Package} ${source:Version}' "$BOOST_HEADERS_PACKAGE"
}

boost_filesystem_is_current() {
  [[ -f $BOOST_FILESYSTEM_STAMP && -f $BOOST_FILESYSTEM_DIR/src/path.cpp ]] || return 1
  [[ $(cat "$BOOST_FILESYSTEM_STAMP") == "source=$(boost_headers_source)" ]]
}

fetch_boost_filesystem() {
  ensure_source_lists
  local package version
  read -r package version <<<"$(boost_headers_source)"
  [[ -n $package && -n $version ]] || die "cannot tell the source package of $BOOST_HEADERS_PACKAGE"

  make_work_directory boost
  local work=$WORK
  local logfile="$work/fetch.log"
  : >"$logfile"

  log "extracting Boost.Filesystem's sources of $package $version into $BOOST_FILESYSTEM_DIR"
  # Only the original archive is needed: Debian's patches to Boost.Filesystem
  # concern other systems than Windows.
  run_logged "$logfile" "apt-get source --download-only $package=$version failed" \
    in_dir "$work" apt-get source -q --download-only "$package=$version"
  local archive
  archive=$(find "$work" -maxdepth 1 -name "${package}_*.orig.tar.*" | head -n 1)
  [[ -n $archive ]] || die "no original archive among the downloaded sources of $package"
  mkdir "$work/tree"
  run_logged "$logfile" "extracting Boost.Filesystem from $archive failed" \
    tar -xf "$archive" -C "$work/tree" --wildcards '*/libs/filesystem/src/*' '*/LICENSE_1_0.txt'
  local src licence
  src=$(find "$work/tree" -type d -path '*/libs/filesystem/src' | head -n 1)
  licence=$(find "$work/tree" -maxdepth 2 -name LICENSE_1_0.txt | head -n 1)
  [[ -n $src && -f $src/path.cpp && -n $licence ]] \
    || die "unexpected layout of the $package source archive"

  # Staged next to the final place and swapped in whole.
  local stage="$BOOST_FILESYSTEM_DIR.new"
  as_root mkdir -p "$DEPS_PREFIX"
  as_root rm -rf "$stage"
  as_root mkdir -p "$stage"
  as_root chown "$(id -u):$(id -g)" "$stage"
  cp -r "$src" "$stage/src"
  cp "$licence" "$stage/LICENSE_1_0.txt"
  printf 'source=%s %s\n' "$package" "$version" >"$stage/vantor-source.stamp"
  as_root rm -rf "$BOOST_FILESYSTEM_DIR"
  as_root mv "$stage" "$BOOST_FILESYSTEM_DIR"
  remove_work_directory
  CHANGED=1
}

# --- Main -------------------------------------------------------------------

CHANGED=0
install_packages
if ! xdelta3_is_current; then
  build_xdelta3
fi
if ! boost_filesystem_is_current; then
  fetch_boost_filesystem
fi
if ((CHANGED == 0)); then
  log "dependencies present"
fi
