#include "OrvelUI/Models/Table/TableTabState.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "OrvelCore/GeneratedStatements.h"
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

// Whether rows can be ordered by a column of this declared type: PostgreSQL has no
// ordering for json, xml and its geometric types, SQL Server none for ntext, image and its
// spatial types; a query ordered by one of them is refused.
bool isOrderable(const std::string& declaredType) {
  std::string type;
  for (char c : declaredType) type.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  type = type.substr(0, type.find('('));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  static const char* const unordered[] = {"json", "xml",   "point", "line",     "lseg",     "box",  "path",
                                          "polygon", "circle", "ntext", "image", "geometry", "geography"};
  return std::none_of(std::begin(unordered), std::end(unordered), [&](const char* t) { return type == t; });
}

// The single whole number of a one-row, one-column result.
std::optional<long long> firstNumber(Stream<ResultEvent> stream) {
  std::optional<long long> value;
  while (auto event = stream.next()) {
    if (event->kind() != ResultEvent::Kind::rows || value || event->rowBatch().empty()) continue;
    const auto& row = event->rowBatch().front();
    if (row.empty()) continue;
    if (auto text = row.front().displayString()) {
      try {
        value = std::stoll(*text);
      } catch (const std::exception&) {
      }
    }
  }
  return value;
}

}  // namespace

TableTabState::TableTabState(SchemaObject object)
    : object(std::move(object)),
      buffer(ResultBuffer::make()),
      changeSet(TableRef{this->object.database, this->object.name}, {}) {
  renewEdits();
}

std::shared_ptr<TableTabState> TableTabState::make(SchemaObject object) {
  return std::shared_ptr<TableTabState>(new TableTabState(std::move(object)));
}

bool TableTabState::hasUnsavedEdits() const {
  return changeSet.count() + static_cast<std::size_t>(realInsertedRowCount) > 0 || edits_->pendingCount() > 0;
}

bool TableTabState::hasMoreRows() const {
  return buffer->state().kind == ResultBuffer::State::Kind::complete &&
         static_cast<long long>(buffer->rowCount()) >= requestedRows_ && requestedRows_ > 0;
}

std::vector<OrderBy> TableTabState::stableOrder(const SQLDialect& dialect) const {
  std::vector<OrderBy> order;
  if (sortColumn) order.push_back({*sortColumn, sortAscending});
  // A dialect without a limit clause reads no pages by offset (the stream stops at the
  // limit), and its engine may refuse an order it cannot serve from the key.
  if (!detail || dialect.limitClause(1).empty()) return order;
  std::vector<std::string> key = primaryKey(detail);
  if (key.empty()) {
    for (const auto& index : detail->indexes) {
      bool known = !index.columns.empty() && std::all_of(index.columns.begin(), index.columns.end(), [&](const auto& c) {
        return std::any_of(detail->columns.begin(), detail->columns.end(), [&](const ColumnInfo& i) { return i.name == c; });
      });
      if (index.isUnique && known) {
        key = index.columns;
        break;
      }
    }
  }
  if (key.empty()) {
    for (const auto& c : detail->columns)
      if (isOrderable(c.declaredType)) key.push_back(c.name);
  }
  for (const auto& column : key) {
    if (sortColumn && column == *sortColumn) continue;
    order.push_back({column, true});
  }
  return order;
}

std::optional<std::string> TableTabState::where() const {
  if (filterClause.empty()) return std::nullopt;
  return filterClause;
}

void TableTabState::renewEdits() {
  edits_ = std::make_shared<ResultEditState>();
  editsWatch_ = edits_->changed.connect([this] { mirrorEdits(); });
  mirrorEdits();
}

void TableTabState::mirrorEdits() {
  changeSet = edits_->changeSet().value_or(ChangeSet(table(), primaryKey(detail)));
  realInsertedRowCount = static_cast<int>(edits_->insertedRows().size());
  changed.emit();
}

// Once both the rows and the detail are there the edit state decides what may be edited.
void TableTabState::resolveEdits() {
  if (!detail) return;
  edits_->resolveTable(table(), buffer, detail);
}

namespace {
// The pages a table tab reads are the program's own statements, not the user's: they stay
// out of the query history (and so out of what the insights judge).
Session pageReads(Session session) {
  session.recordHistory = false;
  return session;
}
}  // namespace

void TableTabState::reload(const Session& session) {
  ++generation_;
  renewEdits();
  requestedRows_ = pageSize;
  pageOrder_ = stableOrder(*session.dialect);
  buffer->consume(QueryService::selectAll(table(), pageReads(session), where(), pageOrder_, pageSize));
  resolveEdits();
  totalRowCount_.reset();
  counting_ = true;
  // The count shares the session's connection, one statement at a time: started before
  // the first page has been read it may get there first and hold the page back.
  std::weak_ptr<TableTabState> weak = weak_from_this();
  auto generation = generation_;
  buffer->whenFinished([weak, session, generation] {
    auto self = weak.lock();
    if (self && self->generation_ == generation) self->count(session);
  });
  changed.emit();
}


