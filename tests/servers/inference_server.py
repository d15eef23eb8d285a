"""A scripted OpenAI-compatible inference server for the faults a real one
will not show on demand. On loopback; writes its port to STATE/port, and
the port of the same over TLS (STATE/server.pem, signed by STATE/ca.pem) to
STATE/tls-port.

The first path segment names the script; the API follows it, so a client's
base URL is http://127.0.0.1:PORT/<script>/v1. Scripts with a count and a
token ("busy-2-abc") count per token, so each test has its own.

  ok                 chat: streams "Hello", " world"; embeddings: 8 numbers each
  echo               chat: streams the request body back as one piece
  key                401 unless Authorization is "Bearer sekret", else as ok
  unauthorized       401 with an error body
  missing            404 (no such model)
  broken             500 with an error body
  busy-N-T           429 for the first N requests of token T, then as ok
  unavailable-N-T    503 for the first N requests of token T, then as ok
  stall-first        chat: headers, then nothing
  stall              chat: one piece, then nothing
  cut                chat: one piece, then the connection closes (no [DONE])
  malformed          chat: an event whose data is not JSON
  malformed-late     chat: one piece, then an event that is not JSON
  comments           chat: comments, CR LF line ends, multi-line events
  wrong-length-T     embeddings: 8 numbers on token T's first request, 5 after
  models             GET models: two models (so does any other script)
  no-models          GET models: an empty list
  not-json           GET models: a web page, as a URL without the API's base gets
"""
import json
import os
import re
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

state = sys.argv[1]
counts = {}
lock = threading.Lock()


def count(token):
    with lock:
        counts[token] = counts.get(token, 0) + 1
        return counts[token]


def chunk(text):
    return {"choices": [{"index": 0, "delta": {"content": text}, "finish_reason": None}]}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def answer(self, status, body, headers=()):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def error(self, status, message):
        self.answer(status, {"error": {"message": message, "code": status}})

    def start_stream(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def send_raw(self, raw):
        self.wfile.write(raw)
        self.wfile.flush()

    def event(self, body):
        self.send_raw(b"data: " + json.dumps(body).encode() + b"\n\n")

    def wait_for_close(self):
        # Until the client gives up (a write then fails), or long past any test.
        for _ in range(600):
            time.sleep(0.1)
            try:
                self.send_raw(b"")
            except OSError:
                return

    def do_GET(self):
        script, api = self.split()
        if api == "/v1/models" and script == "no-models":
            self.answer(200, {"object": "list", "data": []})
        elif api == "/v1/models" and script == "not-json":
            page = b"<!DOCTYPE html><html><body>Welcome</body></html>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)
        elif api == "/v1/models":
            self.answer(200, {"object": "list", "data": [{"id": "tiny-one", "object": "model"},
                                                        {"id": "tiny-two", "object": "model"}]})
        else:
            self.error(404, "no such endpoint")

    def split(self):
        parts = self.path.split("/", 2)
        return (parts[1] if len(parts) > 1 else ""), "/" + (parts[2] if len(parts) > 2 else "")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = json.loads(self.rfile.read(length) or b"{}")
        script, api = self.split()
        m = re.fullmatch(r"(busy|unavailable)-(\d+)-(\w+)", script)
        if m:
            if count(script) <= int(m.group(2)):
                if m.group(1) == "busy":
                    return self.error(429, "too many requests")
                return self.error(503, "loading model")
            script = "ok"
        if script == "key":
            if self.headers.get("Authorization") != "Bearer sekret":
                return self.error(401, "invalid api key")
            script = "ok"
        if script == "unauthorized":
            return self.error(401, "invalid api key")
        if script == "missing":
            return self.error(404, "model not found")
        if script == "broken":
            return self.error(500, "out of memory")
        if api == "/v1/embeddings":
            return self.embeddings(script, body)
        if api != "/v1/chat/completions":
            return self.error(404, "no such endpoint")
        self.start_stream()
        try:
            self.chat(script, body)
        except OSError:
            pass

    def embeddings(self, script, body):
        texts = body.get("input")
        texts = [texts] if isinstance(texts, str) else texts
        size = 8
        if script.startswith("wrong-length-") and count(script) > 1:
            size = 5
        data = [{"object": "embedding", "index": i,
                 "embedding": [float((len(t) + j) % 7 + 1) for j in range(size)]}
                for i, t in enumerate(texts)]
        self.answer(200, {"object": "list", "data": data, "model": body.get("model")})

    def chat(self, script, body):
        if script == "ok":
            self.event(chunk("Hello"))
            self.event(chunk(" world"))
            self.send_raw(b"data: [DONE]\n\n")
        elif script == "echo":
            self.event(chunk(json.dumps(body, sort_keys=True)))
            self.send_raw(b"data: [DONE]\n\n")
        elif script == "stall-first":
            self.wait_for_close()
        elif script == "stall":
            self.event(chunk("Half"))
            self.wait_for_close()
        elif script == "cut":
            self.event(chunk("Half"))
        elif script == "malformed":
            self.send_raw(b"data: {not json\n\n")
        elif script == "malformed-late":
            self.event(chunk("Half"))
            self.send_raw(b"data: {not json\n\n")
        elif script == "comments":
            self.send_raw(b": keep-alive\r\n\r\ndata: " + json.dumps(chunk("a")).encode() + b"\r\n\r\n")
            self.send_raw(b"data: {\"choices\":[{\"delta\":\r\ndata: {\"content\":\"b\"}}]}\r\n\r\n")
            self.send_raw(b"data: [DONE]\r\n\r\n")


def publish(name, port):
    tmp = os.path.join(state, name + ".tmp")
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, os.path.join(state, name))


secure = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
secure.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(state, "server.pem"), os.path.join(state, "server.key"))
secure.socket = context.wrap_socket(secure.socket, server_side=True)
threading.Thread(target=secure.serve_forever, daemon=True).start()
publish("tls-port", secure.server_address[1])

server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
publish("port", server.server_address[1])
server.serve_forever()
