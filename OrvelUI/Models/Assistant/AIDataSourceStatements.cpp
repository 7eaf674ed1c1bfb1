/*
 * Judges a statement for approval and carries it out, with assess and run sharing parse so that
 * both read the same text the same way. A read is drained by a detached thread into a shared Read
 * while the caller waits on it, watching the deadline and the lease. Writes go out one after
 * another on the calling thread. Caught errors come back as a result holding "error", and an ended
 * lease as denied.
 */
#include "OrvelUI/Models/Assistant/AIDataSourceStatements.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "OrvelAI/ToolJSON.h"
#include "OrvelDataSourceKit/MongoShellParser.h"
#include "OrvelDataSourceKit/MongoShellResolver.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Models/DataSource/DataSourceCommandPreview.h"
#include "OrvelUI/Models/DataSource/ElasticsearchQueryScript.h"
#include "OrvelUI/Models/DataSource/QdrantQueryScript.h"

namespace orvel::AIDataSourceStatements {

using json = nlohmann::json;

namespace {

constexpr const char* kUnavailable = "Direct query execution unavailable for this connection";
constexpr const char* kNoStatement = "No statement found in script";
// How often a waiting read looks at its lease while the store is silent.
constexpr auto kLeasePoll = std::chrono::milliseconds(50);

// A failed statement is still an ok result, with "error" as its only field; denied() is kept for a
// lease that is missing or has ended.
AIDirectStatementResult failure(const std::string& text) { return AIDirectStatementResult::ok({{"error", text}}); }

// A statement in the store's own language: the MongoDB shell's first command, or the
// one JSON operation of a search or vector query.
struct Parsed {
  // When this is set the statement is a read and writes stays empty; callers therefore test it
  // first.
  std::optional<DataSourceQuery> read;
  std::vector<DataSourceChangeSet> writes;
  std::string collection;
  // Chooses the form of the answer: a count of change sets when true, the collection and the
  // store's result when false. It is false only when writes holds exactly one entry.
  bool answerAsMany = false;
};

// Throws the language's error for text it cannot read; none when the text holds nothing.
std::optional<Parsed> parse(const std::string& statement, DataSourceKind kind) {
  auto fromScript = [](const auto& query, const std::string& collection) {
    Parsed parsed;
    parsed.read = query.readQuery();
    // An operation that is no read and yields no change sets leaves an empty list here, which
    // assess shows as "(no documents)" and run refuses.
    if (!parsed.read) parsed.writes = query.changeSets().value_or(std::vector<DataSourceChangeSet>{});
    parsed.collection = collection;
    parsed.answerAsMany = parsed.writes.size() != 1;
    return parsed;
  };
  switch (kind) {
    case DataSourceKind::search: {
      auto query = ElasticsearchQueryScript::parse(statement);
      return fromScript(query, query.index());
    }
    case DataSourceKind::vector: {
      auto query = QdrantQueryScript::parse(statement);
      return fromScript(query, query.collection());
    }
    case DataSourceKind::document: break;
  }
  auto statements = MongoShellParser::parse(statement);
  if (statements.empty()) return std::nullopt;
  auto action = MongoShellResolver::resolve(statements.front());
  Parsed parsed;
  switch (action.kind()) {
    case MongoShellAction::Kind::query: parsed.read = action.queryValue(); break;
    case MongoShellAction::Kind::write:
      parsed.writes = {action.writeValue()};
      parsed.collection = action.writeValue().collection();
      break;
    case MongoShellAction::Kind::writeMany:
      parsed.writes = action.writeManyValue();
      parsed.answerAsMany = true;
      break;
  }
  return parsed;
}

// At most `limit` bytes, cut at a character boundary, with an ellipsis when cut.
std::string capped(std::string text, std::size_t limit, bool& cut) {
  cut = text.size() > limit;
  if (!cut) return text;
  // The cut moves back while it would fall on a UTF-8 continuation byte. With a limit of 2000 and
  // a three-byte character at 1999 to 2001, end drops to 1999 and the whole character goes. The
  // ellipsis is added on top of the limit.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text + "\xE2\x80\xA6";
}

std::string writeResultText(const DataSourceWriteResult& result) {
  std::string text = "affected " + std::to_string(result.affectedCount);
  if (result.insertedID) text += ", inserted id " + DataSourceCommandPreview::json(*result.insertedID, true);
  return text;
}

// One read, taken off the stream on a thread of its own so that the waiting tool can stop
// it at its time-out even while the store sends nothing.
struct Read {
  // Guards done, documents, samples and error, which the reading thread fills and the waiting
  // caller inspects. The stream is set before that thread starts.
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::int64_t documents = 0;
  json samples = json::array();
  std::exception_ptr error;
  // Atomic because abandon sets it without the mutex, while consume looks at it between events.
  std::atomic<bool> abandoned{false};
  std::shared_ptr<Stream<DataSourceEvent>> stream;

