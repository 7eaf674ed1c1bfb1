/*
 * Runs short mongo shell scripts through MongoShellParser and MongoShellResolver and checks the
 * query or change set that comes out, or the exact text of the refusal. The resolve helper parses
 * one statement and resolves it, failure turns a refusal into its description, and find, pipeline
 * and change pick the expected alternative out of an action. Most checks are tables that pair a
 * script with its expected result and run through one loop. No database is involved, because the
 * tests stop at the resolved action.
 */
#include <gtest/gtest.h>

#include <variant>

#include "OrvelDataSourceKit/MongoShellResolver.h"

using namespace orvel;
using Doc = OrvelDocument;
using Change = DataSourceChangeSet;

namespace {

Doc obj(Doc::Object pairs) { return Doc::object(std::move(pairs)); }
Doc one(std::string key, Doc value) { return obj({{std::move(key), std::move(value)}}); }
Doc num(std::int64_t n) { return Doc::fromInt(n); }

// Takes a script of exactly one statement. The count uses EXPECT_EQ because gtest's ASSERT macros
// cannot be used in a function that returns a value; for an empty parse result, at(0) then throws
// and ends the test instead of reading past the end.
MongoShellAction resolve(std::string_view script) {
  const auto statements = MongoShellParser::parse(script);
  EXPECT_EQ(statements.size(), 1u) << script;
  return MongoShellResolver::resolve(statements.at(0));
}

// Catches resolver errors only, so a parser error still escapes and fails the test. The text
// "resolved" stands for success and differs from every expected message, so a script that is
// wrongly accepted shows up as a mismatch.
std::string failure(std::string_view script) {
  try {
    resolve(script);
  } catch (const MongoShellResolveError& error) {
    return error.description();
  }
  return "resolved";
}

// std::get throws std::bad_variant_access when the action holds another kind of query, so a wrong
// alternative fails the test. Use the returned reference only while the action is alive: a named
// local, or a temporary within the same full expression.
const DataSourceQuery::MongoFind& find(const MongoShellAction& action) {
  return std::get<DataSourceQuery::MongoFind>(action.queryValue().query());
}
const std::vector<Doc>& pipeline(const MongoShellAction& action) {
  return std::get<DataSourceQuery::MongoAggregate>(action.queryValue().query()).pipeline;
}
// C names the expected alternative of the change set, and a different one throws just as in find.
template <class C>
const C& change(const Change& set) {
  return std::get<C>(set.change());
}

}  // namespace

