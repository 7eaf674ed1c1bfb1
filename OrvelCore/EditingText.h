#pragma once
// Text tests shared by the designers, the filter builder and the editable-select check.
#include <string>
#include <string_view>

namespace orvel::editing {

// Trims the Unicode space separators and the tab (not line breaks) from both ends.
std::string trimSpacesAndTabs(std::string_view text);
// Empty after trimSpacesAndTabs.
bool isBlank(std::string_view text);
// Locale-independent lower-casing (ICU root rules); invalid UTF-8 is lower-cased as ASCII.
std::string lowercased(std::string_view text);
// Locale-independent comparison without regard to letter case (full case folding).
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace orvel::editing
