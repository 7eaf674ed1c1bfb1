#!/usr/bin/env python3
"""A small TDS 7.4 server that the SQL Server driver's tests talk to.

It speaks the real wire format (PRELOGIN, LOGIN7, SQL batches, attention) on 127.0.0.1
and answers batches from a script, so the client library sees what a server would send.

Usage: tds_fixture.py --script SCRIPT.json --log LOG.jsonl
Prints the port it listens on as the first line of standard output.

The script is a JSON object:
  "password":  optional; a login with any other password is refused with error 18456.
  "batches":   SQL text (exact match) -> list of items, answered in order:
      {"columns": [{"name": "a", "type": "int"}, ...], "rows": [[...], ...]}
          a result set; "generate": N instead of "rows" makes rows 1..N of one column;
          "slow": true sends the rows a few at a time and stops when the client sends
          an attention.
      {"rowsAffected": 3}                       a statement that changed 3 rows
      {"done": true}                            a statement without a count
      {"error": {"number": 102, "message": "...", "class": 15}}
      {"info": {"number": 5701, "message": "..."}}
  "planMode":  optional; true models the session's plan mode as a server keeps it for
      each connection: after "SET SHOWPLAN_XML ON" every batch but "SET SHOWPLAN_XML OFF"
      is answered with its plan (one row of one column, the plan's XML naming the text)
      instead of being run, until "SET SHOWPLAN_XML OFF".
  "catalog":   optional; schemas with tables, answered to the catalogue queries the
      driver's introspector sends and to reads of the tables:
      {"databases": ["shop"],
       "schemas": {"dbo": {"people": {"columns": [{"name": "id", "type": "int", "pk": true},
                                                   {"name": "name", "type": "nvarchar"}],
                                       "rows": [[1, "ann"], ...]}}}}
      A table is read with SELECT * (with or without its schema, brackets, ORDER BY over
      its columns, OFFSET ... ROWS FETCH NEXT ... ROWS ONLY or TOP n) and counted with
      SELECT COUNT(*); it has a primary key index when a column is marked "pk".
Texts without a script get built-in answers for "USE [...]", "set textsize N",
"SELECT 1" and "select @@spid"; any other text gets an error naming it.

Every event is appended to the log as one JSON object per line:
  {"event": "prelogin", "encryption": n}
  {"event": "login", "user": ..., "app": ..., "tdsVersion": "0x74000004", "accepted": true}
  {"event": "batch", "sql": ...}
  {"event": "attention", "rowsSent": n}
"""
import argparse
import datetime
import decimal
import json
import re
import select
import socket
import socketserver
import struct
import sys
import threading
import time
import uuid

PACKET_SIZE = 4096

# Packet types (MS-TDS 2.2.3.1.1).
PT_SQL_BATCH = 0x01
PT_REPLY = 0x04
PT_ATTENTION = 0x06
PT_LOGIN7 = 0x10
PT_PRELOGIN = 0x12

# Token types (MS-TDS 2.2.7).
TOKEN_COLMETADATA = 0x81
TOKEN_ERROR = 0xAA
TOKEN_INFO = 0xAB
TOKEN_LOGINACK = 0xAD
TOKEN_ROW = 0xD1
TOKEN_ENVCHANGE = 0xE3
TOKEN_DONE = 0xFD

DONE_FINAL = 0x00
DONE_MORE = 0x01
DONE_ERROR = 0x02
DONE_COUNT = 0x10
DONE_ATTN = 0x20

# Latin1_General_CI_AS: LCID 0x0409, sort id 52 (code page 1252).
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])
SPID = 51


