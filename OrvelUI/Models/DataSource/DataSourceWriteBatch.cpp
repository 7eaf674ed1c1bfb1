/*
 * Sends a list of changes one at a time and counts how each one ends. A batch is filled first and
 * started afterwards; each write's callback records its outcome and re-enters the stepping method,
 * which sends the next change or closes the batch and hands over the report. The callbacks hold a
 * shared pointer to the batch, so it lives on while an answer is pending, even if nobody else
 * keeps it.
 */
#include "OrvelUI/Models/DataSource/DataSourceWriteBatch.h"

namespace orvel {

std::optional<std::string> DataSourceWriteReport::failureText() const {
  if (!firstFailure) return std::nullopt;
  return *firstFailure + " (" + std::to_string(applied) + " of " + std::to_string(total) + " writes applied)";
}

std::shared_ptr<DataSourceWriteBatch> DataSourceWriteBatch::run(std::vector<DataSourceChangeSet> changes, Write write,
                                                                std::function<void(DataSourceWriteReport)> done,
                                                                std::vector<std::string> refusals, bool stopAtFailure) {
  auto batch = make(std::move(changes), std::move(write), std::move(done), std::move(refusals), stopAtFailure);
  batch->start();
  return batch;
}

std::shared_ptr<DataSourceWriteBatch> DataSourceWriteBatch::make(std::vector<DataSourceChangeSet> changes, Write write,
                                                                 std::function<void(DataSourceWriteReport)> done,
                                                                 std::vector<std::string> refusals, bool stopAtFailure) {
  auto batch = std::make_shared<DataSourceWriteBatch>();
  batch->stopAtFailure_ = stopAtFailure;
  // With 3 changes and 2 refusals the report starts at total 5 and failed 2. Under stopAtFailure,
  // even one refusal ends the batch before its first write.
  batch->report_.total = changes.size() + refusals.size();
  batch->report_.failed = refusals.size();
  if (!refusals.empty()) batch->report_.firstFailure = refusals.front();
  batch->changes_ = std::move(changes);
  batch->write_ = std::move(write);
  batch->done_ = std::move(done);
  return batch;
}

void DataSourceWriteBatch::askForAll() {
  // Set before asking: the answer calls next() with position_ still 0, which would otherwise ask
  // again.
  askedForAll_ = true;
  auto self = shared_from_this();
  write_.askAll(changes_, [self](bool consented) {
    if (!consented) self->report_.declined = true;
    self->next();
  });
}

void DataSourceWriteBatch::next() {
  if (position_ == 0 && !askedForAll_ && changes_.size() > 1 && write_.askAll && write_.writeAsked)
    return askForAll();
  // A stop that arrives after the last change was sent is not reported, since nothing was held
  // back.
  if (position_ < changes_.size() && stopRequested_) report_.stopped = true;
  bool failedAndStops = stopAtFailure_ && report_.failed > 0;
  if (position_ >= changes_.size() || report_.stopped || report_.declined || failedAndStops) {
    finished_ = true;
    // The callback is moved out and cleared before it runs, and finished() is already true for
    // whatever it calls.
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(report_);
    return;
  }
  // The position moves on before sending, because a callback that answers at once re-enters next()
  // and would send the same change again.
  const auto& change = changes_[position_++];
  auto self = shared_from_this();
  // Stays null for other kinds of change, such as a delete by filter, which then count in applied
  // alone.
  std::size_t DataSourceWriteReport::*tally = nullptr;
  if (std::holds_alternative<DataSourceChangeSet::Insert>(change.change())) tally = &DataSourceWriteReport::inserted;
  if (std::holds_alternative<DataSourceChangeSet::Update>(change.change())) tally = &DataSourceWriteReport::updated;
  if (std::holds_alternative<DataSourceChangeSet::Delete>(change.change())) tally = &DataSourceWriteReport::deleted;
  const auto& send = askedForAll_ ? write_.writeAsked : write_.write;
  send(change, [self, tally](DataSourceWriteOutcome outcome) {
    switch (outcome.kind) {
      case DataSourceWriteOutcome::Kind::succeeded:
        ++self->report_.applied;
        if (tally) ++(self->report_.*tally);
        break;
      case DataSourceWriteOutcome::Kind::cancelled: self->report_.declined = true; break;
      case DataSourceWriteOutcome::Kind::failed:
        ++self->report_.failed;
        if (!self->report_.firstFailure) self->report_.firstFailure = outcome.message;
        break;
    }
    self->next();
  });
}

}  // namespace orvel
