#pragma once
// The JSON text of cells and rows, shared by the JSON exports and the clipboard.
#include <string>
#include <string_view>
#include <vector>

#include "OrvelDriverKit/OrvelValue.h"
#include "OrvelDriverKit/ResultEvent.h"

namespace orvel {

class JSONValueEncoding {
 public:
  JSONValueEncoding() = delete;

  // A JSON string literal: tab, LF, CR, quote and backslash escaped by name, every other
  // scalar below 0x20 as \u00xx, everything else copied unchanged.
  static std::string string(std::string_view text);
  // One cell: numbers bare, bytes as Base64 strings, json cells inserted as they are.
  static std::string scalar(const OrvelValue& value);
  // One row as an object without white space; cells beyond the names get keys "col<i>".
  static std::string object(const std::vector<std::string>& columnNames, const Row& row);
};

}  // namespace orvel
