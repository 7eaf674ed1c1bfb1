#pragma once
// The shared look of the key-value browser's views: its fonts and colours, and
// the empty-state panel (symbol, title, description) that stands in for missing content.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <string>

class QLabel;

namespace orvel {

QFont monospacedFont(qreal pointScale = 1.0);
QFont captionFont(const QFont& base);   // the caption text style of `base`
QFont caption2Font(const QFont& base);  // one step smaller than caption
QFont headlineFont();
// The secondary text colour of the palette, and the fill of badges and chips drawn in it.
QColor secondaryTextColor(const QWidget* widget);
QColor secondaryFillColor(const QWidget* widget);

// A raw store text as the views show it: UTF-8 decoded, verbatim.
QString storeText(const std::string& text);
std::string storeBytes(const QString& text);

// A label that shows `text` in red in the caption style.
QLabel* makeErrorLabel(QWidget* parent);

class KeyValueEmptyState : public QWidget {
  Q_OBJECT

 public:
  KeyValueEmptyState(const char* symbol, const QString& title, const QString& description, QWidget* parent = nullptr);
  void setDescription(const QString& description);
  QString title() const;
  QString description() const;

 private:
  QLabel* title_;
  QLabel* description_;
};

}  // namespace orvel
