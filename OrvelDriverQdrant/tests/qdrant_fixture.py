#!/usr/bin/env python3
"""A small Qdrant REST service for the driver's tests.

Listens on 127.0.0.1 on a free port and prints that port as the first line of output.
Keeps collections of points in memory and speaks the reply shapes of the real service
for the calls the driver makes: the collection list, collection create and info,
points/search (Cosine or Dot scores, score_threshold), points/scroll (ordered by id,
offset and next_page_offset), point upsert, update vectors, set payload and delete by ids or filter.
A collection has one unnamed vector ({"size", "distance"}) or named vectors ({name: {"size",
"distance"}}); a point of the latter carries {name: [..]}, each name known and of its size,
and a search names its vector as {"name", "vector"}.
Filters understand must, should, must_not with match, range and has_id conditions.
Point ids are unsigned integers or UUIDs (stored in lower case, as the service does).

--script FILE  a JSON object:
    "apiKey": K      every request must carry the header "api-key: K"
    "collections": {name: {"vectors": {config}, "points": [{"id", "vector", "payload"}],
                           "generate": N}}   N points with ids 1..N, vector [i, 1, 0, ...]
                                             of the configured size and payload {"n": i}
    "overrides": [{"method", "path", "status", "body", "contentType", "delay"}]
                     a request with that method and raw path gets that reply
--log FILE     one JSON object per request: method, rawPath, segments, rawQuery, query,
               apiKey, contentType, body (parsed JSON or null), bodyText
"""
import argparse
import copy
import json
import os
import math
import threading
import time
import urllib.parse
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class QdrantError(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.body = {"status": {"error": message}, "time": 0.0001}


def normalized_id(value):
    if isinstance(value, bool):
        raise QdrantError(400, "Format error in JSON body: value %s is not a valid point ID" % json.dumps(value))
    if isinstance(value, int) and value >= 0:
        return value
    if isinstance(value, str):
        try:
            return str(uuid.UUID(value))
        except ValueError:
            pass
    raise QdrantError(400, "Format error in JSON body: value %s is not a valid point ID, valid values are either "
                           "an unsigned integer or a UUID" % json.dumps(value))


def id_order(point_id):
    return (0, point_id, "") if isinstance(point_id, int) else (1, 0, point_id)


DISTANCES = ("Cosine", "Dot", "Euclid", "Manhattan")


def dimension_error(expected, vector):
    return QdrantError(400, "Wrong input: Vector dimension error: expected dim: %d, got %d"
                       % (expected, len(vector or [])))


class Collection:
    def __init__(self, vectors):
        self.vectors = vectors
        self.points = {}  # id -> {"vector", "payload"}

    def size(self):
        return self.vectors.get("size") if isinstance(self.vectors.get("size"), int) else None

    def named(self):
        """The named vectors' settings by name; None for a collection of one unnamed vector."""
        if "size" in self.vectors:
            return None
        return {name: params for name, params in self.vectors.items() if isinstance(params, dict)}

    def check_vector(self, vector):
        """Refuses a point's vector as the service does: wrong dimensions, unknown names, or an
        unnamed vector for named ones (it reads as the vector named ""). A point may leave
        named vectors out."""
        named = self.named()
        if named is None:
            if self.size() is not None and (not isinstance(vector, list) or len(vector) != self.size()):
                raise dimension_error(self.size(), vector if isinstance(vector, list) else [])
            return
        if not isinstance(vector, dict):
            raise QdrantError(400, "Wrong input: Not existing vector name error: ")
        for name, values in vector.items():
            if name not in named:
                raise QdrantError(400, "Wrong input: Not existing vector name error: %s" % name)
            if not isinstance(values, list) or len(values) != named[name].get("size"):
                raise dimension_error(named[name].get("size"), values if isinstance(values, list) else [])

    def search_vector(self, query):
        """The query's components and distance: a plain array, or {"name", "vector"}."""
        named = self.named()
        if named is None:
            if isinstance(query, dict):
                raise QdrantError(400, "Wrong input: Not existing vector name error: %s" % query.get("name"))
            if self.size() is not None and len(query or []) != self.size():
                raise dimension_error(self.size(), query)
            return query, None, self.vectors.get("distance", "Cosine")
        name = query.get("name") if isinstance(query, dict) else ""
        if name not in named:
            raise QdrantError(400, "Wrong input: Not existing vector name error: %s" % name)
        values = query.get("vector") or []
        if len(values) != named[name].get("size"):
            raise dimension_error(named[name].get("size"), values)
        return values, name, named[name].get("distance", "Cosine")


class State:
    def __init__(self, script):
        self.lock = threading.Lock()
        self.collections = {}
        for name, spec in script.get("collections", {}).items():
            collection = Collection(spec.get("vectors", {"size": 3, "distance": "Cosine"}))
            for point in spec.get("points", []):
                collection.points[normalized_id(point["id"])] = {"vector": point.get("vector"),
                                                                 "payload": point.get("payload")}
            dims = collection.size() or 3
            for i in range(1, spec.get("generate", 0) + 1):
                collection.points[i] = {"vector": [float(i), 1.0] + [0.0] * (dims - 2), "payload": {"n": i}}
            self.collections[name] = collection

    def collection(self, name):
        if name not in self.collections:
            raise QdrantError(404, "Not found: Collection `%s` doesn't exist!" % name)
        return self.collections[name]


def condition_holds(condition, point_id, payload):
    if "has_id" in condition:
        return point_id in [normalized_id(i) for i in condition["has_id"]]
    if "must" in condition or "should" in condition or "must_not" in condition:
        return filter_holds(condition, point_id, payload)
    value = (payload or {}).get(condition.get("key"))
    if "match" in condition:
        match = condition["match"]
        if "value" in match:
            return value == match["value"] or (isinstance(value, list) and match["value"] in value)
        if "any" in match:
            return value in match["any"]
    if "range" in condition:
        if not isinstance(value, (int, float)) or isinstance(value, bool):
            return False
        checks = {"gt": lambda a, b: a > b, "gte": lambda a, b: a >= b,
                  "lt": lambda a, b: a < b, "lte": lambda a, b: a <= b}
        return all(checks[op](value, bound) for op, bound in condition["range"].items()
                   if op in checks and bound is not None)
    raise QdrantError(400, "Format error in JSON body: unknown filter condition %s" % json.dumps(condition))


def filter_holds(flt, point_id, payload):
    if flt is None:
        return True
    if not isinstance(flt, dict):
        raise QdrantError(400, "Format error in JSON body: filter must be an object")
    # As the service does: a filter holds clauses only, never a bare payload key.
    for key in flt:
        if key not in ("should", "min_should", "must", "must_not"):
            raise QdrantError(400, "Format error in JSON body: unknown field `%s`, expected one of "
                              "`should`, `min_should`, `must`, `must_not`" % key)

    def each(key):
        clauses = flt.get(key) or []
        return clauses if isinstance(clauses, list) else [clauses]
    if not all(condition_holds(c, point_id, payload) for c in each("must")):
        return False
    if any(condition_holds(c, point_id, payload) for c in each("must_not")):
        return False
    should = each("should")
    return not should or any(condition_holds(c, point_id, payload) for c in should)


def score(distance, query, vector):
    dot = sum(a * b for a, b in zip(query, vector))
    if distance == "Cosine":
        norm = math.sqrt(sum(a * a for a in query)) * math.sqrt(sum(b * b for b in vector))
        return dot / norm if norm else 0.0
    return dot


def point_json(point_id, point, with_payload, with_vector, extra=None):
    out = {"id": point_id, "version": 0}
    if extra:
        out.update(extra)
    if with_payload:
        out["payload"] = point["payload"]
    if with_vector:
        out["vector"] = point["vector"]
    return out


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
                  "apiKey": self.headers.get("api-key"),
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
        if "apiKey" in SCRIPT and self.headers.get("api-key") != SCRIPT["apiKey"]:
            message = ("Must provide an API key or an Authorization bearer token"
                       if self.headers.get("api-key") is None else "Invalid API key or JWT")
            return self.reply(401, message.encode(), "text/plain")
        try:
            with STATE.lock:
                started = time.monotonic()
                result = self.route(self.command, segments, body if isinstance(body, dict) else {})
            self.reply(200, {"result": result, "status": "ok", "time": time.monotonic() - started})
        except QdrantError as error:
            self.reply(error.status, error.body)

    do_GET = do_PUT = do_POST = do_DELETE = handle_any

    def route(self, method, s, body):
        if s == ["collections"] and method == "GET":
            return {"collections": [{"name": n} for n in STATE.collections]}
        if len(s) == 2 and s[0] == "collections":
            return self.collection_route(method, s[1], body)
        if len(s) >= 3 and s[0] == "collections" and s[2] == "points":
            return self.points_route(method, STATE.collection(s[1]), s[3:], body)
        raise QdrantError(404, "Not found: no route for %s /%s" % (method, "/".join(s)))

    def collection_route(self, method, name, body):
        if method == "PUT":
            if "/" in name or not name:
                raise QdrantError(422, "Validation error in path parameters: [name: collection name cannot contain "
                                       "\"/\" char]")
            if name in STATE.collections:
                raise QdrantError(409, "Wrong input: Collection `%s` already exists!" % name)
            vectors = body.get("vectors")
            if not isinstance(vectors, dict):
                raise QdrantError(400, "Format error in JSON body: missing field `vectors`")
            described = {"": vectors} if "size" in vectors else vectors
            for vector_name, params in described.items():
                where = "vectors" if vector_name == "" else "vectors.%s" % vector_name
                if not isinstance(params, dict) or not isinstance(params.get("size"), int) or params["size"] < 1:
                    raise QdrantError(400, "Format error in JSON body: %s: missing field `size`" % where)
                if params.get("distance") not in DISTANCES:
                    raise QdrantError(400, "Format error in JSON body: %s.distance: unknown variant `%s`"
                                      % (where, params.get("distance")))
            STATE.collections[name] = Collection(vectors)
            return True
        if method == "GET":
            collection = STATE.collection(name)
            return {"status": "green", "optimizer_status": "ok", "indexed_vectors_count": 0,
                    "points_count": len(collection.points), "segments_count": 1,
                    "config": {"params": {"vectors": collection.vectors, "shard_number": 1,
                                          "replication_factor": 1, "on_disk_payload": True},
                               "hnsw_config": {"m": 16, "ef_construct": 100}},
                    "payload_schema": {}}
        raise QdrantError(405, "Method not allowed")

    def points_route(self, method, collection, rest, body):
        ordered = sorted(collection.points.items(), key=lambda item: id_order(item[0]))
        if rest == ["search"] and method == "POST":
            query, name, distance = collection.search_vector(body.get("vector"))
            threshold = body.get("score_threshold")
            scored = [(score(distance, query, p["vector"] if name is None else p["vector"].get(name, [])), i, p)
                      for i, p in ordered
                      if filter_holds(body.get("filter"), i, p["payload"])]
            scored = [t for t in scored if threshold is None or t[0] >= threshold]
            scored.sort(key=lambda t: -t[0])
            return [point_json(i, p, body.get("with_payload", False), body.get("with_vector", False), {"score": sc})
                    for sc, i, p in scored[:body.get("limit", 10)]]
        if rest == ["scroll"] and method == "POST":
            limit = body.get("limit", 10)
            rows = [(i, p) for i, p in ordered if filter_holds(body.get("filter"), i, p["payload"])]
            if body.get("offset") is not None:
                start = id_order(normalized_id(body["offset"]))
                rows = [(i, p) for i, p in rows if id_order(i) >= start]
            page = rows[:limit]
            return {"points": [point_json(i, p, body.get("with_payload", True), body.get("with_vector", False))
                               for i, p in page],
                    "next_page_offset": rows[limit][0] if len(rows) > limit else None}
        if rest == [] and method == "PUT":
            for point in body.get("points", []):
                vector = point.get("vector")
                collection.check_vector(vector)
                collection.points[normalized_id(point.get("id"))] = {"vector": vector,
                                                                     "payload": point.get("payload")}
            return {"operation_id": 1, "status": "completed"}
        if rest == ["vectors"] and method == "PUT":
            for point in body.get("points", []):
                point_id = normalized_id(point.get("id"))
                if point_id not in collection.points:
                    raise QdrantError(404, "Not found: No point with id %s found" % point_id)
                vector = point.get("vector")
                collection.check_vector(vector)
                if collection.named() is None:
                    collection.points[point_id]["vector"] = vector
                else:  # only the vectors named are replaced
                    collection.points[point_id]["vector"] = dict(collection.points[point_id]["vector"] or {}, **vector)
            return {"operation_id": 4, "status": "completed"}
        if rest == ["payload"] and method == "POST":
            for point_id in body.get("points", []):
                point_id = normalized_id(point_id)
                if point_id not in collection.points:
                    raise QdrantError(404, "Not found: No point with id %s found" % point_id)
                point = collection.points[point_id]
                point["payload"] = dict(point["payload"] or {}, **copy.deepcopy(body.get("payload", {})))
            return {"operation_id": 2, "status": "completed"}
        if rest == ["delete"] and method == "POST":
            if "points" in body:
                for point_id in body["points"]:
                    collection.points.pop(normalized_id(point_id), None)
            elif "filter" in body:
                for point_id, point in ordered:
                    if filter_holds(body["filter"], point_id, point["payload"]):
                        del collection.points[point_id]
            else:
                raise QdrantError(400, "Format error in JSON body: expected `points` or `filter`")
            return {"operation_id": 3, "status": "completed"}
        raise QdrantError(404, "Not found: no route for %s points/%s" % (method, "/".join(rest)))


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
