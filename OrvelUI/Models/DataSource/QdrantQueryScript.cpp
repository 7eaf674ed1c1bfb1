/*
 * Turns script text into a typed query and back, and a query into the read or the change sets that
 * the data source takes. parse is strict and stops at the first check that fails with a
 * QdrantQueryError; its result then goes on through readQuery or changeSets, exactly one of which
 * gives a value. json writes a query as text that parse can read again. The form's helpers share
 * the same conversions but read leniently and answer unreadable text with none.
 */
#include "OrvelUI/Models/DataSource/QdrantQueryScript.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "OrvelUI/Models/DataSource/ScriptJSONText.h"

namespace orvel {
namespace {

using Json = nlohmann::ordered_json;
using QError = QdrantQueryError;

std::string describe(QError::Kind kind, const std::string& detail) {
  switch (kind) {
    case QError::Kind::invalidOp:
      return "Unknown op \"" + detail + "\" (expected search, scroll, upsert, or delete).";
    case QError::Kind::empty: return "Query is empty.";
    case QError::Kind::notJSON: return "Query is not valid JSON.";
    case QError::Kind::notObject: return "Query must be a JSON object.";
    case QError::Kind::missingCollection: return "Query needs a \"collection\".";
    case QError::Kind::searchNeedsVector: return "A search needs a numeric \"vector\" array.";
    case QError::Kind::upsertNeedsPoints: return "upsert needs a non-empty \"points\" array.";
    case QError::Kind::pointNeedsVector: return "Every upserted point needs a \"vector\".";
    case QError::Kind::deleteNeedsIDs: return "delete needs a non-empty \"ids\" array.";
    case QError::Kind::emptyID:
      return "Every id in \"ids\" needs a value: an empty id (null, \"\" or {}) would delete every point.";
    case QError::Kind::invalidCount: return detail;
  }
  // Reached only by a value outside the enumeration, as every listed kind returns above.
  return {};
}

// Conversion failures become notJSON here, so that a caller of parse can handle them as a
// QdrantQueryError like the other refusals.
OrvelDocument document(const Json& value) {
  try {
    return OrvelDocument::fromJSON(value);
  } catch (const std::exception&) {
    throw QError(QError::Kind::notJSON);
  }
}

// An object with at least one key; none otherwise.
std::optional<OrvelDocument> filterDocument(const Json* value) {
  if (!value || !value->is_object() || value->empty()) return std::nullopt;
  try {
    return OrvelDocument::fromJSON(*value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Rounded to the nearest float; beyond the float range, an infinity of that sign (which
// no script text can carry, so writing it back fails).
float toFloat(double value) {
  // Casting a double outside the float range is undefined behaviour, so this check has to come
  // before the cast. 1e39 becomes positive infinity and -1e39 negative infinity.
  if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
    return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// The number elements of an array, each rounded to a 32-bit float; none for a non-array.
std::optional<std::vector<float>> vectorArray(const Json* value) {
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<float> vector;
  for (const auto& element : *value)
    if (auto n = scriptjson::number(element)) vector.push_back(toFloat(*n));
  return vector;
}

// The pointer leads into the object, which must outlive it. Null means that the key is absent; a
// key holding JSON null still gives a pointer.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Empty as the danger classification reads it: the store would take it as every point.
bool isEmptyID(const OrvelDocument& id) {
  if (id.isNull()) return true;
  if (id.kind() == OrvelDocument::Kind::string) return id.stringValue().empty();
  if (id.kind() == OrvelDocument::Kind::object) return id.objectValue().empty();
  return false;
}

// Widening a float to a double is exact: 0.5 stays 0.5, while a typed 0.1 shows the rounding it
// got as a float, about 0.10000000149.
Json vectorJSON(const std::vector<float>& vector) {
  Json array = Json::array();
  for (float component : vector) array.push_back(static_cast<double>(component));
  return array;
}

}  // namespace

// The base class is initialised first, so describe still reads the full detail before it is moved
// into the member.
QdrantQueryError::QdrantQueryError(Kind kind, std::string detail)
    : Error(describe(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

// Each of the four cases has a collection. The lambda's explicit reference return type matters:
// without it the string would be copied and the returned reference would dangle. The reference
// holds as long as this query lives and keeps its value.
const std::string& QdrantQuery::collection() const {
  return std::visit([](const auto& c) -> const std::string& { return c.collection; }, value_);
}

bool QdrantQuery::isWrite() const {
  return std::holds_alternative<Upsert>(value_) || std::holds_alternative<Delete>(value_);
}

// None marks a write; the tab's run relies on this to choose between reading and writing.
std::optional<DataSourceQuery> QdrantQuery::readQuery() const {
  if (auto s = std::get_if<Search>(&value_))
    return DataSourceQuery::QdrantSearch{s->collection, s->vector, s->filter, s->topK, s->scoreThreshold};
  if (auto s = std::get_if<Scroll>(&value_)) return DataSourceQuery::QdrantScroll{s->collection, s->filter, std::nullopt};
  return std::nullopt;
}

// None marks a read, which sets it apart from a write with an empty list.
std::optional<std::vector<DataSourceChangeSet>> QdrantQuery::changeSets() const {
  std::vector<DataSourceChangeSet> changes;
  if (auto w = std::get_if<Upsert>(&value_)) {
    for (const auto& point : w->points) changes.push_back(DataSourceChangeSet::Insert{w->collection, point});
    return changes;
  }
  if (auto w = std::get_if<Delete>(&value_)) {
    for (const auto& id : w->ids) changes.push_back(DataSourceChangeSet::Delete{w->collection, id});
    return changes;
  }
  return std::nullopt;
}

// Checks go from the outside in: text, JSON, object, collection, then what the operation needs. An
// op given as a string decides the operation; without one, a non-empty vector makes the script a
// search and anything else a scroll.
QdrantQuery QdrantQueryScript::parse(const std::string& text) {
  auto body = scriptjson::trimmed(text);
  if (body.empty()) throw QError(QError::Kind::empty);
  auto parsed = scriptjson::parseStrict(body);
  if (!parsed) throw QError(QError::Kind::notJSON);
  if (!parsed->is_object()) throw QError(QError::Kind::notObject);
  const Json& script = *parsed;
  const Json* collectionJSON = member(script, "collection");
  if (!collectionJSON || !collectionJSON->is_string() || collectionJSON->get<std::string>().empty())
    throw QError(QError::Kind::missingCollection);
  std::string collection = collectionJSON->get<std::string>();
  auto filter = filterDocument(member(script, "filter"));

  bool search = false;
  if (const Json* opJSON = member(script, "op"); opJSON && opJSON->is_string()) {
    std::string op = opJSON->get<std::string>();
    // Case is ignored, so "Upsert" works, and an unknown op is quoted in lower case in the error.
    // The unsigned char parameter matters, because tolower is undefined for most negative values.
    std::transform(op.begin(), op.end(), op.begin(), [](unsigned char c) { return std::tolower(c); });
    if (op == "upsert") {
      const Json* points = member(script, "points");
      if (!points || !points->is_array() || points->empty()) throw QError(QError::Kind::upsertNeedsPoints);
      QdrantQuery::Upsert upsert{collection, {}};
      // One bad point refuses the whole script, so the points before it are not written either.
      for (const auto& point : *points) {
        if (!point.is_object()) throw QError(QError::Kind::upsertNeedsPoints);
        if (!point.contains("vector")) throw QError(QError::Kind::pointNeedsVector);
        upsert.points.push_back(document(point));
      }
      return upsert;
    }
    if (op == "delete") {
      const Json* ids = member(script, "ids");
      if (!ids || !ids->is_array() || ids->empty()) throw QError(QError::Kind::deleteNeedsIDs);
      QdrantQuery::Delete remove{collection, {}};
      for (const auto& id : *ids) {
        auto value = document(id);
        // Thrown from inside the loop, so [1, ""] is refused as a whole and id 1 is not deleted.
        if (isEmptyID(value)) throw QError(QError::Kind::emptyID);
        remove.ids.push_back(std::move(value));
      }
      return remove;
    }
    if (op == "scroll") return QdrantQuery::Scroll{collection, filter};
    if (op != "search") throw QError(QError::Kind::invalidOp, op);
    // Remembers that a search was asked for by name, so that a missing vector is an error and not
    // a scroll.
    search = true;
  }
  auto vector = vectorArray(member(script, "vector")).value_or(std::vector<float>{});
  if (!search && vector.empty()) return QdrantQuery::Scroll{collection, filter};
  if (vector.empty()) throw QError(QError::Kind::searchNeedsVector);
  auto top = scriptjson::count(script, "top");
  if (top.error) throw QError(QError::Kind::invalidCount, *top.error);
  std::optional<double> threshold;
  if (const Json* t = member(script, "score_threshold")) threshold = scriptjson::number(*t);
  return QdrantQuery::Search{collection, std::move(vector), filter, top.value.value_or(10), threshold};
}

// The two reads get no op, since parse tells them apart by the vector: a search carries one and a
// scroll does not. The writes must name theirs, or parse would take them for a scroll.
std::string QdrantQueryScript::json(const QdrantQuery& query) {
  Json object = Json::object();
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        object["collection"] = c.collection;
        if constexpr (std::is_same_v<T, QdrantQuery::Search>) {
          object["vector"] = vectorJSON(c.vector);
          object["top"] = c.topK;
          if (c.filter) object["filter"] = c.filter->toJSON();
          if (c.scoreThreshold) object["score_threshold"] = *c.scoreThreshold;
        } else if constexpr (std::is_same_v<T, QdrantQuery::Scroll>) {
          if (c.filter) object["filter"] = c.filter->toJSON();
        } else if constexpr (std::is_same_v<T, QdrantQuery::Upsert>) {
          object["op"] = "upsert";
          Json points = Json::array();
          for (const auto& point : c.points) points.push_back(point.toJSON());
          object["points"] = points;
        } else {
          object["op"] = "delete";
          Json ids = Json::array();
          for (const auto& id : c.ids) ids.push_back(id.toJSON());
          object["ids"] = ids;
        }
      },
      query.value());
  // A query that cannot be written, such as a search with an infinite component, becomes "{}",
  // which parse then refuses for its missing collection.
  return scriptjson::pretty(object).value_or("{}");
}

// None and an empty vector differ: {} gives none and [] an empty vector, though syncFormToJSON
// makes a scroll of both.
std::optional<std::vector<float>> QdrantQueryScript::parseVector(const std::string& text) {
  auto value = scriptjson::parseLenient(text);
  return value ? vectorArray(&*value) : std::nullopt;
}

std::optional<OrvelDocument> QdrantQueryScript::parseFilter(const std::string& text) {
  auto value = scriptjson::parseLenient(text);
  return value ? filterDocument(&*value) : std::nullopt;
}

// An empty vector gives blank text instead of [], so a form filled from it shows an empty field.
std::string QdrantQueryScript::jsonForVector(const std::vector<float>& vector) {
  if (vector.empty()) return "";
  return scriptjson::compact(vectorJSON(vector)).value_or("");
}

std::string QdrantQueryScript::jsonText(const OrvelDocument& document) {
  if (document.kind() != OrvelDocument::Kind::object && document.kind() != OrvelDocument::Kind::array) return "";
  return scriptjson::compact(document.toJSON()).value_or("");
}

}  // namespace orvel
