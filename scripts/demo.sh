#!/usr/bin/env bash
# The main job, from a fresh machine: sets it up (scripts/setup.sh), builds
# Vantor for an update server on this machine together with the publisher
# and the sample game generator, generates the sample game's releases,
# publishes them with vantor-publish, serves the published tree with nginx on
# a free loopback port, then runs `Vantor -console` in an empty game
# directory twice: the first run installs the game from nothing (version 1.1
# of three), the second, after version 1.2 is published, updates it; a
# third run, `Vantor -console -play`, plays the installed stand-in game: it
# starts the remote-control server and the sound proxy (which starts the
# stand-in sound engine), the game exits 42 once and is started again, and
# Vantor ends with the game.
#
#   scripts/demo.sh
#
# Environment: DEMO_DIR (default: demo, relative to the repository root;
# emptied at start), DEMO_PORT (first port tried, default 18422), BUILD_DIR
# (default: build-demo), VANTOR_DEPS_PREFIX (default: /opt/vantor-deps),
# DEMO_LANG (the player's locale, default en_GB.UTF-8; fr_FR.UTF-8 also
# installs the optional French pack).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT="$(pwd)"

DEMO_DIR="$ROOT/${DEMO_DIR:-demo}"
BUILD_DIR="${BUILD_DIR:-build-demo}"
DEMO_LANG="${DEMO_LANG:-en_GB.UTF-8}"
export VANTOR_DEPS_PREFIX="${VANTOR_DEPS_PREFIX:-/opt/vantor-deps}"
UPDATER_PATH="games/kelto2/updater/1.2"

say() { printf '\n== %s\n' "$*"; }
fail() { printf 'demo: %s\n' "$*" >&2; exit 1; }

. scripts/lib/nginx.sh

bash scripts/setup.sh || fail "setup failed"

PORT="$(free_loopback_port "${DEMO_PORT:-18422}")" || fail "no free loopback port"
HOST="127.0.0.1:$PORT"

say "Building Vantor for the update server http://$HOST, the publisher and the sample game"
cmake -S . -B "$BUILD_DIR" -G Ninja -DVANTOR_BUILD_TESTS=OFF -DVANTOR_BUILD_BENCHMARKS=OFF \
  -DVANTOR_DEPS_PREFIX="$VANTOR_DEPS_PREFIX" \
  -DVANTOR_DOWNLOAD_HOST="$HOST" -DVANTOR_GAME_SITE_HOST="$HOST" -DVANTOR_GAME_SITE_JA_HOST="$HOST" \
  -DVANTOR_PARTNER_SITE_RU_HOST="$HOST" -DVANTOR_MAKER_SITE_HOST="$HOST" -DVANTOR_SUPPORT_SITE_HOST="$HOST" \
  >/dev/null || fail "cmake configure failed"
cmake --build "$BUILD_DIR" -j 2 --target Vantor vantor-publish vantor-sample-game sample-game sample-sound-engine \
  || fail "build failed"
PUBLISH="$ROOT/$BUILD_DIR/tools/publish/vantor-publish"
GENERATE="$ROOT/$BUILD_DIR/tools/sample-game/generator/vantor-sample-game"
STAND_IN_GAME="$ROOT/$BUILD_DIR/tools/sample-game/game/sample-game"
STAND_IN_ENGINE="$ROOT/$BUILD_DIR/tools/sample-sound-engine/sample-sound-engine"

rm -rf "$DEMO_DIR"
RELEASES="$DEMO_DIR/releases"
WWW="$DEMO_DIR/www"
GAME="$DEMO_DIR/game"
NGINX="$DEMO_DIR/nginx"
mkdir -p "$WWW" "$GAME"

# ---------------------------------------------------------------- the server

start_nginx "$WWW" "$PORT" "$NGINX" || fail "nginx did not start on $HOST (see $NGINX/error.log)"

publish() { # number of versions
  "$GENERATE" --out "$RELEASES" --versions "$1" --game "$STAND_IN_GAME" --sound-engine "$STAND_IN_ENGINE" || fail "the sample game generator failed"
  "$PUBLISH" --releases "$RELEASES" --out "$WWW" --base-url "http://$HOST" || fail "vantor-publish failed"
}

run_vantor() { # extra switches
  (cd "$GAME" && env LC_ALL= LC_MESSAGES= LANG="$DEMO_LANG" ./Vantor -console "$@")
}

say "Publishing versions 1.0 and 1.1 of the sample game"
publish 2
cp "$BUILD_DIR/src/Vantor" "$GAME/Vantor"

say "First run: installing the game from nothing"
run_vantor || fail "the first run ended with $?"

say "Publishing version 1.2"
publish 3

say "Second run: updating to 1.2"
run_vantor || fail "the second run ended with $?"

say "Checking the installation against the release directory"
differences="$(diff -rq --exclude=Vantor --exclude=vantor.log --exclude=vantorComponents.xml --exclude=vantor.xml \
  --exclude=_vantor --exclude=lang "$RELEASES/base/1.2" "$GAME" || true)"
[ -z "$differences" ] || fail "the installation differs from release 1.2: $differences"
if [ -d "$GAME/lang" ]; then
  diff -rq "$RELEASES/lang_fr/1.2/lang" "$GAME/lang" || fail "the French pack differs from release 1.2"
fi
cmp -s "$RELEASES/base/1.2/data/world.dat" "$GAME/data/world.dat" || fail "data/world.dat is not version 1.2"
[ ! -e "$GAME/docs/readme.txt" ] && [ -e "$GAME/README.txt" ] || fail "the renamed file is not where 1.1 put it"
[ -e "$GAME/data/sounds/music.k2p" ] && [ ! -e "$GAME/data/sounds.k2p" ] || fail "the game archive was not split"

say "Third run: playing (the stand-in game ends its first run with 42, then 0)"
touch "$GAME/relaunch-once"
run_vantor -play || fail "the play run ended with $?"
grep -q "Code retour 42 : on relance le jeu" "$GAME/vantor.log" || fail "the game was not started again after 42"
[ ! -e "$GAME/relaunch-once" ] || fail "the stand-in game did not run"
echo "Vantor ended with 0 after the game"

say "The game directory now"
(cd "$GAME" && find . -path ./_vantor -prune -o -type f -print | sort)
say "Done: $GAME holds version 1.2 of the sample game (server tree: $WWW; log: $GAME/vantor.log)"
