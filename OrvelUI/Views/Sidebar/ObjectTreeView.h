#pragma once
// The sidebar's objects tab: for an SQL session the kind filter chips, the search row and
// one collapsible section per kind (count and plus button) of object rows; for a document,
// search or vector store its collections grouped by database; for a key-value server a
// short description. Rows select on a plain click and open; Ctrl and Shift extend the
// selection. Every row has its context menu; destructive items ask through the window's
// confirmations. A table exported from its menu says at the foot how the file is coming
// along. Without a connection it leads back to the connections tab. The rows of a large
// schema arrive in parts, a turn of the event loop between, the tree in use meanwhile.
#include <QTimer>
#include <QWidget>

#include "OrvelUI/Views/Common/WindowContext.h"

class QAction;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvel {

class ObjectTreeView : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* ungroupedCollectionsKey = "__default_ds__";

  ObjectTreeView(WindowContext window, QWidget* parent);
  void refresh();

  QTreeWidget* tree() const { return tree_; }
  // The row of a schema object or collection by its id, none when not shown.
  QTreeWidgetItem* row(const std::string& id) const;
  // The context menu's actions for a row, as the menu offers them.
  QList<QAction*> menuActions(QTreeWidgetItem* row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildSQLTree();
  void buildCollectionTree();
  void buildKeyValue();
  // Adds the next rows of the sections still filling, at most rowsPerTurn, with the
  // model's selection; the rest follow in later turns of the event loop.
  void fillSome();
  QTreeWidgetItem* section(const QString& title, const std::optional<std::string>& key, std::function<void()> onAdd,
                           const char* addName);
  void rowClicked(QTreeWidgetItem* item);
  void syncSelection();
  QList<QAction*> objectActions(const SchemaObject& object);
  QList<QAction*> collectionActions(const CollectionRef& collection);
  // The export sheet of the table tab for a table: the whole table streamed from the
  // server into the file, the rows written so far and the outcome shown at the foot.
  void exportTable(const SchemaObject& table);
  void showExportStatus(const QString& text, const QString& table, const Uuid& session);
  void openTemplate(const struct CreationTemplate& made);

  WindowContext window_;
  bool rebuilding_ = false;
  // Rows are added this many at a time, a turn of the event loop between, so that a schema
  // of tens of thousands of objects never holds the window for longer than a frame.
  static constexpr std::size_t rowsPerTurn = 1000;
  struct PendingRows {
    QTreeWidgetItem* header;
    std::vector<SchemaObject> objects;
    std::size_t next = 0;
  };
  std::vector<PendingRows> pending_;  // in the tree's order; cleared with the tree
  QTimer fillTimer_;
  QString shown_;
  Qt::KeyboardModifiers pressModifiers_;
  QStackedWidget* pages_;
  QWidget* chips_;

 public:
  // The width that shows every filter chip and the search row whole.
  int contentWidth() const;

 private:
  QWidget* searchRow_;
  QLineEdit* search_;
  QToolButton* clear_;
  QTreeWidget* tree_;
  QLabel* keyValueNote_;
  QLabel* exportStatus_;
  std::optional<Uuid> exportSession_;  // the session whose table the status speaks of
};

}  // namespace orvel
