// What the shell and vector query editors offer at the caret.
#include <gtest/gtest.h>

#include "OrvelDataSourceKit/MongoShellVocabulary.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/DataSource/MongoShellCompletionProvider.h"
#include "OrvelUI/Models/DataSource/QdrantCompletionProvider.h"

namespace orvel {
namespace {

// Reduces the items to their visible texts, so that a comparison checks content and order
// together.
std::vector<std::string> displays(const std::vector<CompletionItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.display);
  return out;
}

// Asks with the caret at the end of the text. The caret counts UTF-16 units, so its position is
// taken from the converted text and not from the UTF-8 input. No inferred fields are passed, which
// leaves the built-in ones.
std::vector<CompletionItem> shell(const std::string& before, const std::vector<std::string>& collections = {"users", "orders"}) {
  auto text = unicode::toUTF16(before);
  return MongoShellCompletionProvider::suggestions(text, static_cast<std::ptrdiff_t>(text.size()), collections, {});
}

TEST(MongoShellCompletion, OffersWhatTheCaretStandsIn) {
  EXPECT_EQ(displays(shell("db.")), (std::vector<std::string>{"orders", "users"}));
  EXPECT_TRUE(shell("db.", {}).empty());
  // After "db." the collection list applies even inside an open filter, so with no collections
  // nothing is offered, not the filter's fields.
  EXPECT_TRUE(shell("db.users.find({ db.", {}).empty());

  // A half-typed name after the dot keeps the dot's list (the list narrows itself).
  EXPECT_EQ(displays(shell("db.us")), (std::vector<std::string>{"orders", "users"}));
  EXPECT_EQ(shell("db.users.fi").size(), 23u);
  EXPECT_EQ(shell("db.users.find({ na").size(), shell("db.users.find({ ").size());

  auto methods = shell("db.users.");
  ASSERT_EQ(methods.size(), 23u);
  EXPECT_EQ(methods[0], (CompletionItem{"find", "find", "function", "find(query, projection)"}));

  auto dollar = shell("db.users.find({ $");
  ASSERT_EQ(dollar.size(), 36u);
  // The inserted text is "eq" without the dollar sign, because the sign is already typed. After a
  // plain brace the same operator inserts "$eq".
  EXPECT_EQ(dollar[0], (CompletionItem{"$eq", "eq", "dollarsign.circle", "operator"}));

  auto filter = shell("db.users.find({");
  // 28 is 14 field names, at 0 to 13, followed by 14 query operators from index 14.
  ASSERT_EQ(filter.size(), 28u);
  EXPECT_EQ(filter.front().display, "_id");
  EXPECT_EQ(filter[13].display, "value");
  EXPECT_EQ(filter[14], (CompletionItem{"$eq", "$eq", "dollarsign.circle", "query operator"}));

  auto projection = shell("db.users.find({}, ");
  // The second argument is a projection: 14 fields, each offered as ": 1" and then ": 0", again
  // make 28.
  ASSERT_EQ(projection.size(), 28u);
  EXPECT_EQ(projection[0].display, "_id: 1");
  EXPECT_EQ(projection[1], (CompletionItem{"_id: 0", "_id: 0", "tag", "exclude field"}));

  auto options = shell("db.users.find({}, {a: 1}, ");
  ASSERT_EQ(options.size(), 8u);
  EXPECT_EQ(options[6], (CompletionItem{"limit", "limit: ", "slider.horizontal.3", "option"}));

  // The comma inside [1, 2] does not separate arguments, so the caret stands in the second one.
  // The 8 update operators come before the 14 fields.
  auto update = shell("db.users.updateOne({ a: [1, 2] }, ");
  ASSERT_EQ(update.size(), 8u + 14u);
  EXPECT_EQ(update[0], (CompletionItem{"$set", "$set: { ", "dollarsign.circle", "update operator"}));

  auto stages = shell("db.users.aggregate([");
  ASSERT_EQ(stages.size(), 8u);
  EXPECT_EQ(stages[0].display, "{ $match: {} }");

  auto keys = shell("db.users.createIndex({");
  ASSERT_EQ(keys.size(), 28u);
  EXPECT_EQ(keys[1], (CompletionItem{"_id: -1", "_id: -1", "tag", "descending index"}));
  EXPECT_EQ(shell("db.users.createIndex({a: 1}, ").size(), 5u);

  // A delete filter gets the full set of 36 operators after the fields, where find gets the short
  // list of 14.
  EXPECT_EQ(shell("db.users.deleteMany({").size(), 14u + 36u);

  // A brace outside a known call has a general list of 13 fields and the 36 operators. Once the
  // brace is closed, nothing is offered.
  auto brace = shell("x = {");
  ASSERT_EQ(brace.size(), 13u + 36u);
  EXPECT_EQ(brace[12].display, "id");
  EXPECT_TRUE(shell("x = {}").empty());
}

TEST(MongoShellCompletion, TakesInferredFieldsAndClampsTheCaret) {
  auto text = unicode::toUTF16("db.users.find({");
  // The caret of 1000 is pulled back to the end of the text. Of the inferred fields those of
  // "users" are used: "age" is new and "name" is already built in, so 14 fields become 15, and
  // "zz" of the other collection stays out.
  auto items = MongoShellCompletionProvider::suggestions(text, 1000, {}, {{"users", {"age", "name"}}, {"other", {"zz"}}});
  ASSERT_EQ(items.size(), 15u + 14u);  // "name" once
  EXPECT_EQ(items[2].display, "age");
  EXPECT_TRUE(MongoShellCompletionProvider::suggestions(text, -4, {"users"}, {}).empty());
  // Commas in the array, and in the nested f(1, 2), are skipped. Two commas separate arguments of
  // find itself, which gives index 2.
  auto call = MongoShellCompletionProvider::methodCallContext("db.users.find({a: [1, 2]}, {b: f(1, 2)}, ");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method, "find");
  EXPECT_EQ(call->collection, "users");
  EXPECT_EQ(call->argumentIndex, 2u);
}

