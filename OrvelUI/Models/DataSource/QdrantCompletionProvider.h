#pragma once
// What the vector query editor offers at the caret: the operations after "op":, the
// collections after "collection":, and the script's keys after an opening brace or a
// comma. Each context is recognised right after its colon, quotation mark, brace or
// comma, before anything is typed, and then gives its whole list.
#include <cstddef>
#include <string>
#include <vector>

#include "OrvelUI/Models/Editor/CompletionItem.h"

namespace orvel {

class QdrantCompletionProvider {
 public:
  QdrantCompletionProvider() = delete;
  static std::vector<CompletionItem> suggestions(const std::u16string& text, std::ptrdiff_t utf16Cursor,
                                                 const std::vector<std::string>& collections);
};

}  // namespace orvel
