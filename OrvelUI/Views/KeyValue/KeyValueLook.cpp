/*
 * Supplies fonts, colours and text conversion to the key-value views, plus two ready-made pieces:
 * a hidden error label and a centred placeholder panel. The caption functions scale a copy of the
 * font they are given. Stored bytes become display text through storeText(), and typed text
 * becomes bytes through storeBytes().
 */
#include "OrvelUI/Views/KeyValue/KeyValueLook.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

namespace orvel {

QFont monospacedFont(qreal pointScale) {
  QFont font = OrvelTheme::Typeface::fixedPitch();
  if (pointScale != 1.0 && font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * pointScale);
  return font;
}

QFont captionFont(const QFont& base) {
  QFont font = base;
  // A font sized in pixels reports a point size of -1 and is left alone; 10 points become 8.5.
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 0.85);
  return font;
}

// Expects the plain base font; given a caption font it would shrink twice, 10 points to 6.63.
QFont caption2Font(const QFont& base) {
  QFont font = base;
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 0.78);
  return font;
}

QFont headlineFont() {
  QFont font = QApplication::font();
  font.setBold(true);
  return font;
}

QColor secondaryTextColor(const QWidget* widget) { return widget->palette().color(QPalette::PlaceholderText); }

QColor secondaryFillColor(const QWidget* widget) {
  QColor color = secondaryTextColor(widget);
  color.setAlphaF(0.15f);
  return color;
}

QString storeText(const std::string& text) {
  // The explicit length keeps text that follows a zero byte. Invalid UTF-8 turns into replacement
  // characters, so storeBytes() gives the original bytes back only for valid input.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string storeBytes(const QString& text) { return text.toUtf8().toStdString(); }

QLabel* makeErrorLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(captionFont(label->font()));
  label->setStyleSheet(QStringLiteral("color: red;"));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Starts hidden and takes no room until the caller sets a text and shows it.
  label->hide();
  return label;
}

KeyValueEmptyState::KeyValueEmptyState(const char* symbol, const QString& title, const QString& description,
                                       QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  auto* icon = new QLabel(this);
  icon->setPixmap(themeSymbol(symbol).pixmap(40, 40));
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);
  title_ = new QLabel(title, this);
  QFont titleFont = title_->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
  title_->setFont(titleFont);
  title_->setAlignment(Qt::AlignCenter);
  layout->addWidget(title_);
  description_ = new QLabel(description, this);
  description_->setAlignment(Qt::AlignCenter);
  description_->setWordWrap(true);
  description_->setTextFormat(Qt::PlainText);
  QPalette palette = description_->palette();
  // WindowText is the palette role a label paints its text with.
  palette.setColor(QPalette::WindowText, secondaryTextColor(this));
  description_->setPalette(palette);
  layout->addWidget(description_);
  layout->addStretch();
}

void KeyValueEmptyState::setDescription(const QString& description) { description_->setText(description); }
QString KeyValueEmptyState::title() const { return title_->text(); }
QString KeyValueEmptyState::description() const { return description_->text(); }

}  // namespace orvel
