#pragma once
// Helpers shared by the store tests.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/OrvelStore.h"

namespace orvel::test {

// A fresh folder, removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// 2024-03-01 12:00:00 UTC plus `ms` milliseconds: dates that survive the stored form.
StoreDate dateAt(std::int64_t ms);

// A UUID whose bytes are all zero but the last: ids that sort as their number.
Uuid idNumber(std::uint8_t n);

// A message of `threadID` created at dateAt(seq * 1000), so creation follows seq.
AIMessageRecord aiMessage(const Uuid& threadID, std::int64_t seq, const std::string& role,
                          const std::optional<Uuid>& parentID, const std::string& content = "text");
// A thread of dialect "postgres" without a key, created and updated at dateAt(0).
AIThreadRecord aiThread(const Uuid& id, const std::optional<Uuid>& activeLeaf = std::nullopt);

// Runs `sql` directly on the store's connection, in one write transaction.
void executeRaw(OrvelStore& store, const std::string& sql, const StoreArguments& arguments = {});
std::vector<StoreRow> queryRaw(OrvelStore& store, const std::string& sql, const StoreArguments& arguments = {});

}  // namespace orvel::test
