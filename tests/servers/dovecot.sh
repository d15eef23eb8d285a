#!/usr/bin/env bash
# A throw-away IMAP server for the tests: dovecot on loopback with a
# certificate made for this run and a mail store in a temporary folder.
#
#   dovecot.sh start STATE_DIR [notls]
#                                starts it; writes STATE_DIR/imap.env with
#                                IMAP_TLS_PORT (993, TLS from the start; empty
#                                when the port cannot be had), IMAP_PLAIN_PORT
#                                (STARTTLS offered), IMAP_CA_FILE, IMAP_PASSWORD,
#                                IMAP_ROOT, IMAP_LOG (dovecot's log).
#                                With notls the server has no TLS at all: only
#                                the plain port, without STARTTLS, and no 993.
#   dovecot.sh deliver STATE_DIR USER < message
#                                delivers one message into USER's INBOX
#   dovecot.sh stop STATE_DIR    stops it and removes the temporary folder
#
# Any user name logs in with IMAP_PASSWORD; each user has a store of its own,
# so tests keep apart by using their own names.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/common.sh"
cmd="${1:?command}"
state="${2:?state dir}"
mode="${3:-}"
env_file="$state/imap.env"

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

port_free() {
  /usr/bin/python3 - "$1" <<'PY'
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(1)
PY
}

stop() {
  [ -f "$env_file" ] || return 0
  # shellcheck disable=SC1090
  . "$env_file"
  if [ -n "${IMAP_ROOT:-}" ]; then
    stop_pid "$IMAP_ROOT/run/master.pid"
    rm -rf "$IMAP_ROOT"
  fi
  rm -f "$env_file"
  rmdir "$state" 2>/dev/null || true
}

case "$cmd" in
start)
  stop
  mkdir -p "$state"
  root="$(mktemp -d /tmp/vantrell-imap.XXXXXX)"
  # Known to stop from the start: a start that breaks off removes it.
  echo "IMAP_ROOT=$root" > "$env_file"
  cleanup_on_failure stop
  chmod 755 "$root"
  mkdir -p "$root/run" "$root/mail"
  if [ "$(id -u)" -eq 0 ]; then
    # Dovecot never runs mail access as root: the store belongs to nobody,
    # and so do the login and internal processes.
    mail_user=nobody; mail_group=nogroup
    tls_port=993
  else
    mail_user="$(id -un)"; mail_group="$(id -gn)"
    tls_port=""  # below 1024: only root may listen there
  fi
  [ "$mode" = notls ] && tls_port=""
  if [ -n "$tls_port" ]; then
    port_free 993 || { echo "dovecot.sh: port 993 is taken" >&2; exit 1; }
  fi
  chown "$mail_user:$mail_group" "$root/mail"
  plain_port="$(free_port)"
  password="pw-$RANDOM$RANDOM"

  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$root/key.pem" -out "$root/cert.pem" 2>/dev/null
  chmod 644 "$root/key.pem"

  tls_listener=""
  if [ -n "$tls_port" ]; then
    tls_listener="inet_listener imaps {
    address = 127.0.0.1
    port = $tls_port
    ssl = yes
  }"
  fi
  ssl_settings="ssl = yes
ssl_cert = <$root/cert.pem
ssl_key = <$root/key.pem
ssl_dh = </usr/share/dovecot/dh.pem"
  [ "$mode" = notls ] && ssl_settings="ssl = no"
  cat > "$root/dovecot.conf" <<CONF
protocols = imap
listen = 127.0.0.1
base_dir = $root/run
state_dir = $root/run
instance_name = vantrell-test-$plain_port
log_path = $root/dovecot.log
default_login_user = $mail_user
default_internal_user = $mail_user
first_valid_uid = 0
$ssl_settings
disable_plaintext_auth = no
auth_mechanisms = plain login
mail_location = maildir:$root/mail/%u
passdb {
  driver = static
  args = password=$password
}
userdb {
  driver = static
  args = uid=$mail_user gid=$mail_group home=$root/mail/%u
}
service imap-login {
  chroot =
  inet_listener imap {
    address = 127.0.0.1
    port = $plain_port
  }
  $tls_listener
}
service anvil {
  chroot =
}
service auth {
  unix_listener auth-userdb {
    mode = 0666
  }
}
protocol lda {
  postmaster_address = postmaster@localhost
}
CONF
  # Its output must not hold the caller's pipes open (ctest waits for them).
  if ! /usr/sbin/dovecot -c "$root/dovecot.conf" </dev/null >"$root/start.log" 2>&1; then
    cat "$root/start.log" >&2
    exit 1
  fi
  # Ready once the plain port answers; a server that never listens fails the start.
  if ! wait_for_port "$plain_port"; then
    echo "dovecot did not answer on port $plain_port" >&2
    cat "$root/start.log" >&2
    exit 1
  fi
  cat > "$env_file" <<ENV
IMAP_TLS_PORT=$tls_port
IMAP_PLAIN_PORT=$plain_port
IMAP_CA_FILE=$root/cert.pem
IMAP_PASSWORD=$password
IMAP_ROOT=$root
IMAP_LOG=$root/dovecot.log
ENV
  echo "dovecot.sh: IMAP on 127.0.0.1:$plain_port${tls_port:+ and TLS on $tls_port} (store $root/mail)"
  ;;
deliver)
  user="${3:?user}"
  # shellcheck disable=SC1090
  . "$env_file"
  /usr/lib/dovecot/dovecot-lda -c "$IMAP_ROOT/dovecot.conf" -d "$user" -f sender@localhost 2>&1 >/dev/null
  ;;
stop)
  stop
  ;;
*)
  echo "usage: dovecot.sh start|deliver|stop STATE_DIR [USER]" >&2
  exit 2
  ;;
esac