TEST(MongoShellResolver, Reads) {
  auto action = resolve("db.c.find()");
  ASSERT_EQ(action.kind(), MongoShellAction::Kind::query);
  EXPECT_EQ(find(action).collection, "c");
  // A missing filter becomes an empty document, while a missing projection or limit stays unset.
  EXPECT_EQ(find(action).filter, obj({}));
  EXPECT_FALSE(find(action).projection);
  EXPECT_FALSE(find(action).limit);

  // findOne has no query type of its own: it is a find whose limit is 1.
  action = resolve("db.c.findOne({ a: 1 }, { b: 1 })");
  EXPECT_EQ(find(action).filter, one("a", num(1)));
  EXPECT_EQ(find(action).projection, one("b", num(1)));
  EXPECT_EQ(find(action).limit, 1);
  EXPECT_EQ(find(resolve("db.c.findOne()")).filter, obj({}));

  EXPECT_EQ(find(resolve("db.c.find({ a: 1 }).limit(5)")).limit, 5);
  // The last limit wins, so 5 followed by 7 gives 7, and a negative limit is passed on with its
  // sign.
  EXPECT_EQ(find(resolve("db.c.find().limit(5).limit(7)")).limit, 7);
  EXPECT_EQ(find(resolve("db.c.find().limit(-3)")).limit, -3);

  // Scripts whose result is an aggregate, each with its full pipeline; stages are compared in
  // order.
  struct Case {
    const char* script;
    std::vector<Doc> pipeline;
  };
  // Adding sort turns a find into an aggregate with the fixed stage order $match, $project, $sort,
  // $limit, whatever the order of the calls. Thus limit(5).sort(...) gives the same pipeline as
  // sort(...).limit(5); with $limit first, only five arbitrary documents would be sorted. $match
  // stays even when its filter is empty, except for estimatedDocumentCount and stats, which take
  // no filter. distinct('city') groups by "$city", the field name with a dollar sign in front.
  // Values of an unexpected type, such as the stage 7 or the sort key 'name', pass through
  // unchanged.
  const Case cases[] = {
      {"db.c.find().sort({ a: -1 }).limit(5)",
       {one("$match", obj({})), one("$sort", one("a", num(-1))), one("$limit", num(5))}},
      {"db.c.find().limit(5).sort({ a: -1 })",
       {one("$match", obj({})), one("$sort", one("a", num(-1))), one("$limit", num(5))}},
      {"db.c.find({}, { name: 1 }).sort({ name: 1 })",
       {one("$match", obj({})), one("$project", one("name", num(1))), one("$sort", one("name", num(1)))}},
      {"db.c.find().sort('name')", {one("$match", obj({})), one("$sort", Doc::string("name"))}},
      {"db.c.aggregate([{ $match: { a: 1 } }, 7])", {one("$match", one("a", num(1))), num(7)}},
      {"db.c.countDocuments({ a: 1 })", {one("$match", one("a", num(1))), one("$count", Doc::string("count"))}},
      {"db.c.countDocuments()", {one("$match", obj({})), one("$count", Doc::string("count"))}},
      {"db.c.estimatedDocumentCount()", {one("$count", Doc::string("count"))}},
      {"db.c.distinct('city')", {one("$match", obj({})), one("$group", one("_id", Doc::string("$city")))}},
      {"db.c.distinct('city', { a: 1 })",
       {one("$match", one("a", num(1))), one("$group", one("_id", Doc::string("$city")))}},
      {"db.c.stats()", {one("$collStats", one("storageStats", obj({})))}},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve(c.script);
    ASSERT_EQ(resolved.kind(), MongoShellAction::Kind::query) << c.script;
    EXPECT_EQ(std::get<DataSourceQuery::MongoAggregate>(resolved.queryValue().query()).collection, "c");
    EXPECT_EQ(pipeline(resolved), c.pipeline) << c.script;
  }
  // Listing indexes is a query alternative of its own, not a pipeline.
  EXPECT_EQ(std::get<DataSourceQuery::MongoListIndexes>(resolve("db.c.getIndexes()").queryValue().query()).collection,
            "c");
}

