#include "OrvelApp/EarlyStart.h"

#include <fontconfig/fontconfig.h>

#include "OrvelStore/OrvelStore.h"

namespace orvel {

EarlyStart::EarlyStart() {
  OrvelStore::openAhead(kStoresOpened);
  // Fontconfig keeps one configuration per process, made once and safe to make from any
  // thread: the font database's first use then finds it ready.
  fonts_ = std::async(std::launch::async, [] { FcInit(); });
}

EarlyStart::~EarlyStart() {
  if (fonts_.valid()) fonts_.wait();
  OrvelStore::dropOpenedAhead();
}

}  // namespace orvel
