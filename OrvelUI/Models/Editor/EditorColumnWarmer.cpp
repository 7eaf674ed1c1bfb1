/*
 * Loads column names ahead of completion in a chain of small steps. schedule() replaces the
 * pending work and starts the delay; after it, the tables named in the text are found and
 * warmNext() takes them in turn. Each catalog read runs in a detached task that posts back to the
 * main actor, stores its result and calls warmNext() for the following table, so a run has at most
 * one read under way.
 */
#include "OrvelUI/Models/Editor/EditorColumnWarmer.h"

#include <algorithm>

#include "OrvelCore/EditingText.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

// The state of one run, shared by its delayed call, its reads and its posts. The document is held
// weakly, so a closed one is not kept alive and the run ends by itself.
struct EditorColumnWarmer::Work {
  std::weak_ptr<EditorDocument> document;
  std::u16string text;
  std::shared_ptr<const CompletionNames> names;
  std::shared_ptr<SchemaCatalog> catalog;
  std::vector<std::string> tables;  // those the text names
  SQLLexerRules rules;
  std::atomic<bool> cancelled{false};
  CancelHandle sleep;
};

void EditorColumnWarmer::schedule(const std::shared_ptr<EditorDocument>& document, std::vector<SchemaObject> objects,
                                  std::shared_ptr<SchemaCatalog> catalog, SQLLexerRules rules) {
  if (!catalog) return;
  schedule(document, std::make_shared<const CompletionNames>(objects), std::move(catalog), std::move(rules));
}

void EditorColumnWarmer::schedule(const std::shared_ptr<EditorDocument>& document,
                                  std::shared_ptr<const CompletionNames> names, std::shared_ptr<SchemaCatalog> catalog,
                                  SQLLexerRules rules) {
  if (!catalog || !names) return;
  // Restarts the delay, so a series of quick changes leads to one run, over the text of the last
  // change.
  cancel();
  auto work = std::make_shared<Work>();
  work->document = document;
  work->text = document->text;
  work->names = std::move(names);
  work->catalog = std::move(catalog);
  work->rules = std::move(rules);
  work->sleep = MainActor::postDelayed(delay, [work] {
    if (work->cancelled) return;
    work->tables = CompletionProvider::referencedTables(work->text, *work->names, work->rules);
    warmNext(work, 0);
  });
  work_ = work;
}

void EditorColumnWarmer::cancel() {
  if (!work_) return;
  // The flag is needed besides the handle: once the delay is over, it is what stops warmNext().
  work_->cancelled = true;
  work_->sleep.cancel();
  work_.reset();
}

void EditorColumnWarmer::warmNext(std::shared_ptr<Work> work, std::size_t index) {
  const auto& objects = work->names->objects();
  for (; index < work->tables.size(); ++index) {
    auto document = work->document.lock();
    if (!document || work->cancelled) return;
    const auto& name = work->tables[index];
    // The cache key is the name as the text spells it, while the search in the schema below
    // ignores case. Names already cached or unknown to the schema are passed over without a read.
    if (document->columnsByTable.count(name)) continue;
    auto object = std::find_if(objects.begin(), objects.end(),
                               [&](const SchemaObject& o) { return editing::equalIgnoringCase(o.name, name); });
    if (object == objects.end()) continue;
    TableRef table{object->database, object->name};
    runDetached([work, index, table] {
      std::optional<std::vector<std::string>> columns;
      try {
        auto detail = work->catalog->tableDetail(table);
        columns.emplace();
        for (const auto& column : detail.columns) columns->push_back(column.name);
      } catch (const std::exception&) {
        // None stands for a failed read and stores nothing, whereas a table without columns stores
        // an empty list.
        columns.reset();
      }
      MainActor::post([work, index, columns] {
        auto document = work->document.lock();
        if (!document) return;
        // A read that was under way when the run was cancelled still stores its columns; the call
        // below then ends the chain.
        if (columns) document->setColumns(work->tables[index], *columns);
        warmNext(work, index + 1);
      });
    });
    // The loop ends here for now; the posted call resumes it at index + 1.
    return;
  }
}

}  // namespace orvel
