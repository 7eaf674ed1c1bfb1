// Several store objects on one file, as windows and assistant panels open them.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "OrvelStore/OrvelStore.h"
#include "OrvelStore/StoreMigrations.h"
#include "TestSupport.h"

namespace orvel {
namespace {

// Runs stores from several threads at once in two arrangements: separate store objects on one
// temporary file, which have to coordinate through the database, and one in-memory object shared
// by all threads. In the file tests the workers catch StoreError and count it, since an exception
// leaving a std::thread ends the process. Results are checked only after every worker has been
// joined.
TEST(SharedFile, TwoStoresWriteConcurrentlyWithoutErrorsOrLostRows) {
  test::TempDir dir;
  auto path = dir.file("store.sqlite");
  OrvelStore first(path);
  OrvelStore second(path);
  constexpr int kPerThread = 200;
  std::atomic<int> failures{0};
  std::string firstError;
  auto writer = [&](OrvelStore& store, Uuid profile) {
    for (int i = 0; i < kPerThread; ++i) {
      try {
        store.record({Uuid::random(), profile, "select " + std::to_string(i), test::dateAt(i), 1, "success", {}, {}});
        store.saveEditorSession({Uuid::random(), profile, "t", "x", test::dateAt(i), {}, {}});
      } catch (const StoreError& e) {
        // Only the thread that raises the counter from 0 writes the string, so it has a single
        // writer and needs no mutex; it is read after both joins.
        if (failures++ == 0) firstError = e.description();
      }
    }
  };
  auto a = Uuid::random(), b = Uuid::random();
  std::thread t1(writer, std::ref(first), a);
  std::thread t2(writer, std::ref(second), b);
  t1.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0) << firstError;
  // Each sees what the other committed.
  EXPECT_EQ(first.history(b, {}, {}, {}, 1000).size(), std::size_t{kPerThread});
  EXPECT_EQ(second.history(a, {}, {}, {}, 1000).size(), std::size_t{kPerThread});
  EXPECT_EQ(first.editorSessions(b).size(), std::size_t{kPerThread});
  EXPECT_EQ(second.editorSessions(a).size(), std::size_t{kPerThread});
}

TEST(SharedFile, StoresOpenedTogetherOnANewFileMigrateItOnce) {
  test::TempDir dir;
  auto path = dir.file("store.sqlite");
  std::atomic<int> failures{0};
  std::mutex errorMutex;
  std::string errors;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      try {
        // Opening is what migrates, so constructing the store is all each thread does while four
        // of them race on a file without tables.
        OrvelStore store(path);
      } catch (const StoreError& e) {
        std::lock_guard lock(errorMutex);
        ++failures;
        errors += e.description() + "\n";
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0) << errors;
  OrvelStore store(path);
  // One row per known migration: a second opener applying the list again would have added rows or
  // failed.
  EXPECT_EQ(test::queryRaw(store, "SELECT count(*) AS n FROM store_migrations").at(0).get<std::int64_t>("n"),
            static_cast<std::int64_t>(StoreMigrator::migrations().size()));
}

TEST(SharedFile, OneStoreIsUsableFromManyThreads) {
  auto store = std::make_shared<OrvelStore>(":memory:");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Writes 200 actions in total with distinct times, 0 to 49 for the first thread and 300 to
      // 349 for the last.
      for (int i = 0; i < 50; ++i)
        store->recordWorkspaceAction({Uuid::random(), std::nullopt, "tab_opened", "x", test::dateAt(t * 100 + i)});
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(store->recentWorkspaceActions(std::nullopt, 1000).size(), 50u);  // the cap held throughout
}

}  // namespace
}  // namespace orvel
