#!/usr/bin/env python3
"""A DynamoDB stand-in for the driver tests: the JSON 1.0 API over HTTP on 127.0.0.1.

Usage: dynamodb_fixture.py --script SCRIPT.json --log LOG.jsonl
Prints its port on the first line of standard output, then serves until terminated.

Every request must carry a valid AWS Signature Version 4 for the service "dynamodb",
recomputed here from the configured secret. The script (a JSON object):

  accessKeyID, secretAccessKey   the credentials requests must be signed with
  sessionToken                   optional; then X-Amz-Security-Token must carry it, signed
  region                         optional; the region the credential scope must name
  tables                         {name: {"description": {...}, "items": [item, ...]}};
                                 CreateTable adds one, ACTIVE at once
  listTablesPageSize             names per ListTables page (default 100)
  statements                     {statement text: answer}; an answer is
                                   {"pages": [page, ...]}  served through NextToken
                                   "tok-N"; a page is a reply object, or
                                   {"error": {"status": S, "body": {...}}}, or
                                   {"delaySeconds": D, ...} to answer late
  replies                        {target: {"status": S, "body": object or text}}:
                                 a fixed reply for every request of that operation

Statements not in the script: SELECT * FROM T (T plain or double-quoted) pages through
the table's items by "Limit"; INSERT INTO "T" VALUE {'a': 'x', 'n': 1, ...} adds an item
(values: strings, numbers, TRUE, FALSE, NULL), refused as DuplicateItemException when an
item of the same key is there; anything else is a ValidationException.

Each request is appended to the log as one JSON line: target, headers (lower-case
names), body (parsed), signatureValid.
"""
import argparse
import datetime
import hashlib
import hmac
import json
import re
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PREFIX = "DynamoDB_20120810."
SERVICE = "dynamodb"

script = {}
log_path = None
lock = threading.Lock()


def error_body(name, message, namespace="com.amazonaws.dynamodb.v20120810"):
    return {"__type": "%s#%s" % (namespace, name), "message": message}


class ReplyError(Exception):
    def __init__(self, status, body):
        super().__init__(str(body))
        self.status = status
        self.body = body


def validation(message):
    return ReplyError(400, error_body("ValidationException", message, "com.amazon.coral.validate"))


# ---- Signature Version 4, recomputed from the request as received


def uri_encode(text, encode_slash=True):
    safe = "-_.~" if encode_slash else "-_.~/"
    return urllib.parse.quote(text, safe=safe)


def canonical_uri(raw_path):
    path = urllib.parse.unquote(raw_path) or "/"
    return "/".join(uri_encode(piece) for piece in path.split("/"))


def canonical_query(raw_query):
    pairs = []
    for item in raw_query.split("&"):
        if not item:
            continue
        name, _, value = item.partition("=")
        pairs.append((uri_encode(urllib.parse.unquote(name)), uri_encode(urllib.parse.unquote(value))))
    return "&".join("%s=%s" % pair for pair in sorted(pairs))


def signing_key(secret, date_stamp, region):
    key = ("AWS4" + secret).encode()
    for part in (date_stamp, region, SERVICE, "aws4_request"):
        key = hmac.new(key, part.encode(), hashlib.sha256).digest()
    return key


