#pragma once
// The modal sheet that shows one document as indented JSON and, when the owner allows
// it, hands an edited document back. What the owner does with it is its own work.
#include <functional>
#include <string>

#include <QDialog>

#include "OrvelDataSourceKit/OrvelDocument.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace orvel {

class DocumentCellViewerSheet : public QDialog {
  Q_OBJECT

 public:
  DocumentCellViewerSheet(std::string title, const OrvelDocument& document, bool editable,
                          std::function<void(const OrvelDocument&)> onSave, QWidget* parent = nullptr);

  QString text() const;
  // "Invalid JSON" once a Stage Change failed; empty before.
  QString parseError() const;
  // Parses the text: on success hands the document to the owner and closes; otherwise
  // shows "Invalid JSON" and stays open.
  void stageChange();

 private:
  std::function<void(const OrvelDocument&)> onSave_;
  QPlainTextEdit* textView_;
  QLabel* parseError_;
};

}  // namespace orvel
