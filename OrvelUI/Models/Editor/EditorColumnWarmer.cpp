#include "OrvelUI/Models/Editor/EditorColumnWarmer.h"

#include <algorithm>

#include "OrvelCore/EditingText.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

struct EditorColumnWarmer::Work {
  std::weak_ptr<EditorDocument> document;
  std::u16string text;
  std::vector<SchemaObject> objects;
  std::shared_ptr<SchemaCatalog> catalog;
  std::vector<std::string> names;
  SQLLexerRules rules;
  std::atomic<bool> cancelled{false};
  CancelHandle sleep;
};

void EditorColumnWarmer::schedule(const std::shared_ptr<EditorDocument>& document, std::vector<SchemaObject> objects,
                                  std::shared_ptr<SchemaCatalog> catalog, SQLLexerRules rules) {
  if (!catalog) return;
  cancel();
  auto work = std::make_shared<Work>();
  work->document = document;
  work->text = document->text;
  work->objects = std::move(objects);
  work->catalog = std::move(catalog);
  work->rules = std::move(rules);
  work->sleep = MainActor::postDelayed(delay, [work] {
    if (work->cancelled) return;
    work->names = CompletionProvider::referencedTables(work->text, work->objects, work->rules);
    warmNext(work, 0);
  });
  work_ = work;
}

void EditorColumnWarmer::cancel() {
  if (!work_) return;
  work_->cancelled = true;
  work_->sleep.cancel();
  work_.reset();
}

void EditorColumnWarmer::warmNext(std::shared_ptr<Work> work, std::size_t index) {
  for (; index < work->names.size(); ++index) {
    auto document = work->document.lock();
    if (!document || work->cancelled) return;
    const auto& name = work->names[index];
    if (document->columnsByTable.count(name)) continue;
    auto object = std::find_if(work->objects.begin(), work->objects.end(),
                               [&](const SchemaObject& o) { return editing::equalIgnoringCase(o.name, name); });
    if (object == work->objects.end()) continue;
    TableRef table{object->database, object->name};
    runDetached([work, index, table] {
      std::optional<std::vector<std::string>> columns;
      try {
        auto detail = work->catalog->tableDetail(table);
        columns.emplace();
        for (const auto& column : detail.columns) columns->push_back(column.name);
      } catch (const std::exception&) {
        columns.reset();
      }
      MainActor::post([work, index, columns] {
        auto document = work->document.lock();
        if (!document) return;
        if (columns) document->setColumns(work->names[index], *columns);
        warmNext(work, index + 1);
      });
    });
    return;
  }
}

}  // namespace orvel
