#pragma once
// What the host of a result grid passes in, rebuilt on every render. An absent callback
// switches its feature off.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrvelDriverKit/OrvelValue.h"
#include "OrvelUI/Views/Grids/GridCopyFormat.h"

namespace orvel {

struct DataGridOptions {
  bool isEditable = false;
  // The staged value of a cell: drawn in its place, in orange.
  std::function<std::optional<OrvelValue>(int row, int column)> overlay;
  // A row staged for deletion: drawn faded.
  std::function<bool(int row)> isRowDeleted;
  std::function<void(int row, int column, const std::string& text)> onEdit;
  // Why a cell of an editable grid takes no typed text; such a cell opens no editor, and
  // trying to edit it hands the reason to onEditRefused.
  std::function<std::optional<std::string>(int row, int column)> editRefusal;
  std::function<void(const std::string& reason)> onEditRefused;
  std::function<void(int row, int column)> onSetNull;
  std::function<void(const std::vector<int>& rows)> onDeleteRows;
  std::function<void()> onPasteRows;
  std::vector<GridCopyFormat> copyFormats;
  std::function<void(const std::vector<int>& rows, GridCopyFormat format)> onCopy;
  // Rows shown after the buffer's rows (staged inserts).
  int appendedRowCount = 0;
  std::function<void(const std::string& column, bool ascending)> onSort;
  std::function<void(int row, int column)> onViewCell;
  // What a column references, for its "Jump to" item.
  std::function<std::optional<std::string>(int column)> foreignKeyTarget;
  std::function<void(int row, int column)> onJumpToReference;
};

}  // namespace orvel
