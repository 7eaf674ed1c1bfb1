#pragma once
// The schema objects' names as completion reads them, prepared once when the objects
// change rather than at every keystroke: the tables (relational kinds) and the routines in
// the objects' order, each with its lower-case form, and each lower-case table name with
// the first spelling that has it; the objects themselves too, for what a name stands for.
// Immutable once built; callable from any thread.
#include <string>
#include <unordered_map>
#include <vector>

#include "OrvelDriverKit/SchemaModel.h"

namespace orvel {

class CompletionNames {
 public:
  struct Name {
    std::string text;
    std::string lower;  // as editortext::lowerCased gives it
    SchemaObjectKind kind = SchemaObjectKind::table;
  };

  CompletionNames() = default;
  explicit CompletionNames(const std::vector<SchemaObject>& objects);

  const std::vector<SchemaObject>& objects() const { return objects_; }
  const std::vector<Name>& tables() const { return tables_; }
  const std::vector<Name>& routines() const { return routines_; }
  // The tables' names in the objects' order.
  const std::vector<std::string>& tableNames() const { return tableNames_; }
  // The first table whose lower-case UTF-16 name is `lower`; none when there is none.
  const std::string* table(const std::u16string& lower) const;

 private:
  std::vector<SchemaObject> objects_;
  std::vector<Name> tables_;
  std::vector<Name> routines_;
  std::vector<std::string> tableNames_;
  std::unordered_map<std::u16string, std::string> byLowerName_;
};

}  // namespace orvel
