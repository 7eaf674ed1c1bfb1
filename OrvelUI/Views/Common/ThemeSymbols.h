#pragma once
// The icons behind the symbol names the interface uses ("plus", "clock.arrow.circlepath",
// "tablecells", ...): the desktop theme's icon by its freedesktop name when the theme has
// one, else the icon of that name compiled into the program, so that every control shows
// an icon on any desktop.
#include <QIcon>
#include <QString>
#include <QStringList>

class QAbstractButton;

namespace orvel {

// A name the interface does not know gives a null icon (and is noted, for the tests).
QIcon themeSymbol(const QString& name);
// Gives the button the symbol's icon and records its name under `symbolProperty`.
void setSymbol(QAbstractButton* button, const QString& name);

// The resource path of the icon compiled in for `name`; empty for an unknown name.
QString bundledSymbolPath(const QString& name);
// Every symbol name the interface knows.
QStringList knownSymbols();
// The names asked for so far that no icon stands behind, sorted.
QStringList unknownSymbolsAsked();

// The property under which a control keeps the symbol name it shows ("symbol").
inline constexpr const char* symbolProperty = "symbol";

}  // namespace orvel
