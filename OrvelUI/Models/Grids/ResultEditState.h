#pragma once
// The edit state of one SQL editor result (main actor). After the result has arrived it
// decides once whether the result maps to one known table and can be edited, only take
// new rows, or not be edited at all (and says why). It stages cell edits, NULLs, row
// deletions, added and pasted rows without touching the database, answers the grid's
// overlay cell by cell, and applies everything staged as one change set.
//
// Rows 0 ..< buffer.rowCount are the result's rows; higher indexes address the added rows.
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OrvelCore/ChangeSet.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelCore/Session.h"
#include "OrvelPlatform/Signal.h"

namespace orvel {

class ResultEditState : public std::enable_shared_from_this<ResultEditState> {
 public:
  ResultEditState() = default;
  ResultEditState(const ResultEditState&) = delete;
  ResultEditState& operator=(const ResultEditState&) = delete;

  const std::optional<ChangeSet>& changeSet() const { return changeSet_; }
  const std::vector<std::string>& pkColumns() const { return pkColumns_; }
  const std::set<int>& deletedRowIndexes() const { return deletedRowIndexes_; }
  const std::vector<Row>& insertedRows() const { return insertedRows_; }
  bool isApplying() const { return isApplying_; }
  const std::optional<std::string>& applyError() const { return applyError_; }
  const std::optional<TableRef>& resolvedTable() const { return resolvedTable_; }
  // The resolved table's columns and indexes as read when the decision was made; none
  // until then or when they could not be read.
  const std::optional<TableDetail>& tableDetail() const { return tableDetail_; }
  const std::optional<std::string>& readOnlyReason() const { return readOnlyReason_; }
  bool isResolved() const { return resolved_; }
  // Staged changes of existing rows plus added rows.
  int pendingCount() const;

  // Decides editability once the buffer's statement has finished; `done` (optional) runs
  // on the main actor when the decision is made, or at once when it was made before.
  // `catalog` none: not connected. `rules`: how the session that ran `sql` reads it.
  void resolve(std::string sql, std::shared_ptr<ResultBuffer> buffer, std::vector<SchemaObject> objects,
               std::shared_ptr<SchemaCatalog> catalog, std::function<void()> done = nullptr,
               SQLLexerRules rules = SQLLexerRules::forEngine(std::nullopt));
  // The same decision for the rows of one known table (a table tab's SELECT *), whose
  // detail the caller has read; made once the buffer's statement has finished.
  void resolveTable(TableRef table, std::shared_ptr<ResultBuffer> buffer, std::optional<TableDetail> detail,
                    std::function<void()> done = nullptr);

  // Why a cell cannot take typed text (bytes and values of unknown type are edited in the
  // cell viewer or not at all); none when it can.
  std::optional<std::string> textEditRefusal(int row, int column) const;
  // Whether the cell of an added row was given a value (NULL included) rather than left
  // to the column's default.
  bool isInsertedCellSet(std::size_t insertedRow, int column) const;

  // The staged value of an existing cell (none when not staged), or the value of an added row.
  std::optional<OrvelValue> displayValue(int row, int column) const;
  void stageEdit(int row, int column, const std::string& text);
  void stageNull(int row, int column);
  void stageDeleteRows(const std::vector<int>& rows);
  // Tab-separated when a tab stands outside quotes, else comma-separated; every record is
  // a row. A result that takes no new rows stages nothing and gives the reason; text with
  // an unclosed quote pastes nothing and gives the error to show.
  std::optional<std::string> pasteRows(const std::string& text);
  void addInsertRow();
  void discard();
  // Writes everything staged through the session; `done` gets true when changes were
  // written (everything staged is then dropped) and false when nothing was staged, an
  // apply is already running, or it failed (see applyError).
  // Inside the user's own open transaction the statements run in it, without a BEGIN and
  // COMMIT of their own. What is staged while it runs stays staged.
  void apply(const Session& session, std::function<void(bool)> done = nullptr, bool insideUserTransaction = false);

  // Text typed into a cell as a value of the kind of `like`: Booleans from 1/true/t/yes
  // and 0/false/f/no, whole numbers, floating-point numbers, decimals; a null model reads
  // a whole number or a number; anything else, and every failed reading, stays text.
  static OrvelValue parse(const std::string& text, const OrvelValue& like);

  Signal<> changed;

 private:
  void finishResolve(const std::string& sql, const std::shared_ptr<ResultBuffer>& buffer,
                     const std::vector<SchemaObject>& objects, const std::shared_ptr<SchemaCatalog>& catalog,
                     const std::function<void()>& done, const SQLLexerRules& rules);
  void takeDetail(bool seedsColumns, const std::shared_ptr<ResultBuffer>& buffer, const std::string& tableName,
                  const std::optional<TableDetail>& detail);
  // What an apply sent, so that only that is dropped when it succeeds.
  struct Sent {
    ChangeSet changes;
    std::vector<std::uint64_t> insertedIDs;
  };
  void dropSent(const Sent& sent);
  std::optional<int> bufferColumn(const std::string& name) const;
  std::optional<ChangeSet::ValueMap> pkValues(int row) const;
  std::optional<ChangeSet> combinedChangeSet() const;
  int receivedRowCount() const;
  void stageValue(int row, int column, const std::optional<std::string>& text);
  void appendInsertedRow(Row row, std::vector<bool> set);

  std::optional<ChangeSet> changeSet_;
  std::vector<std::string> pkColumns_;
  std::map<int, std::map<int, OrvelValue>> pendingDisplay_;
  std::set<int> deletedRowIndexes_;
  std::vector<Row> insertedRows_;
  std::vector<std::vector<bool>> insertedSet_;  // per added row: cells given a value
  std::vector<std::uint64_t> insertedIDs_;      // per added row: stable across deletions
  std::uint64_t nextInsertedID_ = 1;
  bool isApplying_ = false;
  std::optional<std::string> applyError_;
  bool resolved_ = false;
  std::weak_ptr<ResultBuffer> buffer_;
  std::optional<TableRef> resolvedTable_;
  std::optional<TableDetail> tableDetail_;
  std::optional<std::string> readOnlyReason_;
};

}  // namespace orvel
