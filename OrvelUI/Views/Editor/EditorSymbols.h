#pragma once
// The editor tab's symbols by their platform names ("play.fill", "tablecells"): a theme
// icon where the desktop has one, else a standard icon of the style. Widgets that show a
// symbol keep its name in the dynamic property "symbol".
#include <QIcon>
#include <QString>

class QAbstractButton;

namespace orvel {

QIcon editorSymbol(const QString& name);
// Gives the button the symbol's icon and records its name.
void setEditorSymbol(QAbstractButton* button, const QString& name);

}  // namespace orvel
