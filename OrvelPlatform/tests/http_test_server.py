#!/usr/bin/env python3
"""A small HTTP/1.1 server on 127.0.0.1 for the HTTP session tests.

Prints its port on the first line of standard output, then serves until terminated.
With --tls CERT KEY it speaks HTTPS with that certificate.

  /echo            200 with a JSON object of the method, path, headers and body received
  /status/N        status N with the body "status N"
  /slow?seconds=S  waits S seconds, then 200 "late"
  /stream?id=K     a chunked body "part-0\\n", "part-1\\n", "part-2\\n"; each part after
                   the first waits until /ack?id=K&part=N has been requested for the one
                   before it, so a client that buffers the whole body never gets past part 0
  /ack?id=K&part=N acknowledges part N of stream K
"""
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

acks = {}
acks_lock = threading.Lock()


def ack_event(stream_id, part):
    with acks_lock:
        return acks.setdefault((stream_id, part), threading.Event())


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def reply(self, status, body, content_type="text/plain", extra=()):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def handle_any(self):
        url = urlparse(self.path)
        query = parse_qs(url.query)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if url.path == "/echo":
            echoed = {
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace"),
            }
            self.reply(200, json.dumps(echoed), "application/json", [("X-Echo", "yes"), ("X-Multi", "1"), ("X-Multi", "2")])
        elif url.path.startswith("/status/"):
            status = int(url.path.rsplit("/", 1)[1])
            self.reply(status, "status %d" % status)
        elif url.path == "/slow":
            time.sleep(float(query.get("seconds", ["30"])[0]))
            self.reply(200, "late")
        elif url.path == "/stream":
            self.stream(query["id"][0])
        elif url.path == "/ack":
            ack_event(query["id"][0], int(query["part"][0])).set()
            self.reply(200, "ok")
        else:
            self.reply(404, "no such path")

    def stream(self, stream_id):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for part in range(3):
            if part > 0 and not ack_event(stream_id, part - 1).wait(20):
                break
            data = ("part-%d\n" % part).encode()
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            self.wfile.flush()
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = handle_any


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
