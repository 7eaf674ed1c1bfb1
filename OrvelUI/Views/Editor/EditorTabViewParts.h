// Helpers the editor tab's source files share: the colours and names of a statement's run
// state and the smaller caption text. Private to this folder.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "OrvelCore/ResultBuffer.h"

namespace orvel::editortab {

using StateKind = ResultBuffer::State::Kind;

inline QColor dotColor(StateKind state) {
  switch (state) {
    case StateKind::running:
      return QColor(0x0A, 0x84, 0xFF);
    case StateKind::complete:
      return QColor(0x30, 0xD1, 0x58);
    case StateKind::cancelled:
      return QColor(0xFF, 0x9F, 0x0A);
    case StateKind::failed:
      return QColor(0xFF, 0x45, 0x3A);
  }
  return {};
}

inline QString stateName(StateKind state) {
  switch (state) {
    case StateKind::running:
      return QStringLiteral("running");
    case StateKind::complete:
      return QStringLiteral("complete");
    case StateKind::cancelled:
      return QStringLiteral("cancelled");
    case StateKind::failed:
      return QStringLiteral("failed");
  }
  return {};
}

inline QFont captionFont(const QWidget* widget) {
  QFont font = widget->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  return font;
}

}  // namespace orvel::editortab
