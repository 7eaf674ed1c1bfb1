/*
 * Presents a result buffer as a Qt table, followed by appended rows that exist only in the
 * options. The model keeps its own column names and row count, which may lag behind the buffer;
 * buffer signals bring them up to date between Qt's begin and end calls, with growth paced and
 * shrinking immediate. Cells are read on demand through cellOf(), which lays the host's staged
 * values over the buffer's. Edits travel the other way, from setData() to the host's onEdit, and
 * nothing is stored here.
 */
#include "OrvelUI/Views/Grids/ResultGridModel.h"

#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace orvel {

namespace {

std::vector<std::string> namesOf(const std::vector<ColumnMeta>& columns) {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const auto& column : columns) names.push_back(column.name);
  return names;
}

QColor faded(QColor color, bool deleted) {
  if (deleted) color.setAlphaF(color.alphaF() * 0.35f);
  return color;
}

}  // namespace

// Takes the buffer's present names and row count as the starting point, so only later changes are
// announced.
ResultGridModel::ResultGridModel(std::shared_ptr<ResultBuffer> buffer, QObject* parent)
    : QAbstractTableModel(parent),
      buffer_(std::move(buffer)),
      rowPacer_(new AnnouncementPacer([this] { announceRows(); }, this)) {
  columnNames_ = namesOf(buffer_->columns());
  bufferRows_ = static_cast<int>(buffer_->rowCount());
  connectBuffer();
}

void ResultGridModel::connectBuffer() {
  connections_.clear();
  connections_.emplace_back(buffer_->columnsChanged.connect([this] { followColumns(); }));
  connections_.emplace_back(buffer_->rowsChanged.connect([this] { followRows(); }));
  // When the buffer stops running, the pacer is flushed so the last batch of rows does not wait
  // for its next turn.
  connections_.emplace_back(buffer_->stateChanged.connect([this] {
    if (buffer_->state().kind != ResultBuffer::State::Kind::running) rowPacer_->flush();
  }));
}

void ResultGridModel::setBuffer(std::shared_ptr<ResultBuffer> buffer) {
  // The same buffer again changes nothing and keeps the existing connections.
  if (buffer == buffer_) return;
  auto names = namesOf(buffer->columns());
  // Different names mean different columns, which calls for a full reset; views then drop
  // selection and current cell.
  if (names != columnNames_) {
    beginResetModel();
    buffer_ = std::move(buffer);
    columnNames_ = std::move(names);
    bufferRows_ = static_cast<int>(buffer_->rowCount());
    endResetModel();
  } else {
    // Same shape: keep the columns (and the widths the user gave them), follow the rows.
    buffer_ = std::move(buffer);
    // bufferRows_ still holds the old buffer's count here, so only the difference is announced:
    // going from 500 rows to 300 removes rows 300 to 499.
    announceRows();
    // The rows both buffers have in common now hold other values, which no insert or remove tells
    // the view.
    refreshCells();
  }
  connectBuffer();
}

// Only a change of count or names rebuilds the columns; declared types are not shown.
void ResultGridModel::followColumns() {
  auto names = namesOf(buffer_->columns());
  if (names == columnNames_) return;
  beginResetModel();
  columnNames_ = std::move(names);
  bufferRows_ = static_cast<int>(buffer_->rowCount());
  endResetModel();
}

// The buffer appends batches at its end or empties itself. Rows it no longer holds are
// removed at once; appended ones are announced at the pacer's rhythm (the cells read only
// the rows announced, which the buffer keeps in place).
void ResultGridModel::followRows() {
  // Compared with the announced count, not the buffer's previous one, so several batches can merge
  // into one announcement.
  if (static_cast<int>(buffer_->rowCount()) > bufferRows_)
    rowPacer_->request();
  else
    announceRows();
}

void ResultGridModel::announceRows() {
  int now = static_cast<int>(buffer_->rowCount());
  if (now > bufferRows_) {
    // New rows go in before the appended ones: from 1000 to 1500, rows 1000 to 1499 are inserted
    // and appended rows move down. The count must change between begin and end, as Qt requires.
    beginInsertRows({}, bufferRows_, now - 1);
    bufferRows_ = now;
    endInsertRows();
  } else if (now < bufferRows_) {
    beginRemoveRows({}, now, bufferRows_ - 1);
    bufferRows_ = now;
    endRemoveRows();
  }
}

