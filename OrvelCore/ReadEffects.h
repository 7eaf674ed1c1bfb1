#pragma once
// Whether a statement may run without the user's approval: a plain read by its words
// whose every function and every view, policy or foreign table it may reach is known to
// be free of effects (isEffectFreeRead), by what the session's catalogue says. A
// read-only transaction cannot undo what such a function does through another
// connection, a session lock or a server setting, so this is asked before anything
// runs unasked, on every path.
//
// The catalogue is read once per connection (one statement, asked again a few times when
// the server refuses it) and kept until the schema is refreshed or a statement that is no
// read runs on the connection; a catalogue that cannot be read vouches for nothing.
// Engines without a catalogue of views and functions read here are judged by the words
// alone. Another client may replace a definition between the proof and the run: on
// PostgreSQL and MariaDB the proof gives what its run checks again in one unit with it
// (prove, DriverConnection::executeProven). On PostgreSQL that is what the verdict
// depended on (the catalogue's rows for the names it looked up, and what those names
// resolve to on the search_path), so that other sessions' DDL elsewhere leaves it
// standing.
#include <memory>
#include <optional>
#include <string_view>

#include "OrvelCore/ReadOnlyStatement.h"
#include "OrvelCore/Session.h"

namespace orvel {

// A read the check vouched for. `check`: what its run must find still holding, in one unit
// with the run (DriverConnection::executeProven); none where the words alone decided or
// the engine's catalogue is not checked again by the run.
struct ProvenRead {
  std::optional<ReadProofCheck> check;
};

class ReadEffects {
 public:
  ReadEffects() = delete;

  // isProvenRead with what the run must check again; none when not proven. Another client
  // may replace a view between this check and the run: a vouched read runs by
  // executeProven where `check` is given.
  // `unread`, when given, says whether none was proven because the catalogue (or what the
  // names resolve to) could not be read just now (another session dropping what it was
  // reading, a server too busy to answer in time) rather than by the verdict.
  static std::optional<ProvenRead> prove(const LexedStatement& statement, const Session& session,
                                         bool* unread = nullptr);

  // Blocks for the catalogue's one statement on first use (at most five seconds, then
  // nothing is proven); never throws.
  static bool isProvenRead(std::string_view sql, const Session& session);
  // The same for a text already lexed in the session's mode: its readings are judged.
  static bool isProvenRead(const LexedStatement& statement, const Session& session);
  // The connection's catalogue, read now when none is kept; none when it cannot be read
  // or the engine has none read here.
  static std::shared_ptr<const ReadCatalogue> catalogue(const Session& session);
  // The kept catalogue once a cheap read of its fingerprint shows that no definition
  // changed since; read anew when one did. None when either cannot be read.
  static std::shared_ptr<const ReadCatalogue> currentCatalogue(const Session& session);
  // Drops what is kept for the connection: the next read asks its catalogue again.
  static void forget(const DriverConnection& connection);
};

}  // namespace orvel
