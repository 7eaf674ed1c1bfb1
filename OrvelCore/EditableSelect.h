#pragma once
// Decides from the text of a query alone whether its result is a plain projection of one
// table that a grid may edit, and names that table. A screen of the query's shape, not a
// parser: SELECT of a star or bare column names over one table, with an optional alias
// and any WHERE, ORDER BY, LIMIT or OFFSET tail.
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

class EditableSelect {
 public:
  EditableSelect() = delete;

  // The single table named after FROM (outer quotes trimmed, any qualifier kept), or none
  // when the text is not such a query.
  static std::optional<std::string> baseTable(std::string_view sql);
  // baseTable(), or none when an item of the select list is more than a star or a name.
  static std::optional<std::string> editableTable(std::string_view sql);
};

}  // namespace orvel
