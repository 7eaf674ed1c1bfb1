#pragma once
// The state of a table data tab (main actor): the table's rows page by page, their count,
// the filter and sort the rows are read with, and the staged edits with their apply.
// The rows are read with the table's own SELECT *, so the edit state knows the table.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/ChangeSet.h"
#include "OrvelCore/FilterBuilder.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelCore/Session.h"
#include "OrvelDriverKit/SchemaModel.h"
#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/Grids/ResultEditState.h"

namespace orvel {

class TableTabState : public std::enable_shared_from_this<TableTabState> {
 public:
  // Rows per page unless the tab is given another page size (the editor's auto-limit).
  static constexpr long long rowLimit = 1000;

  static std::shared_ptr<TableTabState> make(SchemaObject object);

  const SchemaObject object;
  const std::shared_ptr<ResultBuffer> buffer;
  std::string filterClause;  // WHERE text; empty for none
  std::vector<FilterBuilder::Condition> filterConditions;  // the filter popover's rows
  std::optional<std::string> sortColumn;
  bool sortAscending = true;
  long long pageSize = rowLimit;
  // Mirrors of the edit state for the workspace's unsaved check (kept in step with edits()).
  ChangeSet changeSet;
  int realInsertedRowCount = 0;  // staged added rows; each is written on apply
  std::optional<TableDetail> detail;

  bool hasUnsavedEdits() const;
  const std::shared_ptr<ResultEditState>& edits() const { return edits_; }

  // The rows matching the filter, counted apart from the grid; none until counted.
  const std::optional<long long>& totalRowCount() const { return totalRowCount_; }
  bool isCounting() const { return counting_; }
  // Whether the last page came back full, so that another may follow.
  bool hasMoreRows() const;
  bool isLoadingRows() const { return buffer->isConsuming() || loadingDetail_; }
  // The order the rows held were read in, leading column first: the user's sort, then the
  // primary key (else a unique key, else every column) so that pages neither repeat nor
  // skip rows. Empty when the rows came in the server's own order.
  const std::vector<OrderBy>& pageOrder() const { return pageOrder_; }
  // Set when the schema no longer lists the table (dropped or renamed).
  const std::optional<std::string>& missingNotice() const { return missingNotice_; }

  // Queries the first page, then (once it has been read) counts the rows and loads the
  // table's detail through the catalogue off the main actor; the catalogue is kept for
  // the edit state of later reloads.
  void load(const Session& session, std::shared_ptr<SchemaCatalog> catalog);
  // Discards the staged edits and queries the first page again with the filter and sort.
  void reload(const Session& session);
  // Appends the next page to the rows held; nothing when no more rows are expected.
  void loadNextPage(const Session& session);
  // Server-side order by the column, from the first page.
  void sortBy(const Session& session, const std::string& column, bool ascending);
  // The popover's conditions as the WHERE clause (values through the session's dialect).
  void setFilter(const Session& session, std::vector<FilterBuilder::Condition> conditions);
  // Writes the staged edits; inside the user's open transaction without a BEGIN and
  // COMMIT of its own. Reloads when nothing is left pending. `done` gets the error text.
  void apply(const Session& session, bool insideUserTransaction,
             std::function<void(std::optional<std::string>)> done = nullptr);
  void discard();
  // Follows a new schema listing: the table gone (by its exact name) sets missingNotice.
  void followObjects(const std::vector<SchemaObject>& objects);
  // Reads the table's detail again off the main actor; when its columns changed (a column
  // renamed, added or dropped) the rows are read again under the new header, unless edits
  // are staged, which stay as they are.
  void followSchema(const Session& session, std::shared_ptr<SchemaCatalog> catalog);

  // The foreign key of a buffer column, when the detail has one.
  std::optional<ForeignKeyInfo> foreignKey(int column) const;

  Signal<> changed;

 private:
  explicit TableTabState(SchemaObject object);
  TableRef table() const { return TableRef{object.database, object.name}; }
  std::vector<OrderBy> stableOrder(const SQLDialect& dialect) const;
  std::optional<std::string> where() const;
  void renewEdits();
  void resolveEdits();
  void mirrorEdits();
  // Starts the row count now; reload() defers it until the first page has been read.
  void count(const Session& session);

  std::shared_ptr<ResultEditState> edits_;
  ScopedConnection editsWatch_;
  std::shared_ptr<SchemaCatalog> catalog_;
  std::optional<long long> totalRowCount_;
  bool counting_ = false;
  bool loadingDetail_ = false;
  std::vector<OrderBy> pageOrder_;
  long long requestedRows_ = 0;  // rows asked for by the pages so far
  std::uint64_t generation_ = 0;  // each reload; late answers of earlier ones are dropped
  std::optional<std::string> missingNotice_;
};

}  // namespace orvel