def b_varchar(text):
    data = text.encode("utf-16-le")
    return bytes([len(data) // 2]) + data


def us_varchar(text):
    data = text.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


def done(status, count=0, curcmd=0xC1):
    return struct.pack("<BHHQ", TOKEN_DONE, status, curcmd, count)


def message_token(token, number, text, severity, state=1):
    body = (struct.pack("<iBB", number, state, severity) + us_varchar(text)
            + b_varchar("fixture") + b_varchar("") + struct.pack("<i", 1))
    return struct.pack("<BH", token, len(body)) + body


def envchange(kind, new, old):
    if kind == 7:  # collation: B_VARBYTE values
        body = bytes([kind, len(new)]) + new + bytes([len(old)]) + old
    else:
        body = bytes([kind]) + b_varchar(new) + b_varchar(old)
    return struct.pack("<BH", TOKEN_ENVCHANGE, len(body)) + body


# Column types: wire type, TYPE_INFO and the value encoder.
TDS_EPOCH = datetime.datetime(1900, 1, 1)


def encode_datetime(value, small):
    if isinstance(value, list):
        days, part = value
    else:
        moment = datetime.datetime.fromisoformat(value)
        delta = moment - TDS_EPOCH
        days = delta.days
        seconds = delta.seconds + delta.microseconds / 1e6
        part = seconds // 60 if small else round(seconds * 300)
    if small:
        return bytes([4]) + struct.pack("<HH", days, int(part))
    return bytes([8]) + struct.pack("<iI", days, int(part))


def decimal_size(precision):
    if precision <= 9:
        return 5
    if precision <= 19:
        return 9
    if precision <= 28:
        return 13
    return 17


def column_type(column):
    """Returns (TYPE_INFO bytes, encoder of one value to its ROW bytes)."""
    kind = column["type"]
    intn = {"tinyint": 1, "smallint": 2, "int": 4, "bigint": 8}
    if kind in intn:
        size = intn[kind]
        fmt = {1: "<B", 2: "<h", 4: "<i", 8: "<q"}[size]
        return bytes([0x26, size]), lambda v: bytes([size]) + struct.pack(fmt, v)
    if kind == "bit":
        return bytes([0x68, 1]), lambda v: bytes([1, 1 if v else 0])
    if kind in ("real", "float"):
        size = 4 if kind == "real" else 8
        fmt = "<f" if size == 4 else "<d"
        return bytes([0x6D, size]), lambda v: bytes([size]) + struct.pack(fmt, v)
    if kind in ("money", "smallmoney"):
        def money(v):
            units = int(decimal.Decimal(v) * 10000)
            if kind == "smallmoney":
                return bytes([4]) + struct.pack("<i", units)
            return bytes([8]) + struct.pack("<iI", units >> 32, units & 0xFFFFFFFF)
        return bytes([0x6E, 4 if kind == "smallmoney" else 8]), money
    if kind in ("decimal", "numeric"):
        precision, scale = column.get("precision", 18), column.get("scale", 0)
        size = decimal_size(precision)

        def number(v):
            units = int(decimal.Decimal(v).scaleb(scale).to_integral_value())
            sign = 1 if units >= 0 else 0
            return bytes([size, sign]) + abs(units).to_bytes(size - 1, "little")
        code = 0x6A if kind == "decimal" else 0x6C
        return bytes([code, size, precision, scale]), number
    if kind in ("datetime", "smalldatetime"):
        small = kind == "smalldatetime"
        return bytes([0x6F, 4 if small else 8]), lambda v: encode_datetime(v, small)
    if kind == "nvarchar":
        def ntext(v):
            data = v.encode("utf-16-le")
            return struct.pack("<H", len(data)) + data
        return bytes([0xE7]) + struct.pack("<H", 8000) + COLLATION, ntext
    if kind == "varchar":
        def text(v):
            data = v.encode("cp1252")
            return struct.pack("<H", len(data)) + data
        return bytes([0xA7]) + struct.pack("<H", 8000) + COLLATION, text
    if kind == "varbinary":
        def binary(v):
            data = bytes.fromhex(v)
            return struct.pack("<H", len(data)) + data
        return bytes([0xA5]) + struct.pack("<H", 8000), binary
    if kind == "uniqueidentifier":
        return bytes([0x24, 16]), lambda v: bytes([16]) + uuid.UUID(v).bytes_le
    raise ValueError("fixture: unknown column type " + kind)


def null_value(type_info):
    # Variable-length types with a two-byte length use 0xFFFF; the others a zero length.
    return b"\xff\xff" if type_info[0] in (0xE7, 0xA7, 0xA5) else b"\x00"


class ResultSet:
    def __init__(self, item):
        self.columns = item["columns"]
        self.types = [column_type(c) for c in self.columns]
        if "generate" in item:
            self.rows = [[i] for i in range(1, item["generate"] + 1)]
        else:
            self.rows = item.get("rows", [])

    def metadata(self):
        out = bytearray([TOKEN_COLMETADATA]) + struct.pack("<H", len(self.columns))
        for column, (type_info, _) in zip(self.columns, self.types):
            out += struct.pack("<IH", 0, 0x0001) + type_info + b_varchar(column.get("name", ""))
        return bytes(out)

    def row(self, values):
        out = bytearray([TOKEN_ROW])
        for value, (type_info, encode) in zip(values, self.types):
            out += null_value(type_info) if value is None else encode(value)
        return bytes(out)


class Connection(socketserver.BaseRequestHandler):
    def setup(self):
        self.buffer = b""
        self.showplan = False

    # Packets ------------------------------------------------------------------------
    def read_exact(self, n):
        while len(self.buffer) < n:
            chunk = self.request.recv(65536)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def read_message(self):
        payload = b""
        while True:
            header = self.read_exact(8)
            kind, status, length = struct.unpack(">BBH", header[:4])
            payload += self.read_exact(length - 8)
            if status & 0x01:
                return kind, payload

    def send(self, data, final=True):
        step = PACKET_SIZE - 8
        chunks = [data[i:i + step] for i in range(0, len(data), step)] or [b""]
        for index, chunk in enumerate(chunks):
            last = final and index == len(chunks) - 1
            header = struct.pack(">BBHHBB", PT_REPLY, 0x01 if last else 0x00, len(chunk) + 8, SPID, 1, 0)
            self.request.sendall(header + chunk)

    def attention_pending(self):
        readable, _, _ = select.select([self.request], [], [], 0)
        if not readable and not self.buffer:
            return False
        kind, _ = self.read_message()
        return kind == PT_ATTENTION

    # Protocol -----------------------------------------------------------------------
    def handle(self):
        server = self.server
        try:
            kind, payload = self.read_message()
            if kind != PT_PRELOGIN:
                return
            server.log({"event": "prelogin", "encryption": self.prelogin_encryption(payload)})
            self.send(self.prelogin_reply())
            kind, payload = self.read_message()
            if kind != PT_LOGIN7:
                return
            if not self.login(payload):
                return
            while True:
                kind, payload = self.read_message()
                if kind == PT_SQL_BATCH:
                    self.batch(payload)
                elif kind == PT_ATTENTION:
                    server.log({"event": "attention", "rowsSent": 0})
                    self.send(done(DONE_ATTN))
        except (EOFError, ConnectionError):
            pass

    @staticmethod
    def prelogin_encryption(payload):
        i = 0
        while i < len(payload) and payload[i] != 0xFF:
            token, offset, length = struct.unpack(">BHH", payload[i:i + 5])
            if token == 0x01 and length >= 1:
                return payload[offset]
            i += 5
        return None

    @staticmethod
    def prelogin_reply():
        options = [
            (0x00, bytes([16, 0, 0x07, 0xD0, 0, 0])),  # VERSION
            (0x01, bytes([0x02])),                      # ENCRYPTION: ENCRYPT_NOT_SUP
            (0x02, bytes([0x00])),                      # INSTOPT
            (0x03, b""),                                # THREADID
            (0x04, bytes([0x00])),                      # MARS off
        ]
        offset = len(options) * 5 + 1
        table, data = bytearray(), bytearray()
        for token, value in options:
            table += struct.pack(">BHH", token, offset + len(data), len(value))
            data += value
        return bytes(table) + b"\xff" + bytes(data)

    def login(self, payload):
        tds_version = struct.unpack("<I", payload[4:8])[0]

        def field(index):
            offset, length = struct.unpack("<HH", payload[36 + index * 4:40 + index * 4])
            return payload[offset:offset + length * 2]

        user = field(1).decode("utf-16-le")
        password = bytes(((b ^ 0xA5) >> 4 | ((b ^ 0xA5) & 0x0F) << 4) for b in field(2)).decode("utf-16-le")
        app = field(3).decode("utf-16-le")
        expected = self.server.script.get("password")
        accepted = expected is None or expected == password
        self.server.log({"event": "login", "user": user, "app": app, "server": field(4).decode("utf-16-le"),
                         "tdsVersion": "0x%08x" % tds_version, "accepted": accepted})
        if not accepted:
            self.send(message_token(TOKEN_ERROR, 18456, "Login failed for user '%s'." % user, 14)
                      + done(DONE_ERROR, curcmd=0))
            return False
        reply = (envchange(1, "master", "")
                 + message_token(TOKEN_INFO, 5701, "Changed database context to 'master'.", 0, 2)
                 + envchange(7, COLLATION, b"")
                 + envchange(2, "us_english", "")
                 + struct.pack("<BH", TOKEN_LOGINACK, 1 + 4 + len(b_varchar("Microsoft SQL Server")) + 4)
                 + bytes([1]) + bytes([0x74, 0x00, 0x00, 0x04]) + b_varchar("Microsoft SQL Server")
                 + bytes([16, 0, 0x0F, 0xA0])
                 + envchange(4, str(PACKET_SIZE), str(PACKET_SIZE))
                 + done(DONE_FINAL, curcmd=0))
        self.send(reply)
        return True

    def batch(self, payload):
        headers = struct.unpack("<I", payload[:4])[0] if len(payload) >= 4 else 0
        if not 4 <= headers <= len(payload):
            headers = 0
        sql = payload[headers:].decode("utf-16-le")
        self.server.log({"event": "batch", "sql": sql})
        items = self.plan_mode(sql) if self.server.script.get("planMode") else None
        if items is None:
            items = self.server.script.get("batches", {}).get(sql)
        if items is None and "catalog" in self.server.script:
            items = Catalogue(self.server.script["catalog"]).answer(sql)
        if items is None:
            items = self.built_in(sql)
        out = bytearray()
        for index, item in enumerate(items):
            more = DONE_MORE if index < len(items) - 1 else 0
            if "columns" in item:
                result = ResultSet(item)
                out += result.metadata()
                if item.get("slow"):
                    self.send(bytes(out), final=False)
                    out = bytearray()
                    if not self.stream_slowly(result):
                        return
                else:
                    for values in result.rows:
                        out += result.row(values)
                out += done(more | DONE_COUNT, len(result.rows))
            elif "rowsAffected" in item:
                out += done(more | DONE_COUNT, item["rowsAffected"], curcmd=0xC5)
            elif "error" in item:
                error = item["error"]
                out += message_token(TOKEN_ERROR, error.get("number", 50000), error["message"],
                                     error.get("class", 16), error.get("state", 1))
                out += done(more | DONE_ERROR)
            elif "info" in item:
                info = item["info"]
                out += message_token(TOKEN_INFO, info.get("number", 0), info["message"], info.get("class", 0))
            else:
                out += done(more)
        self.send(bytes(out))

    def plan_mode(self, sql):
        """The mode's own statements and, while it is on, every other batch's plan."""
        switch = sql.strip().upper()
        if switch in ("SET SHOWPLAN_XML ON", "SET SHOWPLAN_XML OFF"):
            self.showplan = switch.endswith("ON")
            return [{"done": True}]
        if not self.showplan:
            return None
        text = sql.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;")
        plan = ('<ShowPlanXML xmlns="http://schemas.microsoft.com/sqlserver/2004/07/showplan"><BatchSequence>'
                '<Batch><Statements><StmtSimple StatementText="%s"/></Statements></Batch>'
                '</BatchSequence></ShowPlanXML>' % text)
        return [{"columns": [{"name": "Microsoft SQL Server 2005 XML Showplan", "type": "nvarchar"}],
                 "rows": [[plan]]}]

    def stream_slowly(self, result):
        """Sends rows in small groups; False when an attention stopped them."""
        for start in range(0, len(result.rows), 100):
            chunk = b"".join(result.row(values) for values in result.rows[start:start + 100])
            self.send(chunk, final=False)
            time.sleep(0.005)
            if self.attention_pending():
                self.server.log({"event": "attention", "rowsSent": start + 100})
                self.send(done(DONE_ATTN))
                return False
        return True

    @staticmethod
    def built_in(sql):
        if sql.upper().startswith("USE ") or sql.lower().startswith("set textsize "):
            return [{"done": True}]
        if sql.strip().lower() == "select @@spid":
            return [{"columns": [{"name": "", "type": "smallint"}], "rows": [[SPID]]}]
        if sql.strip().upper() == "SELECT 1":
            return [{"columns": [{"name": "", "type": "int"}], "rows": [[1]]}]
        return [{"error": {"number": 2812, "message": "fixture has no script for: " + sql, "class": 16}}]


def nvarchar_columns(count):
    return [{"name": "", "type": "nvarchar"} for _ in range(count)]


class Catalogue:
    """Answers the introspector's catalogue queries and table reads from a small model."""

    OBJECT_ID = re.compile(r"OBJECT_ID\(N?'\[((?:[^\]]|\]\])*)\]\.\[((?:[^\]]|\]\])*)\]'\)")
    SCHEMA = re.compile(r"s\.name = N?'((?:[^']|'')*)'")
    NAME = r"(?:\[((?:[^\]]|\]\])*)\]|(\w+))"
    SELECT = re.compile(r"^\s*SELECT\s+(?:TOP\s*\(?(\d+)\)?\s+)?(\*|COUNT\(\*\))\s+FROM\s+" +
                        r"(?:" + NAME + r"\.)?" + NAME +
                        r"(?:\s+ORDER\s+BY\s+(.+?))?" +
                        r"(?:\s+OFFSET\s+(\d+)\s+ROWS(?:\s+FETCH\s+NEXT\s+(\d+)\s+ROWS\s+ONLY)?)?\s*;?\s*$",
                        re.IGNORECASE | re.DOTALL)

    def __init__(self, model):
        self.model = model

    def tables(self, schema):
        return self.model.get("schemas", {}).get(schema, {})

    def table(self, schema, name):
        if schema is None:
            for tables in self.model.get("schemas", {}).values():
                if name in tables:
                    return tables[name]
            return None
        return self.tables(schema).get(name)

    @staticmethod
    def unbracket(text):
        return text.replace("]]", "]") if text is not None else None

    def answer(self, sql):
        if "FROM sys.databases" in sql:
            names = self.model.get("databases", [])
            return [{"columns": nvarchar_columns(1), "rows": [[n] for n in names]}]
        schema = self.SCHEMA.search(sql)
        schema = schema.group(1).replace("''", "'") if schema else None
        if "FROM sys.objects o" in sql and "('U', 'V')" in sql:
            rows = [[schema, name, "U"] for name in sorted(self.tables(schema))]
            return [{"columns": nvarchar_columns(3), "rows": rows}]
        if "FROM sys.objects o" in sql or "FROM sys.triggers" in sql:
            return [{"columns": nvarchar_columns(2 if "FROM sys.triggers" in sql else 3), "rows": []}]
        target = self.OBJECT_ID.search(sql)
        if target:
            table = self.table(self.unbracket(target.group(1)), self.unbracket(target.group(2)))
            return self.about(sql, target.group(2), table)
        read = self.SELECT.match(sql)
        if read:
            return self.read(read)
        return None

    def about(self, sql, name, table):
        columns = table["columns"] if table else []
        if "FROM sys.columns c" in sql:
            types = [{"name": "", "type": t} for t in
                     ("nvarchar", "nvarchar", "bit", "nvarchar", "int", "smallint", "tinyint", "tinyint")]
            rows = [[c["name"], c["type"], not c.get("pk", False), None, 1 if c.get("pk") else 0,
                     c.get("maxLength", 4), c.get("precision", 10), c.get("scale", 0)] for c in columns]
            return [{"columns": types, "rows": rows}]
        if "FROM sys.indexes i" in sql:
            key = ",".join(c["name"] for c in columns if c.get("pk"))
            rows = [["PK_" + name, True, key]] if key else []
            return [{"columns": [{"name": "", "type": "nvarchar"}, {"name": "", "type": "bit"},
                                 {"name": "", "type": "nvarchar"}], "rows": rows}]
        if "sys.foreign_key_columns" in sql:
            return [{"columns": nvarchar_columns(3), "rows": []}]
        if "sys.dm_db_partition_stats" in sql:
            count = len(table["rows"]) if table else None
            return [{"columns": [{"name": "", "type": "bigint"}, {"name": "", "type": "bigint"},
                                 {"name": "", "type": "nvarchar"}], "rows": [[count, 8192 if table else None, None]]}]
        return None

    def read(self, match):
        top, what, schema_b, schema_w, name_b, name_w, order, offset, fetch = match.groups()
        schema = self.unbracket(schema_b) if schema_b is not None else schema_w
        name = self.unbracket(name_b) if name_b is not None else name_w
        table = self.table(schema, name)
        if table is None:
            return [{"error": {"number": 208, "message": "Invalid object name '" + name + "'.", "class": 16}}]
        names = [c["name"] for c in table["columns"]]
        rows = list(table.get("rows", []))
        if what.upper().startswith("COUNT"):
            return [{"columns": [{"name": "", "type": "int"}], "rows": [[len(rows)]]}]
        if order and order.strip().upper() != "(SELECT NULL)":
            for term in reversed([t.strip() for t in order.split(",")]):
                parts = term.rsplit(None, 1)
                column = parts[0]
                descending = len(parts) == 2 and parts[1].upper() == "DESC"
                if len(parts) == 2 and parts[1].upper() not in ("ASC", "DESC"):
                    column, descending = term, False
                column = self.unbracket(column[1:-1]) if column.startswith("[") else column
                at = names.index(column)
                rows.sort(key=lambda r: (r[at] is not None, r[at]), reverse=descending)
        start = int(offset) if offset else 0
        count = int(fetch) if fetch else (int(top) if top else len(rows))
        return [{"columns": table["columns"], "rows": rows[start:start + count]}]


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, script, log_path):
        super().__init__(("127.0.0.1", 0), Connection)
        self.script = script
        self.log_path = log_path
        self.log_lock = threading.Lock()

    def log(self, event):
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(event) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    with open(args.script, encoding="utf-8") as f:
        script = json.load(f)
    server = Server(script, args.log)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
