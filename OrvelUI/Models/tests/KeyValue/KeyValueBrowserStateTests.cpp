/*
 * Drives the key browser, its new-key sheet and the detail of one key against a Redis server, and
 * checks the outcome both in their state and with direct commands. Calls start work that finishes
 * later: a test pumps the loop until a callback or a state says it has ended, and reads results
 * after that. The browser's list is filled by cursor scans and is read again after a switch of
 * database, a delete or a creation. The detail loads a value with its time to live, applies one
 * change at a time and reads the value back. Both fixtures take their connection, actions and
 * database numbers from the same base.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "OrvelUI/Models/KeyValue/KeyValueBrowserState.h"
#include "OrvelUI/Models/KeyValue/KeyValueCommandPreview.h"
#include "OrvelUI/Models/KeyValue/KeyValueDetailState.h"
#include "OrvelUI/Models/KeyValue/KeyValueEditorInputs.h"
#include "OrvelUI/Models/KeyValue/NewKeySheetState.h"
#include "OrvelUI/Models/tests/KeyValue/KeyValueRedisFixture.h"

namespace orvel::testing {
namespace {

using C = KeyValueChangeSet;
// The default for makeBrowser. The tests of failures, which build a browser on a connection of
// their own, pass it explicitly.
constexpr KeyValueCapabilities redisCapabilities{.write = true, .ttl = true, .numberedDatabases = true};

// Order and repeats are kept, so comparing the result with a vector also catches a key listed
// twice. Where several keys are expected, the caller turns it into a set, since a scan promises no
// order.
std::vector<std::string> keysOf(const std::vector<KeyValueEntry>& entries) {
  std::vector<std::string> keys;
  for (const auto& entry : entries) keys.push_back(entry.key);
  return keys;
}

class KeyValueRedisBrowser : public KeyValueRedisTest {
 protected:
  std::shared_ptr<KeyValueBrowserState> makeBrowser(KeyValueCapabilities capabilities = redisCapabilities) {
    return KeyValueBrowserState::make(capabilities, firstDatabase, actionsFor(connection));
  }
  // The new-key sheet as the browser shows it: creating through the browser, closing it.
  static std::shared_ptr<NewKeySheetState> newKeySheet(const std::shared_ptr<KeyValueBrowserState>& browser) {
    // The sheet gets no connection of its own. Creating goes through the browser, which can scan
    // again before it reports done, and closing is a flag on the browser. The lambdas hold the
    // browser by shared pointer, so it lives at least as long as they do.
    return NewKeySheetState::make(
        browser->actions().preview,
        [browser](const KeyValueChangeSet& change, KeyValueBrowserActions::TextDone done) {
          browser->create(change, std::move(done));
        },
        [browser] { browser->setShowNewKeySheet(false); });
  }
  // Runs one page of a scan to its end: reset starts a new list, otherwise the page continues from
  // the stored cursor. The callback must come on failure too, as the tests with a closed
  // connection wait here as well. A failed ASSERT leaves this helper alone, not the test that
  // called it.
  void scan(KeyValueBrowserState& browser, bool reset) {
    bool done = false;
    browser.runScan(reset, [&] { done = true; });
    ASSERT_TRUE(pump([&] { return done; }));
  }
};

TEST_F(KeyValueRedisBrowser, PagesThroughMatchingKeysByCursor) {
  for (int i = 0; i < 450; ++i) redis(firstDatabase, {"SET", "page:" + std::to_string(i), "v"});
  // "pagex" shares the letters but not the colon, so a pattern cut short would let it in. With
  // these three the database holds 453 keys.
  for (const char* other : {"other:1", "other:2", "pagex"}) redis(firstDatabase, {"SET", other, "v"});
  auto browser = makeBrowser();

  browser->setPattern("page:*");
  scan(*browser, true);
  ASSERT_TRUE(browser->nextCursor()) << "450 keys need more than one page of about 200";
  EXPECT_LT(browser->entries().size(), 450u);
  int pages = 1;
  while (browser->nextCursor()) {
    size_t before = browser->entries().size();
    scan(*browser, false);
    // Equality is allowed: Redis may answer a page with a cursor and no new match.
    EXPECT_GE(browser->entries().size(), before);  // appended, nothing removed
    ++pages;
  }
  EXPECT_GT(pages, 1);
  std::set<std::string> keys;
  for (const auto& entry : browser->entries()) {
    // rfind with position 0 looks at the start alone, so this is a prefix test.
    EXPECT_EQ(entry.key.rfind("page:", 0), 0u) << entry.key;
    EXPECT_EQ(entry.type, KeyValueType::string);
    keys.insert(entry.key);
  }
  // The two sizes belong together. 450 distinct keys means none was missed, and 450 entries means
  // none is listed twice, although Redis may return the same key more than once during a scan.
  EXPECT_EQ(keys.size(), 450u);
  EXPECT_EQ(browser->entries().size(), 450u);
  EXPECT_FALSE(browser->isLoading());

  // An empty pattern lists every key; a reset replaces the list.
  browser->setPattern("");
  // If the reset appended instead, the list would hold the earlier 450 entries as well as those of
  // this scan.
  scan(*browser, true);
  while (browser->nextCursor()) scan(*browser, false);
  EXPECT_EQ(browser->entries().size(), 453u);
  // Editing the pattern alone does not scan.
  browser->setPattern("nothing-matches:*");
  // Gives anything the edit might have queued its chance to run; without this the unchanged count
  // would prove nothing.
  loop->runPending();
  EXPECT_EQ(browser->entries().size(), 453u);
  scan(*browser, true);
  // Pages without a match may still carry a cursor; none of them lists anything.
  while (browser->nextCursor()) scan(*browser, false);
  EXPECT_TRUE(browser->entries().empty());
  EXPECT_EQ(browser->loadError(), std::nullopt);
}

TEST_F(KeyValueRedisBrowser, ListsTheTypeOfEveryKey) {
  redis(firstDatabase, {"SET", "t:string", "v"});
  redis(firstDatabase, {"HSET", "t:hash", "f", "v"});
  redis(firstDatabase, {"RPUSH", "t:list", "a"});
  redis(firstDatabase, {"SADD", "t:set", "m"});
  redis(firstDatabase, {"ZADD", "t:zset", "1", "m"});
  redis(firstDatabase, {"XADD", "t:stream", "*", "f", "v"});
  auto browser = makeBrowser();
  browser->setPattern("t:*");
  scan(*browser, true);
  while (browser->nextCursor()) scan(*browser, false);
  // Collecting by key makes the comparison independent of the order in which the scan returns the
  // keys.
  std::map<std::string, KeyValueType> types;
  for (const auto& entry : browser->entries()) types[entry.key] = entry.type;
  EXPECT_EQ(types, (std::map<std::string, KeyValueType>{{"t:string", KeyValueType::string},
                                                        {"t:hash", KeyValueType::hash},
                                                        {"t:list", KeyValueType::list},
                                                        {"t:set", KeyValueType::set},
                                                        {"t:zset", KeyValueType::sortedSet},
                                                        {"t:stream", KeyValueType::stream}}));
}

TEST_F(KeyValueRedisBrowser, SwitchesDatabasesAndRevertsAFailedSwitch) {
  redis(firstDatabase, {"SET", "in-first", "1"});
  redis(secondDatabase, {"SET", "in-second", "2"});
  auto browser = makeBrowser();
  scan(*browser, true);
  EXPECT_EQ(keysOf(browser->entries()), std::vector<std::string>{"in-first"});
  // A selection is made first so that the switch has one to clear.
  browser->select("in-first");

  std::vector<KeyValueBrowserProperty> seen;
  bool emptiedWhileLoading = false;
  auto watch = browser->changed.connect([&](KeyValueBrowserProperty property) {
    seen.push_back(property);
    // The state is read at the moment of the notice: the flag is set when the list is announced
    // empty and the selection is already gone. A view that redraws on this notice then never shows
    // a selected key of the old database beside the empty list.
    if (property == KeyValueBrowserProperty::entries && browser->entries().empty() && !browser->selectedKey())
      emptiedWhileLoading = true;
  });
  browser->setCurrentDatabase(secondDatabase);
  // Loading must be true as soon as the call returns, before the loop has run.
  EXPECT_TRUE(browser->isLoading());
  ASSERT_TRUE(pump([&] { return !browser->isLoading() && !browser->entries().empty(); }));
  EXPECT_TRUE(emptiedWhileLoading);
  EXPECT_EQ(keysOf(browser->entries()), std::vector<std::string>{"in-second"});
  EXPECT_EQ(browser->selectedKey(), std::nullopt);
  EXPECT_EQ(browser->currentDatabase(), secondDatabase);
  // The count starts the arithmetic for the failed switch below: one call here, one more for
  // database 16, and a third would mean that the revert had asked the server too.
  EXPECT_EQ(selectCalls, 1);

  // Redis offers 16 databases by default: 16 is refused by the server.
  browser->select("in-second");
  browser->setCurrentDatabase(16);
  ASSERT_TRUE(pump([&] { return !browser->isLoading(); }));
  ASSERT_TRUE(browser->loadError());
  EXPECT_NE(browser->loadError()->find("out of range"), std::string::npos) << *browser->loadError();
  // A refused SELECT leaves the connection where it was, so putting the number back is enough. The
  // list and the selection must survive as well, unlike in a switch that succeeds.
  EXPECT_EQ(browser->currentDatabase(), secondDatabase);
  EXPECT_EQ(selectCalls, 2) << "the revert must not ask the server again";
  EXPECT_EQ(keysOf(browser->entries()), std::vector<std::string>{"in-second"});
  EXPECT_EQ(browser->selectedKey(), "in-second");

  // The connection stayed on the second database.
  scan(*browser, true);
  // A new scan shows which database the connection is really on, which the restored number alone
  // would not.
  EXPECT_EQ(keysOf(browser->entries()), std::vector<std::string>{"in-second"});
  EXPECT_EQ(browser->loadError(), std::nullopt);
  browser->setCurrentDatabase(secondDatabase);  // no change: nothing is sent
  EXPECT_EQ(selectCalls, 2);
}

TEST_F(KeyValueRedisBrowser, DeletesAfterConfirmation) {
  redis(firstDatabase, {"SET", "doomed key", "1"});
  redis(firstDatabase, {"SET", "kept", "1"});
  auto browser = makeBrowser();
  scan(*browser, true);
  browser->select("doomed key");

  browser->requestDelete("doomed key");
  // The preview quotes the key, so the space in it does not read as a second argument.
  EXPECT_EQ(browser->pendingDeletePreview(), R"(DEL "doomed key")");
  browser->cancelDelete();
  EXPECT_EQ(browser->pendingDelete(), std::nullopt);
  browser->confirmDelete();  // nothing waits: nothing happens
  loop->runPending();
  // EXISTS answers with a count: 1 while the key is there, 0 once it is deleted.
  EXPECT_EQ(redis(firstDatabase, {"EXISTS", "doomed key"}).integer, 1);

  // The key deleted first is not the selected one, so the selection has to be compared with the
  // deleted key and not simply cleared.
  browser->requestDelete("kept");
  bool done = false;
  browser->confirmDelete([&] { done = true; });
  ASSERT_TRUE(pump([&] { return done; }));
  EXPECT_EQ(redis(firstDatabase, {"EXISTS", "kept"}).integer, 0);
  EXPECT_EQ(browser->selectedKey(), "doomed key") << "deleting another key keeps the selection";

  browser->requestDelete("doomed key");
  bool selectionClearedBeforeScan = false;
  auto watch = browser->changed.connect([&](KeyValueBrowserProperty property) {
    // "doomed key" is the one entry left in the list. If the selection is cleared while the list
    // still holds it, the clearing came before the new scan emptied the list.
    if (property == KeyValueBrowserProperty::selectedKey && !browser->entries().empty())
      selectionClearedBeforeScan = true;
  });
  done = false;
  browser->confirmDelete([&] { done = true; });
  ASSERT_TRUE(pump([&] { return done; }));
  EXPECT_TRUE(selectionClearedBeforeScan);
  EXPECT_EQ(browser->selectedKey(), std::nullopt);
  EXPECT_TRUE(browser->entries().empty());
}

TEST_F(KeyValueRedisBrowser, FailuresKeepTheListAndReportTheServersText) {
  redis(firstDatabase, {"SET", "a", "1"});
  // A connection of its own, so that closing it leaves the fixture's connection open.
  auto broken = connect(firstDatabase);
  auto browser = KeyValueBrowserState::make(redisCapabilities, firstDatabase, actionsFor(broken));
  scan(*browser, true);
  ASSERT_EQ(keysOf(browser->entries()), std::vector<std::string>{"a"});
  broken->close();

  // Even a scan with reset must not empty the list before an answer arrives, or the failure would
  // leave nothing to show.
  scan(*browser, true);
  ASSERT_TRUE(browser->loadError());
  EXPECT_EQ(keysOf(browser->entries()), std::vector<std::string>{"a"});

  browser->requestDelete("a");
  bool done = false;
  // The callback has to come although the delete fails, and the key stays listed because it was
  // not removed.
  browser->confirmDelete([&] { done = true; });
  ASSERT_TRUE(pump([&] { return done; }));
  EXPECT_TRUE(browser->loadError());
  EXPECT_EQ(keysOf(browser->entries()), std::vector<std::string>{"a"});

  // A browser that has never loaded has no earlier list to keep, so it shows the error over an
  // empty one.
  auto fresh = KeyValueBrowserState::make(redisCapabilities, firstDatabase, actionsFor(broken));
  scan(*fresh, true);
  EXPECT_TRUE(fresh->entries().empty());
  EXPECT_TRUE(fresh->loadError());
}

TEST_F(KeyValueRedisBrowser, NewKeySheetCreatesThroughTheBrowser) {
  redis(firstDatabase, {"SET", "existing", "1"});
  auto browser = makeBrowser();
  scan(*browser, true);
  browser->setShowNewKeySheet(true);
  auto sheet = newKeySheet(browser);

  // The spaces around the key are trimmed and the one inside stays. The time to live loses its
  // fraction: "90.9" becomes 90, in the preview as on the server.
  sheet->setKey("  fresh key  ");
  sheet->setValue("hello world");
  sheet->setTTLText("90.9");
  EXPECT_EQ(sheet->previewText(), R"(SET "fresh key" "hello world" EX 90)");
  sheet->submit();
  EXPECT_TRUE(sheet->isCreating());
  // Success is awaited through the browser's flag, since the sheet closes itself by its last
  // callback. By then the list must already hold the new key.
  ASSERT_TRUE(pump([&] { return !browser->showNewKeySheet(); }));
  EXPECT_EQ(sheet->errorMessage(), std::nullopt);
  EXPECT_EQ(redis(firstDatabase, {"GET", "fresh key"}).text, "hello world");
  EXPECT_EQ(redis(firstDatabase, {"TTL", "fresh key"}).integer, 90);
  // Compared as a set, because the scan may return the two keys in either order.
  auto keys = keysOf(browser->entries());
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), (std::set<std::string>{"existing", "fresh key"}))
      << "the list was scanned again before the sheet closed";
  EXPECT_EQ(browser->selectedKey(), std::nullopt);

  // A negative time to live is sent; the server's refusal stays in the open sheet.
  browser->setShowNewKeySheet(true);
  // A sheet made anew carries over neither the input nor the outcome of the first.
  auto second = newKeySheet(browser);
  second->setKey("negative");
  second->setTTLText("-5");
  second->submit();
  // A failure does not close the sheet, so the wait is for creating to end. Waiting for the flag,
  // as above, would run until the pump gives up.
  ASSERT_TRUE(pump([&] { return !second->isCreating(); }));
  ASSERT_TRUE(second->errorMessage());
  EXPECT_NE(second->errorMessage()->find("invalid expire time"), std::string::npos) << *second->errorMessage();
  EXPECT_TRUE(browser->showNewKeySheet());
}

TEST_F(KeyValueRedisBrowser, NewKeySheetLeavesAKeyThatExistsAlone) {
  redis(firstDatabase, {"SET", "greeting", "hello"});
  redis(firstDatabase, {"HSET", "user:1", "name", "Ada", "visits", "12"});
  auto browser = makeBrowser();
  scan(*browser, true);
  // One key of the type the sheet writes and one of another. Redis lets a plain SET replace a key
  // of any type, so without the refusal the hash would be lost along with both its fields.
  for (const std::string key : {"greeting", "user:1"}) {
    SCOPED_TRACE(key);
    browser->setShowNewKeySheet(true);
    auto sheet = newKeySheet(browser);
    sheet->setKey(key);
    sheet->setValue("replaced");
    sheet->submit();
    ASSERT_TRUE(pump([&] { return !sheet->isCreating(); }));
    EXPECT_EQ(sheet->errorMessage(), "A key named \"" + key + "\" already exists");
    EXPECT_TRUE(browser->showNewKeySheet()) << "the sheet stays open with the input as typed";
  }
  EXPECT_EQ(redis(firstDatabase, {"GET", "greeting"}).text, "hello");
  // The type and a field are checked, as a replaced key would answer "string" here.
  EXPECT_EQ(redis(firstDatabase, {"TYPE", "user:1"}).text, "hash");
  EXPECT_EQ(redis(firstDatabase, {"HGET", "user:1", "visits"}).text, "12");
}

class KeyValueRedisDetail : public KeyValueRedisTest {
 protected:
  // Making the state starts the first load by itself, so waiting is enough. EXPECT is used because
  // ASSERT cannot stand in a function that returns a value.
  std::shared_ptr<KeyValueDetailState> open(const std::string& key) {
    auto detail = KeyValueDetailState::make(key, true, actionsFor(connection));
    EXPECT_TRUE(pump([&] { return !detail->isLoading(); }));
    return detail;
  }
  // The callback marks the end of the whole edit: after a write that succeeded, the value and the
  // time to live have been read again, and callers check them straight away. It also comes when
  // the write fails.
  void apply(KeyValueDetailState& detail, const KeyValueChangeSet& change) {
    bool done = false;
    detail.apply(change, [&] { done = true; });
    ASSERT_TRUE(pump([&] { return done; }));
  }
};

TEST_F(KeyValueRedisDetail, LoadsEveryKindOfValueAndItsTTL) {
  // The length counts the zero byte in the middle: 3 + 1 + 3 = 7. Without it the string would end
  // after "bin".
  redis(firstDatabase, {"SET", "s", std::string("bin\0ary", 7)});
  redis(firstDatabase, {"EXPIRE", "s", "3600"});
  redis(firstDatabase, {"HSET", "h", "b", "2", "a", "1"});
  redis(firstDatabase, {"RPUSH", "l", "x", "x", "y"});
  redis(firstDatabase, {"SADD", "set", "m"});
  redis(firstDatabase, {"ZADD", "z", "1", "one", "2.5", "two"});
  // The server makes the entry's id, so it is kept for the expected stream value below.
  std::string id = redis(firstDatabase, {"XADD", "st", "*", "f", "v"}).text;

  auto detail = open("s");
  EXPECT_EQ(detail->value(), KeyValueValue::string(std::string("bin\0ary", 7)));
  EXPECT_EQ(detail->ttlSeconds(), 3600);
  EXPECT_EQ(detail->loadError(), std::nullopt);

  struct Case {
    const char* key;
    KeyValueValue value;
  };
  // The hash was written b before a and is compared by content, while the list keeps its order and
  // its repeated "x". A key that does not exist loads as a value of kind none, not as an error.
  const std::vector<Case> cases = {
      {"h", KeyValueValue::hash({{"a", "1"}, {"b", "2"}})},
      {"l", KeyValueValue::list({"x", "x", "y"})},
      {"set", KeyValueValue::set({"m"})},
      {"z", KeyValueValue::sortedSet({{"one", 1}, {"two", 2.5}})},
      {"st", KeyValueValue::stream({{id, {{"f", "v"}}}})},
      {"missing", KeyValueValue::none()},
  };
  for (const auto& c : cases) {
    // The same state goes from key to key. Only "s" has an expiry, so an empty time to live here
    // also shows that the 3600 of the first key was not carried over.
    detail->setKey(c.key);
    EXPECT_TRUE(detail->isLoading());
    ASSERT_TRUE(pump([&] { return !detail->isLoading(); }));
    EXPECT_EQ(detail->value(), c.value) << c.key;
    EXPECT_EQ(detail->ttl(), std::nullopt) << c.key;
  }
}

TEST_F(KeyValueRedisDetail, EachEditWritesWhatItsPreviewShows) {
  redis(firstDatabase, {"HSET", "h", "old", "1"});
  redis(firstDatabase, {"RPUSH", "l", "a b", "c", "a b"});
  redis(firstDatabase, {"SADD", "s", "m1", "m2"});
  redis(firstDatabase, {"ZADD", "z", "1", "one"});
  redis(firstDatabase, {"SET", "str", "v"});
  // The change is optional because the addition helpers return one that may be empty; the loop
  // asserts it before use. The check in holds receives the value as read back after the write.
  struct Case {
    const char* name;
    std::optional<KeyValueChangeSet> change;
    std::string preview;
    std::function<bool(const KeyValueValue&)> holds;
  };
  // The cases run in this order on the same keys, and later ones count on earlier ones. The set
  // goes from two members to three and back to two; the sorted set gains "two" and "big" and then
  // loses "one", which leaves two. Moving or removing a case changes what the following ones must
  // expect.
  const std::vector<Case> cases = {
      {"hash field", hashAddition("h", " f ", "v 1"), R"(HSET "h" " f " "v 1")",
       [](const KeyValueValue& v) { return v.hashValue().at(" f ") == "v 1"; }},
      {"hash delete", C::HashFieldDelete{"h", "old"}, R"(HDEL "h" "old")",
       [](const KeyValueValue& v) { return !v.hashValue().contains("old"); }},
      {"list head", listAddition("l", "first", ListEnd::head), R"(LPUSH "l" "first")",
       [](const KeyValueValue& v) { return v.listValue().front() == "first"; }},
      {"list tail", listAddition("l", " ", ListEnd::tail), R"(RPUSH "l" " ")",
       [](const KeyValueValue& v) { return v.listValue().back() == " "; }},
      {"list remove every copy", C::ListRemove{"l", "a b"}, R"(LREM "l" 0 "a b")",
       [](const KeyValueValue& v) {
         // The list began as "a b", "c", "a b". The head and tail additions put "first" before and
         // a single space after, and LREM with count 0 then removes both copies of "a b".
         return v.listValue() == std::vector<std::string>{"first", "c", " "};
       }},
      {"set add", setAddition("s", "quote\"d"), R"(SADD "s" "quote\"d")",
       [](const KeyValueValue& v) { return v.setValue().size() == 3; }},
      {"set remove", C::SetRemove{"s", "m1"}, R"(SREM "s" "m1")",
       [](const KeyValueValue& v) { return v.setValue().size() == 2; }},
      {"sorted set add", sortedSetAddition("z", "two", "2"), R"(ZADD "z" 2.0 "two")",
       [](const KeyValueValue& v) {
         // Sorted sets are read in order of score, so the member with the highest score is last: 2
         // comes after the 1 of "one".
         return v.sortedSetValue().back() == SortedSetMember{"two", 2};
       }},
      {"sorted set exponent", sortedSetAddition("z", "big", "1e3"), R"(ZADD "z" 1000.0 "big")",
       [](const KeyValueValue& v) {
         // The text "1e3" is read as a number, so the preview shows 1000.0 and not what was typed.
         return v.sortedSetValue().back() == SortedSetMember{"big", 1000};
       }},
      {"sorted set remove", C::SortedSetRemove{"z", "one"}, R"(ZREM "z" "one")",
       [](const KeyValueValue& v) { return v.sortedSetValue().size() == 2; }},
      {"stream add", streamAddition("st", "field", "line\nbreak"), R"(XADD "st" * "field" "line\nbreak")",
       [](const KeyValueValue& v) {
         // No earlier line creates "st"; XADD makes it, hence exactly one entry. The preview
         // spells the line break as a backslash and an n, while the stored field holds the real
         // character.
         return v.streamValue().size() == 1 && v.streamValue()[0].fields.at("field") == "line\nbreak";
       }},
      {"string set", C::Set{"str", "new", std::nullopt}, R"(SET "str" "new")",
       [](const KeyValueValue& v) { return v.stringValue() == "new"; }},
  };
  auto detail = open("h");
  for (const auto& c : cases) {
    ASSERT_TRUE(c.change) << c.name;
    EXPECT_EQ(KeyValueCommandPreview::render(*c.change), c.preview) << c.name;
    // The detail must show the key that the change writes to, because the value checked afterwards
    // is that of the shown key.
    detail->setKey(c.change->key());
    ASSERT_TRUE(pump([&] { return !detail->isLoading(); }));
    apply(*detail, *c.change);
    EXPECT_EQ(detail->writeError(), std::nullopt) << c.name;
    ASSERT_TRUE(detail->value()) << c.name;
    EXPECT_TRUE(c.holds(*detail->value())) << c.name << ": the value was re-read after the write";
  }
}

TEST_F(KeyValueRedisDetail, TTLChangesAreReadBack) {
  redis(firstDatabase, {"SET", "k", "v"});
  auto detail = open("k");
  EXPECT_EQ(detail->ttlSeconds(), std::nullopt);
  // The fraction is cut, not rounded: 120.7 is sent as 120, and 59.9 below as 59. The preview must
  // cut it in the same way, or it would show a command other than the one sent.
  apply(*detail, C::Expire{"k", 120.7});
  EXPECT_EQ(KeyValueCommandPreview::render(C::Expire{"k", 120.7}), R"(EXPIRE "k" 120)");
  EXPECT_EQ(detail->ttlSeconds(), 120);
  apply(*detail, C::Set{"k", "w", 59.9});
  EXPECT_EQ(detail->ttlSeconds(), 59);
  EXPECT_EQ(detail->value(), KeyValueValue::string("w"));
  apply(*detail, C::Set{"k", "w", std::nullopt});
  EXPECT_EQ(detail->ttlSeconds(), std::nullopt) << "SET without EX drops the expiry";
}

TEST_F(KeyValueRedisDetail, WriteErrorsShowUntilTheNextWrite) {
  redis(firstDatabase, {"SET", "str", "v"});
  redis(firstDatabase, {"HSET", "h", "f", "1"});
  auto detail = open("str");
  // Counting starts after open has finished, so the first load is not included. Each notice for
  // the value that arrives while loading is true counts as a load begun.
  int loads = 0;
  auto watch = detail->changed.connect([&](KeyValueDetailProperty property) {
    if (property == KeyValueDetailProperty::valueSlot && detail->isLoading()) ++loads;
  });
  // A hash command on a string key, which Redis refuses without changing the key.
  apply(*detail, C::HashFieldSet{"str", "f", "v"});
  ASSERT_TRUE(detail->writeError());
  EXPECT_NE(detail->writeError()->find("WRONGTYPE"), std::string::npos) << *detail->writeError();
  EXPECT_EQ(loads, 0) << "a failed write reloads nothing";

  detail->setKey("h");  // a key change keeps the write error
  ASSERT_TRUE(pump([&] { return !detail->isLoading(); }));
  EXPECT_TRUE(detail->writeError());
  EXPECT_EQ(detail->value(), KeyValueValue::hash({{"f", "1"}}));

  // A write that succeeds clears the old error, and the value then holds both the earlier field
  // and the new one.
  apply(*detail, C::HashFieldSet{"h", "g", "2"});
  EXPECT_EQ(detail->writeError(), std::nullopt);
  EXPECT_EQ(detail->value(), KeyValueValue::hash({{"f", "1"}, {"g", "2"}}));
}

TEST_F(KeyValueRedisDetail, ALoadOfAKeyNoLongerShownIsDropped) {
  redis(firstDatabase, {"SET", "first", "1"});
  redis(firstDatabase, {"SET", "second", "2"});
  auto actions = actionsFor(connection);
  // The read of "first" answers only once "second" has been shown.
  std::function<void()> lateAnswer;
  // Copied before the action is replaced, because the replacement forwards every key but "first"
  // to it.
  auto realGet = actions.onGet;
  actions.onGet = [&](const std::string& key, std::function<void(KeyValueValue)> done,
                      KeyValueBrowserActions::Failed failed) {
    // The answer for "first" is stored instead of given, which lets the test decide when it
    // arrives. The callback is copied into the stored function, so it can still be called after
    // this one has returned.
    if (key == "first")
      lateAnswer = [done] { done(KeyValueValue::string("1")); };
    else
      realGet(key, done, failed);
  };
  auto detail = KeyValueDetailState::make("first", true, actions);
  detail->setKey("second");
  ASSERT_TRUE(pump([&] { return !detail->isLoading(); }));
  // Shows that making the state did ask for "first". It also guards the next line, since calling
  // an empty std::function throws.
  ASSERT_TRUE(lateAnswer);
  lateAnswer();
  // Lets anything the late answer queued run before the state is checked.
  loop->runPending();
  EXPECT_EQ(detail->key(), "second");
  // Were answers not matched to the key shown, the late "1" would now stand under "second".
  EXPECT_EQ(detail->value(), KeyValueValue::string("2"));
  EXPECT_FALSE(detail->isLoading());
}

TEST_F(KeyValueRedisDetail, AFailedLoadKeepsTheEarlierValueBehindTheError) {
  redis(firstDatabase, {"SET", "k", "v"});
  redis(firstDatabase, {"EXPIRE", "k", "100"});
  auto broken = connect(firstDatabase);
  auto detail = KeyValueDetailState::make("k", true, actionsFor(broken));
  ASSERT_TRUE(pump([&] { return !detail->isLoading(); }));
  // Closed between the two loads: the first one fills the value and the time to live, and the
  // second can only fail.
  broken->close();
  detail->load();
  ASSERT_TRUE(pump([&] { return !detail->isLoading(); }));
  EXPECT_TRUE(detail->loadError());
  EXPECT_EQ(detail->value(), KeyValueValue::string("v"));
  // The 100 is the number kept from the first load, as the closed connection cannot have supplied
  // it again.
  EXPECT_EQ(detail->ttlSeconds(), 100);
}

}  // namespace
}  // namespace orvel::testing
