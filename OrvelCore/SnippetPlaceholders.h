#pragma once
// Resolves numbered placeholders "${N:default}" in an editor template: each becomes its
// default text, and the default of the lowest-numbered one is what the caret selects
// first. Pure; callable from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "OrvelCore/TextRange.h"

namespace orvel {

class SnippetPlaceholder {
 public:
  SnippetPlaceholder() = delete;

  struct Resolved {
    std::u16string text;
    // In UTF-16 units of `text`; none when the template has no placeholder.
    std::optional<TextRange> selection;
    bool operator==(const Resolved&) const = default;
  };

  // The pattern's source, "\$\{(\d+):([^}]*)\}".
  static const char16_t* const pattern;

  static Resolved resolve(std::u16string_view templateText);
};

}  // namespace orvel
