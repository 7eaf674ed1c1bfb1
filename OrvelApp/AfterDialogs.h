#pragma once
// Work that changes the window under its views waits until no dialog runs. A question, a
// file chooser or a menu run with exec() turns the event loop inside the view method that
// opened it; a connection switched meanwhile deletes that view, and the dialog with it,
// while the method is still on the stack.
#include <QObject>
#include <functional>

namespace orvel {

// Whether a modal dialog or a popup menu of the application is open.
bool dialogRuns();

// Runs `action` on a later turn of the event loop, once no dialog runs (and so no view
// method waits in one); never when `context` is gone first.
void whenNoDialogRuns(QObject* context, std::function<void()> action);

}  // namespace orvel
