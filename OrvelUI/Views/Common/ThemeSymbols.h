#pragma once
// The icons behind the symbol names the interface uses ("plus", "clock.arrow.circlepath",
// "tablecells", ...): the desktop theme's icon when it has one, else a glyph drawn in the
// widget's text colour, so that every control shows something on any desktop.
#include <QIcon>
#include <QString>

class QAbstractButton;

namespace orvel {

QIcon themeSymbol(const QString& name);
// Gives the button the symbol's icon and records its name under `symbolProperty`.
void setSymbol(QAbstractButton* button, const QString& name);

// The property under which a control keeps the symbol name it shows ("symbol").
inline constexpr const char* symbolProperty = "symbol";

}  // namespace orvel