// A negative cursor stands for the end of the text here, so a test of a truly negative caret has
// to call the provider directly.
std::vector<CompletionItem> vector(const std::string& before, std::ptrdiff_t cursor = -1) {
  auto text = unicode::toUTF16(before);
  return QdrantCompletionProvider::suggestions(text, cursor < 0 ? static_cast<std::ptrdiff_t>(text.size()) : cursor,
                                               {"docs", "Zeta", "alpha"});
}

TEST(QdrantCompletion, OffersOperationsCollectionsAndKeys) {
  EXPECT_EQ(displays(vector(R"({"op": ")")), (std::vector<std::string>{"search", "scroll", "upsert", "delete"}));
  EXPECT_EQ(vector(R"({"op":)")[0], (CompletionItem{"search", "search", "bolt", "operation"}));
  // The names are sorted by character code, so the capital in "Zeta" puts it before "alpha".
  EXPECT_EQ(displays(vector(R"({"collection" : )")), (std::vector<std::string>{"Zeta", "alpha", "docs"}));
  EXPECT_EQ(vector(R"({"collection":")")[0].icon, "point.3.filled.connected.trianglepath.dotted");
  auto keys = vector("{");
  ASSERT_EQ(keys.size(), 8u);
  EXPECT_EQ(keys[0], (CompletionItem{"collection", "collection", "key", "the target collection"}));
  EXPECT_EQ(keys[7].display, "ids");
  // A comma inside an array leads to the key list as well.
  EXPECT_EQ(vector(R"({"vector": [0.1, )").size(), 8u);
  EXPECT_EQ(vector("{\n  \"").size(), 8u);
  // A half-typed key or value gets no items, whereas the shell provider keeps its list while a
  // name is typed.
  EXPECT_TRUE(vector(R"({"coll)").empty());
  EXPECT_TRUE(vector(R"({"op": "se)").empty());
  EXPECT_EQ(vector("{", 99).size(), 8u);
  // A negative caret is treated as the start of the text, where no brace has been opened yet.
  EXPECT_TRUE(QdrantCompletionProvider::suggestions(u"{", -7, {}).empty());
  // 15 is the length of the text. After "collection" the list stays empty when there are no
  // collections; it does not fall back to the keys.
  auto none = QdrantCompletionProvider::suggestions(u"{\"collection\": ", 15, {});
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace orvel
