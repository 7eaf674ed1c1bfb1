#pragma once
// The panel shown in place of a result grid when a query failed (QueryErrorView): the
// error symbol, "Query failed", the message in a selectable block that scrolls past
// 160 points, and "Copy error", which puts the message on the clipboard unchanged. When
// the session can no longer run statements it also offers "Reconnect".
#include <functional>
#include <string>

#include <QWidget>

class QPlainTextEdit;
class QToolButton;

namespace orvel {

class QueryErrorView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int maxMessageHeight = 160;
  // With `reconnect`, a "Reconnect" button calls it.
  explicit QueryErrorView(std::string message, std::function<void()> reconnect = nullptr, QWidget* parent = nullptr);
  const std::string& message() const { return message_; }
  void copyError() const;
  // "Reconnect", which calls `reconnect`.
  static QToolButton* reconnectButton(std::function<void()> reconnect, QWidget* parent);

 private:
  std::string message_;
  QPlainTextEdit* text_;
};

}  // namespace orvel
