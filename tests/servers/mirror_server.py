"""A model-hub mirror for the kit-download tests, on loopback.

Serves the files below STATE/files at the paths the hub uses
(<account>/<repository>/resolve/main/<file>), writes its port to STATE/port
and one line per request to STATE/requests.log:

  <METHOD> <path> <Range header or ->

A path may start with /_/<options>/, a comma-separated list that makes the
mirror misbehave in one way. The options (with any tag a test adds, such as
t=case-7) also key the mirror's memory, so each test case is on its own:

  lfs         answer like the hub for a large file: a 302 to /_cdn/<options>/...
              with the file's SHA-256 in X-Linked-Etag and its size in X-Linked-Size
  badhash     like lfs, announcing a wrong SHA-256
  badsize=D   like lfs, announcing the size plus D bytes
  cut=N       the first GET of the file is cut off after N bytes of its body
  drop=N      the first GET is cut off after N bytes, every later one at once
  hold=N      GETs stop sending after N bytes (of the file) and hold the
              connection open without sending more
  norange     ignore Range: always the whole file with 200
  html        GET answers 200 with a web page
  short=N     the file is served as its first N bytes
  slow=MS     a pause of MS milliseconds between parts of 64 KiB
  missing     404
  noheadcdn   the redirect target answers HEAD with 403 (as a signed address may)
"""
import hashlib
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote, urlparse

state = sys.argv[1]
root = os.path.join(state, "files")
os.makedirs(root, exist_ok=True)
log_lock = threading.Lock()
memory_lock = threading.Lock()
gets_seen = {}  # (options, path) -> GETs answered so far
digests = {}    # (path, size, mtime) -> SHA-256
PART = 64 * 1024


def parse_options(text):
    options = {}
    for item in filter(None, text.split(",")):
        key, _, value = item.partition("=")
        options[key] = value
    return options


def sha256_of(path, limit):
    st = os.stat(path)
    key = (path, limit, st.st_mtime_ns)
    if key not in digests:
        h = hashlib.sha256()
        with open(path, "rb") as f:
            left = limit
            while left > 0:
                block = f.read(min(left, 1 << 20))
                if not block:
                    break
                h.update(block)
                left -= len(block)
        digests[key] = h.hexdigest()
    return digests[key]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def note(self):
        with log_lock, open(os.path.join(state, "requests.log"), "a") as f:
            f.write("%s %s %s\n" % (self.command, self.path, self.headers.get("Range") or "-"))

    def plain(self, status, body, content_type="text/plain", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        self.note()
        path = unquote(urlparse(self.path).path)
        options_text, cdn = "", False
        for lead, is_cdn in (("/_cdn/", True), ("/_/", False)):
            if path.startswith(lead):
                options_text, _, path = path[len(lead):].partition("/")
                path = "/" + path
                cdn = is_cdn
        options = parse_options(options_text)
        file = os.path.normpath(os.path.join(root, path.lstrip("/")))
        if not file.startswith(root + os.sep) or not os.path.isfile(file) or "missing" in options:
            self.plain(404, b"Entry not found")
            return
        size = os.path.getsize(file)
        if "short" in options:
            size = min(size, int(options["short"]))

        lfs = any(k in options for k in ("lfs", "badhash", "badsize"))
        if lfs and not cdn:
            digest = sha256_of(file, size)
            if "badhash" in options:
                digest = hashlib.sha256(digest.encode()).hexdigest()
            announced = size + int(options.get("badsize") or 0)
            self.plain(302, b"Found", extra=(
                ("Location", "/_cdn/%s%s" % (options_text, path)),
                ("X-Linked-Etag", '"%s"' % digest),
                ("X-Linked-Size", str(announced)),
                ("ETag", '"0123abcd"')))
            return

        if cdn and self.command == "HEAD" and "noheadcdn" in options:
            self.plain(403, b"Forbidden")
            return

        if self.command == "GET" and "html" in options:
            self.plain(200, b"<!DOCTYPE html><html><body>Sign in to continue</body></html>", "text/html; charset=utf-8")
            return

        start = 0
        asked = self.headers.get("Range")
        if asked and "norange" not in options and asked.startswith("bytes=") and asked.endswith("-"):
            start = int(asked[len("bytes="):-1])
            if start >= size:
                self.plain(416, b"Range Not Satisfiable", extra=(("Content-Range", "bytes */%d" % size),))
                return
        partial = asked is not None and "norange" not in options
        self.send_response(206 if partial else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(size - start))
        if partial:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        self.end_headers()
        if self.command == "HEAD":
            return

        with memory_lock:
            key = (options_text, path)
            seen = gets_seen.get(key, 0)
            gets_seen[key] = seen + 1
        stop_after = None  # body bytes of this answer, then the connection is cut
        if "cut" in options and seen == 0:
            stop_after = int(options["cut"])
        if "drop" in options:
            stop_after = int(options["drop"]) if seen == 0 else 0
        hold_at = int(options["hold"]) if "hold" in options else None
        pause = int(options.get("slow") or 0) / 1000.0

        sent = 0
        try:
            with open(file, "rb") as f:
                f.seek(start)
                left = size - start
                while left > 0:
                    n = min(PART, left)
                    if stop_after is not None:
                        n = min(n, stop_after - sent)
                    if hold_at is not None:
                        n = min(n, hold_at - (start + sent))
                    if n <= 0:
                        break
                    block = f.read(n)
                    self.wfile.write(block)
                    sent += len(block)
                    left -= len(block)
                    if pause:
                        self.wfile.flush()
                        time.sleep(pause)
            self.wfile.flush()
            if hold_at is not None and start + sent >= hold_at and sent < size - start:
                # Neither more bytes nor a close: a connection gone quiet.
                deadline = time.time() + 600
                while time.time() < deadline:
                    time.sleep(0.2)
            if sent < size - start:
                self.close_connection = True
                self.connection.shutdown(2)
        except (BrokenPipeError, ConnectionResetError, OSError):
            self.close_connection = True

    do_GET = do_HEAD = handle_any


ThreadingHTTPServer.daemon_threads = True
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(os.path.join(state, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(state, "port.tmp"), os.path.join(state, "port"))
server.serve_forever()