def verify_signature(method, raw_path, headers, body):
    """Raises ReplyError with the service's error shape when the signature is not valid."""
    authorization = headers.get("authorization")
    if not authorization:
        raise ReplyError(400, error_body("MissingAuthenticationTokenException", "Request is missing Authentication Token"))
    match = re.fullmatch(
        r"AWS4-HMAC-SHA256 Credential=([^/]+)/(\d{8})/([^/]+)/([^/]+)/aws4_request, "
        r"SignedHeaders=([a-z0-9;-]+), Signature=([0-9a-f]{64})",
        authorization,
    )
    if not match:
        raise ReplyError(400, error_body("IncompleteSignatureException", "Authorization header is not well formed"))
    access_key, date_stamp, region, service, signed_headers, signature = match.groups()
    if access_key != script["accessKeyID"]:
        raise ReplyError(400, error_body("UnrecognizedClientException", "The security token included in the request is invalid."))
    if service != SERVICE or ("region" in script and region != script["region"]):
        raise ReplyError(400, error_body("InvalidSignatureException", "Credential should be scoped to a valid region and service."))
    amz_date = headers.get("x-amz-date", "")
    if not amz_date.startswith(date_stamp):
        raise ReplyError(400, error_body("InvalidSignatureException", "Date in Credential scope does not match X-Amz-Date."))
    try:
        signed_at = datetime.datetime.strptime(amz_date, "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc)
    except ValueError:
        raise ReplyError(400, error_body("IncompleteSignatureException", "X-Amz-Date is not well formed"))
    if abs((datetime.datetime.now(datetime.timezone.utc) - signed_at).total_seconds()) > 15 * 60:
        raise ReplyError(400, error_body("InvalidSignatureException", "Signature expired"))
    names = signed_headers.split(";")
    if "host" not in names or names != sorted(names):
        raise ReplyError(400, error_body("InvalidSignatureException", "Signed headers must include host, sorted"))
    token = script.get("sessionToken")
    if token and (headers.get("x-amz-security-token") != token or "x-amz-security-token" not in names):
        raise ReplyError(400, error_body("UnrecognizedClientException", "The security token included in the request is invalid."))

    path, _, query = raw_path.partition("?")
    header_block = "".join("%s:%s\n" % (name, " ".join(headers.get(name, "").split())) for name in names)
    canonical_request = "\n".join([
        method, canonical_uri(path), canonical_query(query), header_block, signed_headers, hashlib.sha256(body).hexdigest(),
    ])
    scope = "%s/%s/%s/aws4_request" % (date_stamp, region, SERVICE)
    string_to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope, hashlib.sha256(canonical_request.encode()).hexdigest()])
    expected = hmac.new(signing_key(script["secretAccessKey"], date_stamp, region), string_to_sign.encode(), hashlib.sha256).hexdigest()
    if not hmac.compare_digest(expected, signature):
        raise ReplyError(400, error_body(
            "InvalidSignatureException",
            "The request signature we calculated does not match the signature you provided. "
            "Check your AWS Secret Access Key and signing method. Consult the service documentation for details."))


# ---- the operations


def table_named(name):
    table = script.get("tables", {}).get(name)
    if table is None:
        raise ReplyError(400, error_body("ResourceNotFoundException", "Requested resource not found: Table: %s not found" % name))
    return table


def list_tables(request):
    names = sorted(script.get("tables", {}))
    start = request.get("ExclusiveStartTableName")
    if start is not None:
        names = [n for n in names if n > start]
    size = request.get("Limit", script.get("listTablesPageSize", 100))
    reply = {"TableNames": names[:size]}
    if len(names) > size:
        reply["LastEvaluatedTableName"] = names[size - 1]
    return reply


def describe_table(request):
    name = request.get("TableName", "")
    description = dict(table_named(name).get("description", {}))
    description.setdefault("TableName", name)
    description.setdefault("TableStatus", "ACTIVE")
    return {"Table": description}


def scripted_page(answer, request):
    pages = answer["pages"]
    token = request.get("NextToken")
    index = 0
    if token is not None:
        if not token.startswith("tok-"):
            raise validation("Given NextToken is not valid")
        index = int(token[4:])
    page = dict(pages[index])
    if "delaySeconds" in page:
        time.sleep(page.pop("delaySeconds"))
    if "error" in page:
        raise ReplyError(page["error"]["status"], page["error"]["body"])
    if index + 1 < len(pages):
        page["NextToken"] = "tok-%d" % (index + 1)
    return page


def parse_value(text, at):
    """One PartiQL literal at `at`: the AttributeValue and the index behind it."""
    if text[at] == "'":
        out, at = [], at + 1
        while True:
            end = text.index("'", at)
            out.append(text[at:end])
            if text[end + 1:end + 2] == "'":
                out.append("'")
                at = end + 2
            else:
                return {"S": "".join(out)}, end + 1
    match = re.compile(r"-?\d+(\.\d+)?([eE][-+]?\d+)?|TRUE|FALSE|NULL", re.I).match(text, at)
    if not match:
        raise validation("Statement wasn't well formed, can't be processed: unexpected value")
    word = match.group(0).upper()
    if word in ("TRUE", "FALSE"):
        return {"BOOL": word == "TRUE"}, match.end()
    if word == "NULL":
        return {"NULL": True}, match.end()
    return {"N": match.group(0)}, match.end()