TEST(MongoShellResolver, Writes) {
  // The argument only has to be present: 5 is no document, yet it is handed on as it is.
  auto action = resolve("db.c.insertOne(5)");
  ASSERT_EQ(action.kind(), MongoShellAction::Kind::write);
  EXPECT_EQ(change<Change::Insert>(action.writeValue()).document, num(5));

  // An empty array is a valid call that gives a writeMany without changes, not an error.
  action = resolve("db.c.insertMany([])");
  ASSERT_EQ(action.kind(), MongoShellAction::Kind::writeMany);
  EXPECT_TRUE(action.writeManyValue().empty());
  // Each array element becomes an insert of its own, in the order of the array.
  action = resolve("db.c.insertMany([{ a: 1 }, 2])");
  ASSERT_EQ(action.writeManyValue().size(), 2u);
  EXPECT_EQ(change<Change::Insert>(action.writeManyValue()[1]).document, num(2));

  // Updates and replacements share UpdateByFilter, so one table covers both. multi is true for
  // updateMany alone.
  struct Update {
    const char* script;
    Doc filter;
    Doc update;
    bool multi;
  };
  // One operator key is enough for an update: { $set: ..., c: 3 } is accepted, and c stays in the
  // document. The findOneAnd forms resolve like their plain counterparts, and a third argument
  // with options does not stop the call. findOneAndReplace('x', 5) shows that neither filter nor
  // replacement has to be an object.
  const Update updates[] = {
      {"db.c.updateOne({ a: 1 }, { $set: { b: 2 }, c: 3 })", one("a", num(1)),
       obj({{"$set", one("b", num(2))}, {"c", num(3)}}), false},
      {"db.c.updateMany({}, { $inc: { n: 1 } })", obj({}), one("$inc", one("n", num(1))), true},
      {"db.c.findOneAndUpdate({ a: 1 }, { $set: { b: 2 } }, { upsert: true })", one("a", num(1)),
       one("$set", one("b", num(2))), false},
      {"db.c.replaceOne({ a: 1 }, { b: 2 })", one("a", num(1)), one("b", num(2)), false},
      {"db.c.findOneAndReplace('x', 5)", Doc::string("x"), num(5), false},
  };
  for (const auto& u : updates) {
    // Kept in a local because set below refers into this action.
    const auto resolved = resolve(u.script);
    ASSERT_EQ(resolved.kind(), MongoShellAction::Kind::write) << u.script;
    const auto& set = change<Change::UpdateByFilter>(resolved.writeValue());
    EXPECT_EQ(set.collection, "c");
    EXPECT_EQ(set.filter, u.filter) << u.script;
    EXPECT_EQ(set.update, u.update) << u.script;
    EXPECT_EQ(set.multi, u.multi) << u.script;
  }

  const auto deleted = resolve("db.c.deleteOne({ a: 1 })");
  EXPECT_EQ(change<Change::DeleteByFilter>(deleted.writeValue()).filter, one("a", num(1)));
  EXPECT_FALSE(change<Change::DeleteByFilter>(deleted.writeValue()).multi);
  // A delete without arguments is accepted too. The next check shows the filter it gets: an empty
  // document, which matches every document.
  EXPECT_TRUE(change<Change::DeleteByFilter>(resolve("db.c.deleteMany()").writeValue()).multi);
  EXPECT_EQ(change<Change::DeleteByFilter>(resolve("db.c.findOneAndDelete()").writeValue()).filter, obj({}));
  EXPECT_EQ(change<Change::DropCollection>(resolve("db.c.drop()").writeValue()).collection, "c");
  const auto indexed = resolve("db.c.createIndex({ a: 1 }, { unique: true })");
  EXPECT_EQ(change<Change::CreateIndex>(indexed.writeValue()).keys, one("a", num(1)));
  EXPECT_EQ(change<Change::CreateIndex>(indexed.writeValue()).options, one("unique", Doc::fromBool(true)));
  // Options that were not given stay unset instead of becoming an empty document. The keys may be
  // a string here; only a missing argument is refused.
  EXPECT_FALSE(change<Change::CreateIndex>(resolve("db.c.createIndex('a')").writeValue()).options);
  EXPECT_EQ(change<Change::DropIndex>(resolve("db.c.dropIndex('a_1')").writeValue()).indexName, "a_1");
  EXPECT_EQ(change<Change::RenameCollection>(resolve("db.c.renameCollection('d')").writeValue()).newName, "d");

  // The adjacent literals join into one script with five operations. They cover a wrapped
  // document, a delete without a filter, an update of many, a replacement with plain numbers, and
  // an operation whose body is not an object.
  action = resolve(
      "db.c.bulkWrite([{ insertOne: { document: { a: 1 } } }, { deleteMany: {} },"
      " { updateMany: { filter: {}, update: { $set: { x: 1 } } } }, { replaceOne: { filter: 1, replacement: 2 } },"
      " { deleteOne: 5 }])");
  ASSERT_EQ(action.kind(), MongoShellAction::Kind::writeMany);
  const auto& bulk = action.writeManyValue();
  // Asserted, not just expected, because the lines below index up to bulk[4].
  ASSERT_EQ(bulk.size(), 5u);
  EXPECT_EQ(change<Change::Insert>(bulk[0]).document, one("a", num(1)));
  EXPECT_EQ(change<Change::DeleteByFilter>(bulk[1]).filter, obj({}));
  EXPECT_TRUE(change<Change::DeleteByFilter>(bulk[1]).multi);
  EXPECT_TRUE(change<Change::UpdateByFilter>(bulk[2]).multi);
  // The "replacement" field lands in update, the same place that the "update" field of an
  // updateMany uses.
  EXPECT_EQ(change<Change::UpdateByFilter>(bulk[3]).update, num(2));
  EXPECT_FALSE(change<Change::DeleteByFilter>(bulk[4]).multi);
  // A body of 5 has no filter to read, so it counts as an empty filter, just like the {} of
  // deleteMany above.
  EXPECT_EQ(change<Change::DeleteByFilter>(bulk[4]).filter, obj({}));
}

