#pragma once
// A main window connected to a document, search or vector store (one of the drivers'
// protocol fixtures), with the write confirmation the application installs.
#include <functional>
#include <string>

#include <QPlainTextEdit>

#include "OrvelUI/Views/DataSource/CollectionTabView.h"
#include "OrvelUI/Views/DataSource/DataSourceStatusBar.h"
#include "OrvelUI/Views/Grids/DocumentCellViewerSheet.h"
#include "OrvelUI/Views/Grids/DocumentGridView.h"
#include "WindowShellFixture.h"

namespace orvel::testing {

class DataSourceWindowTest : public WindowShellTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Connects through the window's model; fails the test when it does not open.
  void connectTo(const std::string& driverID, int port, std::optional<std::string> database = std::nullopt,
                 bool production = false);
  // Opens the collection as the sidebar does and waits for its first page.
  CollectionTabView* openCollection(const std::string& name);
  // Waits for the tab's run to end.
  bool finished(CollectionTabView* tab);
  // Clicks "Delete N row(s)" in the grid's menu for these rows.
  void deleteThroughMenu(CollectionTabView* tab, const std::vector<int>& rows);
  // Opens the viewer on a row from the grid's menu, replaces its text and stages it.
  void editThroughViewer(CollectionTabView* tab, int row, const std::function<std::string(std::string)>& edit);
  // Insert…, the text typed, Stage Change.
  void insertThroughSheet(CollectionTabView* tab, const std::string& json);
  // Acts on the next application-modal alert once it shows.
  static void whenModal(std::function<void(QWidget*)> act);
  // A grid's column titles, and the text of one row's cell under a title ("(no column X)"
  // when no column has it).
  static std::vector<std::string> headers(QAbstractItemModel* grid);
  static std::string cell(QAbstractItemModel* grid, int row, const std::string& column);
  // The newest history texts of the store.
  std::vector<std::string> historyTexts();
  // The window's tab view of this type on show, if any.
  template <class View>
  View* visible() {
    for (auto* candidate : view->findChildren<View*>())
      if (candidate->isVisible()) return candidate;
    return nullptr;
  }
  // Ctrl+Return, the run keys of a script editor.
  static void pressRunKeys(QWidget* editor);
};

}  // namespace orvel::testing
