#pragma once
// The record of one statement the application ran (or declined to run), for the history.
#include <chrono>
#include <optional>
#include <string>

#include "OrvelPlatform/RawEnum.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

struct ExecutedStatement {
  enum class Status { success, failed, cancelled };

  std::optional<Uuid> profileID;
  std::string sql;
  // The statement as the user wrote it, when `sql` carries the row limit the window added
  // to it (and so is not the user's own text).
  std::optional<std::string> typedSQL;
  std::chrono::system_clock::time_point startedAt;
  std::chrono::nanoseconds duration{0};
  Status status = Status::success;
  std::optional<long long> rowCount;
  std::optional<std::string> errorMessage;
};

template <>
struct RawEnumCases<ExecutedStatement::Status> {
  using S = ExecutedStatement::Status;
  static constexpr std::array<std::pair<S, std::string_view>, 3> table{
      {{S::success, "success"}, {S::failed, "failed"}, {S::cancelled, "cancelled"}}};
};

// Whole milliseconds of a duration, fractions dropped: how the history stores it.
inline long long durationMilliseconds(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace orvel
