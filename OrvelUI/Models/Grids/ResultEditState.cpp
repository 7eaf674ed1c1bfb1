/*
 * Holds grid edits in two places until they are written: changes to received rows go into
 * changeSet_, mirrored for the grid by pendingDisplay_ and deletedRowIndexes_, while added rows
 * live in three parallel vectors. resolve() or resolveTable() has to finish first, since
 * takeDetail() creates the change set and fills pkColumns_, without which received rows can't be
 * staged. apply() merges both places through combinedChangeSet() and writes on a detached task.
 * The outcome is posted back to the main actor, where dropSent() removes what was written.
 */
#include "OrvelUI/Models/Grids/ResultEditState.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "OrvelCore/CSVParser.h"
#include "OrvelCore/EditableSelect.h"
#include "OrvelCore/EditingText.h"
#include "OrvelCore/GeneratedStatements.h"
#include "OrvelPlatform/Error.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

namespace {

// std::from_chars takes no leading plus, so the sign is split off and only a minus is put back:
// "+42" gives 42. The minus has to be parsed together with the digits, or the smallest 64-bit
// value would overflow. Trailing characters and overflow give none.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Without the second sign check "+-5" would lose its plus and be read as -5.
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  std::string normalized = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(normalized.data(), normalized.data() + normalized.size(), value);
  if (error != std::errc() || end != normalized.data() + normalized.size()) return std::nullopt;
  return value;
}

// Only a plus is stripped, as std::from_chars reads a minus itself. The whole text must be
// consumed: "1e3" gives 1000, "1.5x" gives none, and so does a value out of range.
std::optional<double> number(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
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
    case OrvelValue::Kind::decimal:
      // Kept as typed, with no detour through double that could round the digits.
      return OrvelValue::decimal(text);
    case OrvelValue::Kind::null:
      // Whole numbers are tried first because "42" would also read as a double; "4.5" fails here
      // and becomes a double on the next line.
      if (auto value = wholeNumber(text)) return OrvelValue::fromInt(*value);
      if (auto value = number(text)) return OrvelValue::fromDouble(*value);
      break;
    default:
      break;
  }
  return OrvelValue::text(text);
}

int ResultEditState::pendingCount() const {
  return static_cast<int>((changeSet_ ? changeSet_->count() : 0) + insertedRows_.size());
}

int ResultEditState::receivedRowCount() const {
  // The buffer is held weakly, so the count falls to 0 once its owner has let it go.
  auto buffer = buffer_.lock();
  return buffer ? static_cast<int>(buffer->rowCount()) : 0;
}

void ResultEditState::resolve(std::string sql, std::shared_ptr<ResultBuffer> buffer, std::vector<SchemaObject> objects,
                              std::shared_ptr<SchemaCatalog> catalog, std::function<void()> done,
                              SQLLexerRules rules) {
  if (resolved_ || !buffer) {
    if (done) done();
    return;
  }
  // Set before the decision is made: a resolveTable() call that arrives while this one waits finds
  // the buffer and backs out.
  buffer_ = buffer;
  std::weak_ptr<ResultEditState> weak = weak_from_this();
  std::weak_ptr<ResultBuffer> weakBuffer = buffer;
  buffer->whenFinished([weak, weakBuffer, sql = std::move(sql), objects = std::move(objects),
                        catalog = std::move(catalog), done = std::move(done), rules = std::move(rules)] {
    auto self = weak.lock();
    auto buffer = weakBuffer.lock();
    // If either object is gone by now the decision is moot, and `done` is not called.
    if (!self || !buffer) return;
    self->finishResolve(sql, buffer, objects, catalog, done, rules);
  });
}

