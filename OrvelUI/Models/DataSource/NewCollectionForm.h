#pragma once
// The checks of the new-collection sheet and the creation options they build: a name
// (trimmed of spaces and tabs, not empty, not already listed) and, for a vector store, a
// positive vector size and a distance.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "OrvelDataSourceKit/DataSourceModel.h"

namespace orvel {

struct NewCollectionForm {
  static constexpr const char* distances[] = {"Cosine", "Euclid", "Dot"};

  DataSourceKind kind = DataSourceKind::document;
  std::string name;
  std::string vectorSizeText;
  std::string distance = "Cosine";

  struct Submission {
    CollectionRef ref;
    OrvelDocument options;
  };
  // The collection to create, or the text that says what is wrong.
  std::variant<Submission, std::string> check(const std::vector<CollectionRef>& existing) const;
};

}  // namespace orvel
