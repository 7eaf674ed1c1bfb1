#include "OrvelUI/Models/DataSource/DataSourceRunHistory.h"

#include "OrvelCore/QueryService.h"

namespace orvel {

void recordDataSourceRun(const DataSourceRun& run, const std::string& text, const DataSourceResultBuffer& buffer,
                         std::optional<long long> rowCount) {
  using K = DataSourceResultBuffer::State::Kind;
  const auto& state = buffer.state();
  if (state.kind == K::running) return;
  auto sink = QueryService::historySink();
  if (!sink) return;
  ExecutedStatement record;
  record.profileID = run.profileID;
  record.sql = text;
  record.startedAt = run.startedAt;
  record.duration = std::chrono::steady_clock::now() - run.started;
  record.status = state.kind == K::complete    ? ExecutedStatement::Status::success
                  : state.kind == K::cancelled ? ExecutedStatement::Status::cancelled
                                               : ExecutedStatement::Status::failed;
  record.rowCount = rowCount.value_or(static_cast<long long>(buffer.itemCount()));
  if (state.kind == K::failed) record.errorMessage = state.message;
  sink->record(record);
}

}  // namespace orvel
