/*
 * Opens stores on the default file, either on demand or ahead of time on background threads.
 * openAhead() queues futures, open() takes them from the front, and the waiting and dropping
 * functions work on what is left. One mutex guards that queue, and waiting on a future happens
 * after it is released.
 */
#include "OrvelStore/OrvelStore.h"

#include <deque>
#include <mutex>
#include <vector>

#include "OrvelPlatform/AppPaths.h"
#include "OrvelStore/StoreMigrations.h"

namespace orvel {

std::filesystem::path OrvelStore::defaultStorePath() {
  return paths::privateDataDirectory() / "store.sqlite";
}

namespace {

struct OpenedAhead {
  std::filesystem::path path;
  std::shared_future<std::shared_ptr<OrvelStore>> store;
};

std::mutex aheadMutex;
std::deque<OpenedAhead>& openedAhead() {
  static std::deque<OpenedAhead> stores;
  return stores;
}

}  // namespace

std::shared_ptr<OrvelStore> OrvelStore::open() {
  auto path = defaultStorePath();
  std::optional<OpenedAhead> ahead;
  {
    std::lock_guard lock(aheadMutex);
    if (!openedAhead().empty()) {
      ahead = std::move(openedAhead().front());
      openedAhead().pop_front();
    }
  }
  // get() waits if the opening is still running and rethrows its error. An entry for another path
  // has already left the queue, so each such call uses one up.
  if (ahead && ahead->path == path) return ahead->store.get();
  return std::make_shared<OrvelStore>(path.string());
}

void OrvelStore::openAhead(int count) {
  std::filesystem::path path;
  try {
    path = defaultStorePath();
  } catch (const std::exception&) {
    return;  // open() meets the same error and reports it
  }
  std::lock_guard lock(aheadMutex);
  // Each waits for the one before it: the first makes or migrates the file, the next only
  // reads it.
  std::shared_future<std::shared_ptr<OrvelStore>> previous;
  for (int i = 0; i < count; ++i) {
    // `previous` is captured by value: with a count of 2, the first task gets an invalid future
    // and starts at once, the second gets the first's.
    auto store = std::async(std::launch::async, [path, previous]() mutable {
      if (previous.valid()) {
        // wait() does not rethrow, so a failed predecessor does not stop this task from trying to
        // open the file itself.
        previous.wait();
        previous = {};  // the store before is its taker's alone
      }
      return std::make_shared<OrvelStore>(path.string());
    }).share();
    openedAhead().push_back({path, store});
    previous = store;
  }
}

void OrvelStore::waitForOpenedAhead() {
  std::vector<std::shared_future<std::shared_ptr<OrvelStore>>> pending;
  {
    std::lock_guard lock(aheadMutex);
    for (const auto& ahead : openedAhead()) pending.push_back(ahead.store);
  }
  for (const auto& store : pending) store.wait();
}

void OrvelStore::dropOpenedAhead() {
  std::deque<OpenedAhead> dropped;
  {
    std::lock_guard lock(aheadMutex);
    dropped.swap(openedAhead());
  }
  // Waits without get(), so a failed opening throws nothing here; the untaken stores are released
  // when `dropped` goes out of scope.
  for (auto& ahead : dropped) ahead.store.wait();
}

OrvelStore::OrvelStore(const std::string& path) : dbQueue_(std::make_unique<DatabaseQueue>(path)) {
  dbQueue_->withoutTransaction([](StoreDatabase& db) { StoreMigrator::migrate(db); });
}

}  // namespace orvel
