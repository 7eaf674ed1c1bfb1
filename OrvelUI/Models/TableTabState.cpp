#include "OrvelUI/Models/TableTabState.h"

#include "OrvelCore/QueryService.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

namespace {

std::vector<std::string> primaryKey(const std::optional<TableDetail>& detail) {
  std::vector<std::string> columns;
  if (detail) {
    for (const auto& c : detail->columns) {
      if (c.isPrimaryKey) columns.push_back(c.name);
    }
  }
  return columns;
}

}  // namespace

TableTabState::TableTabState(SchemaObject object)
    : object(std::move(object)),
      buffer(ResultBuffer::make()),
      changeSet(TableRef{this->object.database, this->object.name}, {}) {}

std::shared_ptr<TableTabState> TableTabState::make(SchemaObject object) {
  return std::shared_ptr<TableTabState>(new TableTabState(std::move(object)));
}

void TableTabState::reload(const Session& session) {
  changeSet = ChangeSet(TableRef{object.database, object.name}, primaryKey(detail));
  realInsertedRowCount = 0;
  std::optional<std::string> where;
  if (!filterClause.empty()) where = filterClause;
  std::optional<OrderBy> order;
  if (sortColumn) order = OrderBy{*sortColumn, true};
  buffer->consume(QueryService::selectAll(TableRef{object.database, object.name}, session, where, order, rowLimit));
  changed.emit();
}

void TableTabState::load(const Session& session, std::shared_ptr<SchemaCatalog> catalog) {
  reload(session);
  if (!catalog) return;
  std::weak_ptr<TableTabState> weak = weak_from_this();
  TableRef ref{object.database, object.name};
  runDetached([weak, catalog, ref] {
    std::optional<TableDetail> detail;
    try {
      detail = catalog->tableDetail(ref);
    } catch (...) {
      return;  // the tab shows its rows without keys
    }
    MainActor::post([weak, detail] {
      if (auto self = weak.lock()) {
        self->detail = detail;
        self->changed.emit();
      }
    });
  });
}

}  // namespace orvel