void TableTabState::loadNextPage(const Session& session) {
  if (!hasMoreRows()) return;
  auto offset = static_cast<long long>(buffer->rowCount());
  requestedRows_ = offset + pageSize;
  buffer->consumeAppending(
      QueryService::selectAll(table(), pageReads(session), where(), pageOrder_, pageSize, offset));
  std::weak_ptr<TableTabState> weak = weak_from_this();
  buffer->whenFinished([weak] {
    if (auto self = weak.lock()) self->changed.emit();
  });
  changed.emit();
}

void TableTabState::count(const Session& session) {
  std::string sql = "SELECT COUNT(*) FROM " + session.dialect->qualifiedName(table());
  if (auto clause = where()) sql += " WHERE " + *clause;
  std::weak_ptr<TableTabState> weak = weak_from_this();
  auto generation = generation_;
  runDetached([weak, session, sql, generation] {
    std::optional<long long> total;
    try {
      total = firstNumber(QueryService::execute(sql, session, std::nullopt, false, true));
    } catch (const std::exception&) {
      total.reset();  // the grid shows its own error; the count stays unknown
    }
    MainActor::post([weak, total, generation] {
      auto self = weak.lock();
      if (!self || self->generation_ != generation) return;
      self->totalRowCount_ = total;
      self->counting_ = false;
      self->changed.emit();
    });
  });
}

void TableTabState::sortBy(const Session& session, const std::string& column, bool ascending) {
  sortColumn = column;
  sortAscending = ascending;
  reload(session);
}

void TableTabState::setFilter(const Session& session, std::vector<FilterBuilder::Condition> conditions) {
  filterConditions = std::move(conditions);
  filterClause = FilterBuilder::whereClause(filterConditions, *session.dialect);
  reload(session);
}

void TableTabState::apply(const Session& session, bool insideUserTransaction,
                          std::function<void(std::optional<std::string>)> done) {
  std::weak_ptr<TableTabState> weak = weak_from_this();
  auto edits = edits_;
  edits->apply(
      session,
      [weak, edits, session, done](bool written) {
        auto self = weak.lock();
        // Nothing left pending: show the rows as the database now holds them.
        if (self && written && edits == self->edits_ && edits->pendingCount() == 0) self->reload(session);
        if (done) done(written ? std::nullopt : edits->applyError());
      },
      insideUserTransaction);
}

void TableTabState::discard() { edits_->discard(); }

void TableTabState::followObjects(const std::vector<SchemaObject>& objects) {
  bool listed = std::any_of(objects.begin(), objects.end(), [&](const SchemaObject& o) {
    return isRelational(o.kind) && o.name == object.name && o.database == object.database;
  });
  std::optional<std::string> notice;
  if (!listed) notice = "\"" + object.name + "\" is no longer in the schema: it was dropped or renamed";
  if (notice == missingNotice_) return;
  missingNotice_ = std::move(notice);
  changed.emit();
}

void TableTabState::followSchema(const Session& session, std::shared_ptr<SchemaCatalog> catalog) {
  if (missingNotice_ || !catalog || loadingDetail_) return;
  std::weak_ptr<TableTabState> weak = weak_from_this();
  TableRef ref = table();
  auto generation = generation_;
  runDetached([weak, catalog, ref, session, generation] {
    std::optional<TableDetail> detail;
    try {
      detail = catalog->tableDetail(ref);
    } catch (...) {
      return;  // the tab keeps what it shows
    }
    MainActor::post([weak, detail, session, generation] {
      auto self = weak.lock();
      if (!self || self->generation_ != generation || self->hasUnsavedEdits()) return;
      if (self->detail && self->detail->columns == detail->columns) return;
      self->detail = detail;
      self->reload(session);
    });
  });
}

std::optional<ForeignKeyInfo> TableTabState::foreignKey(int column) const {
  if (!detail || column < 0 || static_cast<std::size_t>(column) >= buffer->columns().size()) return std::nullopt;
  const auto& name = buffer->columns()[static_cast<std::size_t>(column)].name;
  for (const auto& key : detail->foreignKeys) {
    if (key.column == name) return key;
  }
  return std::nullopt;
}

// The detail comes first: the first page is ordered by the table's key, which it names.
void TableTabState::load(const Session& session, std::shared_ptr<SchemaCatalog> catalog) {
  catalog_ = catalog;
  if (!catalog) {
    reload(session);
    return;
  }
  loadingDetail_ = true;
  auto generation = ++generation_;
  std::weak_ptr<TableTabState> weak = weak_from_this();
  TableRef ref = table();
  runDetached([weak, catalog, ref, session, generation] {
    std::optional<TableDetail> detail;
    try {
      detail = catalog->tableDetail(ref);
    } catch (...) {
      detail.reset();  // the tab shows its rows without keys
    }
    MainActor::post([weak, detail, session, generation] {
      auto self = weak.lock();
      if (!self) return;
      self->loadingDetail_ = false;
      self->detail = detail;
      // A reload asked for meanwhile read its rows without the key's order: read them again
      // in it, unless edits were staged on them since.
      if (self->generation_ == generation ||
          (self->pageOrder_.size() != self->stableOrder(*session.dialect).size() && !self->hasUnsavedEdits()))
        self->reload(session);
      if (detail) {
        self->resolveEdits();
      } else {
        // Without the table's columns and keys nothing can be edited; say so.
        self->edits_->resolveTable(self->table(), self->buffer, std::nullopt);
      }
      self->changed.emit();
    });
  });
  changed.emit();
}

}  // namespace orvel
