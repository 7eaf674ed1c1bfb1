/*
 * Decides whether a query result can be edited, stages the edits and writes them back. resolve()
 * waits for the result to finish, finishResolve() matches its table against the known objects and
 * reads the columns on a background task, and takeDetail() sets up the change set and key columns
 * that staging relies on. Row numbers below the received count mean rows of the buffer, and higher
 * ones index insertedRows_. Updates and deletes collect in changeSet_, new rows in insertedRows_,
 * and combinedChangeSet() merges both for apply().
 */
#include "OrvelUI/Models/ResultEditState.h"

#include <algorithm>
#include <charconv>
#include <regex>

#include "OrvelCore/CSVParser.h"
#include "OrvelCore/EditableSelect.h"
#include "OrvelCore/EditingText.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

namespace {

// Overflow and leftover characters give none, so "12a" is not read as 12. The caller then keeps
// the input as text instead of a changed number.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  // from_chars accepts a minus but no plus, hence the rebuilt text. The minus is parsed together
  // with the digits because 9223372036854775808 fits a signed 64-bit integer only as a negative
  // number.
  std::string normalized = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(normalized.data(), normalized.data() + normalized.size(), value);
  if (error != std::errc() || end != normalized.data() + normalized.size()) return std::nullopt;
  return value;
}

