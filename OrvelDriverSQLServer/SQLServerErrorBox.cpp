/*
 * Keeps the latest telling message per connection and overall, guarded by one mutex; record()
 * fills both places, and taking a text removes it, so each is handed out once.
 */
#include "OrvelDriverSQLServer/SQLServerErrorBox.h"

namespace orvel {

namespace {
std::uintptr_t key(const SQLServerErrorBox::DBProcess* dbproc) { return reinterpret_cast<std::uintptr_t>(dbproc); }
}  // namespace

SQLServerErrorBox& SQLServerErrorBox::shared() {
  static SQLServerErrorBox box;
  return box;
}

void SQLServerErrorBox::keep(std::optional<Entry>& slot, const std::string& message, bool isServerError) {
  // Only a library text arriving after a server error is dropped. A later server error replaces an
  // earlier one, and a library text gives way to whatever follows.
  if (slot && slot->fromServerError && !isServerError) return;
  slot = Entry{message, isServerError};
}

void SQLServerErrorBox::record(const DBProcess* dbproc, std::string message, bool isServerError) {
  std::lock_guard guard(lock_);
  keep(mostRecent_, message, isServerError);
  // A message without a connection, as can happen during login, is kept only as the most recent
  // one.
  if (!dbproc) return;
  std::optional<Entry> entry;
  if (auto it = perConnection_.find(key(dbproc)); it != perConnection_.end()) entry = it->second;
  keep(entry, message, isServerError);
  perConnection_[key(dbproc)] = std::move(*entry);
}

void SQLServerErrorBox::clearMostRecent() {
  std::lock_guard guard(lock_);
  mostRecent_.reset();
}

std::optional<SQLServerErrorBox::Recorded> SQLServerErrorBox::takeMostRecent() {
  std::lock_guard guard(lock_);
  auto recorded = std::move(mostRecent_);
  // Moving from an optional leaves it engaged, so without this reset the next caller would get an
  // emptied entry instead of none.
  mostRecent_.reset();
  return recorded;
}

void SQLServerErrorBox::clear(const DBProcess* dbproc) {
  std::lock_guard guard(lock_);
  perConnection_.erase(key(dbproc));
}

std::optional<std::string> SQLServerErrorBox::take(const DBProcess* dbproc) {
  std::lock_guard guard(lock_);
  auto it = perConnection_.find(key(dbproc));
  if (it == perConnection_.end()) return std::nullopt;
  std::string text = std::move(it->second.text);
  perConnection_.erase(it);
  return text;
}

}  // namespace orvel
