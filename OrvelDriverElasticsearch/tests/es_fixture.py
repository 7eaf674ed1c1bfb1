#!/usr/bin/env python3
"""A small Elasticsearch REST service for the driver's tests.

Listens on 127.0.0.1 on a free port and prints that port as the first line of output.
Keeps indices in memory and speaks the reply shapes of the real service for the calls
the driver makes: _resolve/index, index create/delete, _search (from/size, and with a
point in time sorted by _doc with search_after), _pit, _delete_by_query, _doc,
_update, _mapping, _settings and _cluster/health. Queries understand match_all, term, terms,
match, ids, range and bool.

--script FILE  a JSON object:
    "apiKey": K          every request must carry "Authorization: ApiKey K"
    "basic": "u:p"       every request must carry Basic credentials u:p
    "indices": {name: {"mappings": {properties}, "analysis": {…}, "documents": [{"_id", "_source"}],
                       "generate": N}}   N documents {"n": i} with ids "doc-i"
    "overrides": [{"method", "path", "status", "body", "contentType", "delay"}]
                         a request with that method and raw path gets that reply
--log FILE     one JSON object per request: method, rawPath, segments, rawQuery, query,
               authorization, contentType, body (parsed JSON or null), bodyText
"""
import argparse
import base64
import copy
import itertools
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

INVALID_INDEX_CHARS = ['\\', '/', '*', '?', '"', '<', '>', '|', ' ', ',', '#', ':']


class ESError(Exception):
    def __init__(self, status, kind, reason, **extra):
        super().__init__(reason)
        self.status = status
        self.body = {"error": {"root_cause": [dict(type=kind, reason=reason, **extra)],
                               "type": kind, "reason": reason, **extra}, "status": status}


class Index:
    def __init__(self, mappings=None, analysis=None):
        self.docs = {}  # id -> (seq, source)
        self.mappings = mappings
        self.analysis = analysis or {}


BUILTIN_ANALYZERS = {"standard", "simple", "whitespace", "stop", "keyword", "pattern", "english", "fingerprint"}


def unknown_analyzers(properties, analysis):
    """The analyzers the mappings name that are neither built in nor defined."""
    defined = set(analysis.get("analyzer", {}))
    unknown = []
    for spec in (properties or {}).values():
        if not isinstance(spec, dict):
            continue
        name = spec.get("analyzer")
        if name and name not in BUILTIN_ANALYZERS and name not in defined:
            unknown.append(name)
        unknown += unknown_analyzers(spec.get("properties"), analysis)
    return unknown


class State:
    def __init__(self, script):
        self.lock = threading.Lock()
        self.seq = itertools.count(1)
        self.ids = itertools.count(1)
        self.pits = {}  # id -> (index name, snapshot list)
        self.indices = {}
        for name, spec in script.get("indices", {}).items():
            index = Index(spec.get("mappings"), spec.get("analysis"))
            for doc in spec.get("documents", []):
                index.docs[doc["_id"]] = (next(self.seq), doc.get("_source", {}))
            for i in range(spec.get("generate", 0)):
                index.docs["doc-%d" % i] = (next(self.seq), {"n": i})
            self.indices[name] = index

    def index(self, name):
        if name not in self.indices:
            raise ESError(404, "index_not_found_exception", "no such index [%s]" % name, index=name)
        return self.indices[name]


def field_value(source, path):
    value = source
    for part in path.split("."):
        if not isinstance(value, dict) or part not in value:
            return None
        value = value[part]
    return value


