/*
 * Asks its callback for the text at the moment of the click, then swaps the icon until a timer
 * swaps it back.
 */
#include "OrvelUI/Views/Assistant/CopyButton.h"

#include <QApplication>
#include <QClipboard>
#include <QTimer>

#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

CopyButton::CopyButton(std::function<QString()> text, const QString& help, QWidget* parent)
    : QToolButton(parent), text_(std::move(text)) {
  setSymbol(this, QStringLiteral("doc.on.doc"));
  setToolTip(help);
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QToolButton::clicked, this, [this] {
    QApplication::clipboard()->setText(text_ ? text_() : QString());
    confirming_ = true;
    setSymbol(this, QStringLiteral("checkmark"));
    // With the button as context, the timer's call is dropped if the button is deleted first.
    QTimer::singleShot(1400, this, [this] {
      confirming_ = false;
      setSymbol(this, QStringLiteral("doc.on.doc"));
    });
  });
}

}  // namespace orvel
