#pragma once
// Several data-source writes sent one after another through the workspace's write path
// (main actor). Each write ends before the next one starts; a failure does not stop the
// rest, a declined write or stop() does (writes not yet sent are never sent). The report
// keeps the first failure and how many writes were applied.
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

class DataSourceWriteBatch : public std::enable_shared_from_this<DataSourceWriteBatch> {
 public:
  using Write = std::function<void(const DataSourceChangeSet&, std::function<void(DataSourceWriteOutcome)>)>;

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

  std::vector<DataSourceChangeSet> changes_;
  std::size_t position_ = 0;
  Write write_;
  std::function<void(DataSourceWriteReport)> done_;
  DataSourceWriteReport report_;
  bool stopRequested_ = false;
  bool stopAtFailure_ = false;
  bool finished_ = false;
};

}  // namespace orvel
