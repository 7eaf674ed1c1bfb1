/*
 * Decides from the text before the caret alone which single list to offer, trying the value of
 * "op", then the value of "collection", then the place of a key. The first context that matches
 * returns its list, and no match gives an empty one.
 */
#include "OrvelUI/Models/DataSource/QdrantCompletionProvider.h"

#include <algorithm>
#include <utility>

#include "OrvelUI/Models/DataSource/ScriptCompletionText.h"

namespace orvel {

std::vector<CompletionItem> QdrantCompletionProvider::suggestions(const std::u16string& text,
                                                                  std::ptrdiff_t utf16Cursor,
                                                                  const std::vector<std::string>& collections) {
  using namespace scriptcompletion;
  auto before = prefix(text, utf16Cursor);
  std::vector<CompletionItem> items;
  if (atValueOf(before, "op")) {
    for (const char* op : {"search", "scroll", "upsert", "delete"}) items.push_back({op, op, "bolt", "operation"});
    return items;
  }
  if (atValueOf(before, "collection")) {
    // The caller's list is const, so a copy is sorted; the order is by bytes, which puts "Zoo"
    // before "apple".
    auto sorted = collections;
    std::sort(sorted.begin(), sorted.end());
    for (const auto& name : sorted)
      items.push_back({name, name, "point.3.filled.connected.trianglepath.dotted", "collection"});
    return items;
  }
  std::string_view key = before;
  // An opening quotation mark already typed is dropped, so that {" and {"op": "scroll", " count as
  // a place for a key just as a bare brace or comma does.
  if (!key.empty() && key.back() == '"') key.remove_suffix(1);
  key = trimmedEnd(key);
  if (key.empty() || (key.back() != '{' && key.back() != ',')) return items;
  static const std::pair<const char*, const char*> keys[] = {
      {"collection", "the target collection"},
      {"vector", "query vector [Float] \xE2\x80\x94 omit to scroll/browse"},
      {"top", "max results (search)"},
      {"filter", "payload filter object"},
      {"score_threshold", "min similarity score (search)"},
      {"op", "search | scroll | upsert | delete"},
      {"points", "points to upsert"},
      {"ids", "point ids to delete"},
  };
  for (const auto& [name, detail] : keys) items.push_back({name, name, "key", detail});
  return items;
}

}  // namespace orvel
