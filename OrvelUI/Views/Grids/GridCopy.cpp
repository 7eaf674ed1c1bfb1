/*
 * Turns chosen row numbers of a result buffer into clipboard text by one of two paths. A small
 * copy is built in place: text() copies the rows and hands them to ClipboardFormatter, and
 * copyRows() puts the result on the clipboard. A large one, when a grid is given, becomes a row
 * source and a GridCopyText that are passed to the grid's runCopy. Both paths first drop row
 * numbers outside the buffer.
 */
#include "OrvelUI/Views/Grids/GridCopy.h"

#include <QClipboard>
#include <QGuiApplication>

#include "OrvelCore/ClipboardFormatter.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Grids/GridCopyJob.h"

namespace orvel {

std::optional<std::string> GridCopy::text(const std::vector<int>& rows, GridCopyFormat format,
                                          const ResultBuffer& buffer, const std::optional<TableRef>& table,
                                          const SQLDialect* dialect) {
  std::vector<std::size_t> held;
  for (int index : rows)
    if (index >= 0 && static_cast<std::size_t>(index) < buffer.rowCount()) held.push_back(static_cast<std::size_t>(index));
  const std::vector<Row> picked = buffer.rows().copyRows(held);
  if (picked.empty()) return std::nullopt;
  const auto& columns = buffer.columns();
  switch (format) {
    case GridCopyFormat::csv: return ClipboardFormatter::csv(columns, picked);
    case GridCopyFormat::json: return ClipboardFormatter::json(columns, picked);
    case GridCopyFormat::markdown: return ClipboardFormatter::markdown(columns, picked);
    case GridCopyFormat::sqlInsert:
      if (!table || !dialect) return std::nullopt;
      return ClipboardFormatter::sqlInserts(*table, columns, picked, *dialect);
  }
  return std::nullopt;
}

void GridCopy::copyRows(const std::vector<int>& rows, GridCopyFormat format, const ResultBuffer& buffer,
                        const std::optional<TableRef>& table, std::shared_ptr<const SQLDialect> dialect,
                        DataGridView* grid) {
  if (format == GridCopyFormat::sqlInsert && (!table || !dialect)) return;
  // The size test counts the rows asked for, before unusable ones are dropped: 2000 rows take the
  // direct path, 2001 the grid's.
  if (grid && rows.size() > GridCopyJob::kSliceRows) {
    std::vector<std::size_t> held;
    held.reserve(rows.size());
    for (int index : rows)
      if (index >= 0 && static_cast<std::size_t>(index) < buffer.rowCount()) held.push_back(static_cast<std::size_t>(index));
    if (held.empty()) return;
    // shared_from_this needs the buffer to be owned by a shared_ptr already; the cast is there
    // because bufferRows takes a non-const buffer.
    auto shared = std::const_pointer_cast<ResultBuffer>(buffer.shared_from_this());
    // Counted before held is moved into the row source below.
    const std::size_t total = held.size();
    auto text = format == GridCopyFormat::sqlInsert
                    ? GridCopyText::sqlInserts(*table, buffer.columns(), std::move(dialect))
                    : GridCopyText::formatted(format, buffer.columns());
    return grid->runCopy(total, GridCopyJob::bufferRows(shared, std::move(held)), std::move(text));
  }
  auto copied = text(rows, format, buffer, table, dialect.get());
  if (!copied) return;
  GridCopyJob::putOnClipboard(QString::fromStdString(*copied));
}

}  // namespace orvel
