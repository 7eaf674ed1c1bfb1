/*
 * Maps one parsed shell statement to the action that carries it out: a query for methods that
 * read, one change or a list of changes for methods that write. The resolver holds no state and
 * runs nothing itself; it checks argument counts and kinds, then builds the action. Only find may
 * have further calls chained to it, so it is handled first, and any other method with a chain is
 * refused. Helpers cover find, updates, replacements and bulkWrite entries, and what cannot be
 * mapped is thrown as MongoShellResolveError.
 */
#include "OrvelDataSourceKit/MongoShellResolver.h"

#include <span>

#include "OrvelDataSourceKit/DataSourceDangerGuard.h"
#include "OrvelDataSourceKit/MongoShellCharacters.h"

namespace orvel {

// text_ plays two parts: for invalidArguments it is the finished sentence, otherwise the name of
// the method that was refused. The prefix must match the one resolveBulkOperation puts before an
// operation's name, since it is cut off here to leave the name alone.
MongoShellResolveError::MongoShellResolveError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {
  static constexpr std::string_view bulkPrefix = "bulkWrite: ";
  if (kind_ == Kind::invalidArguments)
    description_ = text_;
  else if (text_.empty())
    description_ = "The statement calls no method";
  else if (text_.starts_with(bulkPrefix))
    description_ = "bulkWrite does not support the operation " + mongoshell::quoted(text_.substr(bulkPrefix.size()));
  else
    description_ = "The shell does not support the method " + mongoshell::quoted(text_);
}

namespace {

using Doc = OrvelDocument;
using Error = MongoShellResolveError;
using Arguments = std::vector<Doc>;
using Change = DataSourceChangeSet;

Doc emptyObject() { return Doc::object({}); }
Doc single(std::string key, Doc value) { return Doc::object({{std::move(key), std::move(value)}}); }

// Lets a method be called without a filter: find() becomes a find with {}, which matches every
// document in MongoDB.
Doc firstOrEmpty(const Arguments& args) { return args.empty() ? emptyObject() : args[0]; }
bool firstIs(const Arguments& args, Doc::Kind kind) { return !args.empty() && args[0].kind() == kind; }

// Looks at the top-level keys only, and one that starts with "$" is enough. A value that is not an
// object counts as having none, so an update given as an array is refused by resolveUpdate.
bool hasOperatorKey(const Doc& document) {
  if (document.kind() != Doc::Kind::object) return false;
  for (const auto& [key, value] : document.objectValue())
    if (key.starts_with("$")) return true;
  return false;
}

MongoShellAction resolveFind(const std::string& collection, const MongoShellCall& base,
                             std::span<const MongoShellCall> chained) {
  const Doc filter = firstOrEmpty(base.arguments);
  std::optional<Doc> projection;
  if (base.arguments.size() >= 2) projection = base.arguments[1];
  std::optional<Doc> sort;
  std::optional<std::int64_t> limit;
  // The order of the chained calls does not matter, and when sort or limit is repeated the last
  // one wins.
  for (const auto& call : chained) {
    if (call.method == "sort") {
      if (call.arguments.empty()) throw Error::invalidArguments("sort(...) expects an object");
      sort = call.arguments[0];
    } else if (call.method == "limit") {
      if (!firstIs(call.arguments, Doc::Kind::int_)) throw Error::invalidArguments("limit(...) expects an integer");
      limit = call.arguments[0].intValue();
    } else {
      throw Error::unsupportedMethod(call.method);
    }
  }
  // The MongoFind built here carries no sort, so a sorted find is sent as an aggregation instead.
  if (!sort) return MongoShellAction::query(DataSourceQuery::MongoFind{collection, filter, projection, limit});
  // The stages have a fixed order whatever the chain said. $limit has to follow $sort, or the
  // first documents found would be cut off and then sorted: find().limit(5).sort({a: 1}) still
  // gives the five lowest.
  std::vector<Doc> pipeline{single("$match", filter)};
  if (projection) pipeline.push_back(single("$project", *projection));
  pipeline.push_back(single("$sort", *sort));
  if (limit) pipeline.push_back(single("$limit", Doc::fromInt(*limit)));
  return MongoShellAction::query(DataSourceQuery::MongoAggregate{collection, std::move(pipeline)});
}

// multi tells updateMany from updateOne and findOneAndUpdate, which otherwise resolve alike.
Change resolveUpdate(const std::string& collection, const MongoShellCall& base, bool multi) {
  if (base.arguments.size() < 2) throw Error::invalidArguments(base.method + "(...) expects (filter, update)");
  if (!hasOperatorKey(base.arguments[1]))
    throw Error::invalidArguments(base.method + "(...)'s update document must use an operator like $set/$push");
  return Change::UpdateByFilter{collection, base.arguments[0], base.arguments[1], multi};
}

// A replacement travels in the same UpdateByFilter as an update, with multi false. The absence of
// operators is what marks it, which is why this check is the opposite of the one in resolveUpdate.
Change resolveReplace(const std::string& collection, const MongoShellCall& base) {
  if (base.arguments.size() < 2) throw Error::invalidArguments(base.method + "(...) expects (filter, replacement)");
  if (hasOperatorKey(base.arguments[1]))
    throw Error::invalidArguments(base.method +
                                  "(...)'s replacement document must not contain operators like $set — pass the "
                                  "whole new document");
  return Change::UpdateByFilter{collection, base.arguments[0], base.arguments[1], false};
}

// Turns one entry, such as { updateMany: { filter: {...}, update: {...} } }, into one change. The
// single key names the operation, so an entry with no key or two is refused before anything is
// read from it.
Change resolveBulkOperation(const Doc& entry, const std::string& collection) {
  if (entry.kind() != Doc::Kind::object || entry.objectValue().size() != 1)
    throw Error::invalidArguments(
        "each bulkWrite(...) entry must be a single-key object like { insertOne: { document: {...} } }");
  // Named references, not a structured binding: lambdas may not capture those before clang 16.
  const std::string& operation = entry.objectValue().front().first;
  const Doc& fields = entry.objectValue().front().second;
  // The pointers lead into entry, so they are good only while entry lives; each branch tests a
  // required field for null before using it.
  auto field = [&](const char* key) { return fields[key]; };  // none when `fields` is no object
  if (operation == "insertOne") {
    const Doc* document = field("document");
    if (!document) throw Error::invalidArguments("bulkWrite insertOne requires a \"document\" field");
    return Change::Insert{collection, *document};
  }
  if (operation == "updateOne" || operation == "updateMany") {
    const Doc* filter = field("filter");
    const Doc* update = field("update");
    if (!filter || !update)
      throw Error::invalidArguments("bulkWrite " + operation + " requires \"filter\" and \"update\" fields");
    if (!hasOperatorKey(*update))
      throw Error::invalidArguments("bulkWrite " + operation +
                                    "'s update document must use an operator like $set/$push");
    // The operation name has only two possible values in this branch, so comparing it with
    // updateMany settles the multi flag.
    return Change::UpdateByFilter{collection, *filter, *update, operation == "updateMany"};
  }
  if (operation == "replaceOne") {
    const Doc* filter = field("filter");
    const Doc* replacement = field("replacement");
    if (!filter || !replacement)
      throw Error::invalidArguments("bulkWrite replaceOne requires \"filter\" and \"replacement\" fields");
    if (hasOperatorKey(*replacement))
      throw Error::invalidArguments("bulkWrite replaceOne's replacement document must not contain operators like $set");
    return Change::UpdateByFilter{collection, *filter, *replacement, false};
  }
  if (operation == "deleteOne" || operation == "deleteMany") {
    const Doc* filter = field("filter");
    return Change::DeleteByFilter{collection, filter ? *filter : emptyObject(), operation == "deleteMany"};
  }
  // The prefix lets the error's constructor word this as a bulkWrite operation and not as a shell
  // method.
  throw Error::unsupportedMethod("bulkWrite: " + operation);
}

}  // namespace

MongoShellAction MongoShellResolver::resolve(const MongoShellStatement& statement) {
  // MongoShellParser puts at least one call in each statement, but one built by hand may have
  // none, and front() below needs one. The empty name selects the "calls no method" text.
  if (statement.calls.empty()) throw Error::unsupportedMethod("");
  const std::string& c = statement.collection;
  const MongoShellCall& base = statement.calls.front();
  const Arguments& args = base.arguments;
  const std::string& m = base.method;

  // Has to come before the test for chained calls, because find alone accepts them. From there on
  // the statement has exactly one call.
  if (m == "find") return resolveFind(c, base, std::span(statement.calls).subspan(1));
  if (statement.calls.size() > 1) throw Error::unsupportedMethod(statement.calls[1].method);

  using Aggregate = DataSourceQuery::MongoAggregate;
  if (m == "findOne") {
    std::optional<Doc> projection;
    if (args.size() >= 2) projection = args[1];
    // findOne is a find with the limit fixed at 1.
    return MongoShellAction::query(DataSourceQuery::MongoFind{c, firstOrEmpty(args), projection, 1});
  }
  if (m == "aggregate") {
    if (!firstIs(args, Doc::Kind::array)) throw Error::invalidArguments("aggregate(...) expects an array of pipeline stages");
    // A pipeline that stores its result ($out, $merge) writes, whatever it is sent as.
    DataSourceQuery aggregate = Aggregate{c, args[0].arrayValue()};
    if (DataSourceDangerGuard::writes(aggregate))
      return MongoShellAction::write(Change::AggregateInto{c, args[0].arrayValue()});
    return MongoShellAction::query(std::move(aggregate));
  }
  // $match then $count gives one document like {count: 3}. When nothing matches, $count puts out
  // no document at all, not a zero.
  if (m == "countDocuments")
    return MongoShellAction::query(
        Aggregate{c, {single("$match", firstOrEmpty(args)), single("$count", Doc::string("count"))}});
  if (m == "estimatedDocumentCount")
    return MongoShellAction::query(Aggregate{c, {single("$count", Doc::string("count"))}});
  // Grouping by the field leaves one document per distinct value, with the value in _id.
  // distinct("city", {age: 3}) becomes $match {age: 3} and $group {_id: "$city"}; the added "$"
  // makes the name a reference to the field.
  if (m == "distinct") {
    if (!firstIs(args, Doc::Kind::string))
      throw Error::invalidArguments("distinct(...) expects a field name string as its first argument");
    const Doc match = args.size() >= 2 ? args[1] : emptyObject();
    return MongoShellAction::query(Aggregate{
        c, {single("$match", match), single("$group", single("_id", Doc::string("$" + args[0].stringValue())))}});
  }
  if (m == "stats")
    return MongoShellAction::query(Aggregate{c, {single("$collStats", single("storageStats", emptyObject()))}});
  if (m == "getIndexes") return MongoShellAction::query(DataSourceQuery::MongoListIndexes{c});
  if (m == "insertOne") {
    if (args.empty()) throw Error::invalidArguments("insertOne(...) expects a document");
    return MongoShellAction::write(Change::Insert{c, args[0]});
  }
  // One Insert per document, in array order; an empty array gives an empty list of changes.
  if (m == "insertMany") {
    if (!firstIs(args, Doc::Kind::array)) throw Error::invalidArguments("insertMany(...) expects an array of documents");
    std::vector<Change> inserts;
    for (const auto& document : args[0].arrayValue()) inserts.push_back(Change::Insert{c, document});
    return MongoShellAction::writeMany(std::move(inserts));
  }
  if (m == "bulkWrite") {
    if (!firstIs(args, Doc::Kind::array)) throw Error::invalidArguments("bulkWrite(...) expects an array of operations");
    std::vector<Change> changes;
    // All entries are resolved before the action is returned, so one malformed entry throws and
    // none of the others goes out.
    for (const auto& entry : args[0].arrayValue()) changes.push_back(resolveBulkOperation(entry, c));
    return MongoShellAction::writeMany(std::move(changes));
  }
  if (m == "updateOne" || m == "findOneAndUpdate") return MongoShellAction::write(resolveUpdate(c, base, false));
  if (m == "updateMany") return MongoShellAction::write(resolveUpdate(c, base, true));
  if (m == "replaceOne" || m == "findOneAndReplace") return MongoShellAction::write(resolveReplace(c, base));
  if (m == "deleteOne" || m == "findOneAndDelete")
    return MongoShellAction::write(Change::DeleteByFilter{c, firstOrEmpty(args), false});
  if (m == "deleteMany") return MongoShellAction::write(Change::DeleteByFilter{c, firstOrEmpty(args), true});
  if (m == "drop") return MongoShellAction::write(Change::DropCollection{c});
  if (m == "createIndex") {
    if (args.empty()) throw Error::invalidArguments("createIndex(...) expects a keys document");
    // Left empty when no options were written, so that stays distinct from an explicit {}.
    std::optional<Doc> options;
    if (args.size() >= 2) options = args[1];
    return MongoShellAction::write(Change::CreateIndex{c, args[0], options});
  }
  // Takes the index name only; a keys document, as createIndex takes, is refused.
  if (m == "dropIndex") {
    if (!firstIs(args, Doc::Kind::string)) throw Error::invalidArguments("dropIndex(...) expects an index name string");
    return MongoShellAction::write(Change::DropIndex{c, args[0].stringValue()});
  }
  if (m == "renameCollection") {
    if (!firstIs(args, Doc::Kind::string))
      throw Error::invalidArguments("renameCollection(...) expects a new name string");
    // renameCollection(newName, dropTarget): the user's second argument is sent as written.
    if (args.size() >= 2 && args[1].kind() != Doc::Kind::bool_)
      throw Error::invalidArguments("renameCollection(...) expects dropTarget as true or false");
    // The kind was checked just above, so boolValue is read from a bool only. Without a second
    // argument the target is not dropped.
    const bool dropTarget = args.size() >= 2 && args[1].boolValue();
    return MongoShellAction::write(Change::RenameCollection{c, args[0].stringValue(), dropTarget});
  }
  // Reached by any name not matched above; the comparison is exact, so findone ends here too.
  throw Error::unsupportedMethod(m);
}

}  // namespace orvel
