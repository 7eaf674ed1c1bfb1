/*
 * Binds the updater interface to its do-nothing implementation.
 */
#include "OrvelApp/Updater.h"

namespace orvel {

// Never null; each call makes another, owned by the caller.
std::unique_ptr<UpdaterControlling> makeUpdater() { return std::make_unique<NoopUpdater>(); }

}  // namespace orvel
