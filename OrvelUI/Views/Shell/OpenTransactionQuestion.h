#pragma once

#include <functional>

class QWidget;

namespace orvel {

// Before the window leaves its connection (another profile, another file, a file handed
// over by a second start): an explicit transaction that is still open ends with the
// connection, and its uncommitted changes with it. While one is open the user is asked
// first; `action` runs only after "Roll Back". With none open it runs at once.
void askBeforeEndingOpenTransaction(QWidget* parent, bool transactionOpen, std::function<void()> action);

}  // namespace orvel
