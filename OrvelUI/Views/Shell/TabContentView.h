#pragma once
// The view below a pane's tab strip for its active tab. Tabs whose own views exist are
// shown in them (the result grids); the others show a labelled stand-in naming the tab
// until their views arrive. Tool tabs get the window's close action and, for processes
// and users, the window's two result buffers.
#include <QWidget>
#include <optional>
#include <string>

#include "OrvelUI/Models/WorkspaceTab.h"

#include "OrvelUI/Views/Shell/WindowContext.h"

namespace orvel {


// The view for `tab` in the pane `groupID`; an empty widget for none.
// Hands an open tab's view what changed in the window since it was made: an editor
// completes from the schema objects loaded after it opened.
void refreshTabContent(QWidget* content, WindowContext window, const std::optional<WorkspaceTab>& tab,
                       const std::string& groupID);
QWidget* makeTabContent(WindowContext window, const std::optional<WorkspaceTab>& tab, const std::string& groupID,
                        QWidget* parent);

// A clearly labelled stand-in for a tab view that does not exist yet.
class TabPlaceholderView : public QWidget {
  Q_OBJECT

 public:
  TabPlaceholderView(const QString& kindTitle, const QString& tabTitle, QWidget* parent = nullptr);
  QString heading() const;
  // Extra content below the heading (a grid, a text, a close button row).
  void addContent(QWidget* widget, int stretch = 0);

 private:
  QString heading_;
};

}  // namespace orvel
