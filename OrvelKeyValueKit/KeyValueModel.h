#pragma once
// The plain values that cross the key-value driver contract: what a store can do, the
// kinds of keys, scan pages, whole key values and single-key edits.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "OrvelPlatform/RawEnum.h"

namespace orvel {

struct KeyValueCapabilities {
  bool write = false;              // write() change sets are accepted
  bool ttl = false;                // keys can expire: ttl() and the expiring changes mean something
  bool numberedDatabases = false;  // selectDatabase() switches between numbered databases
};

// `none`: the key does not exist, or is of a kind outside the six.
enum class KeyValueType { string, hash, list, set, sortedSet, stream, none };

template <>
struct RawEnumCases<KeyValueType> {
  static constexpr std::array<std::pair<KeyValueType, std::string_view>, 7> table{{
      {KeyValueType::string, "string"},
      {KeyValueType::hash, "hash"},
      {KeyValueType::list, "list"},
      {KeyValueType::set, "set"},
      {KeyValueType::sortedSet, "sortedSet"},
      {KeyValueType::stream, "stream"},
      {KeyValueType::none, "none"},
  }};
};

// The end of a list a push goes to.
enum class ListEnd { head, tail };

template <>
struct RawEnumCases<ListEnd> {
  static constexpr std::array<std::pair<ListEnd, std::string_view>, 2> table{{
      {ListEnd::head, "head"},
      {ListEnd::tail, "tail"},
  }};
};

// One key found by a scan.
struct KeyValueEntry {
  std::string key;
  KeyValueType type = KeyValueType::none;
  bool operator==(const KeyValueEntry&) const = default;
};

struct KeyValueScanPage {
  std::vector<KeyValueEntry> entries;     // in the order the server returned them
  std::optional<std::string> nextCursor;  // none when the scan is complete
  bool operator==(const KeyValueScanPage&) const = default;
};

struct SortedSetMember {
  std::string member;
  double score = 0;
  bool operator==(const SortedSetMember&) const = default;
};

struct KeyValueStreamEntry {
  std::string id;  // as the server writes it
  std::map<std::string, std::string> fields;
  bool operator==(const KeyValueStreamEntry&) const = default;
};

// The whole value of one key.
class KeyValueValue {
 public:
  enum class Kind { string, hash, list, set, sortedSet, stream, none };
  using Hash = std::map<std::string, std::string>;

  KeyValueValue() = default;  // none

  static KeyValueValue string(std::string value) { return KeyValueValue(std::in_place_index<0>, std::move(value)); }
  static KeyValueValue hash(Hash fields) { return KeyValueValue(std::in_place_index<1>, std::move(fields)); }
  static KeyValueValue list(std::vector<std::string> elements) {
    return KeyValueValue(std::in_place_index<2>, std::move(elements));
  }
  static KeyValueValue set(std::vector<std::string> members) {
    return KeyValueValue(std::in_place_index<3>, std::move(members));
  }
  static KeyValueValue sortedSet(std::vector<SortedSetMember> members) {
    return KeyValueValue(std::in_place_index<4>, std::move(members));
  }
  static KeyValueValue stream(std::vector<KeyValueStreamEntry> entries) {
    return KeyValueValue(std::in_place_index<5>, std::move(entries));
  }
  static KeyValueValue none() { return {}; }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }

  // Payload readers; each throws std::bad_variant_access for a value of another kind.
  const std::string& stringValue() const { return std::get<0>(payload_); }
  const Hash& hashValue() const { return std::get<1>(payload_); }
  const std::vector<std::string>& listValue() const { return std::get<2>(payload_); }
  const std::vector<std::string>& setValue() const { return std::get<3>(payload_); }
  const std::vector<SortedSetMember>& sortedSetValue() const { return std::get<4>(payload_); }
  const std::vector<KeyValueStreamEntry>& streamValue() const { return std::get<5>(payload_); }

  bool operator==(const KeyValueValue&) const = default;

 private:
  template <std::size_t I, class T>
  KeyValueValue(std::in_place_index_t<I> index, T&& value) : payload_(index, std::forward<T>(value)) {}

  std::variant<std::string, Hash, std::vector<std::string>, std::vector<std::string>, std::vector<SortedSetMember>,
               std::vector<KeyValueStreamEntry>, std::monostate>
      payload_{std::in_place_index<6>};
};

// Exactly one edit of one key.
class KeyValueChangeSet {
 public:
  // Sets the string value, replacing whatever the key held; with a ttl it also expires.
  struct Set {
    std::string key, value;
    std::optional<double> ttl;  // seconds
    bool operator==(const Set&) const = default;
  };
  // Removes the key whatever its kind.
  struct Delete {
    std::string key;
    bool operator==(const Delete&) const = default;
  };
  struct Expire {
    std::string key;
    double ttl = 0;  // seconds
    bool operator==(const Expire&) const = default;
  };
  struct HashFieldSet {
    std::string key, field, value;
    bool operator==(const HashFieldSet&) const = default;
  };
  struct HashFieldDelete {
    std::string key, field;
    bool operator==(const HashFieldDelete&) const = default;
  };
  struct ListPush {
    std::string key, value;
    ListEnd end = ListEnd::tail;
    bool operator==(const ListPush&) const = default;
  };
  // Removes every element equal to the value.
  struct ListRemove {
    std::string key, value;
    bool operator==(const ListRemove&) const = default;
  };
  struct SetAdd {
    std::string key, member;
    bool operator==(const SetAdd&) const = default;
  };
  struct SetRemove {
    std::string key, member;
    bool operator==(const SetRemove&) const = default;
  };
  struct SortedSetAdd {
    std::string key, member;
    double score = 0;
    bool operator==(const SortedSetAdd&) const = default;
  };
  struct SortedSetRemove {
    std::string key, member;
    bool operator==(const SortedSetRemove&) const = default;
  };
  // Appends one entry of a single field; the server chooses the entry id.
  struct StreamAdd {
    std::string key, field, value;
    bool operator==(const StreamAdd&) const = default;
  };
  using Case = std::variant<Set, Delete, Expire, HashFieldSet, HashFieldDelete, ListPush, ListRemove, SetAdd, SetRemove,
                            SortedSetAdd, SortedSetRemove, StreamAdd>;

  template <class C>
    requires std::is_constructible_v<Case, C&&>
  KeyValueChangeSet(C&& change) : change_(std::forward<C>(change)) {}

  // Drivers visit or std::get_if the case.
  const Case& change() const { return change_; }
  const std::string& key() const {
    return std::visit([](const auto& c) -> const std::string& { return c.key; }, change_);
  }
  bool operator==(const KeyValueChangeSet&) const = default;

 private:
  Case change_;
};

}  // namespace orvel
