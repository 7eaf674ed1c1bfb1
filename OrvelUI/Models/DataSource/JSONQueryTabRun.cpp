// Running a search or vector query tab's operation: a read streams into the tab's buffer,
// writes go through the write path one by one and leave an acknowledgement, and the run
// is recorded in the history once the buffer has finished.
#include <chrono>

#include "OrvelUI/Models/DataSource/DataSourceRunHistory.h"
#include "OrvelUI/Models/DataSource/DataSourceScriptStreams.h"
#include "OrvelUI/Models/DataSource/DataSourceTabStates.h"

namespace orvel {
struct JSONQueryTabState::Started {
  DataSourceRun run;
  std::function<void()> onComplete;
};

OrvelDocument JSONQueryTabState::acknowledgement(const DataSourceWriteReport& report) {
  auto count = OrvelDocument::fromInt(static_cast<std::int64_t>(report.applied));
  if (!report.declined && !report.stopped)
    return OrvelDocument::object({{"acknowledged", OrvelDocument::fromBool(true)}, {"count", count}});
  return OrvelDocument::object({{"acknowledged", OrvelDocument::fromBool(false)},
                                {"count", count},
                                {"cancelled", OrvelDocument::fromBool(true)},
                                {"total", OrvelDocument::fromInt(static_cast<std::int64_t>(report.total))}});
}

bool JSONQueryTabState::begin(const DataSourceSession& session) {
  if (isRunning) return false;
  lastError.reset();
  lastSession = session;
  changed.emit();
  return true;
}

void JSONQueryTabState::refuse(const std::string& message) {
  lastError = message;
  changed.emit();
}

void JSONQueryTabState::startRead(const DataSourceSession& session, DataSourceQuery query,
                                  std::function<void()> onComplete) {
  isRunning = true;
  auto started = std::make_shared<Started>(Started{{session.profileID}, std::move(onComplete)});
  buffer->consume(session.connection->query(std::move(query)));
  changed.emit();
  auto self = shared_from_this();
  buffer->whenFinished([self, started] { self->finish(started, std::nullopt); });
}

void JSONQueryTabState::startWrites(const DataSourceSession& session, std::vector<DataSourceChangeSet> changes,
                                    Write write, std::function<void()> onComplete) {
  isRunning = true;
  changed.emit();
  auto started = std::make_shared<Started>(Started{{session.profileID}, std::move(onComplete)});
  auto self = shared_from_this();
  // The buffer keeps the previous result until every write has ended.
  writes_ = DataSourceWriteBatch::make(
      std::move(changes), std::move(write),
      [self, started](DataSourceWriteReport report) {
        self->writes_ = nullptr;
        if (report.firstFailure) {
          // The first failure, and how far the operation came before it.
          self->buffer->consume(datasourcestreams::failedWith(report.total > 1 ? *report.failureText()
                                                                                : *report.firstFailure));
        } else {
          self->buffer->consume(datasourcestreams::oneDocument(acknowledgement(report)));
        }
        self->buffer->whenFinished(
            [self, started, applied = report.applied] { self->finish(started, static_cast<long long>(applied)); });
      },
      {}, true);
  // Started once kept, so that Stop reaches it during the first write.
  auto batch = writes_;
  batch->start();
}

void JSONQueryTabState::finish(const std::shared_ptr<Started>& started, std::optional<long long> writtenCount) {
  // The text as it reads now: an edit made during the run is what is recorded. A write
  // counts the writes applied, also when a later one failed.
  recordDataSourceRun(started->run, scriptText, *buffer, writtenCount);
  isRunning = false;
  changed.emit();
  if (auto done = std::move(started->onComplete)) done();
}

void JSONQueryTabState::cancel() {
  if (writes_) writes_->stop();
  DataSourceScriptTabState::cancel();
}

}  // namespace orvel
