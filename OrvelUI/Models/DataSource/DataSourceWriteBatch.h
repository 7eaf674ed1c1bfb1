#pragma once
// Several data-source writes sent one after another through the workspace's write path
// (main actor). Where the path asks once for several parts, the whole batch is asked
// before its first write is sent. Each write ends before the next one starts; a failure
// does not stop the rest, a declined write or stop() does (writes not yet sent are never
// sent). The report
// keeps the first failure and how many writes were applied.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "OrvelDataSourceKit/DataSourceModel.h"
#include "OrvelUI/Models/Workspace/WorkspaceTypes.h"

namespace orvel {

struct DataSourceWriteReport {
  std::size_t total = 0;
  std::size_t applied = 0;
  // The applied writes by kind: documents inserted, updated and deleted by identity.
  std::size_t inserted = 0;
  std::size_t updated = 0;
  std::size_t deleted = 0;
  std::size_t failed = 0;
  bool declined = false;
  bool stopped = false;  // by stop() before every write was sent
  std::optional<std::string> firstFailure;

  // None when nothing failed; otherwise the first failure and how far the batch came.
  std::optional<std::string> failureText() const;
};

// The workspace's road for data-source writes: `write` asks what one change needs and
// sends it; where given, `askAll` asks once for a write of several parts, before any of
// them is sent, and `writeAsked` then sends each part without asking again.
struct DataSourceWritePath {
  using One = std::function<void(const DataSourceChangeSet&, std::function<void(DataSourceWriteOutcome)>)>;
  using AskAll = std::function<void(const std::vector<DataSourceChangeSet>&, std::function<void(bool)>)>;

  DataSourceWritePath() = default;
  DataSourceWritePath(std::nullptr_t) {}
  // A road that asks for each change alone.
  template <class F, std::enable_if_t<std::is_invocable_v<const F&, const DataSourceChangeSet&,
                                                          std::function<void(DataSourceWriteOutcome)>>,
                                      int> = 0>
  DataSourceWritePath(F one) : write(std::move(one)) {}
  DataSourceWritePath(One one, AskAll all, One asked)
      : write(std::move(one)), askAll(std::move(all)), writeAsked(std::move(asked)) {}

  explicit operator bool() const { return static_cast<bool>(write); }
  void operator()(const DataSourceChangeSet& change, std::function<void(DataSourceWriteOutcome)> done) const {
    write(change, std::move(done));
  }

  One write;
  AskAll askAll;
  One writeAsked;
};

class DataSourceWriteBatch : public std::enable_shared_from_this<DataSourceWriteBatch> {
 public:
  using Write = DataSourceWritePath;

  // `refusals` are failures found before anything is sent (a row without identity); they
  // count in the total and the first of them is the first failure.
  // With `stopAtFailure`, the first failed write also ends the batch (a script's statement).
  static std::shared_ptr<DataSourceWriteBatch> run(std::vector<DataSourceChangeSet> changes, Write write,
                                                   std::function<void(DataSourceWriteReport)> done,
                                                   std::vector<std::string> refusals = {}, bool stopAtFailure = false);
  // The same batch, not started yet: whoever keeps it can stop it from the first write on
  // (a confirmation may run a nested event loop inside that write).
  static std::shared_ptr<DataSourceWriteBatch> make(std::vector<DataSourceChangeSet> changes, Write write,
                                                    std::function<void(DataSourceWriteReport)> done,
                                                    std::vector<std::string> refusals = {},
                                                    bool stopAtFailure = false);
  void start() { next(); }
  // Sends nothing more; the write in flight still ends and is counted.
  void stop() { stopRequested_ = true; }
  bool finished() const { return finished_; }

 private:
  void next();

  // Asks once for the whole batch when the path can (several parts), then goes on.
  void askForAll();

  std::vector<DataSourceChangeSet> changes_;
  std::size_t position_ = 0;
  bool askedForAll_ = false;
  Write write_;
  std::function<void(DataSourceWriteReport)> done_;
  DataSourceWriteReport report_;
  bool stopRequested_ = false;
  bool stopAtFailure_ = false;
  bool finished_ = false;
};

}  // namespace orvel
