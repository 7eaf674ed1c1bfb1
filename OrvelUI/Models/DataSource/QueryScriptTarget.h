#pragma once
// The collection (vector store) or index (search engine) a query script names, when the
// text parses as that store's script; none otherwise, and for a document store.
#include <optional>
#include <string>

#include "OrvelDataSourceKit/DataSourceModel.h"

namespace orvel {

std::optional<std::string> queryScriptTarget(DataSourceKind kind, const std::string& text);

}  // namespace orvel