void ResultGridModel::setOptions(DataGridOptions options) {
  // Read before options is moved from; a negative count is taken as zero.
  int appended = std::max(0, options.appendedRowCount);
  options_ = std::move(options);
  setAppendedRowCount(appended);
  refreshCells();
}

void ResultGridModel::setAppendedRowCount(int count) {
  if (count > appendedRows_) {
    // With 100 buffer rows, going from 2 appended rows to 5 inserts rows 102 to 104; going back
    // removes the same three.
    beginInsertRows({}, bufferRows_ + appendedRows_, bufferRows_ + count - 1);
    appendedRows_ = count;
    endInsertRows();
  } else if (count < appendedRows_) {
    beginRemoveRows({}, bufferRows_ + count, bufferRows_ + appendedRows_ - 1);
    appendedRows_ = count;
    endRemoveRows();
  }
}

void ResultGridModel::refreshCells() {
  // An empty table has no first or last cell to name, so nothing is emitted.
  if (rowCount() > 0 && columnCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

std::optional<ResultGridModel::Cell> ResultGridModel::cell(int row, int column) const {
  return cellOf(row, column, nullptr);
}

// Sources are tried in order: the host's staged value, the buffer's row, then NULL for an appended
// row with nothing staged. `held` is an already copied row that spares another read of the buffer;
// when given, it must be the copy of this very row.
std::optional<ResultGridModel::Cell> ResultGridModel::cellOf(int row, int column, const RowView* held) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return std::nullopt;
  // The buffer may have moved on before its signal reached us: only read what it holds.
  if (static_cast<std::size_t>(column) >= buffer_->columns().size()) return std::nullopt;
  // Asked before the buffer and for appended rows too, so a staged value wins wherever there is
  // one.
  if (options_.overlay)
    if (auto staged = options_.overlay(row, column)) return Cell{*staged, true};
  if (row < bufferRows_) {
    if (static_cast<std::size_t>(row) >= buffer_->rowCount()) return std::nullopt;
    const RowView cells = held ? *held : buffer_->rows()[row];
    // A row shorter than the column list shows NULL where it has no value.
    return Cell{static_cast<std::size_t>(column) < cells.size() ? cells[column] : OrvelValue::null(), false};
  }
  return Cell{OrvelValue::null(), false};
}

QString ResultGridModel::shownText(const std::optional<Cell>& shown, const std::optional<std::string>& text) {
  if (!shown) return {};
  if (text) return QString::fromStdString(*text);
  // A value the row does not have at all shows as nothing, not as NULL.
  return shown->value.isAbsent() ? QString() : QStringLiteral("NULL");
}

// Returns one line per requested row, in the order given. Rows of the buffer are copied in one
// call; the rest are resolved cell by cell through cellOf().
std::vector<std::vector<QString>> ResultGridModel::shownTexts(const std::vector<int>& rows,
                                                              const std::vector<int>& columns) const {
  std::vector<std::size_t> held;
  for (int row : rows)
    if (row >= 0 && row < bufferRows_ && static_cast<std::size_t>(row) < buffer_->rowCount())
      held.push_back(static_cast<std::size_t>(row));
  const std::vector<Row> copies = buffer_->rows().copyRows(held);
  std::vector<std::vector<QString>> texts;
  texts.reserve(rows.size());
  std::size_t next = 0;  // the copy of the next row of the buffer among `rows`
  for (int row : rows) {
    // held is a subsequence of rows, so one cursor pairs them. For rows 5, 200 and 7, where 200 is
    // an appended row, held is 5 and 7; the cursor waits at 7 while 200 is handled.
    const bool inBuffer = next < held.size() && held[next] == static_cast<std::size_t>(row);
    const RowView copy = inBuffer ? RowView(copies[next++]) : RowView();
    auto& line = texts.emplace_back();
    line.reserve(columns.size());
    for (int column : columns) {
      const auto shown = cellOf(row, column, inBuffer ? &copy : nullptr);
      line.push_back(shownText(shown, shown ? shown->value.displayString() : std::nullopt));
    }
  }
  return texts;
}

// The same walk as shownTexts(), but yielding values: each result row is exactly columnCount()
// wide, whatever the buffer's row held.
std::vector<Row> ResultGridModel::shownRows(const std::vector<int>& rows) const {
  std::vector<std::size_t> held;
  for (int row : rows)
    if (row >= 0 && row < bufferRows_ && static_cast<std::size_t>(row) < buffer_->rowCount())
      held.push_back(static_cast<std::size_t>(row));
  std::vector<Row> copies = buffer_->rows().copyRows(held);
  const std::size_t width = static_cast<std::size_t>(columnCount());
  const std::size_t bufferWidth = buffer_->columns().size();
  std::vector<Row> shown;
  shown.reserve(rows.size());
  std::size_t next = 0;
  for (int row : rows) {
    const bool inBuffer = next < held.size() && held[next] == static_cast<std::size_t>(row);
    if (inBuffer && !options_.overlay) {
      // The row as held: no staged value can stand in for one of its cells.
      Row cells = std::move(copies[next++]);
      // Mirrors cellOf() without asking per cell. With 5 model columns, 4 buffer columns and a row
      // of 3 values, cell 3 becomes NULL and cell 4 absent.
      cells.resize(width, OrvelValue::null());
      for (std::size_t c = bufferWidth; c < width; ++c) cells[c] = OrvelValue::absent();
      shown.push_back(std::move(cells));
      continue;
    }
    const RowView copy = inBuffer ? RowView(copies[next]) : RowView();
    Row cells;
    cells.reserve(width);
    for (std::size_t c = 0; c < width; ++c) {
      auto cell = cellOf(row, static_cast<int>(c), inBuffer ? &copy : nullptr);
      // A cell that cellOf() cannot give is stored as absent, so it copies as nothing rather than
      // NULL.
      cells.push_back(cell ? std::move(cell->value) : OrvelValue::absent());
    }
    // Moves on only after a row that came from the buffer, keeping the cursor in step with held.
    if (inBuffer) ++next;
    shown.push_back(std::move(cells));
  }
  return shown;
}

int ResultGridModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows, so a valid parent gets zero.
  return parent.isValid() ? 0 : bufferRows_ + appendedRows_;
}

int ResultGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columnNames_.size());
}

// Goes through multiData() so that a single role and a batch of roles give the same answer.
QVariant ResultGridModel::data(const QModelIndex& index, int role) const {
  QModelRoleData entry(role);
  multiData(index, entry);
  return entry.data();
}

// Qt 6 views ask for several roles of a cell in one call. The cell and its text are looked up at
// the first role that needs them and reused for the others, so the overlay is called at most once
// per call.
void ResultGridModel::multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const {
  std::optional<Cell> shown;
  std::optional<std::string> text;
  bool looked = false;
  for (QModelRoleData& entry : roleDataSpan) {
    int role = entry.role();
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ForegroundRole) {
      // Roles not served here are cleared, as the span may still hold data from an earlier cell.
      entry.clearData();
      continue;
    }
    if (!looked) {
      looked = true;
      shown = cell(index.row(), index.column());
      if (shown) text = shown->value.displayString();
    }
    if (!shown) {
      entry.clearData();
    } else if (role == Qt::DisplayRole) {
      entry.setData(shownText(shown, text));
    } else if (role == Qt::EditRole) {
      // An absent value's editor starts from NULL as a null's does, so opening it changes
      // nothing.
      entry.setData(text ? QString::fromStdString(*text) : QStringLiteral("NULL"));
    } else {
      bool deleted = options_.isRowDeleted && options_.isRowDeleted(index.row());
      auto palette = QGuiApplication::palette();
      // Staged comes first, so a staged NULL is orange too; otherwise a value without text gets
      // the placeholder color. A deleted row then fades whichever color was chosen to 35 percent
      // of its opacity.
      QColor color = shown->staged ? QColor(255, 149, 0)
                     : !text       ? palette.color(QPalette::PlaceholderText)
                                   : palette.color(QPalette::Text);
      entry.setData(QBrush(faded(color, deleted)));
    }
  }
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (section < 0 || section >= columnCount()) return {};
  return QString::fromStdString(columnNames_[section]);
}

Qt::ItemFlags ResultGridModel::flags(const QModelIndex& index) const {
  auto flags = QAbstractTableModel::flags(index);
  // Editing needs the grid-wide switch, and the host may still refuse single cells; without
  // editRefusal every cell is open.
  if (options_.isEditable && !(options_.editRefusal && options_.editRefusal(index.row(), index.column())))
    flags |= Qt::ItemIsEditable;
  return flags;
}

// An edit goes to the host as typed, changed or not; the host stages it and redraws.
bool ResultGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !options_.isEditable || !options_.onEdit || !index.isValid()) return false;
  options_.onEdit(index.row(), index.column(), value.toString().toStdString());
  // False even after the edit was handed over: the model itself has changed nothing and emits no
  // dataChanged.
  return false;
}

}  // namespace orvel
