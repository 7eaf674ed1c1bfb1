/*
 * Sorts schema objects into tables and routines in a single pass and indexes the tables by
 * lower-case name for lookup.
 */
#include "OrvelCore/CompletionNames.h"

#include "OrvelCore/EditorText.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

CompletionNames::CompletionNames(const std::vector<SchemaObject>& objects) : objects_(objects) {
  for (const auto& object : objects) {
    Name name{object.name, editortext::lowerCased(object.name), object.kind};
    if (!isRelational(object.kind)) {
      routines_.push_back(std::move(name));
      continue;
    }
    // emplace leaves an existing key alone: with Users before USERS, users keeps finding Users.
    byLowerName_.emplace(editortext::lowerCased(unicode::toUTF16(object.name)), object.name);
    tableNames_.push_back(object.name);
    tables_.push_back(std::move(name));
  }
}

// The pointer leads into the map, so it lasts no longer than this object's contents.
const std::string* CompletionNames::table(const std::u16string& lower) const {
  const auto found = byLowerName_.find(lower);
  return found == byLowerName_.end() ? nullptr : &found->second;
}

}  // namespace orvel
