/*
 * Subtracts the earlier duration from the later one and relates the difference to the earlier.
 */
#include "OrvelGraph/QueryReplayComparator.h"

namespace orvel {

QueryReplayComparator::Comparison QueryReplayComparator::compare(const QueryReplaySnapshotRecord& earlier,
                                                                 const QueryReplaySnapshotRecord& later) {
  const double e = earlier.durationMS;
  const double delta = later.durationMS - e;
  std::optional<double> percent;
  // Going from 200 ms to 150 ms gives a delta of -50 and -25 percent; the test avoids dividing by
  // zero.
  if (e != 0) percent = delta / e * 100;
  return {earlier, later, delta, percent};
}

std::optional<QueryReplayComparator::Comparison> QueryReplayComparator::compareLatestTwo(
    const std::vector<QueryReplaySnapshotRecord>& runs) {
  if (runs.size() < 2) return std::nullopt;
  return compare(runs[1], runs[0]);
}

}  // namespace orvel