std::optional<double> number(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Empty pieces are dropped, so "a..b" gives "a" and "b", and a text made only of dots gives an
// empty list.
std::vector<std::string> splitAtDots(const std::string& text) {
  std::vector<std::string> pieces;
  std::string current;
  for (char c : text) {
    if (c == '.') {
      if (!current.empty()) pieces.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

// The kind of `like` decides how the text is read. Text that does not fit that kind is not refused
// but becomes a text value: "abc" typed over an integer stays "abc".
OrvelValue ResultEditState::parse(const std::string& text, const OrvelValue& like) {
  switch (like.kind()) {
    case OrvelValue::Kind::bool_: {
      auto lower = editing::lowercased(text);
      if (lower == "1" || lower == "true" || lower == "t" || lower == "yes") return OrvelValue::fromBool(true);
      if (lower == "0" || lower == "false" || lower == "f" || lower == "no") return OrvelValue::fromBool(false);
      break;
    }
    case OrvelValue::Kind::int_:
      if (auto value = wholeNumber(text)) return OrvelValue::fromInt(*value);
      break;
    case OrvelValue::Kind::double_:
      if (auto value = number(text)) return OrvelValue::fromDouble(*value);
      break;
    // The digits are handed on as typed, without a detour through a double that could round them.
    case OrvelValue::Kind::decimal:
      return OrvelValue::decimal(text);
    // A NULL says nothing about the column's type, so the narrowest reading wins: "5" becomes an
    // integer, "5.5" a double, and "abc" falls through to text.
    case OrvelValue::Kind::null:
      if (auto value = wholeNumber(text)) return OrvelValue::fromInt(*value);
      if (auto value = number(text)) return OrvelValue::fromDouble(*value);
      break;
    default:
      break;
  }
  return OrvelValue::text(text);
}

// An added row counts even while all its cells are NULL, although combinedChangeSet() leaves such
// a row out.
int ResultEditState::pendingCount() const {
  return static_cast<int>((changeSet_ ? changeSet_->count() : 0) + insertedRows_.size());
}

// The buffer is held weakly, so this drops to 0 once its owner lets it go.
int ResultEditState::receivedRowCount() const {
  auto buffer = buffer_.lock();
  return buffer ? static_cast<int>(buffer->rowCount()) : 0;
}

void ResultEditState::resolve(std::string sql, std::shared_ptr<ResultBuffer> buffer, std::vector<SchemaObject> objects,
                              std::shared_ptr<SchemaCatalog> catalog, std::function<void()> done) {
  if (resolved_ || !buffer) {
    if (done) done();
    return;
  }
  buffer_ = buffer;
  std::weak_ptr<ResultEditState> weak = weak_from_this();
  std::weak_ptr<ResultBuffer> weakBuffer = buffer;
  // Both objects are captured weakly, so a waiting callback keeps neither the result nor this
  // state alive. If either is gone when it runs, `done` is not called.
  buffer->whenFinished([weak, weakBuffer, sql = std::move(sql), objects = std::move(objects),
                        catalog = std::move(catalog), done = std::move(done)] {
    auto self = weak.lock();
    auto buffer = weakBuffer.lock();
    if (!self || !buffer) return;
    self->finishResolve(sql, buffer, objects, catalog, done);
  });
}

void ResultEditState::finishResolve(const std::string& sql, const std::shared_ptr<ResultBuffer>& buffer,
                                    const std::vector<SchemaObject>& objects,
                                    const std::shared_ptr<SchemaCatalog>& catalog, const std::function<void()>& done) {
  resolved_ = true;
  // Captures by reference, so it may only be called before this function returns; the background
  // task below takes copies instead.
  auto finishWith = [&](std::optional<std::string> reason) {
    readOnlyReason_ = std::move(reason);
    changed.emit();
    if (done) done();
  };
  // A result that did not complete gets no reason text. resolvedTable_ stays unset, which is what
  // makes stageValue() and addInsertRow() refuse to work.
  if (buffer->state().kind != ResultBuffer::State::Kind::complete) return finishWith(std::nullopt);
  if (!catalog) return finishWith("Not connected");
  auto tableText = EditableSelect::editableTable(sql);
  if (!tableText) return finishWith("Read-only: not a simple single-table SELECT");
  auto pieces = splitAtDots(*tableText);
  std::string name = pieces.empty() ? *tableText : pieces.back();
  std::optional<std::string> qualifier;
  // Only the piece right before the table name qualifies it: "a.b.c" looks for table "c" in "b",
  // and "a" is ignored.
  if (pieces.size() >= 2) qualifier = pieces[pieces.size() - 2];
  auto object = std::find_if(objects.begin(), objects.end(), [&](const SchemaObject& o) {
    if (!isRelational(o.kind) || !editing::equalIgnoringCase(o.name, name)) return false;
    // An unqualified name takes the first match in list order. A qualified one never matches an
    // object that has no database.
    return !qualifier || (o.database && editing::equalIgnoringCase(*o.database, *qualifier));
  });
  if (object == objects.end()) return finishWith("Read-only: \"" + name + "\" isn't a known table");
  // Uses the listed object's spelling, which may differ in case from the query's. Inserts are
  // possible from here on if the buffer has columns, while updates wait for takeDetail().
  resolvedTable_ = TableRef{object->database, object->name};
  changed.emit();

  // The catalog asks the database: read the detail off the main actor.
  std::weak_ptr<ResultEditState> weak = weak_from_this();
  std::weak_ptr<ResultBuffer> weakBuffer = buffer;
  auto table = *resolvedTable_;
  // Everything the task needs is copied in, and the members are touched again only after the post
  // back to the main actor.
  runDetached([weak, weakBuffer, catalog, table, sql, found = *object, done] {
    std::optional<TableDetail> detail;
    try {
      detail = catalog->tableDetail(table);
    } catch (const std::exception&) {
      // A failed read travels on as an empty detail, which takeDetail() turns into a read-only
      // reason.
      detail.reset();
    }
    MainActor::post([weak, weakBuffer, sql, found, detail, done] {
      auto self = weak.lock();
      auto buffer = weakBuffer.lock();
      if (self && buffer) self->takeDetail(sql, buffer, found, detail);
      if (done) done();
    });
  });
}

void ResultEditState::takeDetail(const std::string& sql, const std::shared_ptr<ResultBuffer>& buffer,
                                 const SchemaObject& object, const std::optional<TableDetail>& detail) {
  if (!detail) {
    readOnlyReason_ = "Read-only: couldn't read " + object.name + "'s columns";
    changed.emit();
    return;
  }
  if (buffer->columns().empty()) {
    auto flat = sql;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    static const std::regex selectStar(R"(\bselect\s+\*\s+from\b)", std::regex::icase);
    // A result without columns can borrow the table's own, but only when the query text holds a
    // SELECT * FROM. With a list of named columns, the table's full set would not match what was
    // asked for.
    if (std::regex_search(flat, selectStar)) {
      std::vector<ColumnMeta> columns;
      for (const auto& column : detail->columns) columns.push_back({column.name, column.declaredType});
      buffer->seedColumnsIfEmpty(columns);
    }
  }
  // Checked again because the seeding above may have filled the columns.
  if (buffer->columns().empty()) {
    readOnlyReason_ = "Empty result — use SELECT * to add rows";
    changed.emit();
    return;
  }
  std::vector<std::string> keys;
  for (const auto& column : detail->columns) {
    if (column.isPrimaryKey) keys.push_back(column.name);
  }
  // Built even when there is no usable key, so that added rows can still be applied. The empty
  // pkColumns_ is what blocks updates and deletes, through pkValues().
  changeSet_ = ChangeSet(*resolvedTable_, keys);
  bool allPresent = std::all_of(keys.begin(), keys.end(), [&](const std::string& key) {
    return std::any_of(buffer->columns().begin(), buffer->columns().end(),
                       [&](const ColumnMeta& c) { return editing::equalIgnoringCase(c.name, key); });
  });
  // Each part of the key must be in the result. With a key of (a, b) and only a selected, one
  // value of a could match several rows.
  if (!keys.empty() && allPresent) {
    pkColumns_ = keys;
  } else if (!keys.empty()) {
    readOnlyReason_ = "Add-only: include the primary key (" + joined(keys) + ") to edit rows";
  } else {
    readOnlyReason_ = "Add-only: " + object.name + " has no primary key (can't edit existing rows)";
  }
  changed.emit();
}

// Finds a row's identity from the received cells, not the staged ones, so a row whose key column
// was edited is still looked up by the key the database holds. None means the row cannot be
// updated or deleted.
std::optional<ChangeSet::ValueMap> ResultEditState::pkValues(int row) const {
  auto buffer = buffer_.lock();
  if (!buffer || row < 0 || row >= static_cast<int>(buffer->rowCount()) || pkColumns_.empty()) return std::nullopt;
  ChangeSet::ValueMap values;
  const auto& cells = buffer->rows()[static_cast<std::size_t>(row)];
  for (const auto& key : pkColumns_) {
    const auto& columns = buffer->columns();
    auto it = std::find_if(columns.begin(), columns.end(),
                           [&](const ColumnMeta& c) { return editing::equalIgnoringCase(c.name, key); });
    if (it == columns.end()) return std::nullopt;
    auto index = static_cast<std::size_t>(it - columns.begin());
    values[key] = index < cells.size() ? cells[index] : OrvelValue();
  }
  return values;
}

// For a received row, none means nothing is staged and the buffer's own cell applies, whereas a
// staged NULL comes back as a NULL value. With 100 rows received, row 102 reads insertedRows_[2].
std::optional<OrvelValue> ResultEditState::displayValue(int row, int column) const {
  int received = receivedRowCount();
  if (row < received) {
    auto staged = pendingDisplay_.find(row);
    if (staged == pendingDisplay_.end()) return std::nullopt;
    auto cell = staged->second.find(column);
    if (cell == staged->second.end()) return std::nullopt;
    return cell->second;
  }
  auto index = static_cast<std::size_t>(row - received);
  if (index >= insertedRows_.size() || column < 0 || column >= static_cast<int>(insertedRows_[index].size())) {
    return OrvelValue();
  }
  return insertedRows_[index][static_cast<std::size_t>(column)];
}

// `text` none stages NULL.
void ResultEditState::stageValue(int row, int column, const std::optional<std::string>& text) {
  auto buffer = buffer_.lock();
  if (!resolvedTable_ || !buffer || column < 0 || column >= static_cast<int>(buffer->columns().size()) || row < 0) {
    return;
  }
  int received = static_cast<int>(buffer->rowCount());
  if (row < received) {
    auto pk = pkValues(row);
    // Without a full key there is no way to name the row to the database, so the edit is dropped
    // without a signal.
    if (!pk || !changeSet_) return;
    const auto& cells = buffer->rows()[static_cast<std::size_t>(row)];
    auto current = static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : OrvelValue();
    OrvelValue value = text ? parse(*text, current) : OrvelValue();
    if (text && value == current) return;
    changeSet_->stageUpdate(*pk, buffer->columns()[static_cast<std::size_t>(column)].name, value);
    // The change set is what gets written, and this map is what displayValue() shows; both must
    // receive the same value.
    pendingDisplay_[row][column] = value;
  } else {
    auto index = static_cast<std::size_t>(row - received);
    if (index >= insertedRows_.size() || static_cast<std::size_t>(column) >= insertedRows_[index].size()) return;
    // An added row has no received cell to take a type from, so its text is read by the NULL rule
    // of parse().
    insertedRows_[index][static_cast<std::size_t>(column)] = text ? parse(*text, OrvelValue()) : OrvelValue();
  }
  changed.emit();
}

void ResultEditState::stageEdit(int row, int column, const std::string& text) { stageValue(row, column, text); }

void ResultEditState::stageNull(int row, int column) { stageValue(row, column, std::nullopt); }

void ResultEditState::stageDeleteRows(const std::vector<int>& rows) {
  if (!resolvedTable_) return;
  int received = receivedRowCount();
  std::vector<int> added;
  for (int row : rows) {
    if (row >= received) added.push_back(row - received);
  }
  // Erasing from the highest index down keeps the remaining indexes right. Duplicates must go
  // first, or a second erase at the same place would remove the next row: 1, 3, 3 becomes 3, 1.
  std::sort(added.rbegin(), added.rend());
  added.erase(std::unique(added.begin(), added.end()), added.end());
  for (int index : added) {
    if (index < static_cast<int>(insertedRows_.size())) insertedRows_.erase(insertedRows_.begin() + index);
  }
  for (int row : rows) {
    if (row < 0 || row >= received || !changeSet_) continue;
    auto pk = pkValues(row);
    if (!pk) continue;
    // Received rows stay in the buffer and are only marked, so their row numbers do not shift. The
    // staged display goes because the row will no longer exist.
    changeSet_->stageDelete(*pk);
    deletedRowIndexes_.insert(row);
    pendingDisplay_.erase(row);
  }
  changed.emit();
}

void ResultEditState::pasteRows(const std::string& text) {
  auto buffer = buffer_.lock();
  if (!buffer || buffer->columns().empty()) return;
  // One tab anywhere makes the whole text tab-separated, so commas inside cells copied from a
  // spreadsheet stay part of the cell.
  char32_t delimiter = text.find('\t') != std::string::npos ? U'\t' : U',';
  auto width = buffer->columns().size();
  for (auto& record : CSVParser::parse(text, delimiter)) {
    Row row;
    // Every record is fitted to the result's width: with three columns, "a,,c,d" becomes a, NULL,
    // c. Filled cells stay text here and do not pass through parse().
    for (std::size_t i = 0; i < width; ++i) {
      if (i < record.fields.size() && !record.fields[i].empty()) {
        row.push_back(OrvelValue::text(record.fields[i]));
      } else {
        row.push_back(OrvelValue());
      }
    }
    insertedRows_.push_back(std::move(row));
  }
  changed.emit();
}

void ResultEditState::addInsertRow() {
  auto buffer = buffer_.lock();
  if (!resolvedTable_ || !buffer || buffer->columns().empty()) return;
  // One NULL per column gives stageValue() a cell to write into, since it ignores columns beyond
  // the row's size.
  insertedRows_.push_back(Row(buffer->columns().size(), OrvelValue()));
  changed.emit();
}

// Drops what is staged but keeps the resolved table and key columns, so editing can go on without
// another resolve().
void ResultEditState::discard() {
  if (changeSet_) changeSet_->clear();
  pendingDisplay_.clear();
  deletedRowIndexes_.clear();
  insertedRows_.clear();
  applyError_.reset();
  changed.emit();
}

std::optional<ChangeSet> ResultEditState::combinedChangeSet() const {
  auto buffer = buffer_.lock();
  if (!changeSet_ || !buffer) return std::nullopt;
  // Inserts are merged into a copy. Staging them in changeSet_ itself would add them again on each
  // call, for example when a failed apply is repeated.
  ChangeSet combined = *changeSet_;
  const auto& columns = buffer->columns();
  for (const auto& row : insertedRows_) {
    ChangeSet::ValueMap values;
    for (std::size_t i = 0; i < row.size() && i < columns.size(); ++i) {
      // NULL cells are left out, so the insert carries only the columns that were filled in. A row
      // with none filled is skipped altogether.
      if (!row[i].isNull()) values[columns[i].name] = row[i];
    }
    if (!values.empty()) combined.stageInsert(values);
  }
  return combined;
}

void ResultEditState::apply(const Session& session, std::function<void(bool)> done) {
  auto combined = combinedChangeSet();
  // With nothing to write or another apply still running, the caller is told false and applyError_
  // stays as it was.
  if (!combined || combined->isEmpty() || isApplying_) {
    if (done) done(false);
    return;
  }
  isApplying_ = true;
  applyError_.reset();
  changed.emit();
  std::weak_ptr<ResultEditState> weak = weak_from_this();
  // The task works on its own change set and session and reads no member, so the main actor can
  // keep using this object meanwhile.
  runDetached([weak, session, set = std::move(*combined), done = std::move(done)] {
    std::optional<std::string> error;
    try {
      set.apply(session);
    } catch (const std::exception& e) {
      error = e.what();
    }
    MainActor::post([weak, error, done] {
      auto self = weak.lock();
      if (!self) return;
      // Only success clears the staged edits; after a failure they remain for another try.
      // discard() also resets applyError_, so the error is assigned after it.
      if (!error) self->discard();
      self->applyError_ = error;
      self->isApplying_ = false;
      self->changed.emit();
      if (done) done(!error);
    });
  });
}

}  // namespace orvel
