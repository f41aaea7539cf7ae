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
# installs the optional French pack), DEMO_WINDOW (xvfb, the default:
# screenshots on a private X server; desktop: the real window on $DISPLAY,
# waiting for you to close it; none: no window run).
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
  vantor-screenshot \
  || fail "build failed"
PUBLISH="$ROOT/$BUILD_DIR/tools/publish/vantor-publish"
GENERATE="$ROOT/$BUILD_DIR/tools/sample-game/generator/vantor-sample-game"
STAND_IN_GAME="$ROOT/$BUILD_DIR/tools/sample-game/game/sample-game"
STAND_IN_ENGINE="$ROOT/$BUILD_DIR/tools/sample-sound-engine/sample-sound-engine"
SCREENSHOT="$ROOT/$BUILD_DIR/tools/screenshot/vantor-screenshot"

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

# ---------------------------------------------------------------- the window

# News for the window's news tab, in English and French.
write_news() { # language directory, title prefix
  mkdir -p "$WWW/$1/rss"
  cat > "$WWW/$1/rss/news.xml" <<RSS
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Sample game</title>
<item><title>$2 1.2 is out</title><description>New world data and sounds.</description>
<link>http://$HOST/news/1</link><category>Kelto Update</category><pubDate>Mon, 14 Dec 2026 10:00:00 +0000</pubDate></item>
<item><title>$2 weekend event</title><description>Double rewards all weekend.</description>
<link>http://$HOST/news/2</link><category>Arena</category><pubDate>Fri, 11 Dec 2026 18:00:00 +0000</pubDate></item>
<item><title>$2 server maintenance</title><description>Short downtime on Tuesday.</description>
<link>http://$HOST/news/3</link><category>Support</category><pubDate>Tue, 08 Dec 2026 07:30:00 +0000</pubDate></item>
</channel></rss>
RSS
}

# Where the window is on the private X server's 1024 x 768 screen (centred,
# no window manager to move it) and where its controls are.
WINDOW_X=$(((1024 - 566) / 2))
WINDOW_Y=$(((768 - 409) / 2))
click_window() { # x y, in the window
  xdotool mousemove $((WINDOW_X + $1)) $((WINDOW_Y + $2)) click 1
  sleep 1
}
shoot() { # name
  "$SCREENSHOT" "$SHOTS/$1.png" "$WINDOW_X" "$WINDOW_Y" 566 409 || fail "no screenshot $1"
  echo "screenshot: $SHOTS/$1.png"
}
wait_log() { # text, in the window run's log
  for _ in $(seq 600); do
    grep -q "$1" "$WINDOW_GAME/vantor.log" 2>/dev/null && return 0
    kill -0 "$VANTOR_PID" 2>/dev/null || fail "the window run ended before: $1"
    sleep 0.1
  done
  fail "the window run never logged: $1"
}

DEMO_WINDOW="${DEMO_WINDOW:-xvfb}"
if [ "$DEMO_WINDOW" != none ]; then
  WINDOW_GAME="$DEMO_DIR/window-game"
  SHOTS="$DEMO_DIR/screenshots"
  mkdir -p "$WINDOW_GAME" "$SHOTS"
  cp "$BUILD_DIR/src/Vantor" "$WINDOW_GAME/Vantor"
  write_news en "Sample game"
  write_news fr "Jeu d'exemple"
  # Slower downloads, so that the window is seen while it works.
  stop_nginx
  start_nginx "$WWW" "$PORT" "$NGINX" 4m || fail "nginx did not start again on $HOST"

  if [ "$DEMO_WINDOW" = desktop ]; then
    say "Fourth run: installing the game in the window on your display $DISPLAY; close it when you are done"
    (cd "$WINDOW_GAME" && env LC_ALL= LC_MESSAGES= LANG="$DEMO_LANG" ./Vantor) || fail "the window run ended with $?"
  else
    say "Fourth run: installing the game in the window, on a private X server"
    exec 5< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
    XVFB_PID=$!
    read -r -t 10 XVFB_NUMBER <&5 || fail "Xvfb did not start"
    trap 'kill "$NGINX_PID" "$XVFB_PID" 2>/dev/null || true' EXIT
    export DISPLAY=":$XVFB_NUMBER" GDK_BACKEND=x11 NO_AT_BRIDGE=1
    unset WAYLAND_DISPLAY
    (cd "$WINDOW_GAME" && exec env LC_ALL= LC_MESSAGES= LANG="$DEMO_LANG" ./Vantor) &
    VANTOR_PID=$!
    wait_log "Debut de MAJ du Composant"
    click_window 145 163 # the log tab
    shoot 1-downloading
    wait_log "Etape : installation" # installing lasts a moment: the picture may show the next download
    shoot 2-installing
    wait_log "Mises a jour terminees, le jeu est a jour"
    sleep 1
    shoot 3-up-to-date-play-enabled
    click_window 68 163 # the news tab
    shoot 4-news
    click_window 467 17 # the flag: the bar of countries opens
    shoot 5-flags
    click_window 469 57 # France, second in the bar below the anchor
    shoot 6-french
    click_window 547 17 # close
    wait "$VANTOR_PID" || fail "the window run ended with $?"
    grep -q "OnSelectCountry: FR" "$WINDOW_GAME/vantor.log" || fail "the flag click did not reach the window"
    echo "The window run ended with 0; screenshots in $SHOTS"
  fi
fi

say "The game directory now"
(cd "$GAME" && find . -path ./_vantor -prune -o -type f -print | sort)
say "Done: $GAME holds version 1.2 of the sample game (server tree: $WWW; log: $GAME/vantor.log)"