TEST(MongoShellResolver, Refusals) {
  // Each script parses but must be refused. The error is compared as a whole, so changing the
  // wording of a message means changing it here too.
  struct Case {
    const char* script;
    const char* error;
  };
  // Method names are case-sensitive, so Find is unknown. What may follow a call depends on that
  // call: limit is fine after find but not after findOne. Arguments are not converted: limit takes
  // neither '5' nor 2.5. An update needs an operator key, so an array of stages is refused as
  // well, while a replacement must have none. A bulkWrite entry needs exactly one key, which rules
  // out both { insertOne: {}, x: 1 } and 5. The same operator rules apply inside bulkWrite, but
  // with its own wording.
  const Case cases[] = {
      {"db.c.count()", "The shell does not support the method \"count\""},
      {"db.c.insert({})", "The shell does not support the method \"insert\""},
      {"db.c.Find()", "The shell does not support the method \"Find\""},
      {"db.c.find().skip(10)", "The shell does not support the method \"skip\""},
      {"db.c.find().sort({}).toArray()", "The shell does not support the method \"toArray\""},
      {"db.c.aggregate([]).toArray()", "The shell does not support the method \"toArray\""},
      {"db.c.findOne().limit(1)", "The shell does not support the method \"limit\""},
      {"db.c.find().limit('5')", "limit(...) expects an integer"},
      {"db.c.find().limit(2.5)", "limit(...) expects an integer"},
      {"db.c.find().limit()", "limit(...) expects an integer"},
      {"db.c.find().sort()", "sort(...) expects an object"},
      {"db.c.aggregate({})", "aggregate(...) expects an array of pipeline stages"},
      {"db.c.distinct(1)", "distinct(...) expects a field name string as its first argument"},
      {"db.c.insertOne()", "insertOne(...) expects a document"},
      {"db.c.insertMany({})", "insertMany(...) expects an array of documents"},
      {"db.c.bulkWrite()", "bulkWrite(...) expects an array of operations"},
      {"db.c.createIndex()", "createIndex(...) expects a keys document"},
      {"db.c.dropIndex({ a: 1 })", "dropIndex(...) expects an index name string"},
      {"db.c.renameCollection()", "renameCollection(...) expects a new name string"},
      {"db.c.updateOne({ a: 1 })", "updateOne(...) expects (filter, update)"},
      {"db.c.updateOne({ a: 1 }, { b: 2 })",
       "updateOne(...)'s update document must use an operator like $set/$push"},
      {"db.c.updateMany({}, [{ $set: { a: 1 } }])",
       "updateMany(...)'s update document must use an operator like $set/$push"},
      {"db.c.findOneAndReplace({})", "findOneAndReplace(...) expects (filter, replacement)"},
      {"db.c.replaceOne({ a: 1 }, { $set: { b: 2 } })",
       "replaceOne(...)'s replacement document must not contain operators like $set — pass the "
       "whole new document"},
      {"db.c.bulkWrite([{ insertOne: {}, x: 1 }])",
       "each bulkWrite(...) entry must be a single-key object like { insertOne: { document: {...} "
       "} }"},
      {"db.c.bulkWrite([5])",
       "each bulkWrite(...) entry must be a single-key object like { insertOne: { document: {...} "
       "} }"},
      {"db.c.bulkWrite([{ upsertOne: {} }])", "bulkWrite does not support the operation \"upsertOne\""},
      {"db.c.bulkWrite([{ insertOne: {} }])", "bulkWrite insertOne requires a \"document\" field"},
      {"db.c.bulkWrite([{ insertOne: 5 }])", "bulkWrite insertOne requires a \"document\" field"},
      {"db.c.bulkWrite([{ updateOne: { filter: {} } }])",
       "bulkWrite updateOne requires \"filter\" and \"update\" fields"},
      {"db.c.bulkWrite([{ updateMany: { filter: {}, update: { a: 1 } } }])",
       "bulkWrite updateMany's update document must use an operator like $set/$push"},
      {"db.c.bulkWrite([{ replaceOne: { replacement: {} } }])",
       "bulkWrite replaceOne requires \"filter\" and \"replacement\" fields"},
      {"db.c.bulkWrite([{ replaceOne: { filter: {}, replacement: { $set: {} } } }])",
       "bulkWrite replaceOne's replacement document must not contain operators like $set"},
      // The first bad entry fails the whole call.
      {"db.c.bulkWrite([{ deleteOne: {} }, { nope: 1 }, { nope2: 1 }])", "bulkWrite does not support the operation \"nope\""},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.script), c.error) << c.script;

  // Errors compare by value, so two that were built separately are equal.
  EXPECT_EQ(MongoShellResolveError::unsupportedMethod("x"), MongoShellResolveError::unsupportedMethod("x"));
  try {
    // Built by hand, with an empty list of calls. The resolver must report this as an unsupported
    // method with an empty name instead of reading a first call that is not there.
    MongoShellResolver::resolve(MongoShellStatement{"c", {}, ""});
    ADD_FAILURE() << "a statement without calls resolved";
  } catch (const MongoShellResolveError& error) {
    EXPECT_EQ(error, MongoShellResolveError::unsupportedMethod(""));
  }
}

