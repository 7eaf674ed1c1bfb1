#!/usr/bin/env python3
"""A small MongoDB server for the driver's tests, written from the public wire-protocol
documentation: OP_MSG framing with BSON documents, `hello`, SCRAM-SHA-256 login and the
in-memory commands the driver sends. Python 3 standard library only.

It listens on 127.0.0.1 on a free port and prints "PORT <n>" once it accepts
connections. Every command it receives (except its own fixture* commands) is recorded;
`{fixtureLog: 1}` returns the record and `{fixtureReset: 1}` clears it.

Fixture commands (never need authentication):
  fixtureLog                       -> {commands: [...]} in arrival order
  fixtureReset                     clears the record
  fixtureSeed: <collection>, count: N   inserts {_id: i, n: i, even: i % 2 == 0} for i < N
  fixtureRaw: <binary>             sends the bytes as they are instead of a reply
  fixtureHold / fixtureRelease     make getMore commands wait until released
  fixtureWriteConcernError: <text> the next insert, update or delete reply carries a
                                   writeConcernError with that message
"""
import argparse
import base64
import copy
import hashlib
import hmac
import os
import socket
import socketserver
import ssl
import struct
import sys
import threading

OP_MSG = 2013


# ---------------------------------------------------------------- BSON

class ObjectId:
    def __init__(self, raw=None):
        self.raw = raw if raw is not None else os.urandom(12)

    def __eq__(self, other):
        return isinstance(other, ObjectId) and other.raw == self.raw

    def __hash__(self):
        return hash(self.raw)

    def __lt__(self, other):
        return self.raw < other.raw


class DateTime:
    def __init__(self, millis):
        self.millis = millis

    def __eq__(self, other):
        return isinstance(other, DateTime) and other.millis == self.millis

    def __lt__(self, other):
        return self.millis < other.millis


class Binary:
    def __init__(self, data, subtype=0):
        self.data = bytes(data)
        self.subtype = subtype

    def __eq__(self, other):
        return isinstance(other, Binary) and other.data == self.data and other.subtype == self.subtype


class Int64(int):
    """An integer always written as int64 (cursor ids)."""


class BSONError(Exception):
    pass


def _cstring(text):
    data = text.encode("utf-8")
    if b"\x00" in data:
        raise BSONError("key contains a zero byte")
    return data + b"\x00"


def encode_document(doc):
    body = bytearray()
    for key, value in doc.items():
        body += _encode_element(key, value)
    body += b"\x00"
    return struct.pack("<i", len(body) + 4) + bytes(body)


def _encode_element(key, value):
    name = _cstring(str(key))
    if isinstance(value, bool):
        return b"\x08" + name + (b"\x01" if value else b"\x00")
    if isinstance(value, Int64):
        return b"\x12" + name + struct.pack("<q", value)
    if isinstance(value, int):
        if -2**31 <= value < 2**31:
            return b"\x10" + name + struct.pack("<i", value)
        return b"\x12" + name + struct.pack("<q", value)
    if isinstance(value, float):
        return b"\x01" + name + struct.pack("<d", value)
    if isinstance(value, str):
        data = value.encode("utf-8")
        return b"\x02" + name + struct.pack("<i", len(data) + 1) + data + b"\x00"
    if isinstance(value, dict):
        return b"\x03" + name + encode_document(value)
    if isinstance(value, (list, tuple)):
        return b"\x04" + name + encode_document({str(i): v for i, v in enumerate(value)})
    if isinstance(value, Binary):
        return b"\x05" + name + struct.pack("<i", len(value.data)) + bytes([value.subtype]) + value.data
    if isinstance(value, (bytes, bytearray)):
        return b"\x05" + name + struct.pack("<i", len(value)) + b"\x00" + bytes(value)
    if isinstance(value, ObjectId):
        return b"\x07" + name + value.raw
    if isinstance(value, DateTime):
        return b"\x09" + name + struct.pack("<q", value.millis)
    if value is None:
        return b"\x0a" + name
    raise BSONError("cannot encode %r" % (value,))


