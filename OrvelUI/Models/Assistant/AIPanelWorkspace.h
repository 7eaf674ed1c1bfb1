#pragma once
// The window's services for its assistant panel: thin adapters over the workspace model
// that read it when they are called. A proposal never overwrites a tab's unsaved edits:
// it then opens a tab of its own.
#include <memory>

#include "OrvelUI/Models/Assistant/AIPanelController.h"

namespace orvel {

class WorkspaceViewModel;

// The model is held weakly; once it is gone the callbacks give neutral answers.
AIPanelController::WorkspaceCallbacks assistantWorkspaceCallbacks(const std::shared_ptr<WorkspaceViewModel>& model);

}  // namespace orvel
