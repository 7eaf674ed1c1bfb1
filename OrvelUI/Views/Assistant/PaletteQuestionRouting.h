#pragma once
// The window's side of questions typed into the command palette: the palette's commands
// as the assistant's action tool sees them, the alert that confirms a command that
// destroys work, the consent alert for questions asked without a connection, and the
// router the window hands its palette.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "OrvelPlatform/UserDefaults.h"
#include "OrvelUI/Models/Assistant/AIPanelController.h"
#include "OrvelUI/Models/Commands/WorkspaceMenuActions.h"
#include "OrvelUI/Views/Common/WindowCommands.h"

namespace orvel {

// Where the consent to palette questions without a connection is kept.
inline constexpr const char* paletteConsentKey = "orvel.ai.paletteConsent";

// Fills the palette services of `callbacks`: the commands of `menuActions` (read at every
// question), confirmations as alerts over `host`, the consent kept in `defaults` (which
// must outlive the controller).
void addPaletteServices(AIPanelController::WorkspaceCallbacks& callbacks,
                        std::function<WorkspaceMenuActions()> menuActions, UserDefaults& defaults, QWidget* host);

using PaletteQuestionRouter =
    std::function<void(const std::string& query, std::function<bool()> isCurrent, std::function<void(PaletteAnswer)> done)>;
// Answers the palette's questions through the controller, asking for consent first when
// the question would go out without a connection.
PaletteQuestionRouter makePaletteQuestionRouter(const std::shared_ptr<AIPanelController>& controller, QWidget* host);

}  // namespace orvel
