#include "OrvelUI/Views/Grids/DocumentGridModel.h"

#include <QBrush>
#include <QGuiApplication>
#include <QPalette>

#include "OrvelUI/Views/Grids/DocumentGridCell.h"

namespace orvel {

DocumentGridModel::DocumentGridModel(std::shared_ptr<DocumentGridBuffer> buffer, QObject* parent)
    : QAbstractTableModel(parent) {
  setBuffer(std::move(buffer));
}

void DocumentGridModel::setBuffer(std::shared_ptr<DocumentGridBuffer> buffer) {
  buffer_ = std::move(buffer);
  connection_ = buffer_->changed.connect([this] { follow(); });
  follow();
}

// A new list of names rebuilds the columns; otherwise rows are added or removed to match
// the count, and the rows that stay are announced as changed: they may hold other
// documents now (a reload of the same size), which the view must show, since row
// positions address documents for editing and deleting.
void DocumentGridModel::follow() {
  int now = static_cast<int>(buffer_->items().size());
  int kept = std::min(now, rows_);
  if (buffer_->columns() == columns_ && kept > 0 && !columns_.empty())
    Q_EMIT dataChanged(index(0, 0), index(kept - 1, static_cast<int>(columns_.size()) - 1));
  if (buffer_->columns() != columns_) {
    beginResetModel();
    columns_ = buffer_->columns();
    rows_ = now;
    endResetModel();
  } else if (now > rows_) {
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
  return buffer_->items()[row][columns_[column]];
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