  void consume(const Limits& limits) {
    try {
      while (auto event = stream->next()) {
        if (abandoned) break;
        if (event->kind() != DataSourceEvent::Kind::items) continue;
        // Taken per batch and not around next(), so a silent store never keeps the caller from
        // checking its deadline and lease.
        std::lock_guard lock(mutex);
        for (const auto& document : event->itemBatch()) {
          // Counted before the sample cap is tested: 25 documents with a cap of 10 give a count of
          // 25 and 10 samples.
          ++documents;
          if (samples.size() >= limits.sampleDocuments) continue;
          bool cut = false;
          json sample = {{"document", capped(DataSourceCommandPreview::json(document, true), limits.sampleCharacters, cut)}};
          if (cut) sample["truncated"] = true;
          samples.push_back(std::move(sample));
        }
      }
    } catch (...) {
      std::lock_guard lock(mutex);
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex);
      // Set last, after the stream has ended, failed or been abandoned, so a caller that sees it
      // finds the count, samples and error final.
      done = true;
    }
    changed.notify_all();
  }
  void abandon() {
    abandoned = true;
    auto doomed = stream;
    // Cancelling runs on its own thread so that the caller can answer at once; the captured copy
    // keeps the stream alive until then.
    runDetached([doomed] { doomed->cancel(); });
  }
};

AIDirectStatementResult runRead(const DataSourceQuery& query, const DataSourceSession& session,
                                const std::shared_ptr<AIExecutionLease>& lease, const Limits& limits) {
  if (!lease->isValid()) return AIDirectStatementResult::denied();
  // Shared with the reading thread, which may outlive this call when the read is abandoned. The
  // limits are copied into that thread for the same reason.
  auto read = std::make_shared<Read>();
  try {
    read->stream = std::make_shared<Stream<DataSourceEvent>>(session.connection->query(query));
  } catch (const std::exception& error) {
    return failure(tooljson::errorText(error));
  }
  runDetached([read, limits] { read->consume(limits); });

  const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
  std::unique_lock lock(read->mutex);
  while (!read->done) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      lock.unlock();
      read->abandon();
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.timeout).count();
      return failure("The read was stopped after " + std::to_string(seconds) +
                     " s without finishing; narrow it with a filter or a limit.");
    }
    // Sleeps until notified, for 50 ms at most, or less when the deadline is nearer: with 20 ms
    // left it waits 20. An early wake is harmless, as the loop tests done again.
    read->changed.wait_until(lock, std::min(deadline, now + kLeasePoll));
    if (!read->done && !lease->isValid()) {
      lock.unlock();
      read->abandon();
      return AIDirectStatementResult::denied();
    }
  }
  // A lease that ended while the last batch came in still withholds the finished result.
  if (!lease->isValid()) return AIDirectStatementResult::denied();
  if (read->error) {
    try {
      std::rethrow_exception(read->error);
    } catch (const std::exception& error) {
      return failure(tooljson::errorText(error));
    }
  }
  return AIDirectStatementResult::ok(
      {{"executed", true}, {"result_count", read->documents}, {"sample", std::move(read->samples)}});
}

// Applies the change sets in order, the lease checked before each and after the last. A
// failure stops the rest; the earlier ones stay applied.
AIDirectStatementResult applyWrites(const std::vector<DataSourceChangeSet>& changes, bool answerAsMany,
                                    const std::string& collection, const DataSourceSession& session,
                                    const std::shared_ptr<AIExecutionLease>& lease,
                                    const std::function<void()>& onRefreshSchema) {
  // Holds the latest result only, which is enough because it is reported only when there was a
  // single change set.
  DataSourceWriteResult last;
  try {
    for (const auto& change : changes) {
      if (!lease->isValid()) return AIDirectStatementResult::denied();
      last = session.connection->write(change);
    }
  } catch (const std::exception& error) {
    return failure(tooljson::errorText(error));
  }
  if (!lease->isValid()) return AIDirectStatementResult::denied();
  // Reached only when every change set was applied and the lease still holds; the callback may be
  // empty.
  if (onRefreshSchema) onRefreshSchema();
  if (answerAsMany)
    return AIDirectStatementResult::ok(
        {{"executed", true}, {"type", "writeMany"}, {"count", static_cast<std::int64_t>(changes.size())}});
  return AIDirectStatementResult::ok(
      {{"executed", true}, {"type", "write"}, {"collection", collection}, {"result", writeResultText(last)}});
}

}  // namespace

ScriptAssessment assess(const std::string& statement, DataSourceKind kind, bool isProduction) {
  std::optional<Parsed> parsed;
  try {
    parsed = parse(statement, kind);
  } catch (const std::exception&) {
    return {};  // not understood: asked, never run on its own
  }
  if (!parsed) return {};
  // A read gets no preview and no danger judgement, just the mark that the statement only reads.
  if (parsed->read) {
    ScriptAssessment reads;
    reads.allReads = true;
    return reads;
  }
  ScriptAssessment assessment = StatementApproval::assessWrites(parsed->writes, isProduction);
  for (const auto& write : parsed->writes)
    assessment.preview += (assessment.preview.empty() ? "" : "\n") + DataSourceCommandPreview::render(write, kind);
  if (parsed->writes.empty()) assessment.preview = "(no documents)";
  return assessment;
}

AIDirectStatementResult run(const std::string& statement, const DataSourceSession& session,
                            const std::shared_ptr<AIExecutionLease>& lease, const Limits& limits,
                            const std::function<void()>& onRefreshSchema) {
  // A null lease counts as an ended one. This check and the one on the connection come first
  // because runRead and applyWrites use both without testing for null.
  if (!lease || !lease->isValid()) return AIDirectStatementResult::denied();
  if (!session.connection) return failure(kUnavailable);
  std::optional<Parsed> parsed;
  try {
    parsed = parse(statement, session.kind);
  } catch (const std::exception& error) {
    return failure(tooljson::errorText(error));
  }
  if (!parsed) return failure(kNoStatement);
  if (parsed->read) return runRead(*parsed->read, session, lease, limits);
  // Text that parses but holds no change set gets the same answer as empty text, and nothing is
  // sent to the store.
  if (parsed->writes.empty()) return failure(kNoStatement);
  return applyWrites(parsed->writes, parsed->answerAsMany, parsed->collection, session, lease, onRefreshSchema);
}

}  // namespace orvel::AIDataSourceStatements
