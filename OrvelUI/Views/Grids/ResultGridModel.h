#pragma once
// The table model over a ResultBuffer: the buffer's rows, then the host's appended rows.
// It keeps no copy of rows; it follows the buffer's signals, announcing appended batches
// as inserted rows (paced while a result streams in, and brought up to date the moment
// the stream ends), removed rows at once and a new column list as a reset.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>

#include "OrvelCore/ResultBuffer.h"
#include "OrvelUI/Views/Grids/AnnouncementPacer.h"
#include "OrvelUI/Views/Grids/DataGridOptions.h"

namespace orvel {

class ResultGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ResultGridModel(std::shared_ptr<ResultBuffer> buffer, QObject* parent = nullptr);

  const std::shared_ptr<ResultBuffer>& buffer() const { return buffer_; }
  void setBuffer(std::shared_ptr<ResultBuffer> buffer);
  void setOptions(DataGridOptions options);
  const DataGridOptions& options() const { return options_; }
  // Redraws every cell, for changes that keep the row total (staged values, deletions).
  void refreshCells();

  // The value drawn at a grid cell and whether it is a staged one.
  struct Cell {
    OrvelValue value;
    bool staged = false;
  };
  std::optional<Cell> cell(int row, int column) const;
  // The text DisplayRole gives for each of `columns` of each of `rows` (ascending), row by
  // row. The buffer's rows are copied for it, so that rows kept as the engine sent them
  // stay so however many are read (a copy of a large selection).
  std::vector<std::vector<QString>> shownTexts(const std::vector<int>& rows, const std::vector<int>& columns) const;
  // The values shown in every column of each of `rows` (ascending), as cell() gives them;
  // an absent value where cell() gives none. Copied as shownTexts copies them.
  std::vector<Row> shownRows(const std::vector<int>& rows) const;
  const std::vector<std::string>& columnNames() const { return columnNames_; }
  int bufferRowCount() const { return bufferRows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Every role the delegate asks for at once, from one look-up of the cell.
  void multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  void connectBuffer();
  void followColumns();
  void followRows();
  void announceRows();
  void setAppendedRowCount(int count);
  // cell() for a row of the buffer read from `held` (that row, or a copy of it).
  std::optional<Cell> cellOf(int row, int column, const RowView* held) const;
  // What DisplayRole shows for `shown`, whose displayString() is `text`.
  static QString shownText(const std::optional<Cell>& shown, const std::optional<std::string>& text);

  std::shared_ptr<ResultBuffer> buffer_;
  DataGridOptions options_;
  std::vector<std::string> columnNames_;  // as the view shows them
  int bufferRows_ = 0;                    // buffer rows the view knows of
  int appendedRows_ = 0;
  std::vector<ScopedConnection> connections_;
  AnnouncementPacer* rowPacer_;
};

}  // namespace orvel
