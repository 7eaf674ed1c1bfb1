#pragma once
// The view below a pane's tab strip for its active tab: each kind of tab in its own view.
// Tool tabs get the window's close action and, for processes and users, the window's two
// result buffers.
#include <QWidget>
#include <optional>
#include <string>

#include "OrvelUI/Models/Workspace/WorkspaceTab.h"

#include "OrvelUI/Views/Common/WindowContext.h"

namespace orvel {


// The view for `tab` in the pane `groupID`; an empty widget for none.
// Hands an open tab's view what changed in the window since it was made: an editor
// completes from the schema objects loaded after it opened.
void refreshTabContent(QWidget* content, WindowContext window, const std::optional<WorkspaceTab>& tab,
                       const std::string& groupID);
QWidget* makeTabContent(WindowContext window, const std::optional<WorkspaceTab>& tab, const std::string& groupID,
                        QWidget* parent);

}  // namespace orvel
