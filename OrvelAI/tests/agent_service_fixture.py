#!/usr/bin/env python3
"""A scripted stand-in for the agent service, for the AI client's tests.

Listens on 127.0.0.1 on a free port, prints that port as the first line of output and
answers HTTP/1.1 with keep-alive.

--script FILE  a JSON object {"routes": [route, ...]}; a route is
    {"method": M, "path": P, "replies": [reply, ...]}
  P is matched against the raw request path with its query; a route may give
  "path_suffix" instead, matched against the end of the path (for ids made by the
  client). The replies are used in
  order, and the last one again for every later request. A reply is one of:
    {"status": S, "headers": {...}, "json": V}     V written as JSON
    {"status": S, "headers": {...}, "body": TEXT}  the text as it is
    {"status": S, "headers": {...}, "sse": [CHUNK, ...], "delay": SECONDS}
        a chunked "text/event-stream" body, each chunk sent (and flushed) on its own;
        with "cut": true the connection is closed after the chunks, before the body ends;
        "{{thread_id}}" in a chunk becomes the thread id of a /v1/agent/threads/<id>/ path,
        and "{{request:a.b}}" the text at that dotted path of the request's JSON body (an
        answer that has to echo what the client made up, such as a request id)
    {"drop": true}   the request is read, then the connection is closed unanswered
  A request without a route gets 404.
  The script is read again when its file is replaced (the replies counted from the start),
  so that a test can change what the service does while it runs.
--log FILE     one JSON object per request, written before it is answered: method,
               path, headers (names in lower case), body (text), json (parsed or null)
               and answer (the status it is given, or "drop")
"""
import argparse
import json
import os
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Script:
    def __init__(self, script_path, log_path):
        self.lock = threading.Lock()
        self.script_path = script_path
        self.version = None
        self.log_path = log_path
        self.reload()

    def reload(self):
        stat = os.stat(self.script_path)
        version = (stat.st_ino, stat.st_mtime_ns, stat.st_size)
        if version == self.version:
            return
        with open(self.script_path, encoding="utf-8") as f:
            self.routes = json.load(f).get("routes", [])
        self.used = [0] * len(self.routes)
        self.version = version

    def next_reply(self, method, path):
        with self.lock:
            self.reload()
            for index, route in enumerate(self.routes):
                matches = path == route["path"] if "path" in route else path.endswith(route["path_suffix"])
                if route.get("method", "GET") == method and matches:
                    replies = route["replies"]
                    reply = replies[min(self.used[index], len(replies) - 1)]
                    self.used[index] += 1
                    return reply
        return {"status": 404, "json": {"error": "no route for " + method + " " + path}}

    def log(self, entry):
        with self.lock:
            with open(self.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    script = None

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        raw = self.rfile.read(length) if length else b""
        text = raw.decode("utf-8", "replace")
        try:
            parsed = json.loads(text) if text else None
        except ValueError:
            parsed = None
        self.request_json = parsed
        reply = self.script.next_reply(self.command, self.path)
        self.script.log({"method": self.command, "path": self.path,
                         "headers": {k.lower(): v for k, v in self.headers.items()},
                         "body": text, "json": parsed,
                         "answer": "drop" if reply.get("drop") else reply.get("status", 200)})
        if reply.get("drop"):
            self.close_connection = True
            return
        status = reply.get("status", 200)
        headers = reply.get("headers", {})
        if "sse" in reply:
            self.send_response(status)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Transfer-Encoding", "chunked")
            for name, value in headers.items():
                self.send_header(name, value)
            self.end_headers()
            parts = self.path.split("/")
            thread = parts[4] if len(parts) > 4 and parts[1:4] == ["v1", "agent", "threads"] else ""
            for chunk in reply["sse"]:
                data = re.sub(r"\{\{request:([A-Za-z0-9_.]+)\}\}", self.request_value,
                              chunk.replace("{{thread_id}}", thread)).encode("utf-8", "surrogateescape")
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                self.wfile.flush()
                time.sleep(reply.get("delay", 0.005))
            if reply.get("cut"):
                self.close_connection = True
                return
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
            return
        if "json" in reply:
            body = json.dumps(reply["json"]).encode("utf-8")
            content_type = "application/json"
        else:
            body = reply.get("body", "").encode("utf-8")
            content_type = "text/plain"
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def request_value(self, match):
        value = self.request_json
        for key in match.group(1).split("."):
            value = value.get(key) if isinstance(value, dict) else None
        return value if isinstance(value, str) else ""

    do_GET = do_POST = do_DELETE = do_PUT = handle_any


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    Handler.script = Script(args.script, args.log)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
