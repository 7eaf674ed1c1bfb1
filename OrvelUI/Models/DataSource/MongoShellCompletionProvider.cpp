/*
 * Suggests completions for a MongoDB shell script from the text before the cursor. The tests run
 * from the most specific place to the least: after "db.", after another dot, after "$", inside the
 * last method call, and finally inside an open brace. For a call, a regular expression finds the
 * method and collection, and counting commas gives the argument the cursor is in, which decides
 * the kind of list. Narrowing by the half-typed word is a separate step that the caller applies to
 * a list.
 */
#include "OrvelUI/Models/DataSource/MongoShellCompletionProvider.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <regex>
#include <set>

#include "OrvelDataSourceKit/MongoShellVocabulary.h"
#include "OrvelUI/Models/DataSource/ScriptCompletionText.h"

namespace orvel {
namespace {

// The order matters: the open-brace list at the end of suggestions() leaves out the last name.
const std::vector<std::string> kCallFields = {"_id",       "name",  "email", "status",  "type",
                                              "createdAt", "updatedAt", "active", "role", "title",
                                              "user_id",   "value", "id",    "description"};
const std::vector<std::string> kFindOptions = {"sort",           "projection", "hint",  "maxTimeMS",
                                               "readPreference", "collation",  "limit", "skip"};
const std::vector<std::string> kUpdateOptions = {"upsert", "arrayFilters", "collation", "hint",
                                                 "bypassDocumentValidation"};
const std::vector<std::string> kIndexOptions = {"unique", "sparse", "background", "name", "expireAfterSeconds"};

// "$" and "." are not word characters, so a word walked back from the cursor stops right after
// either of them.
bool isWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

CompletionItem field(const std::string& f) { return {f, f, "tag", "field"}; }
CompletionItem queryOperator(const std::string& o) { return {"$" + o, "$" + o, "dollarsign.circle", "query operator"}; }
CompletionItem anyOperator(const std::string& o) { return {"$" + o, "$" + o, "dollarsign.circle", "operator"}; }

// Items are added in the order they should be listed, and narrowed() keeps that order within its
// groups. Where a method takes options, every argument index past the ones tested gets the option
// list.
std::vector<CompletionItem> forCall(const MongoShellCompletionProvider::MethodCall& call,
                                    const std::vector<std::string>& fields) {
  std::vector<CompletionItem> items;
  const auto& m = call.method;
  auto addFields = [&] {
    for (const auto& f : fields) items.push_back(field(f));
  };
  auto addOptions = [&](const std::vector<std::string>& options, const char* detail) {
    for (const auto& p : options) items.push_back({p, p + ": ", "slider.horizontal.3", detail});
  };
  if (m == "find" || m == "findOne") {
    if (call.argumentIndex == 0) {
      addFields();
      for (const auto& o : MongoShellBuiltins::queryOperators()) items.push_back(queryOperator(o));
    } else if (call.argumentIndex == 1) {
      // Each field appears twice, as "name: 1" and "name: 0", since a projection either includes
      // or excludes it.
      for (const auto& f : fields) {
        items.push_back({f + ": 1", f + ": 1", "tag", "include field"});
        items.push_back({f + ": 0", f + ": 0", "tag", "exclude field"});
      }
    } else {
      addOptions(kFindOptions, "option");
    }
  } else if (m == "updateOne" || m == "updateMany" || m == "findOneAndUpdate") {
    if (call.argumentIndex == 0) {
      addFields();
      for (const auto& o : MongoShellBuiltins::queryOperators()) items.push_back(queryOperator(o));
    } else if (call.argumentIndex == 1) {
      for (const auto& o : MongoShellBuiltins::updateOperators())
        items.push_back({"$" + o, "$" + o + ": { ", "dollarsign.circle", "update operator"});
      addFields();
    } else {
      addOptions(kUpdateOptions, "option");
    }
  } else if (m == "aggregate") {
    for (const auto& o : MongoShellBuiltins::aggregationStages()) {
      // The braces are part of the item, because a pipeline is a list of objects: match becomes "{
      // $match: {} }".
      std::string stage = "{ $" + o + ": {} }";
      items.push_back({stage, stage, "arrow.triangle.pull", "pipeline stage"});
    }
  } else if (m == "createIndex") {
    if (call.argumentIndex == 0) {
      for (const auto& f : fields) {
        items.push_back({f + ": 1", f + ": 1", "tag", "ascending index"});
        items.push_back({f + ": -1", f + ": -1", "tag", "descending index"});
      }
    } else {
      addOptions(kIndexOptions, "index option");
    }
  } else {
    // Methods without a list of their own get fields and all operators, whatever the argument.
    addFields();
    for (const auto& o : MongoShellBuiltins::allOperators()) items.push_back(anyOperator(o));
  }
  return items;
}

}  // namespace

std::optional<MongoShellCompletionProvider::MethodCall> MongoShellCompletionProvider::methodCallContext(
    const std::string& text) {
  // In "db.orders.find(" the first group is "orders" and the second "find". The first group may
  // hold dots, so "db.shop.orders.find(" gives "shop.orders". Being static, the expression is
  // compiled once.
  static const std::regex call(R"((?:db\.)?([A-Za-z0-9_\.]+)\.([A-Za-z0-9_]+)\s*\()");
  std::smatch last;
  bool found = false;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
    // Later matches replace earlier ones, which leaves the call nearest the cursor. The match
    // holds iterators into text, which must stay alive and unchanged until the scan below ends.
    last = *it;
    found = true;
  }
  if (!found) return std::nullopt;
  MethodCall context{last[2].str(), last[1].str(), 0};
  int parentheses = 0, braces = 0, brackets = 0;
  // The scan starts just after the call's opening parenthesis, so depth zero means its own
  // argument list. In "db.orders.find({a: 1, b: 2}, " the first comma lies inside braces and is
  // skipped; the second makes argumentIndex 1. The call's closing parenthesis takes the depth to
  // -1, so a comma right after it does not count.
  for (auto at = last[0].second; at != text.cend(); ++at) {
    switch (*at) {
      case '(': ++parentheses; break;
      case ')': --parentheses; break;
      case '{': ++braces; break;
      case '}': --braces; break;
      case '[': ++brackets; break;
      case ']': --brackets; break;
      case ',':
        if (parentheses == 0 && braces == 0 && brackets == 0) ++context.argumentIndex;
        break;
      default: break;
    }
  }
  return context;
}

