// get_schema: a cheap, cached overview of tables and views shared by overlapping calls,
// the DDL of named tables, or a document source's collections.
#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <set>

#include "OrvelAI/QueryToolExecutor.h"
#include "OrvelAI/ToolJSON.h"
#include "OrvelPlatform/RawEnum.h"

namespace orvel {

using json = nlohmann::json;

namespace {

// Caps the entries of an overview reply; the digest that detects changes still covers the objects
// beyond it.
constexpr std::size_t kOverviewEntries = 300;
// The get_schema description tells the model the same limit of 50, so the two have to change
// together.
constexpr std::size_t kDDLTables = 50;

// Locale-aware (the root collation, the same for every user) and case-insensitive; plain
// byte order when no collator can be had.
bool nameLess(const std::string& a, const std::string& b) {
  // Built once, on first use; initialising a local static is thread-safe in C++, so overlapping
  // calls share one collator.
  static const std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    // Secondary strength ignores case but still tells accents apart: "Users" and "users" compare
    // as equal, "resume" and "résumé" do not.
    made->setStrength(icu::Collator::SECONDARY);
    return made;
  }();
  if (!collator) return a < b;
  UErrorCode status = U_ZERO_ERROR;
  auto order = collator->compareUTF8(a, b, status);
  return U_SUCCESS(status) ? order == UCOL_LESS : a < b;
}

bool isTableOrView(const SchemaObject& object) {
  return object.kind == SchemaObjectKind::table || object.kind == SchemaObjectKind::view;
}

std::string kindWord(SchemaObjectKind kind) { return std::string(rawValue(kind)); }

std::vector<SchemaObject> sortedTablesAndViews(const std::vector<SchemaObject>& objects) {
  std::vector<SchemaObject> kept;
  for (const auto& object : objects)
    if (isTableOrView(object)) kept.push_back(object);
  // Names that differ only in case tie under nameLess; the stable sort leaves them in the
  // catalog's order, so the digest built from this list does not change without cause.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return nameLess(a.name, b.name); });
  return kept;
}

// Folds ASCII letters and leaves other bytes alone. Requested names and catalog names both pass
// through it, so "Orders" finds "orders", while a non-ASCII letter has to match exactly.
std::string lowered(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The requested names: a JSON array of names, or a comma-separated text.
std::set<std::string> tableFilter(const std::optional<std::string>& tables) {
  std::set<std::string> names;
  const std::string text = tables.value_or("");
  auto add = [&](std::string_view piece) {
    auto name = tooljson::trimmedBlanks(piece);
    if (!name.empty()) names.insert(lowered(std::string(name)));
  };
  // With exceptions turned off, text that is not JSON gives a discarded value, for which
  // is_array() is false, and so falls through to the comma split.
  auto parsed = json::parse(text, nullptr, false);
  if (parsed.is_array()) {
    for (const auto& item : parsed)
      if (item.is_string()) add(item.get<std::string>());
    return names;
  }
  std::size_t start = 0;
  // The <= lets the last piece through, even an empty one, which add drops. "Orders, ,users" gives
  // pieces at 0, 7 and 9 and ends as {"orders", "users"}; empty text runs the loop once and yields
  // an empty set.
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    add(std::string_view(text).substr(start, comma - start));
    start = comma + 1;
  }
  return names;
}

}  // namespace

// The catalog takes precedence; collections are listed when there is none, and then both arguments
// are ignored. Errors from the catalog become a failed outcome here, so the two helpers may throw
// freely.
ToolOutcome QueryToolExecutor::getSchema(const std::optional<std::string>& tables,
                                         const std::optional<std::string>& mode, const Lease& lease) {
  if (!lease->isValid()) return ToolOutcome::denied();
  if (setup_.catalog) {
    // Blanks and case do not matter, so " DDL " counts as "ddl"; a missing or unrecognised mode
    // falls back to the cheap overview.
    const bool ddl = lowered(std::string(tooljson::trimmedBlanks(mode.value_or("")))) == "ddl";
    try {
      return ddl ? getSchemaDDL(tables, lease) : getSchemaOverview(lease);
    } catch (const std::exception& error) {
      // Once the lease has ended, the error is dropped and the call counts as denied.
      return lease->isValid() ? ToolOutcome::failed(tooljson::errorText(error)) : ToolOutcome::denied();
    }
  }
  if (setup_.listCollections) {
    if (!lease->isValid()) return ToolOutcome::denied();
    auto names = setup_.listCollections();
    // The lease may have ended while the callback ran, so its names are not handed out without a
    // second look.
    if (!lease->isValid()) return ToolOutcome::denied();
    return ToolOutcome::ok(tooljson::compact(json{{"collections", names}}));
  }
  return ToolOutcome::failed("Schema catalog unavailable for this connection");
}

