#!/usr/bin/env bash
# Sets up the machine (scripts/setup.sh), builds Vantor for an update server
# on this machine, publishes a small game on nginx (127.0.0.1 only), then
# runs `Vantor -console` twice in an empty game directory: the first run
# installs version 1.0 from nothing, the second updates it to 1.1 (a binary
# delta, a new file, a moved file and a removed one).
#
#   scripts/demo.sh
#
# Environment: DEMO_DIR (default: demo, relative to the repository root;
# emptied at start), DEMO_PORT (default 18422), BUILD_DIR (default:
# build-demo), VANTOR_DEPS_PREFIX (default: /opt/vantor-deps).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT="$(pwd)"

DEMO_DIR="$ROOT/${DEMO_DIR:-demo}"
PORT="${DEMO_PORT:-18422}"
BUILD_DIR="${BUILD_DIR:-build-demo}"
export VANTOR_DEPS_PREFIX="${VANTOR_DEPS_PREFIX:-/opt/vantor-deps}"
HOST="127.0.0.1:$PORT"
UPDATER_PATH="games/kelto2/updater/1.2"

say() { printf '\n== %s\n' "$*"; }
fail() { printf 'demo: %s\n' "$*" >&2; exit 1; }

bash scripts/setup.sh || fail "setup failed"

say "Building Vantor for the update server http://$HOST"
cmake -S . -B "$BUILD_DIR" -G Ninja -DVANTOR_BUILD_TESTS=OFF -DVANTOR_BUILD_BENCHMARKS=OFF \
  -DVANTOR_DEPS_PREFIX="$VANTOR_DEPS_PREFIX" \
  -DVANTOR_DOWNLOAD_HOST="$HOST" -DVANTOR_GAME_SITE_HOST="$HOST" -DVANTOR_GAME_SITE_JA_HOST="$HOST" \
  -DVANTOR_PARTNER_SITE_RU_HOST="$HOST" -DVANTOR_MAKER_SITE_HOST="$HOST" -DVANTOR_SUPPORT_SITE_HOST="$HOST" \
  >/dev/null || fail "cmake configure failed"
cmake --build "$BUILD_DIR" -j 2 --target Vantor || fail "build failed"

rm -rf "$DEMO_DIR"
WWW="$DEMO_DIR/www"
GAME="$DEMO_DIR/game"
WORK="$DEMO_DIR/work"
NGINX="$DEMO_DIR/nginx"
mkdir -p "$WWW/$UPDATER_PATH" "$GAME" "$WORK" "$NGINX"

# ---------------------------------------------------------------- the server

cat > "$NGINX/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $NGINX/nginx.pid;
error_log $NGINX/error.log info;
events { worker_connections 64; }
http {
  access_log $NGINX/access.log;
  client_body_temp_path $NGINX/client_body;
  proxy_temp_path $NGINX/proxy;
  fastcgi_temp_path $NGINX/fastcgi;
  uwsgi_temp_path $NGINX/uwsgi;
  scgi_temp_path $NGINX/scgi;
  default_type application/octet-stream;
  server {
    listen $HOST;
    root $WWW;
  }
}
EOF
/usr/sbin/nginx -p "$NGINX/" -c "$NGINX/nginx.conf" -e "$NGINX/error.log" &
NGINX_PID=$!
trap 'kill "$NGINX_PID" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  sleep 0.1
done

# ---------------------------------------------------------------- publishing

# The zip CRC-32 of a file, in upper-case hexadecimal: gzip's trailer holds it.
crc32() {
  gzip -c "$1" | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' \n' | tr 'a-f' 'A-F'
}

# Packs the staged directory into an archive of the update server and prints
# its <file> element for the definitions.
pack() { # name staging-directory
  local archive="$WWW/$1"
  (cd "$2" && zip -q -r -X "$archive" .)
  local unpacked
  unpacked=$(du -sb --apparent-size "$2" | cut -f1)
  local entries
  entries=$(find "$2" -type f | wc -l)
  printf '<file crc="%s" size="%s" uncompressedSize="%s" entries="%s"><path>http://%s/%s</path></file>' \
    "$(crc32 "$archive")" "$(stat -c %s "$archive")" "$unpacked" "$entries" "$HOST" "$1"
}

