#pragma once
// What the shell editor offers at the caret, from the text before it: the collections
// after "db.", the collection methods after a collection and a dot, every operator after
// a "$", inside a method call the fields, operators and options that call's argument
// takes, and inside an open brace the common field names and operators. A half-typed name
// right after a dot gets that dot's list. It neither narrows the list by a half-typed word
// nor limits it; narrowed() does that for the editor.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OrvelUI/Models/Editor/CompletionItem.h"

namespace orvel {

class MongoShellCompletionProvider {
 public:
  MongoShellCompletionProvider() = delete;
  // `inferredFields` by collection name join the common field names of a call on it.
  static std::vector<CompletionItem> suggestions(const std::u16string& script, std::ptrdiff_t utf16Cursor,
                                                 const std::vector<std::string>& collections,
                                                 const std::map<std::string, std::vector<std::string>>& inferredFields);

  // The items whose name starts with the word before the caret (ASCII letters, digits and
  // "_", without regard to case), then those that hold it; all of them without a word.
  static std::vector<CompletionItem> narrowed(std::vector<CompletionItem> items, const std::u16string& script,
                                              std::ptrdiff_t utf16Cursor);

  struct MethodCall {
    std::string method;
    std::string collection;
    std::size_t argumentIndex = 0;
  };
  // The last method call begun in the text, and which of its arguments the end is in.
  static std::optional<MethodCall> methodCallContext(const std::string& textBeforeCaret);
};

}  // namespace orvel
