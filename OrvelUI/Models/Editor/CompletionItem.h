#pragma once
// One entry of a completion list: the label shown, the text inserted in place of the word
// before the caret, the name of its symbol and a secondary text.
#include <string>

namespace orvel {

struct CompletionItem {
  std::string display;
  std::string insert;
  std::string icon;
  std::string detail;
  bool operator==(const CompletionItem&) const = default;
};

}  // namespace orvel
