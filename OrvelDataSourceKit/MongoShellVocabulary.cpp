/*
 * Serves fixed word lists, each held in a function-local static that is built on the first call
 * and then handed out by const reference. Callers can keep that reference without copying, and the
 * language serialises concurrent first calls. allOperators() differs: it joins the four operator
 * lists into a new vector on each call.
 */
#include "OrvelDataSourceKit/MongoShellVocabulary.h"

namespace orvel {

const std::vector<MongoShellMethod>& MongoShellBuiltins::methods() {
  // Each signature begins with the method's name, written out a second time, so a change to one
  // string has to be made in the other too.
  static const std::vector<MongoShellMethod> list{
      {"find", "find(query, projection)"},
      {"findOne", "findOne(query, projection, options)"},
      {"findOneAndDelete", "findOneAndDelete(filter, options)"},
      {"findOneAndReplace", "findOneAndReplace(filter, replacement, options)"},
      {"findOneAndUpdate", "findOneAndUpdate(filter, update, options)"},
      {"insertOne", "insertOne(document)"},
      {"insertMany", "insertMany(documents)"},
      {"bulkWrite", "bulkWrite(operations)"},
      {"updateOne", "updateOne(filter, update)"},
      {"updateMany", "updateMany(filter, update)"},
      {"replaceOne", "replaceOne(filter, replacement)"},
      {"deleteOne", "deleteOne(filter)"},
      {"deleteMany", "deleteMany(filter)"},
      {"aggregate", "aggregate(pipeline)"},
      {"countDocuments", "countDocuments(filter)"},
      {"estimatedDocumentCount", "estimatedDocumentCount()"},
      {"distinct", "distinct(field, filter)"},
      {"stats", "stats()"},
      {"getIndexes", "getIndexes()"},
      {"drop", "drop()"},
      {"createIndex", "createIndex(keys, options)"},
      {"dropIndex", "dropIndex(indexName)"},
      {"renameCollection", "renameCollection(newName)"},
  };
  return list;
}

const std::vector<std::string>& MongoShellBuiltins::queryOperators() {
  static const std::vector<std::string> list{"eq", "ne",     "gt",    "gte", "lt",  "lte", "in",
                                             "nin", "exists", "regex", "and", "or", "not", "nor"};
  return list;
}

const std::vector<std::string>& MongoShellBuiltins::updateOperators() {
  static const std::vector<std::string> list{"set", "unset", "inc", "push", "pull", "pop", "addToSet", "rename"};
  return list;
}

const std::vector<std::string>& MongoShellBuiltins::aggregationStages() {
  static const std::vector<std::string> list{"match", "group", "sort", "project", "limit", "unwind", "lookup", "count"};
  return list;
}

const std::vector<std::string>& MongoShellBuiltins::aggregationOperators() {
  static const std::vector<std::string> list{"sum", "avg", "min", "max", "first", "last"};
  return list;
}

std::vector<std::string> MongoShellBuiltins::allOperators() {
  std::vector<std::string> all;
  // Pointers are listed because a braced list of vectors would copy each one; they stay valid
  // since they point at statics. The result holds 14 + 8 + 8 + 6 = 36 names, and no name is in two
  // lists, so nothing has to be removed as a duplicate.
  for (const auto* list : {&queryOperators(), &updateOperators(), &aggregationStages(), &aggregationOperators()})
    all.insert(all.end(), list->begin(), list->end());
  return all;
}

}  // namespace orvel
