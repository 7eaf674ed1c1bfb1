#pragma once
// The views the cell viewer offers for a value: text, pretty JSON, hex dump, image.
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

#include "OrvelDriverKit/OrvelValue.h"
#include "OrvelPlatform/RawEnum.h"

namespace orvel {

enum class CellViewerTab { text, json, hex, image };

// "Text", "JSON", "Hex", "Image".
QString title(CellViewerTab tab);

// Computed from the value alone: JSON for json values and for text that parses as JSON;
// hex (and image when the bytes decode as one) for bytes, which never offer text.
std::vector<CellViewerTab> availableTabs(const OrvelValue& value);

template <>
struct RawEnumCases<CellViewerTab> {
  static constexpr std::array<std::pair<CellViewerTab, std::string_view>, 4> table{{
      {CellViewerTab::text, "text"},
      {CellViewerTab::json, "json"},
      {CellViewerTab::hex, "hex"},
      {CellViewerTab::image, "image"},
  }};
};

}  // namespace orvel
