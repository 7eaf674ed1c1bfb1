/*
 * Gives schema objects and collections one shared identity, name and icon, and filters both lists
 * into one. Each accessor asks object() first and treats a null result as a collection.
 */
#include "OrvelUI/Models/Commands/QuickOpenItem.h"

#include "OrvelCore/EditorText.h"

namespace orvel {

// The prefix keeps an object and a collection apart when their own ids are equal.
std::string QuickOpenItem::id() const {
  if (auto o = object()) return "object:" + o->id();
  return "collection:" + collection()->id();
}

const std::string& QuickOpenItem::name() const { return object() ? object()->name : collection()->name; }

std::string QuickOpenItem::systemImage() const {
  auto o = object();
  if (!o) return "tray.full";
  switch (o->kind) {
    case SchemaObjectKind::table: return "tablecells";
    case SchemaObjectKind::view: return "eye";
    case SchemaObjectKind::function: return "function";
    case SchemaObjectKind::procedure: return "gearshape";
    case SchemaObjectKind::trigger: return "bolt";
    case SchemaObjectKind::index: return "list.bullet.indent";
  }
  // Reached only by a kind outside the listed values; it falls back to the table icon.
  return "tablecells";
}

std::vector<QuickOpenItem> QuickOpenItem::filter(const std::vector<SchemaObject>& objects,
                                                 const std::vector<CollectionRef>& collections,
                                                 const std::string& query) {
  // Spaces and tabs are trimmed; line breaks are kept.
  auto first = query.find_first_not_of(" \t");
  // A query of blanks only gives an empty needle, which keeps everything. For "  Ord " the first
  // kept index is 2 and the last 4, so 4 - 2 + 1 = 3 characters remain: "ord".
  std::string needle = first == std::string::npos ? "" : editortext::lowerCased(query.substr(first, query.find_last_not_of(" \t") - first + 1));
  auto keeps = [&](const std::string& name) { return needle.empty() || editortext::lowerCased(name).find(needle) != std::string::npos; };
  std::vector<QuickOpenItem> items;
  for (const auto& o : objects)
    if (keeps(o.name)) items.push_back({o});
  for (const auto& c : collections)
    if (keeps(c.name)) items.push_back({c});
  return items;
}

}  // namespace orvel
