# Shell functions for scripts that serve a directory with Debian's nginx on
# 127.0.0.1: one process in the foreground, its configuration, pid, logs and
# temporary files in a directory of its own. Source this file.

# Whether something accepts connections on 127.0.0.1:port.
loopback_listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The first port from $1 upwards that nothing listens on.
free_loopback_port() {
  local port="$1"
  while loopback_listening "$port"; do
    port=$((port + 1))
    [ "$port" -lt 65535 ] || return 1
  done
  echo "$port"
}

# start_nginx ROOT PORT STATE-DIRECTORY [BYTES-PER-SECOND]: serves ROOT on
# 127.0.0.1:PORT until the calling script ends (at most that fast per
# response when given); sets NGINX_PID. Returns 1 when nginx does not listen
# within five seconds (its log is STATE-DIRECTORY/error.log).
start_nginx() {
  local root="$1" port="$2" state="$3" rate="${4:-0}"
  mkdir -p "$state"
  cat > "$state/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $state/nginx.pid;
error_log $state/error.log;
events { worker_connections 64; }
http {
  access_log $state/access.log;
  client_body_temp_path $state/client_body;
  proxy_temp_path $state/proxy;
  fastcgi_temp_path $state/fastcgi;
  uwsgi_temp_path $state/uwsgi;
  scgi_temp_path $state/scgi;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    root $root;
    limit_rate $rate;
  }
}
CONF
  /usr/sbin/nginx -p "$state/" -c "$state/nginx.conf" -e "$state/error.log" &
  NGINX_PID=$!
  trap 'kill "$NGINX_PID" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    loopback_listening "$port" && return 0
    sleep 0.1
  done
  return 1
}

# stop_nginx: ends the server start_nginx started and waits for it.
stop_nginx() {
  kill "$NGINX_PID" 2>/dev/null || true
  wait "$NGINX_PID" 2>/dev/null || true
}
