#pragma once
// The panel shown in place of a result grid when a query failed (QueryErrorView): the
// error symbol, "Query failed", the message in a selectable block that scrolls past
// 160 points, and "Copy error", which puts the message on the clipboard unchanged.
#include <string>

#include <QWidget>

class QPlainTextEdit;

namespace orvel {

class QueryErrorView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int maxMessageHeight = 160;
  explicit QueryErrorView(std::string message, QWidget* parent = nullptr);
  const std::string& message() const { return message_; }
  void copyError() const;

 private:
  std::string message_;
  QPlainTextEdit* text_;
};

}  // namespace orvel
