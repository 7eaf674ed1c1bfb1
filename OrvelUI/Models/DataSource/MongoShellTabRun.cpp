// Running a shell tab's script: parse, resolve each statement, stream its reads, send its
// writes through the write path, and record each statement in the history.
#include <chrono>
#include <stdexcept>

#include "OrvelDataSourceKit/MongoShellParser.h"
#include "OrvelDataSourceKit/MongoShellResolver.h"
#include "OrvelUI/Models/DataSource/DataSourceRunHistory.h"
#include "OrvelUI/Models/DataSource/DataSourceScriptStreams.h"
#include "OrvelUI/Models/DataSource/DataSourceTabStates.h"

namespace orvel {
namespace {

using K = DataSourceResultBuffer::State::Kind;
using datasourcestreams::failedWith;
using datasourcestreams::oneDocument;

}  // namespace

// One run of the script: the session, the write path, and how it ends.
struct MongoShellTabState::Run {
  DataSourceSession session;
  Write write;
  std::function<void()> onComplete;
  std::vector<MongoShellStatement> statements;
  std::optional<std::string> parseError;  // the one "statement" is then the whole script
};

std::shared_ptr<DataSourceResultBuffer> MongoShellTabState::currentBuffer() const {
  return results.empty() ? nullptr : results.back().buffer;
}

const MongoShellResult* MongoShellTabState::selectedResult() const {
  for (const auto& result : results)
    if (selectedResultID && result.id == *selectedResultID) return &result;
  return nullptr;
}

OrvelDocument MongoShellTabState::acknowledgement(const DataSourceWriteReport& report) {
  auto count = OrvelDocument::fromInt(static_cast<std::int64_t>(report.applied));
  if (!report.declined && !report.stopped)
    return OrvelDocument::object({{"acknowledged", OrvelDocument::fromBool(true)}, {"count", count}});
  return OrvelDocument::object({{"acknowledged", OrvelDocument::fromBool(false)},
                                {"cancelled", OrvelDocument::fromBool(true)},
                                {"count", count},
                                {"total", OrvelDocument::fromInt(static_cast<std::int64_t>(report.total))}});
}

bool MongoShellTabState::isReadOnly(const std::string& script) {
  try {
    auto statements = MongoShellParser::parse(script);
    if (statements.empty()) return false;
    for (const auto& statement : statements)
      if (MongoShellResolver::resolve(statement).kind() != MongoShellAction::Kind::query) return false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void MongoShellTabState::run(const DataSourceSession& session, Write write, std::function<void()> onComplete) {
  if (isRunning) return;
  isRunning = true;
  lastSession = session;
  results.clear();
  selectedResultID.reset();
  changed.emit();
  auto run = std::make_shared<Run>(Run{session, std::move(write), std::move(onComplete), {}});
  try {
    run->statements = MongoShellParser::parse(scriptText);
  } catch (const std::exception& e) {
    // Nothing runs when any part of the script fails to parse; the whole text is shown.
    MongoShellStatement whole;
    whole.rawText = scriptText;
    run->statements = {whole};
    run->parseError = e.what();
  }
  runStatement(run, 0);
}

void MongoShellTabState::runStatement(const std::shared_ptr<Run>& run, std::size_t index) {
  if (index >= run->statements.size()) return finishRun(run);
  const auto& statement = run->statements[index];
  MongoShellResult result{Uuid::random(), statement.rawText, DataSourceResultBuffer::make()};
  results.push_back(result);
  selectedResultID = result.id;
  changed.emit();

  auto self = shared_from_this();
  auto buffer = result.buffer;
  DataSourceRun started{run->session.profileID};
  // Ends the statement: records it and goes on unless it failed, was cancelled or declined.
  auto finished = [self, run, index, buffer, script = result.script, resultID = result.id, started](
                      std::optional<long long> writtenCount, bool declined) {
    self->selectedResultID = resultID;
    const auto& state = buffer->state();
    recordDataSourceRun(started, script, *buffer, writtenCount);
    self->changed.emit();
    // A declined write stops the rest: the later statements may depend on it.
    if (state.kind != K::complete || declined) return self->finishRun(run);
    self->runStatement(run, index + 1);
  };

  MongoShellAction action = MongoShellAction::query(DataSourceQuery::MongoListIndexes{""});
  try {
    if (run->parseError) throw std::runtime_error(*run->parseError);
    action = MongoShellResolver::resolve(statement);
  } catch (const std::exception& e) {
    buffer->consume(failedWith(e.what()));
    buffer->whenFinished([finished] { finished(std::nullopt, false); });
    return;
  }
  if (action.kind() == MongoShellAction::Kind::query) {
    buffer->consume(run->session.connection->query(action.queryValue()));
    buffer->whenFinished([finished] { finished(std::nullopt, false); });
    return;
  }
  std::vector<DataSourceChangeSet> changes;
  if (action.kind() == MongoShellAction::Kind::write) {
    changes.push_back(action.writeValue());
  } else {
    changes = action.writeManyValue();
  }
  writes_ = DataSourceWriteBatch::make(
      std::move(changes), run->write,
      [self, buffer, finished](DataSourceWriteReport report) {
        self->writes_ = nullptr;
        if (report.firstFailure) {
          // The first failure, and how far the statement came before it.
          buffer->consume(failedWith(report.total > 1 ? *report.failureText() : *report.firstFailure));
        } else if (report.stopped && report.applied == 0 && report.total > 0) {
          buffer->consume(Stream<DataSourceEvent>::failing(DataSourceError::cancelled()));
        } else {
          buffer->consume(oneDocument(acknowledgement(report)));
        }
        buffer->whenFinished([finished, report] {
          finished(static_cast<long long>(report.applied), report.declined || report.stopped);
        });
      },
      {}, true);
  // Started once kept, so that Stop reaches it during the first write.
  auto batch = writes_;
  batch->start();
}

void MongoShellTabState::finishRun(const std::shared_ptr<Run>& run) {
  isRunning = false;
  changed.emit();
  if (auto done = std::move(run->onComplete)) done();
}

void MongoShellTabState::cancel() {
  if (writes_) writes_->stop();
  DataSourceScriptTabState::cancel();
}

}  // namespace orvel
