#include "OrvelUI/Views/Assistant/ChatViewSupport.h"

#include <QLabel>

namespace orvel {

QLabel* plainTextLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

// Qt guesses whether a tooltip is rich text; a title that came from the assistant is
// escaped inside markup of our own so that it always shows as written.
QString plainToolTip(const QString& text) { return QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>"); }

QString artifactSymbol(Artifact::Kind kind) {
  switch (kind) {
    case Artifact::Kind::table: return QStringLiteral("tablecells");
    case Artifact::Kind::view: return QStringLiteral("eye");
    case Artifact::Kind::function:
    case Artifact::Kind::trigger: return QStringLiteral("function");
    default: return QStringLiteral("doc.text");
  }
}

}  // namespace orvel
