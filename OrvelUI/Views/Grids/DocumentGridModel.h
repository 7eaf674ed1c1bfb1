#pragma once
// The table model over a DocumentGridBuffer: one row per document, one column per
// column name, each cell the summary of the document's value under that key. It keeps
// no copy of documents; appended batches are announced as inserted rows, paced while the
// buffer streams and brought up to date the moment it stops.
#include <memory>
#include <string>
#include <vector>

#include <QAbstractTableModel>

#include "OrvelUI/Views/Grids/AnnouncementPacer.h"
#include "OrvelUI/Views/Grids/DocumentGridBuffer.h"

namespace orvel {

class DocumentGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit DocumentGridModel(std::shared_ptr<DocumentGridBuffer> buffer, QObject* parent = nullptr);

  const std::shared_ptr<DocumentGridBuffer>& buffer() const { return buffer_; }
  void setBuffer(std::shared_ptr<DocumentGridBuffer> buffer);
  // The value under a cell: the document's first pair with the column's key, or null.
  const OrvelDocument* value(int row, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  void follow();
  void announceRows();

  std::shared_ptr<DocumentGridBuffer> buffer_;
  std::vector<std::string> columns_;  // as the view shows them
  int rows_ = 0;
  std::uint64_t replacements_ = 0;  // of the buffer, as last shown
  bool newBuffer_ = false;
  ScopedConnection connection_;
  AnnouncementPacer* rowPacer_;
};

}  // namespace orvel