void ResultEditState::finishResolve(const std::string& sql, const std::shared_ptr<ResultBuffer>& buffer,
                                    const std::vector<SchemaObject>& objects,
                                    const std::shared_ptr<SchemaCatalog>& catalog, const std::function<void()>& done,
                                    const SQLLexerRules& rules) {
  resolved_ = true;
  // Captures by reference are fine here because the lambda is called only before this method
  // returns; the detached task below captures by value instead.
  auto finishWith = [&](std::optional<std::string> reason) {
    readOnlyReason_ = std::move(reason);
    changed.emit();
    if (done) done();
  };
  // A failed or cancelled statement counts as decided, but with neither a table nor a reason.
  if (buffer->state().kind != ResultBuffer::State::Kind::complete) return finishWith(std::nullopt);
  if (!catalog) return finishWith("Not connected");
  auto pieces = EditableSelect::editableTableName(sql, rules);
  if (!pieces || pieces->empty()) return finishWith("Read-only: not a simple single-table SELECT");
  std::string name = pieces->back();
  std::optional<std::string> qualifier;
  // The qualifier is the piece just before the name: for a.b.t the name is "t", the qualifier "b",
  // and "a" is not compared.
  if (pieces->size() >= 2) qualifier = (*pieces)[pieces->size() - 2];
  // The exact name first: engines with case-sensitive names may hold "T" beside "t".
  auto named = [&](bool exact) {
    auto same = [exact](const std::string& a, const std::string& b) {
      return exact ? a == b : editing::equalIgnoringCase(a, b);
    };
    return std::find_if(objects.begin(), objects.end(), [&](const SchemaObject& o) {
      // With a qualifier given, an object that has no database never matches. Without one, the
      // first relational object of that name wins, whatever its database.
      if (!isRelational(o.kind) || !same(o.name, name)) return false;
      return !qualifier || (o.database && same(*o.database, *qualifier));
    });
  };
  auto object = named(true);
  if (object == objects.end()) object = named(false);
  if (object == objects.end()) return finishWith("Read-only: \"" + name + "\" isn't a known table");
  // The table is known from here on, but changeSet_ stays empty until takeDetail() has run. In
  // between, edits of received rows are ignored and pasteRows() refuses.
  resolvedTable_ = TableRef{object->database, object->name};
  changed.emit();

  // The catalog asks the database: read the detail off the main actor.
  std::weak_ptr<ResultEditState> weak = weak_from_this();
  std::weak_ptr<ResultBuffer> weakBuffer = buffer;
  auto table = *resolvedTable_;
  // Only a star select may borrow the table's columns when the result has none; an explicit column
  // list could differ from them.
  bool seedsColumns = EditableSelect::selectsStar(sql, rules);
  runDetached([weak, weakBuffer, catalog, table, seedsColumns, found = *object, done] {
    std::optional<TableDetail> detail;
    try {
      detail = catalog->tableDetail(table);
    } catch (const std::exception&) {
      // A failed read becomes an empty detail, which takeDetail() turns into a read-only reason.
      detail.reset();
    }
    MainActor::post([weak, weakBuffer, seedsColumns, found, detail, done] {
      auto self = weak.lock();
      auto buffer = weakBuffer.lock();
      if (self && buffer) self->takeDetail(seedsColumns, buffer, found.name, detail);
      if (done) done();
    });
  });
}

void ResultEditState::resolveTable(TableRef table, std::shared_ptr<ResultBuffer> buffer,
                                   std::optional<TableDetail> detail, std::function<void()> done) {
  // A live buffer_ means that a decision is already under way, even though resolved_ is still
  // false.
  if (resolved_ || !buffer || buffer_.lock()) {
    if (done) done();
    return;
  }
  buffer_ = buffer;
  std::weak_ptr<ResultEditState> weak = weak_from_this();
  std::weak_ptr<ResultBuffer> weakBuffer = buffer;
  buffer->whenFinished([weak, weakBuffer, table = std::move(table), detail = std::move(detail), done = std::move(done)] {
    auto self = weak.lock();
    auto buffer = weakBuffer.lock();
    // resolved_ is tested again because another decision may have been made while this one waited
    // for the buffer.
    if (self && buffer && !self->resolved_) {
      self->resolved_ = true;
      if (buffer->state().kind == ResultBuffer::State::Kind::complete) {
        // Must precede takeDetail(), which dereferences resolvedTable_ to build the change set.
        self->resolvedTable_ = table;
        self->takeDetail(true, buffer, table.name, detail);
      } else {
        self->changed.emit();
      }
    }
    if (done) done();
  });
}

