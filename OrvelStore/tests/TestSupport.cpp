/*
 * Builds what the store tests share: temporary folders, dates counted from one fixed instant,
 * ready-filled records, and raw SQL run through the store's own queue. Fixed dates let tests write
 * expected texts out in full, and records take random or numbered ids as the test needs.
 */
#include "TestSupport.h"

#include <stdlib.h>

#include <stdexcept>

namespace orvel::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvel-store-test-XXXXXX").string();
  // mkdtemp replaces the X's inside the string itself, so afterwards the pattern holds the real
  // folder name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form does not throw on a failed removal, as a destructor must not.
  std::filesystem::remove_all(path_, ec);
}

StoreDate dateAt(std::int64_t ms) {
  return StoreDate(std::chrono::milliseconds(1'709'294'400'000LL + ms));
}

Uuid idNumber(std::uint8_t n) {
  Uuid u;
  u.bytes[15] = n;
  return u;
}

AIMessageRecord aiMessage(const Uuid& threadID, std::int64_t seq, const std::string& role,
                          const std::optional<Uuid>& parentID, const std::string& content) {
  AIMessageRecord m;
  m.id = Uuid::random();
  m.threadID = threadID;
  m.seq = seq;
  m.role = role;
  m.content = content;
  m.createdAt = dateAt(seq * 1000);
  m.parentID = parentID;
  return m;
}

AIThreadRecord aiThread(const Uuid& id, const std::optional<Uuid>& activeLeaf) {
  AIThreadRecord t;
  t.id = id;
  t.dialect = "postgres";
  t.activeLeafMessageID = activeLeaf;
  t.createdAt = t.updatedAt = dateAt(0);
  return t;
}

void executeRaw(OrvelStore& store, const std::string& sql, const StoreArguments& arguments) {
  store.dbQueue().write([&](StoreDatabase& db) { db.execute(sql, arguments); });
}

std::vector<StoreRow> queryRaw(OrvelStore& store, const std::string& sql, const StoreArguments& arguments) {
  // Runs under write() because read() refuses changes, so SQL that alters data can be used here
  // too.
  return store.dbQueue().write([&](StoreDatabase& db) { return db.query(sql, arguments); });
}

}  // namespace orvel::test
