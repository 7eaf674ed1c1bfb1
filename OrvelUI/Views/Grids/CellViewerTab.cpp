/*
 * Names the viewer's tabs and picks which ones a value gets. Order matters in the lists: the sheet
 * opens on the first entry, and no list is empty.
 */
#include "OrvelUI/Views/Grids/CellViewerTab.h"


#include "OrvelCore/HexDump.h"
#include "OrvelUI/Views/Grids/CellImage.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

QString title(CellViewerTab tab) {
  switch (tab) {
    case CellViewerTab::text: return L("Text");
    case CellViewerTab::json: return L("JSON");
    case CellViewerTab::hex: return L("Hex");
    case CellViewerTab::image: return L("Image");
  }
  return {};
}

std::vector<CellViewerTab> availableTabs(const OrvelValue& value) {
  switch (value.kind()) {
    // Offered without a trial parse, unlike text below; the sheet falls back to the raw text if
    // formatting fails.
    case OrvelValue::Kind::json: return {CellViewerTab::text, CellViewerTab::json};
    case OrvelValue::Kind::text:
      // The whole text is parsed just to learn whether it is JSON, and the formatted result is
      // dropped.
      if (HexDump::prettyJSON(value.textValue())) return {CellViewerTab::text, CellViewerTab::json};
      return {CellViewerTab::text};
    case OrvelValue::Kind::bytes: {
      // The header tells; nothing is decoded here.
      if (cellimage::looksLikeImage(value.bytesValue())) return {CellViewerTab::hex, CellViewerTab::image};
      return {CellViewerTab::hex};
    }
    default: return {CellViewerTab::text};
  }
}

}  // namespace orvel
