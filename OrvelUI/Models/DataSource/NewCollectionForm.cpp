/*
 * Validates the sheet's fields in order, and the first check that fails supplies the text handed
 * back. When all pass, the result pairs the trimmed name with the options, which stay an empty
 * object unless the kind is vector.
 */
#include "OrvelUI/Models/DataSource/NewCollectionForm.h"

#include <charconv>

#include "OrvelCore/EditingText.h"

namespace orvel {

std::variant<NewCollectionForm::Submission, std::string> NewCollectionForm::check(
    const std::vector<CollectionRef>& existing) const {
  std::string trimmed = editing::trimSpacesAndTabs(name);
  if (trimmed.empty()) return std::string("Name cannot be empty");
  for (const auto& ref : existing)
    if (ref.name == trimmed) return "A collection named \"" + trimmed + "\" already exists";
  OrvelDocument options = OrvelDocument::object({});
  if (kind == DataSourceKind::vector) {
    std::string size = editing::trimSpacesAndTabs(vectorSizeText);
    std::string_view digits = size;
    // from_chars refuses a leading plus, so one is dropped first: "+3" gives 3, while "++3" still
    // fails.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Reaching the end of the digits rules out "12x" and "1.5"; a number beyond 64 bits arrives as
    // an error.
    bool whole = !digits.empty() && error == std::errc() && end == digits.data() + digits.size() && digits.front() != '+';
    if (!whole || value < 1) return std::string("Vector Size must be a positive integer");
    options = OrvelDocument::object(
        {{"vectorSize", OrvelDocument::fromInt(value)}, {"distance", OrvelDocument::string(distance)}});
  }
  return Submission{CollectionRef{std::nullopt, trimmed}, options};
}

}  // namespace orvel
