"""SMTP servers for the tests, on loopback, in one process.

  starttls    offers STARTTLS (required before anything else) and AUTH LOGIN/PLAIN
  plain_auth  the same, but offers only AUTH PLAIN
  no_tls      offers no STARTTLS at all
  implicit    port 465: TLS from the first byte (implicit TLS)

Every server requires authentication as mailer@vantrell.test / mail-s3cret.
Each accepted message is written to STATE/mail/<n>.json with what the server
saw; each login attempt is appended to STATE/auth.log. The ports go to
STATE/ports.json once all servers listen.
"""
import asyncio
import email
import email.policy
import json
import os
import socket
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

USER = b"mailer@vantrell.test"
PASSWORD = b"mail-s3cret"
state = sys.argv[1]
mail_dir = os.path.join(state, "mail")
os.makedirs(mail_dir, exist_ok=True)
counter = 0


def authenticator(name):
    def check(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == USER and auth_data.password == PASSWORD
        with open(os.path.join(state, "auth.log"), "a") as log:
            login = auth_data.login.decode("utf-8", "replace") if isinstance(auth_data, LoginPassword) else ""
            log.write(f"{name} {mechanism} {login} {'ok' if ok else 'denied'}\n")
        session.vantrell_mechanism = mechanism
        # handled=False: the server itself answers a failed login with 535.
        return AuthResult(success=ok, handled=False)
    return check


class Handler:
    def __init__(self, name):
        self.name = name

    async def handle_DATA(self, server, session, envelope):
        global counter
        message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        body = message.get_body(preferencelist=("plain",))
        record = {
            "server": self.name,
            "mechanism": getattr(session, "vantrell_mechanism", None),
            "tls": session.ssl is not None,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "from": str(message["From"]),
            "to": str(message["To"]),
            "subject": str(message["Subject"]),
            "raw_subject": envelope.original_content.decode("latin-1").split("Subject: ", 1)[1].split("\r\n")[0],
            "content_type": message.get_content_type(),
            "charset": body.get_content_charset() if body else None,
            "body": body.get_content().replace("\r\n", "\n").rstrip("\n") if body else None,
        }
        counter += 1
        path = os.path.join(mail_dir, f"{counter}.json")
        with open(path + ".tmp", "w") as f:
            json.dump(record, f, ensure_ascii=False)
        os.rename(path + ".tmp", path)
        return "250 OK"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


async def main():
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(state, "server.pem"), os.path.join(state, "server.key"))
    loop = asyncio.get_running_loop()
    ports = {}

    def smtp(name, **kw):
        return lambda: SMTP(Handler(name), hostname="localhost", auth_required=True,
                            authenticator=authenticator(name), **kw)

    servers = []
    for name, factory in [
        ("starttls", smtp("starttls", tls_context=context, require_starttls=True)),
        ("plain_auth", smtp("plain_auth", tls_context=context, require_starttls=True,
                            auth_exclude_mechanism=["LOGIN"])),
        ("no_tls", smtp("no_tls", auth_require_tls=False)),
    ]:
        server = await loop.create_server(factory, "127.0.0.1", 0)
        ports[name] = server.sockets[0].getsockname()[1]
        servers.append(server)
    # A client that waits for a greeting in plain text never starts the TLS
    # handshake; the short handshake limit ends such a connection soon.
    implicit = await loop.create_server(smtp("implicit", auth_require_tls=False), "127.0.0.1", 465,
                                        ssl=context, ssl_handshake_timeout=2)
    ports["implicit"] = 465
    servers.append(implicit)

    with open(os.path.join(state, "ports.json.tmp"), "w") as f:
        json.dump(ports, f)
    os.rename(os.path.join(state, "ports.json.tmp"), os.path.join(state, "ports.json"))
    await asyncio.Event().wait()


asyncio.run(main())