// An exact match beats one that ignores case: with columns "ID" and "id", "id" gives 1, while "Id"
// matches neither exactly and gives 0, the first loose match. Among columns of the same name the
// leftmost is taken.
std::optional<int> ResultEditState::bufferColumn(const std::string& name) const {
  auto buffer = buffer_.lock();
  if (!buffer) return std::nullopt;
  const auto& columns = buffer->columns();
  auto it = std::find_if(columns.begin(), columns.end(), [&](const ColumnMeta& c) { return c.name == name; });
  if (it == columns.end())
    it = std::find_if(columns.begin(), columns.end(),
                      [&](const ColumnMeta& c) { return editing::equalIgnoringCase(c.name, name); });
  if (it == columns.end()) return std::nullopt;
  return static_cast<int>(it - columns.begin());
}

void ResultEditState::takeDetail(bool seedsColumns, const std::shared_ptr<ResultBuffer>& buffer,
                                 const std::string& tableName, const std::optional<TableDetail>& detail) {
  tableDetail_ = detail;
  if (!detail) {
    readOnlyReason_ = "Read-only: couldn't read " + tableName + "'s columns";
    changed.emit();
    return;
  }
  // A result without rows may come without columns too. Seeding them from the table gives added
  // rows a width and names to be inserted under.
  if (buffer->columns().empty() && seedsColumns) {
    std::vector<ColumnMeta> columns;
    for (const auto& column : detail->columns) columns.push_back({column.name, column.declaredType});
    buffer->seedColumnsIfEmpty(columns);
  }
  if (buffer->columns().empty()) {
    readOnlyReason_ = "Empty result — use SELECT * to add rows";
    changed.emit();
    return;
  }
  std::vector<std::string> keys;
  for (const auto& column : detail->columns) {
    if (column.isPrimaryKey) keys.push_back(column.name);
  }
  // Made even when editing turns out to be impossible, since added rows need it as well:
  // combinedChangeSet() gives nothing without it.
  changeSet_ = ChangeSet(*resolvedTable_, keys);
  bool allPresent =
      std::all_of(keys.begin(), keys.end(), [&](const std::string& key) { return bufferColumn(key).has_value(); });
  // pkColumns_ is what opens received rows to edits. With keys (a, b) and only a in the result, it
  // stays empty, pkValues() gives none for each row, and rows can only be added.
  if (!keys.empty() && allPresent) {
    pkColumns_ = keys;
  } else if (!keys.empty()) {
    readOnlyReason_ = "Add-only: include the primary key (" + joined(keys) + ") to edit rows";
  } else {
    readOnlyReason_ = "Add-only: " + tableName + " has no primary key (can't edit existing rows)";
  }
  changed.emit();
}

// Identifies a row by its key values as loaded, never by staged ones. A staged change thus keeps
// matching its row after a key cell was edited, which dropSent() relies on to find it again.
std::optional<ChangeSet::ValueMap> ResultEditState::pkValues(int row) const {
  auto buffer = buffer_.lock();
  if (!buffer || row < 0 || row >= static_cast<int>(buffer->rowCount()) || pkColumns_.empty()) return std::nullopt;
  ChangeSet::ValueMap values;
  const auto& cells = buffer->rows()[static_cast<std::size_t>(row)];
  for (const auto& key : pkColumns_) {
    auto column = bufferColumn(key);
    if (!column) return std::nullopt;
    auto index = static_cast<std::size_t>(*column);
    values[key] = index < cells.size() ? cells[index] : OrvelValue();
  }
  return values;
}