def parse_item(text):
    item, at = {}, 1
    skip = re.compile(r"\s*")
    while True:
        at = skip.match(text, at).end()
        if text[at] == "}":
            return item
        key, at = parse_value(text, at)
        if "S" not in key:
            raise validation("Statement wasn't well formed, can't be processed: map keys must be strings")
        at = skip.match(text, at).end()
        if text[at] != ":":
            raise validation("Statement wasn't well formed, can't be processed: expected ':'")
        at = skip.match(text, at + 1).end()
        item[key["S"]], at = parse_value(text, at)
        at = skip.match(text, at).end()
        if text[at] == ",":
            at += 1


def execute_statement(request):
    statement = request.get("Statement", "")
    answer = script.get("statements", {}).get(statement)
    if answer is not None:
        return scripted_page(answer, request)
    select = re.fullmatch(r'\s*SELECT \* FROM (?:"([^"]+)"|(\w+))\s*', statement, re.I)
    if select:
        items = table_named(select.group(1) or select.group(2)).get("items", [])
        token = request.get("NextToken")
        offset = int(token[4:]) if token and token.startswith("off-") else 0
        limit = request.get("Limit", len(items) or 1)
        reply = {"Items": items[offset:offset + limit]}
        if offset + limit < len(items):
            reply["NextToken"] = "off-%d" % (offset + limit)
        return reply
    insert = re.fullmatch(r'INSERT INTO "([^"]+)" VALUE (\{.*\})', statement, re.S)
    if insert:
        table = table_named(insert.group(1))
        try:
            item = parse_item(insert.group(2))
        except (IndexError, ValueError):
            raise validation("Statement wasn't well formed, can't be processed: unexpected end of statement")
        keys = [k.get("AttributeName") for k in table.get("description", {}).get("KeySchema", [])]
        with lock:
            items = table.setdefault("items", [])
            if keys and any(all(other.get(k) == item.get(k) for k in keys) for other in items):
                raise ReplyError(400, error_body("DuplicateItemException", "Duplicate primary key exists in table"))
            items.append(item)
        return {}
    raise validation("Statement wasn't well formed, can't be processed: unexpected token")


def key_names(key_schema, where):
    if not isinstance(key_schema, list) or not 1 <= len(key_schema) <= 2:
        raise validation("%s: KeySchema must hold one or two elements" % where)
    kinds = [element.get("KeyType") for element in key_schema]
    if kinds not in (["HASH"], ["HASH", "RANGE"]):
        raise validation("%s: KeySchema must be a HASH key, then optionally a RANGE key" % where)
    return [element.get("AttributeName") for element in key_schema]