def decode_document(data, pos=0, depth=0):
    """Returns (dict, position after the document). Strict about every extent."""
    if depth > 100:
        raise BSONError("nesting too deep")
    if pos + 4 > len(data):
        raise BSONError("document length")
    (length,) = struct.unpack_from("<i", data, pos)
    end = pos + length
    if length < 5 or end > len(data):
        raise BSONError("document length")
    if data[end - 1] != 0:
        raise BSONError("document terminator")
    doc = {}
    p = pos + 4
    while p < end - 1:
        kind = data[p]
        p += 1
        zero = data.find(b"\x00", p, end - 1)
        if zero < 0:
            raise BSONError("cstring")
        key = data[p:zero].decode("utf-8", "replace")
        p = zero + 1
        value, p = _decode_value(kind, data, p, end - 1, depth)
        doc[key] = value
    return doc, end


def _need(p, n, limit, what):
    if p + n > limit:
        raise BSONError(what)


def _decode_value(kind, data, p, limit, depth):
    if kind == 0x01:
        _need(p, 8, limit, "double")
        return struct.unpack_from("<d", data, p)[0], p + 8
    if kind in (0x02, 0x0D, 0x0E):
        _need(p, 4, limit, "string")
        (n,) = struct.unpack_from("<i", data, p)
        if n < 1:
            raise BSONError("string")
        _need(p + 4, n, limit, "string")
        return data[p + 4:p + 4 + n - 1].decode("utf-8", "replace"), p + 4 + n
    if kind in (0x03, 0x04):
        doc, q = decode_document(data[:limit], p, depth + 1)
        return (doc if kind == 0x03 else list(doc.values())), q
    if kind == 0x05:
        _need(p, 5, limit, "binary")
        (n,) = struct.unpack_from("<i", data, p)
        if n < 0:
            raise BSONError("binary")
        _need(p + 5, n, limit, "binary")
        return Binary(data[p + 5:p + 5 + n], data[p + 4]), p + 5 + n
    if kind == 0x07:
        _need(p, 12, limit, "objectId")
        return ObjectId(bytes(data[p:p + 12])), p + 12
    if kind == 0x08:
        _need(p, 1, limit, "bool")
        return data[p] != 0, p + 1
    if kind == 0x09:
        _need(p, 8, limit, "date")
        return DateTime(struct.unpack_from("<q", data, p)[0]), p + 8
    if kind in (0x06, 0x0A, 0x7F, 0xFF):
        return None, p
    if kind == 0x10:
        _need(p, 4, limit, "int32")
        return struct.unpack_from("<i", data, p)[0], p + 4
    if kind in (0x11, 0x12):
        _need(p, 8, limit, "int64")
        return struct.unpack_from("<q", data, p)[0], p + 8
    raise BSONError("unsupported BSON type 0x%02x" % kind)


# ---------------------------------------------------------------- server state

class ServerError(Exception):
    def __init__(self, message, code):
        super().__init__(message)
        self.message = message
        self.code = code


def scram_credentials(password, salt, iterations):
    salted = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, iterations)
    client_key = hmac.new(salted, b"Client Key", hashlib.sha256).digest()
    return {
        "salt": salt,
        "iterations": iterations,
        "stored_key": hashlib.sha256(client_key).digest(),
        "server_key": hmac.new(salted, b"Server Key", hashlib.sha256).digest(),
    }


def sort_key(value):
    order = [type(None), (int, float), str, dict, list, Binary, ObjectId, bool, DateTime]
    for rank, kinds in enumerate(order):
        if isinstance(value, kinds) and not (kinds == (int, float) and isinstance(value, bool)):
            if isinstance(value, (dict, list, Binary)):
                return (rank, repr(value))
            return (rank, value if value is not None else 0)
    return (len(order), repr(value))


COMPARISONS = {
    "$eq": lambda a, b: a == b, "$ne": lambda a, b: a != b,
    "$lt": lambda a, b: a < b, "$lte": lambda a, b: a <= b,
    "$gt": lambda a, b: a > b, "$gte": lambda a, b: a >= b,
    "$in": lambda a, b: a in b,
}


