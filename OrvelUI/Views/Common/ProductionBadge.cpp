/*
 * A label with fixed text and style, its red about 85% opaque (217 of 255).
 */
#include "OrvelUI/Views/Common/ProductionBadge.h"

namespace orvel {

ProductionBadge::ProductionBadge(QWidget* parent) : QLabel(QStringLiteral("PROD"), parent) {
  setObjectName("productionBadge");
  setStyleSheet(QStringLiteral("QLabel { color: white; background-color: rgba(255, 59, 48, 217); border-radius: 3px;"
                               " padding: 1px 4px; font-size: 9px; font-weight: bold; }"));
  // Fixed both ways, so a layout does not stretch the coloured background.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

}  // namespace orvel
