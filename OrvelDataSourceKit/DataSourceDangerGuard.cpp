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

// The level of a pipeline that may store its result; defined below.
DataSourceDangerLevel pipelineLevel(const std::vector<OrvelDocument>& pipeline);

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
  Level operator()(const Change::RenameCollection& c) const {
    // Dropping the target first removes a collection the user did not name to drop.
    return c.dropTarget ? Level::typedConfirm(c.newName, Reason::dropCollection) : Level::safe();
  }
  Level operator()(const Change::AggregateInto& c) const {
    const auto level = pipelineLevel(c.pipeline);
    // Resolved as a write, it is asked even where no stage was recognised.
    return level.isSafe() ? Level::confirm(Reason::updateWithoutFilter) : level;
  }
};

}  // namespace

DataSourceDangerLevel DataSourceDangerGuard::classify(const DataSourceChangeSet& change) {
  return std::visit(Classifier{}, change.change());
}

DataSourceDangerLevel DataSourceDangerGuard::classify(const DataSourceChangeSet& change, bool isProduction) {
  const auto level = classify(change);
  if (isProduction && level.isSafe()) return DataSourceDangerLevel::confirm(DataSourceDangerReason::writeOnProduction);
  return level;
}

namespace {

// Whether a pipeline holds an $out or a $merge stage. Nested pipelines ($lookup, $facet,
// $unionWith) cannot hold them, but are searched all the same.
struct PipelineWrite {
  bool found = false;
  bool replaces = false;  // $out
};

void findWrite(const OrvelDocument& document, PipelineWrite& write) {
  if (document.kind() == OrvelDocument::Kind::array) {
    for (const auto& item : document.arrayValue()) findWrite(item, write);
  } else if (document.kind() == OrvelDocument::Kind::object) {
    for (const auto& [key, value] : document.objectValue()) {
      if (key == "$out" || key == "$merge") {
        write.replaces = write.replaces || key == "$out";
        write.found = true;
      }
      findWrite(value, write);
    }
  }
}

PipelineWrite pipelineWrite(const std::vector<OrvelDocument>& pipeline) {
  PipelineWrite write;
  for (const auto& stage : pipeline) findWrite(stage, write);
  return write;
}

DataSourceDangerLevel pipelineLevel(const std::vector<OrvelDocument>& pipeline) {
  const auto write = pipelineWrite(pipeline);
  if (!write.found) return DataSourceDangerLevel::safe();
  // Asked rather than typed: the target may not exist yet, and a name to type would
  // suggest it does.
  if (write.replaces) return DataSourceDangerLevel::confirm(DataSourceDangerReason::dropCollection);
  return DataSourceDangerLevel::confirm(DataSourceDangerReason::updateWithoutFilter);
}

const std::vector<OrvelDocument>* pipelineOf(const DataSourceQuery& query) {
  const auto* aggregate = std::get_if<DataSourceQuery::MongoAggregate>(&query.query());
  return aggregate ? &aggregate->pipeline : nullptr;
}

}  // namespace

bool DataSourceDangerGuard::writes(const DataSourceQuery& query) {
  const auto* pipeline = pipelineOf(query);
  return pipeline && pipelineWrite(*pipeline).found;
}

}  // namespace orvel
