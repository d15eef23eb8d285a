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

# wait_for_port PORT [SECONDS]: until something accepts connections on
# 127.0.0.1:PORT.
wait_for_port() {
  local port="$1" limit="${2:-20}" i
  for ((i = 0; i < limit * 20; i++)); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "nothing is listening on port $port after ${limit}s" >&2
  return 1
}

# stop_pid FILE: ends the process whose id FILE holds, if it still runs.
stop_pid() {
  local file="$1" pid i
  [ -f "$file" ] || return 0
  pid="$(cat "$file")"
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

# cleanup_on_failure FUNCTION: from here on, a start that fails runs FUNCTION
# (the script's stop) on its way out, so a server that never became ready
# leaves neither a process nor files behind, whether or not the stop test runs.
cleanup_on_failure() {
  trap "status=\$?; trap - EXIT; [ \$status -eq 0 ] || $1 || true; exit \$status" EXIT
}