definitions() { # game-version patches
  cat <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<update version="1.1">
  <updater><binaries><binary os="Linux" version="2.13.2636" url="http://$HOST/updater/Vantor"/></binaries></updater>
  <game><version>$1</version><components><component name="base" optional="false">$2</component></components></game>
</update>
EOF
}

publish_definitions() { # game-version patches versions...
  local game_version="$1" patches="$2"
  shift 2
  for version in "$@"; do
    definitions "$game_version" "$patches" > "$WWW/$UPDATER_PATH/kelto2_$version.xml"
  done
}

say "Publishing version 1.0"
STAGE="$WORK/1.0"
mkdir -p "$STAGE/data" "$STAGE/docs"
head -c 3000000 /dev/urandom > "$WORK/world-1.0.dat"
cp "$WORK/world-1.0.dat" "$STAGE/data/world.dat"
echo "Welcome to the demo game." > "$STAGE/docs/readme.txt"
echo "old settings" > "$STAGE/data/settings.cfg"
cat > "$STAGE/manifest.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<modifications>
  <file action="add" nameFrom="data/world.dat" nameTo="data/world.dat" crc="$(crc32 "$STAGE/data/world.dat")"/>
  <file action="add" nameFrom="docs/readme.txt" nameTo="docs/readme.txt" crc="$(crc32 "$STAGE/docs/readme.txt")"/>
  <file action="add" nameFrom="data/settings.cfg" nameTo="data/settings.cfg" crc="$(crc32 "$STAGE/data/settings.cfg")"/>
</modifications>
EOF
PATCH_10="<patch v1=\"empty\" v2=\"1.0\" v2Size=\"4000000\">$(pack base_1.0.zip "$STAGE")</patch>"
publish_definitions 1.0 "$PATCH_10" 0.0 1.0

cp "$BUILD_DIR/src/Vantor" "$GAME/Vantor"

say "First run: installing the game from nothing"
(cd "$GAME" && ./Vantor -console) || fail "the first run ended with $?"

say "Publishing version 1.1"
cp "$WORK/world-1.0.dat" "$WORK/world-1.1.dat"
head -c 200000 /dev/urandom | dd of="$WORK/world-1.1.dat" bs=1 seek=1000000 conv=notrunc status=none
STAGE="$WORK/1.1"
mkdir -p "$STAGE/patches" "$STAGE/data"
xdelta3 -e -f -s "$WORK/world-1.0.dat" "$WORK/world-1.1.dat" "$STAGE/patches/world.vcdiff"
echo "A new quest." > "$STAGE/data/quest.txt"
cat > "$STAGE/manifest.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<modifications>
  <file action="patch" nameFrom="patches/world.vcdiff" nameTo="data/world.dat" crc="$(crc32 "$WORK/world-1.1.dat")"/>
  <file action="add" nameFrom="data/quest.txt" nameTo="data/quest.txt" crc="$(crc32 "$STAGE/data/quest.txt")"/>
  <file action="move" nameFrom="docs/readme.txt" nameTo="README.txt" optional="true"/>
  <file action="remove" name="data/settings.cfg"/>
</modifications>
EOF
PATCH_11="<patch v1=\"1.0\" v2=\"1.1\" v2Size=\"4000000\">$(pack base_1.1.zip "$STAGE")</patch>"
publish_definitions 1.1 "$PATCH_10$PATCH_11" 0.0 1.0 1.1

say "Second run: updating to 1.1"
(cd "$GAME" && ./Vantor -console) || fail "the second run ended with $?"

say "The game directory now"
(cd "$GAME" && find . -path ./_vantor -prune -o -type f -print | sort)
[ "$(crc32 "$GAME/data/world.dat")" = "$(crc32 "$WORK/world-1.1.dat")" ] || fail "data/world.dat is not version 1.1"
[ ! -e "$GAME/data/settings.cfg" ] && [ -e "$GAME/README.txt" ] || fail "the update's move or removal is missing"
say "Done: $GAME holds version 1.1 (log: $GAME/vantor.log, components: $GAME/vantorComponents.xml)"