std::optional<OrvelValue> ResultEditState::displayValue(int row, int column) const {
  int received = receivedRowCount();
  if (row < received) {
    auto staged = pendingDisplay_.find(row);
    if (staged == pendingDisplay_.end()) return std::nullopt;
    auto cell = staged->second.find(column);
    if (cell == staged->second.end()) return std::nullopt;
    return cell->second;
  }
  // Higher rows index the added ones: with 100 received rows, row 102 is insertedRows_[2]. A
  // position outside them reads as NULL rather than as "not staged".
  auto index = static_cast<std::size_t>(row - received);
  if (index >= insertedRows_.size() || column < 0 || column >= static_cast<int>(insertedRows_[index].size())) {
    return OrvelValue();
  }
  return insertedRows_[index][static_cast<std::size_t>(column)];
}

std::optional<std::string> ResultEditState::textEditRefusal(int row, int column) const {
  auto buffer = buffer_.lock();
  if (!buffer || row < 0 || row >= static_cast<int>(buffer->rowCount()) || column < 0) return std::nullopt;
  const auto& cells = buffer->rows()[static_cast<std::size_t>(row)];
  if (static_cast<std::size_t>(column) >= cells.size()) return std::nullopt;
  // The loaded value decides, so a NULL staged over binary data does not open the cell to typing.
  // Added rows were turned away above and are never refused.
  switch (cells[static_cast<std::size_t>(column)].kind()) {
    case OrvelValue::Kind::bytes: return "Binary data can't be typed over: use the cell viewer";
    case OrvelValue::Kind::unknown: return "A value of this type can't be edited as text";
    default: return std::nullopt;
  }
}

bool ResultEditState::isInsertedCellSet(std::size_t insertedRow, int column) const {
  return insertedRow < insertedSet_.size() && column >= 0 &&
         static_cast<std::size_t>(column) < insertedSet_[insertedRow].size() &&
         insertedSet_[insertedRow][static_cast<std::size_t>(column)];
}

