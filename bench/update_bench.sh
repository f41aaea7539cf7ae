#!/usr/bin/env bash
# An update of the sample game scaled to about 1 GiB installed, with about
# 100 MiB changed between its versions 1.0 and 1.1, served by nginx on
# loopback. Times the program's update (`Vantor -console`) against the floor
# of the same work done by standard tools in one script (curl, unzip,
# xdelta3 -d, cp, mv, rm) on a copy of the same installation, side by side,
# and reports the program's peak memory and the size of the published patch
# archive against the changed files zipped as they are. The release is
# published signed, and each round also runs the update as a build made with
# VANTOR_SIGNED_UPDATES does (signatures checked, every archive hashed), to
# show what the checks cost against the same update unchecked.
#
#   bench/update_bench.sh [scale-MiB] [rounds]      (defaults: 1024, 3)
#
# Environment: BUILD_DIR (default: build; configured with the tests, which
# brings the program variant that takes its server from the environment),
# BENCH_DIR (working directory, default: $BUILD_DIR/bench/update-work; about
# 6 times the scale is needed on disk).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
SCALE="${1:-1024}"
ROUNDS="${2:-3}"
BUILD_DIR="$(realpath -m "${BUILD_DIR:-build}")"
WORK="$(realpath -m "${BENCH_DIR:-$BUILD_DIR/bench/update-work}")"

calc() { awk "BEGIN { print $* }"; }
say() { printf '== %s\n' "$*" >&2; }
fail() { printf 'update_bench: %s\n' "$*" >&2; exit 1; }

cmake --build "$BUILD_DIR" -j 2 --target vantor_under_test vantor-publish vantor-sample-game >/dev/null \
  || fail "build failed (configure $BUILD_DIR with the tests first)"
VANTOR="$BUILD_DIR/tests/vantor_under_test"
PUBLISH="$BUILD_DIR/tools/publish/vantor-publish"
GENERATE="$BUILD_DIR/tools/sample-game/generator/vantor-sample-game"

rm -rf "$WORK"
mkdir -p "$WORK"/{www,installed}
RELEASES="$WORK/releases"

# ---------------------------------------------------------------- the server

. scripts/lib/nginx.sh
PORT="$(free_loopback_port $(( 20000 + RANDOM % 20000 )))" || fail "no free loopback port"
start_nginx "$WORK/www" "$PORT" "$WORK/nginx" || fail "nginx did not start (see $WORK/nginx/error.log)"
BASE="http://127.0.0.1:$PORT"
UPDATE_URL="$BASE/games/kelto2/updater/1.2/"

minisign -G -W -p "$WORK/publisher.pub" -s "$WORK/publisher.key" >/dev/null </dev/null \
  || fail "minisign could not make the publisher key"
PUBLIC_KEY="$(sed -n 2p "$WORK/publisher.pub")"

publish() { # versions
  "$GENERATE" --out "$RELEASES" --scale-mib "$SCALE" --versions "$1" 2>/dev/null
  local start end
  start=$(date +%s.%N)
  "$PUBLISH" --releases "$RELEASES" --out "$WORK/www" --base-url "$BASE" --sign-key "$WORK/publisher.key" --quiet \
    >/dev/null
  end=$(date +%s.%N)
  calc "$end - $start"
}

run_vantor() { # game directory [signed]; prints "seconds peak-KiB"
  local signed=0
  [ "${2:-}" = signed ] && signed=1
  (cd "$1" && env VANTOR_TEST_UPDATE_URL="$UPDATE_URL" http_proxy= HTTP_PROXY= LC_ALL= LANG=en_GB.UTF-8 \
     VANTOR_TEST_SIGNED_UPDATES="$signed" VANTOR_TEST_PUBLISHER_KEY="$PUBLIC_KEY" \
     /usr/bin/time -f '%e %M' -o "$WORK/time.txt" ./Vantor -console >"$WORK/vantor-output.txt" 2>&1) \
    || fail "Vantor failed: $(tail -5 "$WORK/vantor-output.txt")"
  cat "$WORK/time.txt"
}

