# Shared by the test server scripts: a certificate authority made for the run,
# a server certificate for localhost signed by it, and waiting for a port.

# make_certs DIR: DIR/ca.pem (trust this), DIR/server.pem, DIR/server.key.
make_certs() {
  local dir="$1"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Vantrell Test CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" >/dev/null 2>&1
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
    -keyout "$dir/server.key" -out "$dir/server.csr" >/dev/null 2>&1
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    > "$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -days 2 -extfile "$dir/server.ext" -out "$dir/server.pem" >/dev/null 2>&1
  rm -f "$dir/ca.key" "$dir/server.csr" "$dir/server.ext" "$dir/ca.srl"
}

# How long a server may take to come up or to go before a script gives up on
# it, in seconds. Only a hang should reach it: the tests run on busy shared
# machines, where a start that takes a moment when idle can take a minute.
server_wait="${VANTRELL_SERVER_WAIT:-180}"

# wait_until SECONDS COMMAND...: runs COMMAND until it succeeds (status 0) or
# SECONDS have passed (status 1).
wait_until() {
  local limit="$1" deadline
  shift
  deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# wait_for_port PORT [SECONDS]: until something accepts connections on
# 127.0.0.1:PORT.
wait_for_port() {
  local port="$1" limit="${2:-$server_wait}"
  wait_until "$limit" port_open "$port" && return 0
  echo "nothing is listening on port $port after ${limit}s" >&2
  return 1
}

# gone PID: the process has ended (a zombie nobody reaps yet counts as ended).
gone() { ! kill -0 "$1" 2>/dev/null || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }

# wait_for_file FILE PIDFILE: until FILE exists, while the process whose id
# PIDFILE holds still runs.
file_or_gone() { [ -f "$1" ] || gone "$(cat "$2")"; }
wait_for_file() {
  wait_until "$server_wait" file_or_gone "$1" "$2" && [ -f "$1" ]
}

# stop_pid FILE: ends the process whose id FILE holds, if it still runs, and
# returns once it is gone (a fixed port is free again then). It is given a
# while to end by itself before it is killed.
stop_pid() {
  local file="$1" pid
  [ -f "$file" ] || return 0
  pid="$(cat "$file")"
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    if ! wait_until 30 gone "$pid"; then
      kill -9 "$pid" 2>/dev/null || true
      wait_until "$server_wait" gone "$pid" || echo "process $pid did not end" >&2
    fi
  fi
  rm -f "$file"
}

# cleanup_on_failure FUNCTION: from here on, a start that fails runs FUNCTION
# (the script's stop) on its way out, so a server that never became ready
# leaves neither a process nor files behind, whether or not the stop test runs.
cleanup_on_failure() {
  trap "status=\$?; trap - EXIT; [ \$status -eq 0 ] || $1 || true; exit \$status" EXIT
}
