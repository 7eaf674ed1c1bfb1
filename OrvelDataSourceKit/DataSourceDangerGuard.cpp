#include "OrvelDataSourceKit/DataSourceDangerGuard.h"

namespace orvel {

namespace {

// A filter or id that selects nothing in particular, so the write may reach every item.
// An empty array, false, 0 or an empty object id still say something and are not empty.
bool isEmpty(const OrvelDocument& document) {
  switch (document.kind()) {
    case OrvelDocument::Kind::null: return true;
    case OrvelDocument::Kind::object: return document.objectValue().empty();
    case OrvelDocument::Kind::string: return document.stringValue().empty();
    default: return false;
  }
}

DataSourceDangerLevel unlessFiltered(const OrvelDocument& filter, DataSourceDangerReason reason) {
  return isEmpty(filter) ? DataSourceDangerLevel::confirm(reason) : DataSourceDangerLevel::safe();
}

struct Classifier {
  using Change = DataSourceChangeSet;
  using Level = DataSourceDangerLevel;
  using Reason = DataSourceDangerReason;

  Level operator()(const Change::Insert&) const { return Level::safe(); }
  Level operator()(const Change::Update&) const { return Level::safe(); }
  Level operator()(const Change::Delete& c) const { return unlessFiltered(c.id, Reason::deleteWithoutFilter); }
  Level operator()(const Change::UpdateByFilter& c) const {
    return unlessFiltered(c.filter, Reason::updateWithoutFilter);
  }
  Level operator()(const Change::DeleteByFilter& c) const {
    return unlessFiltered(c.filter, Reason::deleteWithoutFilter);
  }
  Level operator()(const Change::DropCollection& c) const {
    return Level::typedConfirm(c.collection, Reason::dropCollection);
  }
  Level operator()(const Change::CreateIndex&) const { return Level::safe(); }
  Level operator()(const Change::DropIndex&) const { return Level::confirm(Reason::dropIndex); }
  Level operator()(const Change::RenameCollection&) const { return Level::safe(); }
};

}  // namespace

DataSourceDangerLevel DataSourceDangerGuard::classify(const DataSourceChangeSet& change) {
  return std::visit(Classifier{}, change.change());
}

}  // namespace orvel
