#pragma once
// The cell a viewer sheet is opened for. Every target gets a fresh id, so asking to view
// the same cell twice presents a new sheet.
#include <optional>
#include <string>

#include "OrvelCore/ResultBuffer.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

struct CellTarget {
  Uuid id;
  int row = 0;
  int column = 0;
  OrvelValue value;
  std::string columnName;

  // None when `column` lies outside the buffer's columns. The value is `shown` when the
  // owner draws another value there (a staged edit), else the buffer's value, or null
  // when the row does not exist or is too short.
  static std::optional<CellTarget> make(const ResultBuffer& buffer, int row, int column,
                                        const std::optional<OrvelValue>& shown = std::nullopt);
};

}  // namespace orvel
