#pragma once
// A data-source write as the command the store's own shell or REST interface would be
// given: MongoDB shell text, a Qdrant or an Elasticsearch request. For reading only:
// the confirmation alert shows it before a dangerous write runs.
#include <string>

#include "OrvelDataSourceKit/DataSourceModel.h"

namespace orvel::DataSourceCommandPreview {

std::string render(const DataSourceChangeSet& change, DataSourceKind kind);

// The compact JSON of a value, keys in the document's own order (index keys and update
// operators are ordered). With `shellForms`, object ids and instants are written as the
// shell's ObjectId("…") and ISODate("…").
std::string json(const OrvelDocument& value, bool shellForms = false);

}  // namespace orvel::DataSourceCommandPreview
