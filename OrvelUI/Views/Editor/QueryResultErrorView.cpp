/*
 * Lays out the failure panel once, in the constructor, as a centred column between two stretches.
 * The message is stored as given, and both the text block and the copy button read that stored
 * string. The reconnect button is made by a static method, so it can also be placed outside this
 * panel.
 */
#include "OrvelUI/Views/Editor/QueryResultErrorView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

QueryErrorView::QueryErrorView(std::string message, std::function<void()> reconnect, QWidget* parent)
    : QWidget(parent), message_(std::move(message)) {
  setObjectName(QStringLiteral("queryErrorView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(10);
  column->addStretch(1);

  auto* icon = new QLabel(this);
  icon->setPixmap(themeSymbol(QStringLiteral("xmark.octagon.fill")).pixmap(30, 30));
  icon->setProperty("symbol", QStringLiteral("xmark.octagon.fill"));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);

  auto* title = new QLabel(L("Query failed"), this);
  title->setObjectName(QStringLiteral("queryFailedTitle"));
  QFont headline = title->font();
  headline.setBold(true);
  title->setFont(headline);
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);

  // Reads message_, since the parameter was moved from in the initializer list.
  text_ = new QPlainTextEdit(QString::fromStdString(message_), this);
  text_->setObjectName(QStringLiteral("queryErrorMessage"));
  text_->setReadOnly(true);
  // Has to follow setReadOnly, which sets the interaction flags itself and would drop selection by
  // keyboard.
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setFont(OrvelTheme::Typeface::fixedPitch());
  text_->setForegroundRole(QPalette::PlaceholderText);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // A short message takes its own height, a long one scrolls inside 160 points.
  QFontMetrics metrics(text_->font());
  int lines = std::max(1, static_cast<int>(text_->document()->blockCount()));
  // With a line spacing of 15 and a document margin of 4, three lines want 45 + 8 + 4 = 57 and get
  // it; twelve want 192 and are held to 160.
  int wanted = lines * metrics.lineSpacing() + 2 * static_cast<int>(text_->document()->documentMargin()) + 4;
  text_->setFixedHeight(std::min(wanted, maxMessageHeight));
  column->addWidget(text_);

  auto* copy = new QToolButton(this);
  copy->setObjectName(QStringLiteral("copyErrorButton"));
  copy->setText(L("Copy error"));
  copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  copy->setAutoRaise(true);
  setSymbol(copy, QStringLiteral("doc.on.doc"));
  connect(copy, &QToolButton::clicked, this, [this] { copyError(); });
  column->addWidget(copy, 0, Qt::AlignHCenter);
  // The callback is tested before it is moved into the button; an empty one adds no button.
  if (reconnect) column->addWidget(reconnectButton(std::move(reconnect), this), 0, Qt::AlignHCenter);
  column->addStretch(1);
}

// The callback must not be empty, because the click calls it without a test. The button owns its
// copy, and the connection ends with the button.
QToolButton* QueryErrorView::reconnectButton(std::function<void()> reconnect, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QStringLiteral("reconnectButton"));
  button->setText(L("Reconnect"));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setSymbol(button, QStringLiteral("arrow.clockwise"));
  QObject::connect(button, &QToolButton::clicked, button, [reconnect = std::move(reconnect)] { reconnect(); });
  return button;
}

// Copies the whole stored message, whatever part of the text is selected.
void QueryErrorView::copyError() const {
  auto* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromStdString(message_));
}

}  // namespace orvel
