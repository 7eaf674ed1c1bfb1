#pragma once
// The contents of the backup and users tool tabs, chosen by the window's connection: the
// backup manager; the SQL user list, the document-store user list, or the panel that
// says why an engine has no users to manage.
#include <QWidget>
#include <string>

#include "OrvelUI/Views/Common/WindowContext.h"

namespace orvel {

// None for the other tool kinds, and for users when the connection offers nothing.
QWidget* administrationTool(const WindowContext& window, WorkspaceToolKind kind, const std::string& groupID,
                            QWidget* parent);

}  // namespace orvel
