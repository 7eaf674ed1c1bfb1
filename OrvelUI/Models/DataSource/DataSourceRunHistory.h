#pragma once
// Hands a finished data-source run to the query history: its text, the session's profile,
// when it started and how long it took, the buffer's final state as status and its
// failure text. Nothing is recorded while the buffer still runs (a newer run took it over)
// or when no history is installed.
#include <chrono>
#include <optional>
#include <string>

#include "OrvelCore/DataSourceResultBuffer.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

struct DataSourceRun {
  std::optional<Uuid> profileID;
  std::chrono::system_clock::time_point startedAt = std::chrono::system_clock::now();
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// `rowCount` none: the number of documents in the buffer.
void recordDataSourceRun(const DataSourceRun& run, const std::string& text, const DataSourceResultBuffer& buffer,
                         std::optional<long long> rowCount = std::nullopt);

}  // namespace orvel