def matches(doc, query):
    """Equality per key, or an object of the comparison operators above."""
    for key, wanted in query.items():
        if isinstance(wanted, dict) and wanted and all(op in COMPARISONS for op in wanted):
            if key not in doc:
                return False
            try:
                if not all(COMPARISONS[op](doc[key], arg) for op, arg in wanted.items()):
                    return False
            except TypeError:
                return False
            continue
        if key not in doc or doc[key] != wanted:
            return False
    return True


class State:
    def __init__(self, options):
        self.options = options
        self.lock = threading.Lock()
        self.log = []
        self.databases = {}   # db -> {collection -> [documents]}
        self.indexes = {}     # (db, collection) -> [index specs]
        self.creation = {}    # (db, collection) -> creation options
        self.cursors = {}     # id -> (namespace, remaining documents)
        self.users = {}       # (db, user) -> {"roles": [...], credentials}
        self.released = threading.Event()
        self.write_concern_error = None
        self.released.set()
        if options.user:
            creds = scram_credentials(options.password, os.urandom(16), options.iterations)
            self.users[(options.auth_db, options.user)] = dict(creds, roles=[{"role": "root", "db": options.auth_db}])

    def collection(self, db, name, create=False):
        colls = self.databases.setdefault(db, {})
        if name not in colls:
            if not create:
                return None
            colls[name] = []
            self.indexes[(db, name)] = [{"v": 2, "key": {"_id": 1}, "name": "_id_"}]
        return colls[name]

    def open_cursor(self, namespace, docs, batch_size):
        batch_size = batch_size if batch_size and batch_size > 0 else 101
        first, rest = docs[:batch_size], docs[batch_size:]
        cursor_id = 0
        if rest:
            cursor_id = int.from_bytes(os.urandom(7), "little") + 1
            self.cursors[cursor_id] = (namespace, rest)
        return {"firstBatch": first, "id": Int64(cursor_id), "ns": namespace}


# ---------------------------------------------------------------- commands

