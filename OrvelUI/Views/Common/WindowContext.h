#pragma once
// What each part of the main window is given: the workspace model it shows, the window's
// own view state, and the window-level commands. The root view owns all three.
#include <memory>

#include "OrvelUI/Models/Workspace/WorkspaceViewModel.h"
#include "OrvelUI/Views/Common/WindowCommands.h"
#include "OrvelUI/Views/Common/WindowViewState.h"

namespace orvel {

struct WindowContext {
  std::shared_ptr<WorkspaceViewModel> model;
  WindowViewState& state;
  WindowCommands& commands;
};

}  // namespace orvel
