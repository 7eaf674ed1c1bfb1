/*
 * Guards the add controls: each function checks the typed texts and then either builds one change
 * set or returns none. Names that must be visible go through hasText, while list values and set
 * members only have to be non-empty. The key is passed on unchecked, so the caller has to supply a
 * usable one.
 */
#include "OrvelUI/Models/KeyValue/KeyValueEditorInputs.h"

#include "OrvelUI/Models/KeyValue/KeyValueTextInput.h"

namespace orvel {
namespace {

bool hasText(const std::string& text) { return !trimmingSpacesAndTabs(text).empty(); }

}  // namespace

std::optional<KeyValueChangeSet> hashAddition(const std::string& key, const std::string& field,
                                              const std::string& value) {
  // Only the test trims: a field typed as " a " is sent with both spaces.
  if (!hasText(field)) return std::nullopt;
  return KeyValueChangeSet::HashFieldSet{key, field, value};
}

std::optional<KeyValueChangeSet> listAddition(const std::string& key, const std::string& value, ListEnd end) {
  if (value.empty()) return std::nullopt;
  return KeyValueChangeSet::ListPush{key, value, end};
}

std::optional<KeyValueChangeSet> setAddition(const std::string& key, const std::string& member) {
  if (member.empty()) return std::nullopt;
  return KeyValueChangeSet::SetAdd{key, member};
}

std::optional<KeyValueChangeSet> sortedSetAddition(const std::string& key, const std::string& member,
                                                   const std::string& score) {
  auto parsed = parseFloatingPoint(score);
  // A score typed as " 1" adds nothing, because parseFloatingPoint refuses leading white space.
  if (!hasText(member) || !parsed) return std::nullopt;
  return KeyValueChangeSet::SortedSetAdd{key, member, *parsed};
}

std::optional<KeyValueChangeSet> streamAddition(const std::string& key, const std::string& field,
                                                const std::string& value) {
  if (!hasText(field)) return std::nullopt;
  return KeyValueChangeSet::StreamAdd{key, field, value};
}

}  // namespace orvel
