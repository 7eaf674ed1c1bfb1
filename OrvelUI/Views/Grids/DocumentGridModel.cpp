#include "OrvelUI/Views/Grids/DocumentGridModel.h"

#include <QBrush>
#include <QGuiApplication>
#include <QPalette>

#include "OrvelUI/Views/Grids/DocumentGridCell.h"

namespace orvel {

DocumentGridModel::DocumentGridModel(std::shared_ptr<DocumentGridBuffer> buffer, QObject* parent)
    : QAbstractTableModel(parent), rowPacer_(new AnnouncementPacer([this] { announceRows(); }, this)) {
  setBuffer(std::move(buffer));
}

void DocumentGridModel::setBuffer(std::shared_ptr<DocumentGridBuffer> buffer) {
  buffer_ = std::move(buffer);
  connection_ = buffer_->changed.connect([this] { follow(); });
  newBuffer_ = true;
  follow();
}

// A new list of names rebuilds the columns. Documents that may have changed in place (a
// reload of the same size, another buffer) are announced as changed: row positions
// address documents for editing and deleting, so the view must show the new ones.
// Appended documents are announced at the pacer's rhythm while the buffer streams (the
// cells read only the rows announced), removed ones at once.
void DocumentGridModel::follow() {
  bool replaced = newBuffer_ || buffer_->replacements() != replacements_;
  newBuffer_ = false;
  replacements_ = buffer_->replacements();
  int now = static_cast<int>(buffer_->items().size());
  if (buffer_->columns() != columns_) {
    beginResetModel();
    columns_ = buffer_->columns();
    rows_ = now;
    endResetModel();
    return;
  }
  int kept = std::min(now, rows_);
  if (replaced && kept > 0 && !columns_.empty())
    Q_EMIT dataChanged(index(0, 0), index(kept - 1, static_cast<int>(columns_.size()) - 1));
  if (now > rows_ && buffer_->isStreaming() && !replaced) return rowPacer_->request();
  rowPacer_->flush();
  announceRows();
}

void DocumentGridModel::announceRows() {
  int now = static_cast<int>(buffer_->items().size());
  if (now > rows_) {
    beginInsertRows({}, rows_, now - 1);
    rows_ = now;
    endInsertRows();
  } else if (now < rows_) {
    beginRemoveRows({}, now, rows_ - 1);
    rows_ = now;
    endRemoveRows();
  }
}

const OrvelDocument* DocumentGridModel::value(int row, int column) const {
  if (row < 0 || row >= rows_ || column < 0 || column >= columnCount()) return nullptr;
  if (static_cast<std::size_t>(row) >= buffer_->items().size()) return nullptr;
  return buffer_->cell(buffer_->items()[row], static_cast<std::size_t>(column));
}

int DocumentGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DocumentGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DocumentGridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::ForegroundRole) return {};
  if (!index.isValid() || index.row() >= rows_ || index.column() >= columnCount() ||
      static_cast<std::size_t>(index.row()) >= buffer_->items().size())
    return {};
  const auto* found = value(index.row(), index.column());
  // A missing key looks exactly like an explicit null.
  bool isNull = !found || found->isNull();
  if (role == Qt::DisplayRole) return QString::fromStdString(isNull ? std::string("NULL") : gridCellString(*found));
  auto palette = QGuiApplication::palette();
  return QBrush(palette.color(isNull ? QPalette::PlaceholderText : QPalette::Text));
}

QVariant DocumentGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (section < 0 || section >= columnCount()) return {};
  return QString::fromStdString(columns_[section]);
}

}  // namespace orvel