def matches(query, doc_id, source):
    if not isinstance(query, dict) or len(query) != 1:
        raise ESError(400, "parsing_exception", "query malformed, must start with start_object")
    kind, body = next(iter(query.items()))
    if kind == "match_all":
        return True
    if kind == "ids":
        return doc_id in body.get("values", [])
    if kind == "bool":
        def each(key):
            clauses = body.get(key, [])
            return clauses if isinstance(clauses, list) else [clauses]
        if not all(matches(q, doc_id, source) for q in each("must") + each("filter")):
            return False
        if any(matches(q, doc_id, source) for q in each("must_not")):
            return False
        should = each("should")
        return not should or any(matches(q, doc_id, source) for q in should)
    if kind in ("term", "terms", "match", "range"):
        (field, spec), = body.items()
        field = field[:-len(".keyword")] if field.endswith(".keyword") else field
        actual = doc_id if field == "_id" else field_value(source, field)
        if kind == "term":
            return actual == (spec["value"] if isinstance(spec, dict) else spec)
        if kind == "terms":
            return actual in spec
        if kind == "match":
            wanted = spec["query"] if isinstance(spec, dict) else spec
            if isinstance(wanted, str) and isinstance(actual, str):
                return bool(set(wanted.lower().split()) & set(actual.lower().split()))
            return actual == wanted
        if actual is None:
            return False
        checks = {"gt": lambda a, b: a > b, "gte": lambda a, b: a >= b,
                  "lt": lambda a, b: a < b, "lte": lambda a, b: a <= b}
        return all(checks[op](actual, bound) for op, bound in spec.items() if op in checks)
    raise ESError(400, "parsing_exception", "unknown query [%s]" % kind)


def inferred_properties(sources):
    props = {}
    for source in sources:
        for key, value in source.items():
            if isinstance(value, list):
                value = value[0] if value else None
            if value is None or key in props:
                if isinstance(value, dict) and key in props and "properties" in props[key]:
                    props[key]["properties"].update(inferred_properties([value]))
                continue
            if isinstance(value, bool):
                props[key] = {"type": "boolean"}
            elif isinstance(value, int):
                props[key] = {"type": "long"}
            elif isinstance(value, float):
                props[key] = {"type": "float"}
            elif isinstance(value, str):
                props[key] = {"type": "text", "fields": {"keyword": {"type": "keyword", "ignore_above": 256}}}
            elif isinstance(value, dict):
                props[key] = {"properties": inferred_properties([value])}
    return props


def merge(target, patch):
    for key, value in patch.items():
        if isinstance(value, dict) and isinstance(target.get(key), dict):
            merge(target[key], value)
        else:
            target[key] = copy.deepcopy(value)


