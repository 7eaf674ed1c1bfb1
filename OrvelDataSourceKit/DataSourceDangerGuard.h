#pragma once
// Decides whether one write to a document, search or vector store may run as it is,
// needs a confirmation, or needs the collection's name typed first. Pure: no I/O, no state.
#include <string>

#include "OrvelDataSourceKit/DataSourceModel.h"

namespace orvel {

enum class DataSourceDangerReason {
  deleteWithoutFilter,
  updateWithoutFilter,
  dropCollection,
  dropIndex,
  writeOnProduction,  // any write, on a connection the user marked production
};

struct DataSourceDangerLevel {
  enum class Kind { confirm, typedConfirm, safe };
  Kind kind = Kind::safe;
  DataSourceDangerReason reason = DataSourceDangerReason::deleteWithoutFilter;  // not for safe
  std::string objectName;                                                       // typedConfirm only

  static DataSourceDangerLevel safe() { return {}; }
  static DataSourceDangerLevel confirm(DataSourceDangerReason reason) { return {Kind::confirm, reason, {}}; }
  static DataSourceDangerLevel typedConfirm(std::string objectName, DataSourceDangerReason reason) {
    return {Kind::typedConfirm, reason, std::move(objectName)};
  }
  bool isSafe() const { return kind == Kind::safe; }
  bool operator==(const DataSourceDangerLevel& o) const {
    return kind == o.kind && (kind == Kind::safe || (reason == o.reason && objectName == o.objectName));
  }
};

class DataSourceDangerGuard {
 public:
  DataSourceDangerGuard() = delete;
  // An aggregate that stores its result ($out replaces a collection, $merge writes into
  // one) is always confirmed.
  static DataSourceDangerLevel classify(const DataSourceChangeSet& change);
  // On a connection the user marked production every write asks first, as SQL writes do
  // there; what asks more (a typed name) stays.
  static DataSourceDangerLevel classify(const DataSourceChangeSet& change, bool isProduction);
  // Whether a query writes although it is sent as one: a MongoDB pipeline with an $out or
  // a $merge stage stores its result in a collection.
  static bool writes(const DataSourceQuery& query);
};

}  // namespace orvel