// A typical script of the shell tab: parse all, then resolve each statement.
TEST(MongoShellResolver, TypicalScript) {
  // A raw string, so that the backslash in it\'s reaches the parser, which has to undo the escape
  // itself.
  const auto statements = MongoShellParser::parse(R"(
    use shop;
    // newest open orders
    db.orders.find({ status: 'open', placed: { $gte: ISODate('2024-01-01') } }, { total: 1 })
      .sort({ placed: -1 })
      .limit(20);
    db.orders.updateMany({ status: 'open', total: { $lt: 0 } }, { $set: { status: "void" } });
    db.archive.insertOne({ _id: ObjectId('65a1f0c2e4b0a1b2c3d4e5f6'), note: 'it\'s done' })
  )");
  // The use line and the comment yield no statements, and the find chain spread over three lines
  // counts as one. That leaves the find, the updateMany and the insertOne.
  ASSERT_EQ(statements.size(), 3u);
  const auto read = MongoShellResolver::resolve(statements[0]);
  // Filter, projection, sort and limit give one stage each, so $limit is at index 3.
  ASSERT_EQ(pipeline(read).size(), 4u);
  EXPECT_EQ(pipeline(read)[3], one("$limit", num(20)));
  const auto update = MongoShellResolver::resolve(statements[1]);
  EXPECT_TRUE(change<Change::UpdateByFilter>(update.writeValue()).multi);
  const auto insert = MongoShellResolver::resolve(statements[2]);
  // ObjectId(...) becomes an object ID value, not a string, and the note has lost its backslash.
  EXPECT_EQ(change<Change::Insert>(insert.writeValue()).document,
            obj({{"_id", Doc::objectID("65a1f0c2e4b0a1b2c3d4e5f6")}, {"note", Doc::string("it's done")}}));
  EXPECT_EQ(change<Change::Insert>(insert.writeValue()).collection, "archive");
}