// `text` none stages NULL. Text that equals what the cell shows stages nothing: leaving
// an editor without changing it must not write the parsed form of the displayed text.
void ResultEditState::stageValue(int row, int column, const std::optional<std::string>& text) {
  auto buffer = buffer_.lock();
  if (!resolvedTable_ || !buffer || column < 0 || column >= static_cast<int>(buffer->columns().size()) || row < 0) {
    return;
  }
  // NULL is compared as the text "NULL", so leaving an editor that shows it does not stage the
  // four letters as a string.
  auto shownText = [&](const OrvelValue& value) { return value.displayString().value_or("NULL"); };
  int received = static_cast<int>(buffer->rowCount());
  if (row < received) {
    // No key means no way to name the row in an UPDATE, so nothing is staged.
    auto pk = pkValues(row);
    if (!pk || !changeSet_) return;
    // Only typed text is refused; NULL may still be staged over binary data.
    if (text && textEditRefusal(row, column)) return;
    const auto& cells = buffer->rows()[static_cast<std::size_t>(row)];
    auto current = static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : OrvelValue();
    if (text && *text == shownText(displayValue(row, column).value_or(current))) return;
    // The loaded value sets the kind to read: "7" becomes an integer over an integer, but stays
    // text over text.
    OrvelValue value = text ? parse(*text, current) : OrvelValue();
    if (text && value == current) return;
    changeSet_->stageUpdate(*pk, buffer->columns()[static_cast<std::size_t>(column)].name, value);
    pendingDisplay_[row][column] = value;
  } else {
    auto index = static_cast<std::size_t>(row - received);
    if (index >= insertedRows_.size() || static_cast<std::size_t>(column) >= insertedRows_[index].size()) return;
    auto& cell = insertedRows_[index][static_cast<std::size_t>(column)];
    if (text && *text == shownText(cell)) return;
    // An added row has no loaded value to take the kind from, so NULL serves as the model: "42"
    // becomes an integer, "x" stays text.
    cell = text ? parse(*text, OrvelValue()) : OrvelValue();
    insertedSet_[index][static_cast<std::size_t>(column)] = true;  // NULL included: written explicitly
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
  // Sorting through reverse iterators gives descending order, so that an erase does not shift the
  // indexes still to come. With 10 received rows, {10, 12, 12} becomes {2, 0}; erasing 0 first
  // would make index 2 point at the former row 3. Duplicates go next, or the second 2 would remove
  // another row.
  std::sort(added.rbegin(), added.rend());
  added.erase(std::unique(added.begin(), added.end()), added.end());
  for (int index : added) {
    if (index < static_cast<int>(insertedRows_.size())) {
      // The three vectors share one index and must shrink together.
      insertedRows_.erase(insertedRows_.begin() + index);
      insertedSet_.erase(insertedSet_.begin() + index);
      insertedIDs_.erase(insertedIDs_.begin() + index);
    }
  }
  for (int row : rows) {
    if (row < 0 || row >= received || !changeSet_) continue;
    auto pk = pkValues(row);
    // Rows without a usable key are passed over while the others are still staged.
    if (!pk) continue;
    changeSet_->stageDelete(*pk);
    deletedRowIndexes_.insert(row);
    // The row's staged cell values are no longer shown once it is marked as deleted.
    pendingDisplay_.erase(row);
  }
  changed.emit();
}

// The only place that adds to the three parallel vectors, which keeps their lengths equal. The
// number given to a row is not used again, so it still names that row after others were removed.
void ResultEditState::appendInsertedRow(Row row, std::vector<bool> set) {
  insertedRows_.push_back(std::move(row));
  insertedSet_.push_back(std::move(set));
  insertedIDs_.push_back(nextInsertedID_++);
}

std::optional<std::string> ResultEditState::pasteRows(const std::string& text) {
  auto buffer = buffer_.lock();
  // Rows that could never be applied are not counted as pending.
  if (!resolvedTable_ || !changeSet_ || !buffer || buffer->columns().empty())
    return readOnlyReason_.value_or("Read-only: this result can't take new rows");
  // Tab-separated when a tab stands outside quotes: copied CSV may quote a tab in a value.
  char32_t delimiter = U',';
  bool quoted = false;
  for (char c : text) {
    // A doubled quote inside a quoted value flips the flag twice and so changes nothing. Scanning
    // bytes is enough, since neither a quote nor a tab occurs inside a multi-byte UTF-8 character.
    if (c == '"') quoted = !quoted;
    if (c == '\t' && !quoted) {
      delimiter = U'\t';
      break;
    }
  }
  auto width = buffer->columns().size();
  std::vector<CSVParser::Record> records;
  try {
    // All records are parsed before the first row is added, so an error can't leave half a paste
    // behind.
    records = CSVParser::parse(text, delimiter);
  } catch (const std::invalid_argument& error) {
    return std::string(error.what());  // nothing is pasted
  }
  for (auto& record : records) {
    Row row;
    std::vector<bool> set;
    for (std::size_t i = 0; i < width; ++i) {
      // Empty or absent fields count as not given and leave the column to its default; surplus
      // fields are dropped. With three columns, "a,,c,d" gives "a", a default and "c". Given
      // fields stay text and are not passed through parse().
      bool given = i < record.fields.size() && !record.fields[i].empty();
      row.push_back(given ? OrvelValue::text(record.fields[i]) : OrvelValue());
      set.push_back(given);
    }
    appendInsertedRow(std::move(row), std::move(set));
  }
  changed.emit();
  return std::nullopt;
}

void ResultEditState::addInsertRow() {
  auto buffer = buffer_.lock();
  if (!resolvedTable_ || !buffer || buffer->columns().empty()) return;
  auto width = buffer->columns().size();
  // No cell is marked as given, so an untouched row is inserted with its defaults alone.
  appendInsertedRow(Row(width, OrvelValue()), std::vector<bool>(width, false));
  changed.emit();
}

// Clears what was staged but keeps the resolved table and its keys, so editing can go on.
// nextInsertedID_ is left alone too: a row added after this can't share a number with one that a
// running apply has sent.
void ResultEditState::discard() {
  if (changeSet_) changeSet_->clear();
  pendingDisplay_.clear();
  deletedRowIndexes_.clear();
  insertedRows_.clear();
  insertedSet_.clear();
  insertedIDs_.clear();
  applyError_.reset();
  changed.emit();
}

// Updates of non-key columns run first with the keys as loaded; key changes run last, each
// naming its row by the keys after the row's earlier key changes, so that a row whose key
// and other cells were edited gets every edit.
std::optional<ChangeSet> ResultEditState::combinedChangeSet() const {
  auto buffer = buffer_.lock();
  if (!changeSet_ || !buffer) return std::nullopt;
  ChangeSet combined(changeSet_->table(), changeSet_->pkColumns());
  const auto& keys = changeSet_->pkColumns();
  std::vector<ChangeSet::Update> keyUpdates;
  for (const auto& change : changeSet_->changes()) {
    if (const auto* update = std::get_if<ChangeSet::Update>(&change)) {
      // Key updates are held back because the other updates find their row by the loaded key,
      // which would no longer match after the key was changed.
      if (std::find(keys.begin(), keys.end(), update->column) != keys.end()) {
        keyUpdates.push_back(*update);
      } else {
        combined.stageUpdate(update->pk, update->column, update->value);
      }
    } else if (const auto* deletion = std::get_if<ChangeSet::Delete>(&change)) {
      combined.stageDelete(deletion->pk);
    } else {
      combined.stageInsert(std::get<ChangeSet::Insert>(change).values);
    }
  }
  // For a row with key (a, b) = (1, 2) and edits a = 5 and b = 6, the first update looks for (1,
  // 2) and the second for (5, 2). Using the loaded key for both would make the second miss the
  // row.
  std::vector<std::pair<ChangeSet::ValueMap, ChangeSet::ValueMap>> keyNow;  // as loaded -> after earlier changes
  for (const auto& update : keyUpdates) {
    auto it = std::find_if(keyNow.begin(), keyNow.end(), [&](const auto& entry) { return entry.first == update.pk; });
    if (it == keyNow.end()) it = keyNow.insert(keyNow.end(), {update.pk, update.pk});
    combined.stageUpdate(it->second, update.column, update.value);
    it->second[update.column] = update.value;
  }
  const auto& columns = buffer->columns();
  for (std::size_t r = 0; r < insertedRows_.size(); ++r) {
    ChangeSet::ValueMap values;
    for (std::size_t i = 0; i < insertedRows_[r].size() && i < columns.size(); ++i) {
      // Cells not given are left out, so the database fills in its default; a NULL set by the user
      // is included and written.
      if (insertedSet_[r][i]) values[columns[i].name] = insertedRows_[r][i];
    }
    combined.stageInsert(values);  // none given: the row of defaults
  }
  return combined;
}

// Keeps what was staged after the apply began: a cell staged again with another value, new
// deletions and added rows.
void ResultEditState::dropSent(const Sent& sent) {
  if (changeSet_) {
    // Starts as a copy of what was sent and shrinks with each match, so one sent change cancels
    // only one equal staged change. If x = 1 was sent and x = 2 was staged meanwhile, the two
    // differ and x = 2 stays.
    std::vector<ChangeSet::Change> unsent = sent.changes.changes();
    ChangeSet remaining(changeSet_->table(), changeSet_->pkColumns());
    for (const auto& change : changeSet_->changes()) {
      auto wasSent = std::find(unsent.begin(), unsent.end(), change);
      if (wasSent != unsent.end()) {
        unsent.erase(wasSent);
        continue;
      }
      if (const auto* update = std::get_if<ChangeSet::Update>(&change)) {
        remaining.stageUpdate(update->pk, update->column, update->value);
      } else if (const auto* deletion = std::get_if<ChangeSet::Delete>(&change)) {
        remaining.stageDelete(deletion->pk);
      } else {
        remaining.stageInsert(std::get<ChangeSet::Insert>(change).values);
      }
    }
    *changeSet_ = std::move(remaining);
  }
  auto stillStaged = [&](const ChangeSet::Change& change) {
    return changeSet_ && std::find(changeSet_->changes().begin(), changeSet_->changes().end(), change) !=
                             changeSet_->changes().end();
  };
  auto buffer = buffer_.lock();
  for (auto row = pendingDisplay_.begin(); row != pendingDisplay_.end();) {
    // The overlay is keyed by row index and the change set by key values, so each cell is turned
    // back into the update it stands for. It stays only if that very update, value included, is
    // still staged.
    auto pk = pkValues(row->first);
    for (auto cell = row->second.begin(); cell != row->second.end();) {
      bool keep = pk && buffer && static_cast<std::size_t>(cell->first) < buffer->columns().size() &&
                  stillStaged(ChangeSet::Update{*pk, buffer->columns()[static_cast<std::size_t>(cell->first)].name,
                                                cell->second});
      cell = keep ? std::next(cell) : row->second.erase(cell);
    }
    row = row->second.empty() ? pendingDisplay_.erase(row) : std::next(row);
  }
  std::erase_if(deletedRowIndexes_, [&](int row) {
    auto pk = pkValues(row);
    return !pk || !stillStaged(ChangeSet::Delete{*pk});
  });
  // Walks backwards so that an erase moves only entries already visited. Matching by number rather
  // than by index allows for changes made during the apply: if 1, 2 and 3 were sent, then 1 was
  // deleted and 4 added, the list 2, 3, 4 shrinks to 4.
  for (std::size_t r = insertedIDs_.size(); r-- > 0;) {
    if (std::find(sent.insertedIDs.begin(), sent.insertedIDs.end(), insertedIDs_[r]) == sent.insertedIDs.end()) continue;
    insertedRows_.erase(insertedRows_.begin() + static_cast<std::ptrdiff_t>(r));
    insertedSet_.erase(insertedSet_.begin() + static_cast<std::ptrdiff_t>(r));
    insertedIDs_.erase(insertedIDs_.begin() + static_cast<std::ptrdiff_t>(r));
  }
}

void ResultEditState::apply(const Session& session, std::function<void(bool)> done, bool insideUserTransaction) {
  auto combined = combinedChangeSet();
  // combinedChangeSet() gives none before the table's detail was read or once the buffer is gone,
  // and both end here as "nothing written".
  if (!combined || combined->isEmpty() || isApplying_) {
    if (done) done(false);
    return;
  }
  isApplying_ = true;
  applyError_.reset();
  changed.emit();
  // Records the changes as staged, not the combined set: that one has rewritten keys and the added
  // rows mixed in, so dropSent() could not match it against changeSet_.
  auto sent = std::make_shared<Sent>(Sent{*changeSet_, insertedIDs_});
  std::weak_ptr<ResultEditState> weak = weak_from_this();
  // The task gets its own copies, so edits staged while it runs can't alter what is being written.
  runDetached([weak, session, set = std::move(*combined), sent, insideUserTransaction, done = std::move(done)] {
    std::optional<std::string> error;
    try {
      if (insideUserTransaction) {
        // The user's transaction holds them; the user commits or rolls back.
        for (const auto& sql : set.statements(*session.dialect)) GeneratedStatements::run(sql, session, true, true);
      } else {
        set.apply(session);
      }
    } catch (...) {
      // Every exception is turned into text here, so none leaves the detached task and the
      // callback below is posted after a failure too.
      error = errorDescription(std::current_exception());
    }
    MainActor::post([weak, error, sent, done] {
      auto self = weak.lock();
      if (!self) return;
      // After a failure everything stays staged, so the user can correct it and apply again.
      if (!error) self->dropSent(*sent);
      self->applyError_ = error;
      // Cleared before the emit and before `done`, so either may start the next apply.
      self->isApplying_ = false;
      self->changed.emit();
      if (done) done(!error);
    });
  });
}

}  // namespace orvel