class Session:
    """One client connection: its login state and SCRAM conversation."""

    def __init__(self, state):
        self.state = state
        self.authenticated = not state.options.user
        self.conversation = None

    def run(self, body):
        name = next(iter(body))
        db = body.get("$db", "test")
        if not name.startswith("fixture"):
            with self.state.lock:
                self.state.log.append(copy.deepcopy(body))
        handler = getattr(self, "cmd_" + name, None)
        if handler is None:
            raise ServerError("no such command: '%s'" % name, 59)
        open_commands = ("hello", "isMaster", "ismaster", "saslStart", "saslContinue", "ping")
        if name == "getMore":
            self.state.released.wait()
        if not self.authenticated and name not in open_commands and not name.startswith("fixture"):
            raise ServerError("Command %s requires authentication" % name, 13)
        with self.state.lock:
            return handler(body, db)

    # --- fixture
    def cmd_fixtureLog(self, body, db):
        return {"commands": list(self.state.log)}

    def cmd_fixtureReset(self, body, db):
        self.state.log.clear()
        return {}

    def cmd_fixtureHold(self, body, db):
        self.state.released.clear()
        return {}

    def cmd_fixtureRelease(self, body, db):
        self.state.released.set()
        return {}

    def cmd_fixtureWriteConcernError(self, body, db):
        self.state.write_concern_error = body["fixtureWriteConcernError"]
        return {}

    def with_write_concern(self, reply):
        if self.state.write_concern_error is not None:
            reply["writeConcernError"] = {"code": 64, "errmsg": self.state.write_concern_error}
            self.state.write_concern_error = None
        return reply

    def cmd_fixtureSeed(self, body, db):
        docs = self.state.collection(db, body["fixtureSeed"], create=True)
        for i in range(body["count"]):
            docs.append({"_id": i, "n": i, "even": i % 2 == 0})
        return {}

    # --- handshake and login
    def cmd_hello(self, body, db):
        o = self.state.options
        reply = {"helloOk": True}
        if o.hello == "primary":
            reply["isWritablePrimary"] = True
        elif o.hello == "secondary":
            reply["isWritablePrimary"] = False
            reply["secondary"] = True
        if o.primary is not None:
            reply["primary"] = o.primary
        if o.set_name:
            reply["setName"] = o.set_name
            reply["hosts"] = [h for h in [o.primary] if h]
        reply.update({"maxBsonObjectSize": 16 * 1024 * 1024, "maxMessageSizeBytes": o.max_message_size,
                      "maxWriteBatchSize": 100000, "minWireVersion": 0, "maxWireVersion": 21})
        return reply

    cmd_isMaster = cmd_hello

    def cmd_ping(self, body, db):
        return {}

    def cmd_saslStart(self, body, db):
        if body.get("mechanism") != "SCRAM-SHA-256":
            raise ServerError("Received authentication for mechanism %s which is not enabled" % body.get("mechanism"), 334)
        text = body["payload"].data.decode("utf-8")
        if not text.startswith("n,,"):
            raise ServerError("SCRAM: channel binding is not supported", 17)
        bare = text[3:]
        fields = dict(part.split("=", 1) for part in bare.split(",") if "=" in part)
        user = fields.get("n", "").replace("=2C", ",").replace("=3D", "=")
        creds = self.state.users.get((db, user))
        if creds is None:
            raise ServerError("Authentication failed.", 18)
        nonce = fields["r"] + base64.b64encode(os.urandom(18)).decode()
        server_first = "r=%s,s=%s,i=%d" % (nonce, base64.b64encode(creds["salt"]).decode(), creds["iterations"])
        self.conversation = {"bare": bare, "server_first": server_first, "nonce": nonce, "creds": creds,
                             "extra": self.state.options.extra_steps}
        return {"conversationId": 1, "done": False, "payload": Binary(server_first.encode())}

    def cmd_saslContinue(self, body, db):
        conv = self.conversation
        if conv is None or body.get("conversationId") != 1:
            raise ServerError("No SASL session state found", 17)
        text = body["payload"].data.decode("utf-8")
        if "proof_ok" in conv:  # an empty continuation after the final message
            conv["extra"] -= 1
            return {"conversationId": 1, "done": conv["extra"] <= 0, "payload": Binary(b"")}
        without_proof, _, proof = text.rpartition(",p=")
        fields = dict(part.split("=", 1) for part in without_proof.split(",") if "=" in part)
        if fields.get("r") != conv["nonce"]:
            raise ServerError("Authentication failed.", 18)
        auth_message = ",".join([conv["bare"], conv["server_first"], without_proof]).encode()
        creds = conv["creds"]
        signature = hmac.new(creds["stored_key"], auth_message, hashlib.sha256).digest()
        client_key = bytes(a ^ b for a, b in zip(base64.b64decode(proof), signature))
        if hashlib.sha256(client_key).digest() != creds["stored_key"]:
            raise ServerError("Authentication failed.", 18)
        conv["proof_ok"] = True
        self.authenticated = True
        server_signature = hmac.new(creds["server_key"], auth_message, hashlib.sha256).digest()
        if self.state.options.bad_signature:
            server_signature = bytes([server_signature[0] ^ 1]) + server_signature[1:]
        return {"conversationId": 1, "done": conv["extra"] <= 0,
                "payload": Binary(("v=" + base64.b64encode(server_signature).decode()).encode())}

    # --- reads
    def _sorted(self, docs, sort):
        for key, direction in reversed(list((sort or {}).items())):
            docs = sorted(docs, key=lambda d: sort_key(d.get(key)), reverse=direction < 0)
        return docs

    def cmd_find(self, body, db):
        name = body["find"]
        docs = [d for d in (self.state.collection(db, name) or []) if matches(d, body.get("filter", {}))]
        docs = self._sorted(docs, body.get("sort"))
        if body.get("limit"):
            docs = docs[:abs(body["limit"])]
        if body.get("projection"):
            keep = [k for k, v in body["projection"].items() if v]
            docs = [{k: v for k, v in d.items() if k in keep or k == "_id"} for d in docs]
        return {"cursor": self.state.open_cursor("%s.%s" % (db, name), docs, body.get("batchSize"))}

    def cmd_aggregate(self, body, db):
        name = body["aggregate"]
        docs = list(self.state.collection(db, name) or [])
        for stage in body.get("pipeline", []):
            op, arg = next(iter(stage.items()))
            if op == "$match":
                docs = [d for d in docs if matches(d, arg)]
            elif op == "$limit":
                docs = docs[:arg]
            elif op == "$sort":
                docs = self._sorted(docs, arg)
            elif op == "$count":
                docs = [{arg: len(docs)}] if docs else []
            else:
                raise ServerError("Unrecognized pipeline stage name: '%s'" % op, 40324)
        batch = body.get("cursor", {}).get("batchSize")
        return {"cursor": self.state.open_cursor("%s.%s" % (db, name), docs, batch)}

    def cmd_getMore(self, body, db):
        cursor_id = body["getMore"]
        entry = self.state.cursors.pop(cursor_id, None)
        if entry is None:
            raise ServerError("cursor id %d not found" % cursor_id, 43)
        namespace, rest = entry
        size = body.get("batchSize") or 101
        batch, rest = rest[:size], rest[size:]
        next_id = cursor_id if rest else 0
        if rest:
            self.state.cursors[cursor_id] = (namespace, rest)
        return {"cursor": {"nextBatch": batch, "id": Int64(next_id), "ns": namespace}}

    def cmd_killCursors(self, body, db):
        killed, missing = [], []
        for cursor_id in body.get("cursors", []):
            (killed if self.state.cursors.pop(cursor_id, None) else missing).append(Int64(cursor_id))
        return {"cursorsKilled": killed, "cursorsNotFound": missing, "cursorsAlive": [], "cursorsUnknown": []}

    def cmd_listCollections(self, body, db):
        wanted = body.get("filter", {}).get("name")
        names = [n for n in self.state.databases.get(db, {}) if wanted is None or n == wanted]
        entries = []
        for n in names:
            options = self.state.creation.get((db, n), {})
            entries.append({"name": n, "type": "view" if "viewOn" in options else "collection", "options": options})
        return {"cursor": {"firstBatch": entries, "id": Int64(0), "ns": "%s.$cmd.listCollections" % db}}

    def cmd_listDatabases(self, body, db):
        return {"databases": [{"name": n, "sizeOnDisk": 0, "empty": not c} for n, c in self.state.databases.items()],
                "totalSize": 0}

    def cmd_listIndexes(self, body, db):
        name = body["listIndexes"]
        if self.state.collection(db, name) is None:
            raise ServerError("ns does not exist: %s.%s" % (db, name), 26)
        batch = body.get("cursor", {}).get("batchSize")
        return {"cursor": self.state.open_cursor("%s.%s" % (db, name), list(self.state.indexes[(db, name)]), batch)}

    # --- writes
    def cmd_insert(self, body, db):
        docs = self.state.collection(db, body["insert"], create=True)
        n, errors = 0, []
        for i, doc in enumerate(body.get("documents", [])):
            if "_id" not in doc:
                doc["_id"] = ObjectId()
            if any(d["_id"] == doc["_id"] for d in docs):
                errors.append({"index": i, "code": 11000, "errmsg": "E11000 duplicate key error"})
                continue
            docs.append(doc)
            n += 1
        reply = {"n": n}
        if errors:
            reply["writeErrors"] = errors
        return self.with_write_concern(reply)

    def cmd_update(self, body, db):
        docs = self.state.collection(db, body["update"], create=True)
        matched = modified = 0
        for statement in body.get("updates", []):
            for i, doc in enumerate(docs):
                if not matches(doc, statement.get("q", {})):
                    continue
                matched += 1
                change = statement.get("u", {})
                if any(k.startswith("$") for k in change):
                    new = dict(doc)
                    for op, fields in change.items():
                        if op == "$set":
                            new.update(fields)
                        elif op == "$unset":
                            for k in fields:
                                new.pop(k, None)
                        else:
                            raise ServerError("Unknown modifier: %s" % op, 9)
                else:
                    new = dict(change, _id=doc["_id"])
                if new != doc:
                    modified += 1
                docs[i] = new
                if not statement.get("multi"):
                    break
        return self.with_write_concern({"n": matched, "nModified": modified})

    def cmd_delete(self, body, db):
        docs = self.state.collection(db, body["delete"]) or []
        n = 0
        for statement in body.get("deletes", []):
            keep = []
            for doc in docs:
                if matches(doc, statement.get("q", {})) and (statement.get("limit") == 0 or n == 0):
                    n += 1
                else:
                    keep.append(doc)
            docs[:] = keep
        return self.with_write_concern({"n": n})

    def cmd_drop(self, body, db):
        name = body["drop"]
        if self.state.collection(db, name) is None:
            raise ServerError("ns not found", 26)
        del self.state.databases[db][name]
        del self.state.indexes[(db, name)]
        self.state.creation.pop((db, name), None)
        return {"ns": "%s.%s" % (db, name), "nIndexesWas": 1}

    def cmd_create(self, body, db):
        name = body["create"]
        if self.state.collection(db, name) is not None:
            raise ServerError("Collection %s.%s already exists." % (db, name), 48)
        self.state.collection(db, name, create=True)
        options = {k: v for k, v in body.items() if k not in ("create", "$db", "lsid")}
        if options:
            self.state.creation[(db, name)] = options
        return {}

    def cmd_createIndexes(self, body, db):
        name = body["createIndexes"]
        created = self.state.collection(db, name) is None
        self.state.collection(db, name, create=True)
        indexes = self.state.indexes[(db, name)]
        before = len(indexes)
        for spec in body.get("indexes", []):
            if "key" not in spec or "name" not in spec:
                raise ServerError("Index definition needs the 'key' and 'name' fields", 9)
            indexes.append(spec)
        return {"createdCollectionAutomatically": created, "numIndexesBefore": before, "numIndexesAfter": len(indexes)}

    def cmd_dropIndexes(self, body, db):
        name = body["dropIndexes"]
        indexes = self.state.indexes.get((db, name))
        if indexes is None:
            raise ServerError("ns not found %s.%s" % (db, name), 26)
        wanted = body.get("index")
        kept = [i for i in indexes if i["name"] != wanted or wanted == "_id_"]
        if len(kept) == len(indexes):
            raise ServerError("index not found with name [%s]" % wanted, 27)
        indexes[:] = kept
        return {"nIndexesWas": len(kept) + 1}

    def cmd_renameCollection(self, body, db):
        if db != "admin":
            raise ServerError("renameCollection may only be run against the admin database.", 13)
        source_db, _, source = body["renameCollection"].partition(".")
        target_db, _, target = body["to"].partition(".")
        if self.state.collection(source_db, source) is None:
            raise ServerError("Source collection %s does not exist" % body["renameCollection"], 26)
        if self.state.collection(target_db, target) is not None and not body.get("dropTarget"):
            raise ServerError("target namespace exists", 48)
        docs = self.state.databases[source_db].pop(source)
        self.state.databases.setdefault(target_db, {})[target] = docs
        self.state.indexes[(target_db, target)] = self.state.indexes.pop((source_db, source))
        return {}

    # --- users
    def cmd_createUser(self, body, db):
        user = body["createUser"]
        if (db, user) in self.state.users:
            raise ServerError('User "%s@%s" already exists' % (user, db), 51003)
        roles = [r if isinstance(r, dict) else {"role": r, "db": db} for r in body.get("roles", [])]
        creds = scram_credentials(body.get("pwd", ""), os.urandom(16), self.state.options.iterations)
        self.state.users[(db, user)] = dict(creds, roles=roles)
        return {}

    def cmd_dropUser(self, body, db):
        user = body["dropUser"]
        if self.state.users.pop((db, user), None) is None:
            raise ServerError("User '%s@%s' not found" % (user, db), 11)
        return {}

    def cmd_usersInfo(self, body, db):
        users = [{"_id": "%s.%s" % (d, u), "user": u, "db": d, "roles": info["roles"],
                  "mechanisms": ["SCRAM-SHA-256"]}
                 for (d, u), info in self.state.users.items() if d == db]
        return {"users": users}


