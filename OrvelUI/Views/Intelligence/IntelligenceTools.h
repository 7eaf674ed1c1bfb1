#pragma once
// The contents of the insights, graph explorer and time machine tool tabs, bound to the
// window's workspace model.
#include <QWidget>
#include <string>

#include "OrvelUI/Views/Common/WindowContext.h"

namespace orvel {

// None for the other tool kinds.
QWidget* intelligenceTool(const WindowContext& window, WorkspaceToolKind kind, const std::string& groupID,
                          QWidget* parent);

}  // namespace orvel
