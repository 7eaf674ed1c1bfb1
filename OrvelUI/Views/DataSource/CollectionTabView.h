#pragma once
// The content of a collection tab: Reload, Stop, Next Page and Insert above the document
// grid of the tab's buffer, the error panel in its place when the read failed, and the
// status bar. Every grid action becomes change sets for the host's write path; the tab
// reloads after each.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "OrvelUI/Models/DataSource/DataSourceTabStates.h"
#include "OrvelUI/Models/DataSource/DataSourceWriteBatch.h"
#include "OrvelUI/Models/Workspace/WorkspaceTypes.h"
#include "OrvelUI/Views/Grids/DocumentGridBuffer.h"

class QAbstractButton;
class QProgressBar;
class QStackedWidget;

namespace orvel {

class DataSourceStatusBar;
class DocumentCellViewerSheet;
class DocumentGridView;
class QueryErrorView;

struct CollectionTabInputs {
  std::shared_ptr<CollectionTabState> state;
  std::optional<DataSourceSession> session;  // decides whether the tab may write
  bool isProduction = false;
  DataSourceWriteBatch::Write onWrite;  // previews, confirms and applies one change
};

class CollectionTabView : public QWidget {
  Q_OBJECT

 public:
  explicit CollectionTabView(CollectionTabInputs inputs, QWidget* parent = nullptr);
  ~CollectionTabView() override;

  void reload();
  void stop();
  void nextPage();
  void insertDocument();
  void viewDocument(int row);
  void deleteRows(const std::vector<int>& rows);

  DocumentGridView* grid() const { return grid_; }
  DataSourceStatusBar* statusBar() const { return statusBar_; }
  // The sheet on show, if any.
  DocumentCellViewerSheet* sheet() const { return sheet_; }
  const std::optional<std::string>& writeError() const { return writeError_; }
  bool isWriting() const { return batch_ != nullptr; }

 private:
  void refresh();
  void mirror();
  bool canWrite() const;
  void showSheet(DocumentCellViewerSheet* sheet);
  void writeAll(std::vector<DataSourceChangeSet> changes, std::vector<std::string> refusals = {});

  CollectionTabInputs inputs_;
  std::shared_ptr<DocumentGridBuffer> mirror_ = DocumentGridBuffer::make();
  ScopedConnection watch_;
  std::optional<std::string> writeError_;
  std::shared_ptr<DataSourceWriteBatch> batch_;
  DocumentCellViewerSheet* sheet_ = nullptr;

  QAbstractButton* reload_;
  QProgressBar* progress_;
  QAbstractButton* stop_;
  QAbstractButton* nextPage_;
  QAbstractButton* insert_;
  QStackedWidget* results_;
  DocumentGridView* grid_;
  QueryErrorView* error_ = nullptr;
  DataSourceStatusBar* statusBar_;
};

}  // namespace orvel
