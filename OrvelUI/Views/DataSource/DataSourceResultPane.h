#pragma once
// The results of a script tab's run: the document grid over a result buffer with the
// data-source status bar under it, or, in their place, the error panel when the script
// did not parse or the buffer failed (the script's error first). Read-only.
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "OrvelCore/DataSourceResultBuffer.h"
#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Views/Grids/DocumentGridBuffer.h"

class QStackedWidget;

namespace orvel {

class DataSourceStatusBar;
class DocumentGridView;
class QueryErrorView;

class DataSourceResultPane : public QWidget {
  Q_OBJECT
 public:
  explicit DataSourceResultPane(bool isProduction, QWidget* parent = nullptr);

  // Follows this buffer from now on; the error, when given, is shown instead of it.
  void show(std::shared_ptr<DataSourceResultBuffer> buffer, std::optional<std::string> scriptError);

  // Shows the keys inside the objects under this key as columns of their own (search hits).
  void spreadObjectsUnder(std::string key) { mirror_->spreadObjectsUnder(std::move(key)); }

  DocumentGridView* grid() const { return grid_; }
  DataSourceStatusBar* statusBar() const { return statusBar_; }
  // The error panel when it is the one shown.
  QueryErrorView* errorView() const;

 private:
  void refresh();

  std::shared_ptr<DataSourceResultBuffer> buffer_;
  std::optional<std::string> scriptError_;
  ScopedConnection watch_;
  std::shared_ptr<DocumentGridBuffer> mirror_ = DocumentGridBuffer::make();
  QStackedWidget* stack_;
  QWidget* results_;
  DocumentGridView* grid_;
  DataSourceStatusBar* statusBar_;
  QueryErrorView* error_ = nullptr;
};

}  // namespace orvel
