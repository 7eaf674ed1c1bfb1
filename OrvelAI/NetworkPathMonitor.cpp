/*
 * Calls the handler synchronously, before start returns, skipping an empty one.
 */
#include "OrvelAI/NetworkPathMonitor.h"

namespace orvel {

void AlwaysReachablePathMonitor::start(Handler handler) {
  if (handler) handler(true);
}

}  // namespace orvel