SHARDS = {"total": 1, "successful": 1, "skipped": 0, "failed": 0}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="application/json"):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        try:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def handle_any(self):
        raw_path, _, raw_query = self.path.partition("?")
        length = int(self.headers.get("Content-Length") or 0)
        text = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        try:
            body = json.loads(text) if text else None
        except ValueError:
            body = None
        segments = [urllib.parse.unquote(s) for s in raw_path.split("/")[1:]] if raw_path != "/" else []
        record = {"method": self.command, "rawPath": raw_path, "segments": segments, "rawQuery": raw_query,
                  "query": dict(urllib.parse.parse_qsl(raw_query, keep_blank_values=True)),
                  "authorization": self.headers.get("Authorization"),
                  "contentType": self.headers.get("Content-Type"), "body": body, "bodyText": text}
        with LOG_LOCK:
            LOG.write(json.dumps(record) + "\n")
            LOG.flush()

        for override in SCRIPT.get("overrides", []):
            if override["method"] == self.command and override["path"] == raw_path:
                time.sleep(override.get("delay", 0))
                payload = override.get("body", "")
                if not isinstance(payload, str):
                    payload = json.dumps(payload)
                return self.reply(override.get("status", 200), payload.encode(),
                                  override.get("contentType", "application/json"))
        try:
            self.check_auth(raw_path)
            with STATE.lock:
                status, answer = self.route(self.command, segments, record["query"], body)
            self.reply(status, answer)
        except ESError as error:
            self.reply(error.status, error.body)

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = handle_any

    def check_auth(self, raw_path):
        expected = None
        if "apiKey" in SCRIPT:
            expected = "ApiKey " + SCRIPT["apiKey"]
        elif "basic" in SCRIPT:
            expected = "Basic " + base64.b64encode(SCRIPT["basic"].encode()).decode()
        if expected is None:
            return
        given = self.headers.get("Authorization")
        if given == expected:
            return
        header = {"WWW-Authenticate": ["Basic realm=\"security\" charset=\"UTF-8\"", "ApiKey"]}
        reason = ("missing authentication credentials for REST request [%s]" % raw_path if given is None else
                  "unable to authenticate with provided credentials and anonymous access is not allowed for this request")
        raise ESError(401, "security_exception", reason, header=header)

    def route(self, method, s, query, body):
        body = body if isinstance(body, dict) else {}
        if method == "GET" and s == ["_cluster", "health"]:
            return 200, {"cluster_name": "fixture", "status": "green", "number_of_nodes": 1}
        if method == "GET" and s == ["_resolve", "index", "*"]:
            return 200, {"indices": [{"name": n, "attributes": ["open"]} for n in STATE.indices],
                         "aliases": [], "data_streams": []}
        if method == "POST" and s == ["_search"]:
            return self.pit_search(body)
        if method == "DELETE" and s == ["_pit"]:
            freed = 1 if STATE.pits.pop(body.get("id"), None) else 0
            return (200 if freed else 404), {"succeeded": True, "num_freed": freed}
        if len(s) >= 1 and s[0] and not s[0].startswith("_"):
            return self.index_route(method, s[0], s[1:], query, body)
        raise ESError(400, "illegal_argument_exception",
                      "no handler found for uri [%s] and method [%s]" % ("/" + "/".join(s), method))

    def index_route(self, method, name, rest, query, body):
        if rest == [] and method == "PUT":
            bad = [c for c in INVALID_INDEX_CHARS if c in name]
            if bad or name != name.lower():
                raise ESError(400, "invalid_index_name_exception",
                              "Invalid index name [%s], must not contain the following characters %s" %
                              (name, INVALID_INDEX_CHARS), index=name)
            if name in STATE.indices:
                raise ESError(400, "resource_already_exists_exception",
                              "index [%s/abc] already exists" % name, index=name)
            body = body if isinstance(body, dict) else {}
            mappings = body.get("mappings", {})
            analysis = body.get("settings", {}).get("analysis", {})
            missing = unknown_analyzers(mappings.get("properties"), analysis)
            if missing:
                raise ESError(400, "mapper_parsing_exception",
                              "Failed to parse mapping: analyzer [%s] has not been configured in mappings" % missing[0])
            STATE.indices[name] = Index(mappings.get("properties"), analysis)
            return 200, {"acknowledged": True, "shards_acknowledged": True, "index": name}
        if rest == [] and method == "DELETE":
            STATE.index(name)
            del STATE.indices[name]
            return 200, {"acknowledged": True}
        if rest == ["_doc"] and method == "POST":
            return self.put_doc(name, "gen%017d" % next(STATE.ids), body)
        if len(rest) == 2 and rest[0] == "_doc" and method == "PUT":
            return self.put_doc(name, rest[1], body)
        if len(rest) == 2 and rest[0] == "_doc" and method == "DELETE":
            index = STATE.index(name)
            if index.docs.pop(rest[1], None) is None:
                return 404, {"_index": name, "_id": rest[1], "_version": 1, "result": "not_found", "_shards": SHARDS}
            return 200, {"_index": name, "_id": rest[1], "_version": 2, "result": "deleted", "_shards": SHARDS}
        if len(rest) == 2 and rest[0] == "_doc" and method == "GET":
            index = STATE.index(name)
            if rest[1] not in index.docs:
                return 404, {"_index": name, "_id": rest[1], "found": False}
            return 200, {"_index": name, "_id": rest[1], "found": True, "_source": index.docs[rest[1]][1]}
        if len(rest) == 2 and rest[0] == "_update" and method == "POST":
            index = STATE.index(name)
            if rest[1] not in index.docs:
                raise ESError(404, "document_missing_exception", "[%s]: document missing" % rest[1], index=name)
            seq, source = index.docs[rest[1]]
            merge(source, body.get("doc", {}))
            return 200, {"_index": name, "_id": rest[1], "_version": 2, "result": "updated", "_shards": SHARDS}
        if rest == ["_search"] and method in ("POST", "GET"):
            index = STATE.index(name)
            found = [(i, src) for i, (seq, src) in index.docs.items() if matches(self.clause(body), i, src)]
            start, size = body.get("from", 0), body.get("size", 10)
            hits = [{"_index": name, "_id": i, "_score": 1.0, "_source": src} for i, src in found[start:start + size]]
            return 200, {"took": 1, "timed_out": False, "_shards": SHARDS,
                         "hits": {"total": {"value": len(found), "relation": "eq"}, "max_score": 1.0, "hits": hits}}
        if rest == ["_pit"] and method == "POST":
            index = STATE.index(name)
            if "keep_alive" not in query:
                raise ESError(400, "action_request_validation_exception",
                              "Validation Failed: 1: [keep_alive] is not specified;")
            pit_id = base64.b64encode(("pit:%d:%s" % (next(STATE.ids), name)).encode()).decode()
            snapshot = sorted(((seq, i, copy.deepcopy(src)) for i, (seq, src) in index.docs.items()))
            STATE.pits[pit_id] = (name, snapshot)
            return 200, {"id": pit_id}
        if rest == ["_delete_by_query"] and method == "POST":
            index = STATE.index(name)
            doomed = [i for i, (seq, src) in index.docs.items() if matches(self.clause(body), i, src)]
            for i in doomed:
                del index.docs[i]
            return 200, {"took": 1, "timed_out": False, "total": len(doomed), "deleted": len(doomed),
                         "batches": 1, "version_conflicts": 0, "noops": 0, "failures": []}
        if rest == ["_settings"] and method == "GET":
            index = STATE.index(name)
            own = {"number_of_shards": "1", "number_of_replicas": "1", "provided_name": name}
            if index.analysis:
                own["analysis"] = index.analysis
            return 200, {name: {"settings": {"index": own}}}
        if rest == ["_mapping"] and method == "GET":
            index = STATE.index(name)
            props = index.mappings if index.mappings is not None else \
                inferred_properties([src for seq, src in index.docs.values()])
            return 200, {name: {"mappings": {"properties": props} if props else {}}}
        raise ESError(400, "illegal_argument_exception",
                      "no handler found for uri [/%s] and method [%s]" % ("/".join([name] + rest), method))

    @staticmethod
    def clause(body):
        return body.get("query", {"match_all": {}})

    def put_doc(self, name, doc_id, source):
        index = STATE.indices.setdefault(name, Index())
        existed = doc_id in index.docs
        index.docs[doc_id] = (next(STATE.seq), source)
        return (200 if existed else 201), {"_index": name, "_id": doc_id, "_version": 1,
                                           "result": "updated" if existed else "created", "_shards": SHARDS}

    def pit_search(self, body):
        pit = body.get("pit", {})
        if pit.get("id") not in STATE.pits:
            raise ESError(404, "search_phase_execution_exception", "No search context found for id [%s]" % pit.get("id"))
        if "keep_alive" not in pit:
            raise ESError(400, "parsing_exception", "[pit] keep_alive is required")
        if body.get("sort") != [{"_doc": "asc"}]:
            raise ESError(400, "illegal_argument_exception", "fixture pages only sort by _doc")
        name, snapshot = STATE.pits[pit["id"]]
        after = body.get("search_after")
        rows = [(seq, i, src) for seq, i, src in snapshot
                if (after is None or seq > after[0]) and matches(self.clause(body), i, src)]
        size = body.get("size", 10)
        hits = [{"_index": name, "_id": i, "_score": None, "_source": src, "sort": [seq]}
                for seq, i, src in rows[:size]]
        return 200, {"pit_id": pit["id"], "took": 1, "timed_out": False, "_shards": SHARDS,
                     "hits": {"total": {"value": len(rows), "relation": "eq"}, "max_score": None, "hits": hits}}


def exit_with_parent():
    # A test that dies without stopping its fixture must not leave it behind.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    global SCRIPT, STATE, LOG, LOG_LOCK
    parser = argparse.ArgumentParser()
    parser.add_argument("--script")
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    SCRIPT = json.load(open(args.script)) if args.script else {}
    STATE = State(SCRIPT)
    LOG = open(args.log, "a", encoding="utf-8")
    LOG_LOCK = threading.Lock()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=exit_with_parent, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