# ---------------------------------------------------------------- wire

def read_exactly(sock, n):
    data = bytearray()
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return bytes(data)


def parse_request(message):
    (flags,) = struct.unpack_from("<I", message, 16)
    end = len(message) - (4 if flags & 1 else 0)
    pos, body = 20, None
    while pos < end:
        kind = message[pos]
        pos += 1
        if kind == 0:
            body, pos = decode_document(message, pos)
        elif kind == 1:
            (size,) = struct.unpack_from("<i", message, pos)
            section_end = pos + size
            zero = message.index(b"\x00", pos + 4)
            identifier = message[pos + 4:zero].decode()
            pos = zero + 1
            docs = []
            while pos < section_end:
                doc, pos = decode_document(message, pos)
                docs.append(doc)
            body = body or {}
            body[identifier] = docs
        else:
            raise BSONError("unknown section kind %d" % kind)
    if body is None:
        raise BSONError("no body section")
    return body


def frame_reply(request_id, response_to, body):
    payload = struct.pack("<I", 0) + b"\x00" + encode_document(body)
    return struct.pack("<iiii", 16 + len(payload), request_id, response_to, OP_MSG) + payload


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        state = self.server.state
        session = Session(state)
        reply_id = 0
        while True:
            header = read_exactly(self.request, 16)
            if header is None:
                return
            length, request_id, _, op_code = struct.unpack("<iiii", header)
            if length < 16 or length > 48 * 1000 * 1000:
                return
            rest = read_exactly(self.request, length - 16)
            if rest is None or op_code != OP_MSG:
                return
            try:
                body = parse_request(header + rest)
            except (BSONError, struct.error, ValueError):
                return
            if "fixtureRaw" in body:
                self.request.sendall(body["fixtureRaw"].data)
                if body.get("close"):
                    return
                continue
            try:
                reply = session.run(body)
                reply["ok"] = 1.0
            except ServerError as error:
                reply = {"ok": 0.0, "errmsg": error.message, "code": error.code}
            except (KeyError, TypeError, AttributeError, StopIteration) as error:
                reply = {"ok": 0.0, "errmsg": "bad command: %r" % (error,), "code": 2}
            reply_id += 1
            self.request.sendall(frame_reply(reply_id, request_id, reply))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = None

    def finish_request(self, request, client_address):
        if self.tls is not None:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return  # the client refused the certificate
        self.RequestHandlerClass(request, client_address, self)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--auth-db", default="admin")
    parser.add_argument("--iterations", type=int, default=4096)
    parser.add_argument("--bad-signature", action="store_true", help="send a wrong v= in the SCRAM final reply")
    parser.add_argument("--extra-steps", type=int, default=0,
                        help="answer done:false to the final message and to this many minus one empty continuations")
    parser.add_argument("--hello", choices=["primary", "secondary", "nofield"], default="primary")
    parser.add_argument("--primary", help="the primary named in hello replies (host:port)")
    parser.add_argument("--set-name")
    parser.add_argument("--max-message-size", type=int, default=48000000)
    parser.add_argument("--tls-cert", help="serve TLS with this certificate chain (PEM)")
    parser.add_argument("--tls-key", help="the private key of --tls-cert (PEM)")
    parser.add_argument("--exit-with-stdin", action="store_true",
                        help="exit when standard input closes, so a test that dies takes the fixture with it")
    options = parser.parse_args()

    if options.exit_with_stdin:
        def watch():
            while sys.stdin.buffer.read(4096):
                pass
            os._exit(0)
        threading.Thread(target=watch, daemon=True).start()

    server = Server(("127.0.0.1", 0), Handler)
    if options.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.tls_cert, options.tls_key)
        server.tls = context
    server.state = State(options)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
