/*
 * Maps a metric sample to its table row and back, pairing fields with columns by name.
 */
#include "OrvelStore/RuntimeMetricRecord.h"

namespace orvel {

StoreColumns RuntimeMetricRecord::columns() const {
  return {
      {"id", storedValue(id)},
      {"profileID", storedValue(profileID)},
      {"ts", storedValue(ts)},
      {"metric", storedValue(metric)},
      {"value", storedValue(value)},
  };
}

// A field added to the record needs an entry both here and in columns(), or it is lost on a round
// trip.
RuntimeMetricRecord RuntimeMetricRecord::fromRow(const StoreRow& row) {
  RuntimeMetricRecord r;
  r.id = row.get<Uuid>("id");
  r.profileID = row.get<Uuid>("profileID");
  r.ts = row.get<StoreDate>("ts");
  r.metric = row.get<std::string>("metric");
  r.value = row.get<double>("value");
  return r;
}

}  // namespace orvel
