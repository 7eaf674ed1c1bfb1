/*
 * Runs one statement through the query service and folds its event stream into text rows: a
 * columns event sets the names under which the cells of later row batches are stored.
 */
#include "OrvelGraph/StatementRows.h"

#include <exception>

#include "OrvelCore/QueryService.h"

namespace orvel {

std::vector<TextRow> StatementRows::read(const std::string& sql, const Session& session, bool readOnly) {
  std::vector<TextRow> rows;
  try {
    auto planned = QueryService::plan(sql, session, std::nullopt);
    planned.readOnly = readOnly;
    auto stream = QueryService::execute(std::move(planned), session, /*recordHistory=*/false,
                                        /*dangerPreconfirmed=*/false);
    std::vector<std::string> names;
    while (auto event = stream.next()) {
      switch (event->kind()) {
        case ResultEvent::Kind::columns:
          names.clear();
          for (const auto& column : event->columnList()) names.push_back(column.name);
          break;
        case ResultEvent::Kind::rows:
          for (const auto& row : event->rowBatch()) {
            TextRow cells;
            // Both bounds count: 3 cells under 2 known names keep 2, and a row that arrives before
            // a columns event becomes an empty map. When two columns share a name, the later one
            // that is not NULL wins.
            for (std::size_t i = 0; i < row.size() && i < names.size(); ++i)
              if (auto text = row[i].displayString()) cells.insert_or_assign(names[i], std::move(*text));
            rows.push_back(std::move(cells));
          }
          break;
        case ResultEvent::Kind::complete:
          break;
      }
    }
  } catch (const std::exception&) {
    return {};
  }
  return rows;
}

}  // namespace orvel
