/*
 * Finds the collection or index a script addresses by parsing it in full; a script that does not
 * parse, or one for a document store, gives none.
 */
#include "OrvelUI/Models/DataSource/QueryScriptTarget.h"

#include "OrvelUI/Models/DataSource/ElasticsearchQueryScript.h"
#include "OrvelUI/Models/DataSource/QdrantQueryScript.h"

namespace orvel {

std::optional<std::string> queryScriptTarget(DataSourceKind kind, const std::string& text) {
  try {
    switch (kind) {
      // collection() refers into the temporary query, so the name is copied into the result before
      // that query is destroyed.
      case DataSourceKind::vector: return QdrantQueryScript::parse(text).collection();
      case DataSourceKind::search: return ElasticsearchQueryScript::parse(text).index();
      case DataSourceKind::document: break;
    }
  } catch (const Error&) {
  }
  return std::nullopt;
}

}  // namespace orvel