def create_table(request):
    """Makes the table at once ACTIVE, checked as the service checks a request."""
    name = request.get("TableName")
    if not isinstance(name, str) or not name:
        raise validation("1 validation error detected: Value null at 'tableName' failed to satisfy constraint")
    definitions = request.get("AttributeDefinitions")
    if not isinstance(definitions, list) or not definitions:
        raise validation("One or more parameter values were invalid: AttributeDefinitions is missing")
    defined = {d.get("AttributeName"): d.get("AttributeType") for d in definitions}
    if any(t not in ("S", "N", "B") for t in defined.values()):
        raise validation("One or more parameter values were invalid: an attribute type is not S, N or B")
    used = set(key_names(request.get("KeySchema"), "Table"))
    billing = request.get("BillingMode", "PROVISIONED")
    if billing not in ("PROVISIONED", "PAY_PER_REQUEST"):
        raise validation("Value '%s' at 'billingMode' failed to satisfy constraint" % billing)
    provisioned = billing == "PROVISIONED"

    def throughput(owner, where):
        units = owner.get("ProvisionedThroughput")
        if provisioned and not units:
            raise validation("One or more parameter values were invalid: ReadCapacityUnits and WriteCapacityUnits "
                             "must both be specified when BillingMode is PROVISIONED (%s)" % where)
        if not provisioned and units:
            raise validation("One or more parameter values were invalid: Neither ReadCapacityUnits nor "
                             "WriteCapacityUnits can be specified when BillingMode is PAY_PER_REQUEST (%s)" % where)
        units = units or {"ReadCapacityUnits": 0, "WriteCapacityUnits": 0}
        return {"NumberOfDecreasesToday": 0, "ReadCapacityUnits": units["ReadCapacityUnits"],
                "WriteCapacityUnits": units["WriteCapacityUnits"]}

    description = {
        "AttributeDefinitions": definitions,
        "TableName": name,
        "KeySchema": request["KeySchema"],
        "TableStatus": "ACTIVE",
        "CreationDateTime": time.time(),
        "ProvisionedThroughput": throughput(request, "table"),
        "TableSizeBytes": 0,
        "ItemCount": 0,
        "TableArn": "arn:aws:dynamodb:%s:000000000000:table/%s" % (script.get("region", "eu-west-1"), name),
    }
    if not provisioned:
        description["BillingModeSummary"] = {"BillingMode": "PAY_PER_REQUEST"}
    for kind in ("GlobalSecondaryIndexes", "LocalSecondaryIndexes"):
        indexes = request.get(kind)
        if indexes is None:
            continue
        described = []
        for index in indexes:
            if not index.get("IndexName") or "Projection" not in index:
                raise validation("One or more parameter values were invalid: an index needs IndexName and Projection")
            used.update(key_names(index.get("KeySchema"), index["IndexName"]))
            made = {"IndexName": index["IndexName"], "KeySchema": index["KeySchema"], "Projection": index["Projection"],
                    "IndexSizeBytes": 0, "ItemCount": 0}
            if kind == "GlobalSecondaryIndexes":
                made["IndexStatus"] = "ACTIVE"
                made["ProvisionedThroughput"] = throughput(index, index["IndexName"])
            described.append(made)
        description[kind] = described
    if set(defined) != used:
        raise validation("One or more parameter values were invalid: Number of attributes in KeySchema does not "
                         "exactly match number of attributes defined in AttributeDefinitions")
    if "StreamSpecification" in request:
        description["StreamSpecification"] = request["StreamSpecification"]
    with lock:
        tables = script.setdefault("tables", {})
        if name in tables:
            raise ReplyError(400, error_body("ResourceInUseException", "Table already exists: %s" % name))
        tables[name] = {"description": description, "items": []}
    return {"TableDescription": description}


OPERATIONS = {"ListTables": list_tables, "DescribeTable": describe_table, "ExecuteStatement": execute_statement,
              "CreateTable": create_table}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def reply(self, status, body):
        data = body.encode() if isinstance(body, str) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/x-amz-json-1.0")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("x-amzn-RequestId", "fixture")
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        headers = {}
        for name, value in self.headers.items():
            name = name.lower()
            headers[name] = headers[name] + "," + value if name in headers else value
        target = headers.get("x-amz-target", "")
        entry = {"target": target, "path": self.path, "headers": headers}
        try:
            entry["body"] = json.loads(raw) if raw else None
        except ValueError:
            entry["body"] = raw.decode("utf-8", "replace")
        try:
            try:
                verify_signature(self.command, self.path, headers, raw)
                entry["signatureValid"] = True
            except ReplyError:
                entry["signatureValid"] = False
                raise
            finally:
                with lock, open(log_path, "a") as log:
                    log.write(json.dumps(entry) + "\n")
            operation = target[len(PREFIX):] if target.startswith(PREFIX) else None
            if operation in script.get("replies", {}):
                fixed = script["replies"][operation]
                return self.reply(fixed["status"], fixed["body"])
            if operation not in OPERATIONS:
                raise ReplyError(400, error_body("UnknownOperationException", "", "com.amazon.coral.service"))
            if headers.get("content-type") != "application/x-amz-json-1.0":
                raise ReplyError(400, error_body("SerializationException", "Unexpected content type"))
            if not isinstance(entry["body"], dict):
                raise ReplyError(400, error_body("SerializationException", "Start of structure or map found where not expected"))
            self.reply(200, OPERATIONS[operation](entry["body"]))
        except ReplyError as error:
            self.reply(error.status, error.body)


def main():
    global script, log_path
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    with open(args.script) as f:
        script = json.load(f)
    log_path = args.log
    open(log_path, "w").close()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