# ---------------------------------------------------------------- the floor

# Reads the <file> elements of a manifest as "action|nameFrom|nameTo|name|source".
manifest_actions() {
  tr '\n' ' ' < "$1" | sed 's/</\n</g' | grep '^<file ' | while read -r element; do
    attribute() { sed -n "s/.* $1=\"\\([^\"]*\\)\".*/\\1/p" <<<"$element"; }
    printf '%s|%s|%s|%s|%s\n' "$(attribute action)" "$(attribute nameFrom)" "$(attribute nameTo)" "$(attribute name)" \
      "$(attribute source)"
  done
}

# The same update done with standard tools: each archive of the 1.0 -> 1.1
# patch is fetched with curl and unpacked with unzip, then its actions
# (read from its manifest beforehand, outside the timing: a script knowing
# them is the floor) are applied with xdelta3 -d, cp, mv and rm.
floor_update() { # game directory, archive URLs...
  local game="$1"
  shift
  local scratch="$WORK/floor-scratch"
  local index=0
  for url in "$@"; do
    index=$((index + 1))
    rm -rf "$scratch"
    mkdir -p "$scratch/files"
    curl -s --fail -o "$scratch/archive.zip" "$url"
    unzip -q "$scratch/archive.zip" -d "$scratch/files"
    while IFS='|' read -r action from to name source; do
      case "$action" in
        patch) xdelta3 -d -f -s "$game/$to" "$scratch/files/$from" "$game/$to.new" && mv "$game/$to.new" "$game/$to" ;;
        add) mkdir -p "$(dirname "$game/$to")" && cp "$scratch/files/$from" "$game/$to" ;;
        move) mkdir -p "$(dirname "$game/$to")" && mv "$game/$from" "$game/$to" ;;
        remove) rm -rf "${game:?}/$name" ;;
        # No standard tool splits a game archive; reading it is the floor of
        # that work (it is well under 1 % of this update).
        splitArchive) cat "$game/$source" > /dev/null ;;
        *) fail "the floor script cannot apply '$action'" ;;
      esac
    done < "$WORK/actions-$index.txt"
  done
  rm -rf "$scratch"
}

# ---------------------------------------------------------------- the runs

say "Generating and publishing version 1.0 (scale $SCALE MiB)"
publish 1 >/dev/null
cp "$VANTOR" "$WORK/installed/Vantor"
say "Installing version 1.0 with Vantor (not measured)"
run_vantor "$WORK/installed" >/dev/null

say "Generating and publishing version 1.1"
PUBLISH_SECONDS=$(publish 2)
DEFINITIONS="$WORK/www/games/kelto2/updater/1.2/kelto2_1.0.xml"
mapfile -t ARCHIVES < <(tr '\n' ' ' < "$DEFINITIONS" | sed 's/<patch /\n<patch /g' | grep 'v1="1.0"' \
  | grep -o '<path>[^<]*</path>' | sed 's/<[^>]*>//g')
[ "${#ARCHIVES[@]}" -gt 0 ] || fail "no archive from 1.0 in $DEFINITIONS"

index=0
for url in "${ARCHIVES[@]}"; do
  index=$((index + 1))
  unzip -p "$WORK/www/${url#"$BASE"/}" manifest.xml > "$WORK/manifest-$index.xml"
  manifest_actions "$WORK/manifest-$index.xml" > "$WORK/actions-$index.txt"
done

# Size of the patch against the changed files zipped as they are.
PATCH_BYTES=0
for url in "${ARCHIVES[@]}"; do
  PATCH_BYTES=$(( PATCH_BYTES + $(stat -c %s "$WORK/www/${url#"$BASE"/}") ))
