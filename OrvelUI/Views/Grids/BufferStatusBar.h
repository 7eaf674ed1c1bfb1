#pragma once
// The one-line bar under a result grid: what became of the statement (loading, rows,
// affected rows and time, cancelled, failed with a copyable error) and, when the host
// edits the result, the pending changes with Discard and Apply. It follows the buffer's
// signals; the host passes the rest on each render.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QIcon>
#include <QWidget>

#include "OrvelCore/ResultBuffer.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;

namespace orvel {

struct BufferStatusBarOptions {
  bool showsProductionBadge = false;
  int pendingCount = 0;
  bool isApplying = false;
  std::optional<std::string> applyError;
  std::optional<std::string> readOnlyReason;
  bool canEdit = false;
  std::function<void()> onDiscard;
  std::function<void()> onApply;
};

class BufferStatusBar : public QWidget {
  Q_OBJECT

 public:
  explicit BufferStatusBar(std::shared_ptr<ResultBuffer> buffer, QWidget* parent = nullptr);

  void setBuffer(std::shared_ptr<ResultBuffer> buffer);
  void setOptions(BufferStatusBarOptions options);

  // "%.0f ms" below one second, "%.2f s" from one second on.
  static QString format(std::chrono::nanoseconds duration);

 private:
  void refresh();
  void copyError();

  std::shared_ptr<ResultBuffer> buffer_;
  BufferStatusBarOptions options_;
  std::vector<ScopedConnection> connections_;

  QWidget* badge_;
  QWidget* stateGroup_;
  QProgressBar* loadingIndicator_;
  QLabel* stateText_;
  QLabel* affectedText_;
  QLabel* durationText_;
  QLabel* errorIcon_;
  QLineEdit* errorText_;
  QToolButton* copyErrorButton_;
  QWidget* readOnlyNote_;
  QLabel* readOnlyText_;
  QWidget* applyErrorNote_;
  QLineEdit* applyErrorText_;
  QWidget* pendingGroup_;
  QLabel* pendingText_;
  QToolButton* discardButton_;
  QToolButton* applyButton_;
  QProgressBar* applyProgress_;
  QIcon applyIcon_;
  QString applyTitle_;
};

}  // namespace orvel
