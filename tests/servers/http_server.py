"""HTTP server for the tests, on loopback. Writes its port to STATE/port.

  /echo...        200, application/json: the request as the server saw it
                  (method, path, headers, body as text, body bytes in hex)
  /missing        404 with a text body
  /latin1         200, text/plain without charset, body bytes E9 74 E9
  /utf8-json      200, application/json without charset, UTF-8 body
  /utf16          200, text/plain; charset=utf-16le
  /big?mib=N      200, N MiB of "a", sent in chunks without a length
"""
import json
import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

state = sys.argv[1]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def answer(self, status, content_type, body):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        url = urlparse(self.path)
        if url.path.startswith("/echo"):
            seen = {
                "method": self.command,
                "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": body.decode("utf-8", "replace"),
                "body_hex": body.hex(),
            }
            self.answer(200, "application/json", json.dumps(seen).encode())
        elif url.path == "/missing":
            self.answer(404, "text/plain; charset=utf-8", "Nothing here ✗".encode())
        elif url.path == "/latin1":
            self.answer(200, "text/plain", b"\xe9t\xe9")
        elif url.path == "/utf8-json":
            self.answer(200, "application/json", '{"name":"Müller ✓"}'.encode())
        elif url.path == "/utf16":
            self.answer(200, "text/plain; charset=utf-16le", "héllo ✓".encode("utf-16-le"))
        elif url.path == "/big":
            mib = int(parse_qs(url.query).get("mib", ["1"])[0])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"a" * (1024 * 1024)
            try:
                for _ in range(mib):
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.write(b"0\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError):
                pass
        else:
            self.answer(400, "text/plain", b"unknown path")

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(os.path.join(state, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(state, "port.tmp"), os.path.join(state, "port"))
server.serve_forever()