done
CHANGED="$WORK/changed"
rm -rf "$CHANGED" && mkdir -p "$CHANGED"
(cd "$RELEASES/base/1.1" && find . -type f | while read -r file; do
   cmp -s "$file" "$RELEASES/base/1.0/$file" 2>/dev/null || { mkdir -p "$CHANGED/$(dirname "$file")"; cp "$file" "$CHANGED/$file"; }
 done)
(cd "$CHANGED" && zip -q -r "$WORK/changed.zip" .)
ZIPPED_BYTES=$(stat -c %s "$WORK/changed.zip")

vantor_times=() floor_times=() signed_times=() peak=0
for round in $(seq "$ROUNDS"); do
  rm -rf "$WORK/game" "$WORK/floor" "$WORK/signed"
  cp -a "$WORK/installed" "$WORK/game"
  cp -a "$WORK/installed" "$WORK/floor"
  cp -a "$WORK/installed" "$WORK/signed"
  sync
  # The two runs take turns going first: the second finds the archives in
  # the page cache.
  for variant in $( (( round % 2 )) && echo "plain signed" || echo "signed plain"); do
    if [ "$variant" = plain ]; then
      read -r seconds kib < <(run_vantor "$WORK/game")
      vantor_times+=("$seconds")
    else
      read -r seconds kib < <(run_vantor "$WORK/signed" signed)
      signed_times+=("$seconds")
    fi
    (( kib > peak )) && peak=$kib
  done
  start=$(date +%s.%N)
  floor_update "$WORK/floor" "${ARCHIVES[@]}"
  end=$(date +%s.%N)
  floor_times+=("$(calc "$end - $start")")
  for installed in "$WORK/game" "$WORK/signed"; do
    diff -rq "$RELEASES/base/1.1" "$installed" --exclude=Vantor --exclude='vantor*' --exclude=_vantor \
      --exclude='*.minisig' >/dev/null || fail "Vantor's installation in $installed differs from release 1.1"
  done
  say "round $round: Vantor ${vantor_times[-1]} s, signed ${signed_times[-1]} s, floor ${floor_times[-1]} s"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
VANTOR_MEDIAN=$(median "${vantor_times[@]}")
FLOOR_MEDIAN=$(median "${floor_times[@]}")
SIGNED_MEDIAN=$(median "${signed_times[@]}")
INSTALLED=$(du -sb "$RELEASES/base/1.1" | cut -f1)
CHANGED_BYTES=$(du -sb "$CHANGED" | cut -f1)

printf 'installed size              %8.1f MiB (version 1.1)\n' "$(calc "$INSTALLED / 1048576")"
printf 'changed files               %8.1f MiB\n' "$(calc "$CHANGED_BYTES / 1048576")"
printf 'publishing 1.0 -> 1.1       %8.2f s\n' "$PUBLISH_SECONDS"
printf 'patch archive(s)            %8.1f MiB\n' "$(calc "$PATCH_BYTES / 1048576")"
printf 'changed files zipped        %8.1f MiB   patch/zipped %.3f\n' "$(calc "$ZIPPED_BYTES / 1048576")" \
  "$(calc "$PATCH_BYTES / $ZIPPED_BYTES")"
printf 'Vantor update (median of %d) %7.2f s   peak memory %.1f MiB (target < 100)\n' "$ROUNDS" "$VANTOR_MEDIAN" \
  "$(calc "$peak / 1024")"
printf 'standard tools (median)     %8.2f s\n' "$FLOOR_MEDIAN"
printf 'ratio                       %8.2fx (target <= 1.3)\n' "$(calc "$VANTOR_MEDIAN / $FLOOR_MEDIAN")"
printf 'Vantor signed update        %8.2f s   signed/unchecked %.3f (target <= 1.10)\n' "$SIGNED_MEDIAN" \
  "$(calc "$SIGNED_MEDIAN / $VANTOR_MEDIAN")"
