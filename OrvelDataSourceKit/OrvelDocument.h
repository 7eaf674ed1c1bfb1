#pragma once
// The one value of the document, search and vector stores: filters, pipelines, result
// items, write payloads and identifiers. A JSON-like tree plus the leaves those stores
// have and JSON lacks: bytes, object ids, instants and vectors of 32-bit floats.
//
// Objects are ordered lists of pairs: order is significant and a key may occur twice.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelDriverKit/OrvelValue.h"

namespace orvel {

class OrvelDocument {
 public:
  // In declaration order.
  enum class Kind : std::uint8_t { bool_, int_, double_, string, binary, objectID, date, vector, array, object, null };

  using Bytes = std::vector<std::uint8_t>;
  using Vector = std::vector<float>;
  using Array = std::vector<OrvelDocument>;
  using Pair = std::pair<std::string, OrvelDocument>;
  using Object = std::vector<Pair>;

  OrvelDocument() = default;  // null

  static OrvelDocument null() { return {}; }
  static OrvelDocument fromBool(bool value) { return OrvelDocument(std::in_place_index<0>, value); }
  static OrvelDocument fromInt(std::int64_t value) { return OrvelDocument(std::in_place_index<1>, value); }
  static OrvelDocument fromDouble(double value) { return OrvelDocument(std::in_place_index<2>, value); }
  static OrvelDocument string(std::string value) { return OrvelDocument(std::in_place_index<3>, std::move(value)); }
  static OrvelDocument binary(Bytes value) { return OrvelDocument(std::in_place_index<4>, std::move(value)); }
  // The text form of an object identifier, taken as it is.
  static OrvelDocument objectID(std::string value) { return OrvelDocument(std::in_place_index<5>, std::move(value)); }
  static OrvelDocument date(Instant value) { return OrvelDocument(std::in_place_index<6>, value); }
  static OrvelDocument vector(Vector value) { return OrvelDocument(std::in_place_index<7>, std::move(value)); }
  static OrvelDocument array(Array value) { return OrvelDocument(std::in_place_index<8>, std::move(value)); }
  static OrvelDocument object(Object value) { return OrvelDocument(std::in_place_index<9>, std::move(value)); }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  bool isNull() const { return kind() == Kind::null; }

  // Payload readers; each throws std::bad_variant_access for a document of another kind.
  bool boolValue() const { return std::get<0>(payload_); }
  std::int64_t intValue() const { return std::get<1>(payload_); }
  double doubleValue() const { return std::get<2>(payload_); }
  // The text of a `string` or an `objectID`.
  const std::string& stringValue() const;
  const Bytes& binaryValue() const { return std::get<4>(payload_); }
  Instant dateValue() const { return std::get<6>(payload_); }
  const Vector& vectorValue() const { return std::get<7>(payload_); }
  const Array& arrayValue() const { return std::get<8>(payload_); }
  const Object& objectValue() const { return std::get<9>(payload_); }

  // For an object, the value of the first pair with this key; null for no such pair and
  // for any document that is not an object.
  const OrvelDocument* operator[](std::string_view key) const;

  // Same case and equal payloads; doubles and floats by floating-point equality (NaN
  // equals nothing, 0 equals -0); objects pair by pair, so order matters.
  bool operator==(const OrvelDocument& other) const;
  // Equal documents hash equal.
  std::size_t hash() const;

  // From a JSON tree: booleans stay booleans, whole numbers that fit 64 bits become
  // `int` (3.0 included), other numbers `double`; objects keep the tree's key order.
  // Never yields `binary`, `objectID`, `date` or `vector`. Throws DataSourceError
  // (queryFailed) for a tree nested deeper than kMaxJSONDepth (256) levels.
  static OrvelDocument fromJSON(const nlohmann::ordered_json& json);
  // To a JSON tree: bytes as padded base64 text, instants as "YYYY-MM-DDTHH:MM:SSZ",
  // vectors as arrays of numbers; of repeated object keys the last value wins.
  nlohmann::ordered_json toJSON() const;

 private:
  template <std::size_t I, class T>
  OrvelDocument(std::in_place_index_t<I> index, T&& value) : payload_(index, std::forward<T>(value)) {}

  std::variant<bool, std::int64_t, double, std::string, Bytes, std::string, Instant, Vector, Array, Object,
               std::monostate>
      payload_{std::in_place_index<10>};
};

}  // namespace orvel

template <>
struct std::hash<orvel::OrvelDocument> {
  std::size_t operator()(const orvel::OrvelDocument& document) const noexcept { return document.hash(); }
};
