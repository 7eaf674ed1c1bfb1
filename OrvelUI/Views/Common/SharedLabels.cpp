/*
 * Builds the small ready-styled labels and the divider line; each function makes a fresh widget,
 * hands it to the given parent and leaves later text changes to the caller.
 */
#include "OrvelUI/Views/Common/SharedLabels.h"

#include <QFrame>
#include <QLabel>

namespace orvel {

QLabel* boldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Starts from the label's own font, so that family and size stay and only the weight changes.
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

QLabel* noticeLabel(const QString& title, const QString& description, QWidget* parent, const char* objectName) {
  auto* label = new QLabel(title + QStringLiteral("\n") + description, parent);
  label->setObjectName(objectName);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

QLabel* errorLabel(QWidget* parent, const char* objectName) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setStyleSheet("color: #d70015;");
  // An explicit hide outlasts the parent being shown, so the caller must show the line itself.
  label->hide();
  return label;
}

QFrame* lineDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace orvel
