#pragma once
// Fills an editor document's column cache for completion: 400 ms after the last change it
// asks the catalog, one table at a time, for the columns of the tables the text names (read
// by `rules`, the session's engine)
// that have no entry yet. A new schedule or cancel() abandons the pending work; entries
// already stored stay. A failed read leaves the table without an entry (tried again next
// time). Main actor; the catalog is asked off it.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "OrvelCore/CompletionNames.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelUI/Models/Editor/EditorDocument.h"

namespace orvel {

class EditorColumnWarmer {
 public:
  static constexpr std::chrono::milliseconds delay{400};

  ~EditorColumnWarmer() { cancel(); }
  void schedule(const std::shared_ptr<EditorDocument>& document, std::vector<SchemaObject> objects,
                std::shared_ptr<SchemaCatalog> catalog, SQLLexerRules rules = {});
  // The same over the schema's names as completion keeps them: nothing is copied for it.
  void schedule(const std::shared_ptr<EditorDocument>& document, std::shared_ptr<const CompletionNames> names,
                std::shared_ptr<SchemaCatalog> catalog, SQLLexerRules rules = {});
  void cancel();

 private:
  struct Work;
  static void warmNext(std::shared_ptr<Work> work, std::size_t index);
  std::shared_ptr<Work> work_;
};

}  // namespace orvel
