#pragma once
// The read-only grid of document, search and vector results. Its context menu offers
// viewing one document and deleting rows, and a double click views the row's document;
// both are the host's work.
#include <functional>
#include <memory>
#include <vector>

#include "OrvelUI/Views/Grids/DocumentGridModel.h"
#include "OrvelUI/Views/Grids/UniformRowTableView.h"

class QMenu;

namespace orvel {

class AppendedRowsWatch;

class DocumentGridView : public UniformRowTableView {
  Q_OBJECT

 public:
  explicit DocumentGridView(std::shared_ptr<DocumentGridBuffer> buffer, QWidget* parent = nullptr);

  void setBuffer(std::shared_ptr<DocumentGridBuffer> buffer) { model_->setBuffer(std::move(buffer)); }
  // An absent callback removes its menu item.
  void setCallbacks(std::function<void(int row)> onViewDocument,
                    std::function<void(const std::vector<int>& rows)> onDeleteRows);
  DocumentGridModel* gridModel() const { return model_; }

  std::vector<int> targetRows(int clickedRow) const;
  // None below the last row, or when neither callback is set.
  std::unique_ptr<QMenu> makeContextMenu(int clickedRow);

 protected:
  // Without a repaint of the cells when only rows below the last one shown were appended.
  void doItemsLayout() override;

 private:
  void showContextMenu(const QPoint& position);

  DocumentGridModel* model_;
  AppendedRowsWatch* appendedRows_;
  std::function<void(int row)> onViewDocument_;
  std::function<void(const std::vector<int>& rows)> onDeleteRows_;
};

}  // namespace orvel
