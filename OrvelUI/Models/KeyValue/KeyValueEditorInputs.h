#pragma once
// What the add controls of the value editors send: the one change set that the typed
// texts make, or none while adding is not allowed. Texts go into the change set exactly
// as typed, also where the rule that enables adding looks at them trimmed.
#include <optional>
#include <string>

#include "OrvelKeyValueKit/KeyValueModel.h"

namespace orvel {

// A field name that is not only spaces and tabs; any value.
std::optional<KeyValueChangeSet> hashAddition(const std::string& key, const std::string& field,
                                              const std::string& value);
// Any value that is not empty (a single space counts).
std::optional<KeyValueChangeSet> listAddition(const std::string& key, const std::string& value, ListEnd end);
// Any member that is not empty.
std::optional<KeyValueChangeSet> setAddition(const std::string& key, const std::string& member);
// A member that is not only spaces and tabs and a score that parses whole
// (parseFloatingPoint).
std::optional<KeyValueChangeSet> sortedSetAddition(const std::string& key, const std::string& member,
                                                   const std::string& score);
// The same rule as hashAddition.
std::optional<KeyValueChangeSet> streamAddition(const std::string& key, const std::string& field,
                                                const std::string& value);

}  // namespace orvel
