#pragma once
// Compares two timed runs of the same query: the change in milliseconds, that change as
// a percentage of the earlier time, and whether the later run was faster. Pure; which
// runs belong together is the caller's choice.
#include <optional>
#include <vector>

#include "OrvelStore/QueryReplayRecords.h"

namespace orvel {

struct QueryReplayComparator {
  QueryReplayComparator() = delete;

  struct Comparison {
    QueryReplaySnapshotRecord earlier;
    QueryReplaySnapshotRecord later;
    double deltaMS = 0;                  // later minus earlier; negative when faster
    std::optional<double> percentChange;  // none when the earlier run took 0 ms

    // Faster only; an unchanged time is no improvement.
    bool improved() const { return deltaMS < 0; }
    bool operator==(const Comparison&) const = default;
  };

  static Comparison compare(const QueryReplaySnapshotRecord& earlier, const QueryReplaySnapshotRecord& later);
  // The runs newest first, as the store lists them: the second (earlier) against the
  // first (later); none with fewer than two.
  static std::optional<Comparison> compareLatestTwo(const std::vector<QueryReplaySnapshotRecord>& runs);
};

}  // namespace orvel
