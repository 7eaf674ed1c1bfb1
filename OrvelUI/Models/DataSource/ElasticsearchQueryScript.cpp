/*
 * Turns the text of a script into one Elasticsearch operation and writes an operation back as JSON
 * with the keys the parser reads. Parsing checks the overall shape and the index first, then picks
 * the case by the op and checks what that op needs; each refusal is thrown as a typed error that
 * carries a readable message. The parsed value holds exactly one case, and it gives either a read
 * query or change sets, so a caller can try the one and fall back to the other.
 */
#include "OrvelUI/Models/DataSource/ElasticsearchQueryScript.h"

#include <algorithm>
#include <cctype>

#include "OrvelUI/Models/DataSource/ScriptJSONText.h"

namespace orvel {
namespace {

using Json = nlohmann::ordered_json;
using ESError = ElasticsearchQueryError;

// The detail is used by two kinds: invalidOp quotes it inside a sentence, while invalidCount
// passes it on as the whole message.
std::string describe(ESError::Kind kind, const std::string& detail) {
  switch (kind) {
    case ESError::Kind::invalidOp:
      return "Unknown op \"" + detail + "\" (expected search, scroll, index, update, delete, or delete_by_query).";
    case ESError::Kind::empty: return "Query is empty.";
    case ESError::Kind::notJSON: return "Query is not valid JSON.";
    case ESError::Kind::notObject: return "Query must be a JSON object.";
    case ESError::Kind::missingIndex: return "Query needs an \"index\".";
    case ESError::Kind::indexNeedsDocument: return "index needs a \"document\" object.";
    case ESError::Kind::updateNeedsIDAndDoc: return "update needs an \"id\" and a \"doc\" object.";
    case ESError::Kind::deleteNeedsID: return "delete needs an \"id\".";
    case ESError::Kind::invalidCount: return detail;
  }
  return {};
}

// A JSON string with at least one character.
std::optional<std::string> nonEmptyText(const Json& object, const char* key) {
  // Values are not converted: an id written as the number 5 counts as missing, "5" is accepted.
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// The pointer leads into the given object, so it may be used only while that object lives.
const Json* objectMember(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

OrvelDocument document(const Json& value) {
  try {
    // Any exception from the conversion is turned into this parser's own error type, which lets
    // callers catch a single type.
    return OrvelDocument::fromJSON(value);
  } catch (const std::exception&) {
    throw ESError(ESError::Kind::notJSON);  // nested beyond what a document holds
  }
}

std::int64_t countOr(const Json& object, const char* key, std::int64_t fallback) {
  // An error and an absent value are kept apart: a bad count throws, a missing one takes the
  // fallback.
  auto count = scriptjson::count(object, key);
  if (count.error) throw ESError(ESError::Kind::invalidCount, *count.error);
  return count.value.value_or(fallback);
}

Json toJSON(const OrvelDocument& document) { return document.toJSON(); }

}  // namespace

// The base class is initialised before the members, so describe() reads the detail before it is
// moved into detail_.
ElasticsearchQueryError::ElasticsearchQueryError(Kind kind, std::string detail)
    : Error(describe(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

const std::string& ElasticsearchQuery::index() const {
  // Every case has an index member, so one generic lambda serves them all. The spelled-out return
  // type matters: with a deduced one the lambda would return a copy, and the reference handed out
  // would dangle.
  return std::visit([](const auto& c) -> const std::string& { return c.index; }, value_);
}

bool ElasticsearchQuery::isWrite() const {
  // Defined by exclusion, so a case added to the variant counts as a write until it is named here.
  return !std::holds_alternative<Search>(value_) && !std::holds_alternative<Scroll>(value_);
}

std::optional<DataSourceQuery> ElasticsearchQuery::readQuery() const {
  if (auto s = std::get_if<Search>(&value_)) return DataSourceQuery::EsSearch{s->index, s->query, s->from, s->size};
  if (auto s = std::get_if<Scroll>(&value_)) return DataSourceQuery::EsScroll{s->index, s->query, std::nullopt};
  return std::nullopt;
}

std::optional<std::vector<DataSourceChangeSet>> ElasticsearchQuery::changeSets() const {
  using Change = DataSourceChangeSet;
  // Each kind of write gives a vector of exactly one change; a read falls through to nullopt, not
  // to an empty vector.
  if (auto w = std::get_if<Index>(&value_)) return std::vector<Change>{Change::Insert{w->index, w->document}};
  if (auto w = std::get_if<Update>(&value_))
    return std::vector<Change>{Change::Update{w->index, OrvelDocument::string(w->id), w->doc}};
  if (auto w = std::get_if<Delete>(&value_))
    return std::vector<Change>{Change::Delete{w->index, OrvelDocument::string(w->id)}};
  if (auto w = std::get_if<DeleteByQuery>(&value_))
    return std::vector<Change>{Change::DeleteByFilter{w->index, w->query, true}};
  return std::nullopt;
}

ElasticsearchQuery ElasticsearchQueryScript::parse(const std::string& text) {
  // Trimming comes first so that blank text is reported as empty and not as invalid JSON.
  auto body = scriptjson::trimmed(text);
  if (body.empty()) throw ESError(ESError::Kind::empty);
  auto parsed = scriptjson::parseStrict(body);
  if (!parsed) throw ESError(ESError::Kind::notJSON);
  // Text such as [1] is valid JSON but has no keys to read, so it gets its own error.
  if (!parsed->is_object()) throw ESError(ESError::Kind::notObject);
  const Json& script = *parsed;
  auto index = nonEmptyText(script, "index");
  if (!index) throw ESError(ESError::Kind::missingIndex);
  const Json* queryJSON = objectMember(script, "query");
  // An empty object {} is treated like a missing query and becomes null, so json() later leaves
  // the key out.
  OrvelDocument query = queryJSON && !queryJSON->empty() ? document(*queryJSON) : OrvelDocument::null();

  // A script without an op is a search.
  std::string op = "search";
  if (auto it = script.find("op"); it != script.end() && it->is_string()) {
    op = it->get<std::string>();
    // Lower-casing lets "Scroll" match "scroll"; an unknown op is therefore also reported in lower
    // case. The unsigned char parameter is needed because tolower is undefined for negative
    // values.
    std::transform(op.begin(), op.end(), op.begin(), [](unsigned char c) { return std::tolower(c); });
  }
  // Both spellings give the same case, so a script written with "insert" comes back from json() as
  // "index".
  if (op == "index" || op == "insert") {
    const Json* doc = objectMember(script, "document");
    if (!doc) throw ESError(ESError::Kind::indexNeedsDocument);
    return ElasticsearchQuery::Index{*index, document(*doc)};
  }
  if (op == "update") {
    auto id = nonEmptyText(script, "id");
    const Json* doc = objectMember(script, "doc");
    // One error covers both parts, whichever of them is missing.
    if (!id || !doc) throw ESError(ESError::Kind::updateNeedsIDAndDoc);
    return ElasticsearchQuery::Update{*index, *id, document(*doc)};
  }
  if (op == "delete") {
    auto id = nonEmptyText(script, "id");
    if (!id) throw ESError(ESError::Kind::deleteNeedsID);
    return ElasticsearchQuery::Delete{*index, *id};
  }
  if (op == "delete_by_query") return ElasticsearchQuery::DeleteByQuery{*index, query};
  if (op == "scroll") return ElasticsearchQuery::Scroll{*index, query};
  // The counts are read for a search alone, so a bad "size" in another operation raises no error.
  // {"index": "orders", "size": 10} gives from 0 and size 10.
  if (op == "search") return ElasticsearchQuery::Search{*index, query, countOr(script, "from", 0), countOr(script, "size", 50)};
  throw ESError(ESError::Kind::invalidOp, op);
}

std::string ElasticsearchQueryScript::json(const ElasticsearchQuery& query) {
  Json object = Json::object();
  auto withQuery = [&](const OrvelDocument& q) {
    // parse() reads an absent query as null, so leaving the key out brings back the same value.
    if (!q.isNull()) object["query"] = toJSON(q);
  };
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        // No "op" is written here, because parse() takes a script without one as a search.
        if constexpr (std::is_same_v<T, ElasticsearchQuery::Search>) {
          object["index"] = c.index;
          withQuery(c.query);
          object["from"] = c.from;
          object["size"] = c.size;
        } else if constexpr (std::is_same_v<T, ElasticsearchQuery::Scroll>) {
          object["op"] = "scroll";
          object["index"] = c.index;
          withQuery(c.query);
        } else if constexpr (std::is_same_v<T, ElasticsearchQuery::Index>) {
          object["op"] = "index";
          object["index"] = c.index;
          object["document"] = toJSON(c.document);
        } else if constexpr (std::is_same_v<T, ElasticsearchQuery::Update>) {
          object["op"] = "update";
          object["index"] = c.index;
          object["id"] = c.id;
          object["doc"] = toJSON(c.doc);
        } else if constexpr (std::is_same_v<T, ElasticsearchQuery::Delete>) {
          object["op"] = "delete";
          object["index"] = c.index;
          object["id"] = c.id;
        } else {
          // The last branch takes whatever the tests above did not name, today only DeleteByQuery.
          // A new case needs its own branch before this one, or it would be written with this op.
          object["op"] = "delete_by_query";
          object["index"] = c.index;
          withQuery(c.query);
        }
      },
      query.value());
  return scriptjson::pretty(object).value_or("{}");
}

}  // namespace orvel
