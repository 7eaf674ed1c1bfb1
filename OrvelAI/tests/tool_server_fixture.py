#!/usr/bin/env python3
"""A local tool server for the tool-server client's tests: JSON-RPC 2.0, one object per
line on standard input and output, standard library only.

The first argument picks a behaviour:
  normal          initialize, tools/list (echo; env: the environment, the working folder and
                  a file of the home folder) and tools/call
  split-utf8      answers each call with a result whose text "é€" is written a byte at a time
  huge-line       answers each call with one line of 9 MiB
  ignore-sigterm  like normal, but SIGTERM is ignored
  exit-mid-call   exits as soon as a call arrives
  stop-reading    completes the handshake, then never reads its input again
  never-read      never reads its input at all
"""
import json
import os
import signal
import sys
import time

MODE = sys.argv[1] if len(sys.argv) > 1 else "normal"
OUT = sys.stdout.buffer

TOOLS = [
    {"name": "echo", "description": "Echoes its arguments",
     "inputSchema": {"type": "object", "properties": {"text": {"type": "string"}, "count": {"type": "integer"}}}},
    {"name": "env", "inputSchema": {"type": "object"}},
    {"description": "no name"},
    {"name": "bad schema", "inputSchema": {"type": "array"}},
]


def send(obj):
    OUT.write(json.dumps(obj).encode("utf-8") + b"\n")
    OUT.flush()


def answer_call(message):
    params = message.get("params", {})
    name = params.get("name")
    args = params.get("arguments", {})
    mid = message["id"]
    if MODE == "exit-mid-call":
        os._exit(0)
    if MODE == "huge-line":
        OUT.write(b'{"id":%d,"result":"' % mid + b"x" * (9 << 20) + b'"}\n')
        OUT.flush()
        return
    if MODE == "split-utf8":
        line = json.dumps({"id": mid, "result": {"text": "\u00e9\u20ac"}}, ensure_ascii=False).encode("utf-8") + b"\n"
        for i in range(len(line)):
            OUT.write(line[i:i + 1])
            OUT.flush()
            time.sleep(0.002)
        return
    if name == "echo":
        send({"jsonrpc": "2.0", "id": mid, "result": {"content": [{"type": "text", "text": json.dumps(args, sort_keys=True)}]}})
    elif name == "env":
        result = {"env": dict(os.environ), "cwd": os.getcwd()}
        # "file": a name in the home folder, read back as the server finds it there.
        if isinstance(args.get("file"), str):
            with open(os.path.join(os.path.expanduser("~"), args["file"]), encoding="utf-8") as found:
                result["file"] = found.read()
        send({"jsonrpc": "2.0", "id": mid, "result": result})
    else:
        send({"jsonrpc": "2.0", "id": mid, "error": {"code": -32601, "message": "no tool \"%s\"" % name}})


def main():
    if MODE == "ignore-sigterm":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    if MODE == "never-read":
        while True:
            time.sleep(1)
    for raw in sys.stdin.buffer:
        message = json.loads(raw)
        method = message.get("method")
        if method == "initialize":
            send({"jsonrpc": "2.0", "id": message["id"], "result": {"protocolVersion": "2024-11-05", "capabilities": {}}})
        elif method == "tools/list":
            send({"jsonrpc": "2.0", "id": message["id"], "result": {"tools": TOOLS}})
            if MODE == "stop-reading":
                while True:
                    time.sleep(1)
        elif method == "tools/call":
            answer_call(message)


main()