// Lets overlapping calls share one catalog read. The first caller finds no fetch in flight,
// publishes a shared future under the lock and does the reading; callers arriving meanwhile copy
// that future and wait on it. Three overlapping calls thus raise overviewFetchCount_ by one. A
// call that comes after the reset reads the catalog again.
QueryToolExecutor::OverviewFetch QueryToolExecutor::overviewEntries() {
  std::shared_future<OverviewFetch> shared;
  std::promise<OverviewFetch> promise;
  bool fetches = false;
  {
    std::lock_guard lock(mutex_);
    if (overviewInFlight_) {
      shared = *overviewInFlight_;
    } else {
      ++overviewFetchCount_;
      shared = promise.get_future().share();
      overviewInFlight_ = shared;
      fetches = true;
    }
  }
  if (fetches) {
    try {
      auto kept = sortedTablesAndViews(setup_.catalog->objects(false));
      OverviewFetch fetch;
      // The digest holds one kind:name line per table or view, while entries stop at the cap. With
      // 350 objects it has 350 lines and 300 entries, so renaming the last object still changes
      // the digest.
      for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) fetch.digest += "\n";
        fetch.digest += kindWord(kept[i].kind) + ":" + kept[i].name;
        if (i < kOverviewEntries) fetch.entries.push_back({{"name", kept[i].name}, {"kind", kindWord(kept[i].kind)}});
      }
      promise.set_value(std::move(fetch));
    } catch (...) {
      // The promise has to be settled on failure too: waiting callers get the same exception from
      // get(), and the code goes on to clear the in-flight future. Otherwise later calls would
      // keep joining a failed fetch.
      promise.set_exception(std::current_exception());
    }
    std::lock_guard lock(mutex_);
    overviewInFlight_.reset();
  }
  // Called without the lock, as it blocks a joining caller until the fetching one has settled the
  // promise.
  return shared.get();
}

ToolOutcome QueryToolExecutor::getSchemaOverview(const Lease& lease) {
  auto fetch = overviewEntries();
  if (!lease->isValid()) return ToolOutcome::denied();
  std::vector<json> entries;
  {
    std::lock_guard lock(mutex_);
    // An unchanged digest keeps the cached entries and leaves overviewBuildCount_ as it is; the
    // first call finds no cache and counts as a build.
    if (!overviewCache_ || overviewCache_->digest != fetch.digest) {
      overviewCache_ = fetch;
      ++overviewBuildCount_;
    }
    // Copied under the lock, because another call may replace the cache while this one writes its
    // JSON.
    entries = overviewCache_->entries;
  }
  return ToolOutcome::ok(tooljson::compact(json{{"objects", entries}}));
}

ToolOutcome QueryToolExecutor::getSchemaDDL(const std::optional<std::string>& tables, const Lease& lease) {
  auto names = tableFilter(tables);
  if (names.empty()) return ToolOutcome::failed("get_schema mode \"ddl\" requires a non-empty 'tables' list");
  // Counts distinct names after folding, before they are matched: 50 pass, 51 fail, and "Orders"
  // with "orders" counts as one.
  if (names.size() > kDDLTables)
    return ToolOutcome::failed("get_schema mode \"ddl\" supports at most " + std::to_string(kDDLTables) +
                               " tables per call");
  auto objects = setup_.catalog->objects(false);
  if (!lease->isValid()) return ToolOutcome::denied();
  std::vector<SchemaObject> selected;
  // Results follow the sorted catalog order, not the order of the request. A name that matches
  // nothing is left out without an error.
  for (const auto& object : sortedTablesAndViews(objects))
    if (names.contains(lowered(object.name))) selected.push_back(object);
  json results = json::array();
  for (const auto& object : selected) {
    if (!lease->isValid()) return ToolOutcome::denied();
    // Stays empty when ddl() throws, so the table is still listed with its name and kind.
    std::string ddl;
    try {
      ddl = setup_.catalog->ddl(object);
    } catch (const std::exception&) {
      // One table's DDL missing does not spoil the others.
    }
    // Looked at before and after each DDL read, so a long list stops soon after the lease ends and
    // no partial result is returned.
    if (!lease->isValid()) return ToolOutcome::denied();
    results.push_back({{"name", object.name}, {"kind", kindWord(object.kind)}, {"ddl", ddl}});
  }
  if (!lease->isValid()) return ToolOutcome::denied();
  return ToolOutcome::ok(tooljson::compact(json{{"objects", results}}));
}

}  // namespace orvel
