#pragma once
// A selectable, read-only monospaced text that scrolls both ways; the viewers' text pane.
#include <QPlainTextEdit>

namespace orvel {

class ReadOnlyTextView : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit ReadOnlyTextView(QWidget* parent = nullptr);
};

// A monospaced editor for the working text of an editable viewer.
class MonospacedEditor : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit MonospacedEditor(QWidget* parent = nullptr);
};

}  // namespace orvel
