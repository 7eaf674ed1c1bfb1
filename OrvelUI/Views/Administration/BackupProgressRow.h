#pragma once
// The progress of a running backup or restore: a bar (a busy indicator while the size of
// the work is unknown) and the label of what is being worked on.
#include <QWidget>
#include <memory>

#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/Administration/BackupProgress.h"

class QLabel;
class QProgressBar;

namespace orvel {

class BackupProgressRow : public QWidget {
  Q_OBJECT

 public:
  // `prefix`: the text before the label ("Restoring "), or empty to show the label alone.
  BackupProgressRow(std::shared_ptr<BackupProgress> progress, QString prefix, QWidget* parent = nullptr);
  QProgressBar* bar() const { return bar_; }
  QLabel* label() const { return label_; }

 private:
  void refresh();
  std::shared_ptr<BackupProgress> progress_;
  QString prefix_;
  QProgressBar* bar_;
  QLabel* label_;
  ScopedConnection watch_;
};

}  // namespace orvel
