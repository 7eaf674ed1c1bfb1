#pragma once
// The one-line strip under a document grid: the production badge, where the result
// stands (running, its item count and time, cancelled, failed) and what the last writes
// did or their failure. It follows the buffer's signal and changes nothing.
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "OrvelCore/DataSourceResultBuffer.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace orvel {

class DataSourceStatusBar : public QWidget {
  Q_OBJECT

 public:
  DataSourceStatusBar(std::shared_ptr<DataSourceResultBuffer> buffer, bool showsProductionBadge,
                      QWidget* parent = nullptr);

  void setBuffer(std::shared_ptr<DataSourceResultBuffer> buffer);
  void setWriteError(std::optional<std::string> error);
  // What the last writes did ("Inserted 1 document"); empty to show nothing.
  void setWriteConfirmation(const QString& text);
  QString writeConfirmation() const;
  // The state part as shown: "Running…", "3 items", "Cancelled — kept 2 received items"
  // or the failure message.
  QString stateText() const;

 private:
  void refresh();

  std::shared_ptr<DataSourceResultBuffer> buffer_;
  std::optional<std::uint64_t> neverRunID_;  // the run number of a buffer given before any run
  ScopedConnection watch_;
  QProgressBar* progress_;
  QLabel* failureIcon_;
  QLabel* stateText_;
  QLineEdit* failureText_;
  QLabel* durationText_;
  QLabel* writeErrorIcon_;
  QLineEdit* writeErrorText_;
  QLabel* writeConfirmationText_;
};

}  // namespace orvel