std::vector<CompletionItem> MongoShellCompletionProvider::narrowed(std::vector<CompletionItem> items,
                                                                   const std::u16string& script,
                                                                   std::ptrdiff_t utf16Cursor) {
  auto text = scriptcompletion::prefix(script, utf16Cursor);
  std::size_t start = text.size();
  while (start > 0 && isWordCharacter(text[start - 1])) --start;
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string word = lower(text.substr(start));
  // With no word typed yet the list comes back whole and in its old order.
  if (word.empty()) return items;
  std::vector<CompletionItem> starting, holding;
  for (auto& item : items) {
    auto name = lower(item.display);
    // The word never includes the "$", so "gt" has to be compared with "$gte" past its first
    // character to rank as a beginning.
    if (name.starts_with(word) || (name.starts_with("$") && name.substr(1).starts_with(word)))
      starting.push_back(std::move(item));
    else if (name.find(word) != std::string::npos)
      holding.push_back(std::move(item));
  }
  // Names that begin with the word come before those that merely contain it: "id" puts "id" ahead
  // of "_id" and "user_id". Items that match neither way are dropped.
  starting.insert(starting.end(), std::make_move_iterator(holding.begin()), std::make_move_iterator(holding.end()));
  return starting;
}

std::vector<CompletionItem> MongoShellCompletionProvider::suggestions(
    const std::u16string& script, std::ptrdiff_t utf16Cursor, const std::vector<std::string>& collections,
    const std::map<std::string, std::vector<std::string>>& inferredFields) {
  auto text = scriptcompletion::prefix(script, utf16Cursor);
  std::vector<CompletionItem> items;
  // A half-typed name after a dot keeps the list of that dot open; the list narrows itself
  // by the word typed.
  auto head = text;
  while (!head.empty() && isWordCharacter(head.back())) head.pop_back();
  // "db.ord" is treated as "db." and keeps the collection list. Without a dot before the word, the
  // full text is tested.
  const auto& dotted = head.size() < text.size() && head.ends_with(".") ? head : text;
  // Tested before the general dot rule, which "db." would also meet and which would offer methods
  // instead of collections.
  if (dotted.ends_with("db.")) {
    auto sorted = collections;
    std::sort(sorted.begin(), sorted.end());
    for (const auto& name : sorted) items.push_back({name, name, "tray.full", "collection"});
    return items;
  }
  // The size test comes first because the character before the dot is read next.
  if (dotted.size() >= 2 && dotted.back() == '.' &&
      (isWordCharacter(dotted[dotted.size() - 2]) || dotted[dotted.size() - 2] == '.')) {
    for (const auto& method : MongoShellBuiltins::methods())
      items.push_back({method.name, method.name, "function", method.signature});
    return items;
  }
  if (text.ends_with("$")) {
    // The second string has no "$", since the script already ends with one.
    for (const auto& o : MongoShellBuiltins::allOperators()) items.push_back({"$" + o, o, "dollarsign.circle", "operator"});
    return items;
  }
  if (auto call = methodCallContext(text)) {
    // The set merges the common names with those inferred for the collection: a "status" found in
    // both is listed once. It also sorts them by byte value, which puts "_id" before names in
    // lower case.
    std::set<std::string> fields(kCallFields.begin(), kCallFields.end());
    if (auto inferred = inferredFields.find(call->collection); inferred != inferredFields.end())
      fields.insert(inferred->second.begin(), inferred->second.end());
    items = forCall(*call, std::vector<std::string>(fields.begin(), fields.end()));
    if (!items.empty()) return items;
  }
  // Reached when no call gave a list; more opening than closing braces before the cursor means it
  // is inside an object.
  if (std::count(text.begin(), text.end(), '{') > std::count(text.begin(), text.end(), '}')) {
    for (std::size_t i = 0; i + 1 < kCallFields.size(); ++i) items.push_back(field(kCallFields[i]));
    for (const auto& o : MongoShellBuiltins::allOperators()) items.push_back(anyOperator(o));
  }
  return items;
}

}  // namespace orvel
