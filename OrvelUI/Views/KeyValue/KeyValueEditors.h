#pragma once
// The editors of the key-value detail pane, one per collection type: they show the value
// as read and, when the connection may write, add and remove single elements. Every edit
// is one change set handed to `apply`, which writes it, shows any error and re-reads the
// key (the pane then builds a fresh editor). Before an element is added, the editor
// shows the command text of the addition.
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "OrvelKeyValueKit/KeyValueModel.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace orvel {

class KeyValueAddRow;
class KeyValueFlowChips;

struct KeyValueEditorContext {
  std::string key;
  bool canWrite = false;
  std::function<std::string(const KeyValueChangeSet&)> preview;
  // Runs `done` after the write and, when it succeeded, after the key was re-read.
  std::function<void(const KeyValueChangeSet&, std::function<void()> done)> apply;
};

class KeyValueEditor : public QWidget {
  Q_OBJECT

 public:
  // The trash buttons, in row order (none without canWrite).
  const std::vector<QToolButton*>& removeButtons() const { return removeButtons_; }

 protected:
  KeyValueEditor(KeyValueEditorContext context, QWidget* parent);
  QToolButton* makeRemoveButton(KeyValueChangeSet change);
  // Applies an addition, then runs `clear` if this editor still exists.
  void applyAddition(const KeyValueChangeSet& change, std::function<void()> clear);
  std::optional<QString> previewOf(const std::optional<KeyValueChangeSet>& change) const;
  QLabel* makeText(const std::string& text, bool semibold = false);

  KeyValueEditorContext context_;
  std::vector<QToolButton*> removeButtons_;
};

class HashEditor : public KeyValueEditor {
  Q_OBJECT

 public:
  HashEditor(const std::map<std::string, std::string>& fields, KeyValueEditorContext context,
             QWidget* parent = nullptr);
  KeyValueAddRow* addRow() const { return addRow_; }

 private:
  void refresh();
  KeyValueAddRow* addRow_ = nullptr;
};

class ListEditor : public KeyValueEditor {
  Q_OBJECT

 public:
  ListEditor(const std::vector<std::string>& items, KeyValueEditorContext context, QWidget* parent = nullptr);
  QLineEdit* valueField() const { return value_; }
  QPushButton* headButton() const { return head_; }
  QPushButton* tailButton() const { return tail_; }
  QPushButton* pushButton() const { return push_; }
  QLabel* previewLabel() const { return preview_; }
  ListEnd end() const { return end_; }

 private:
  void refresh();
  QLineEdit* value_ = nullptr;
  QPushButton* head_ = nullptr;
  QPushButton* tail_ = nullptr;
  QPushButton* push_ = nullptr;
  QLabel* preview_ = nullptr;
  ListEnd end_ = ListEnd::tail;
};

class SetEditor : public KeyValueEditor {
  Q_OBJECT

 public:
  SetEditor(const std::vector<std::string>& members, KeyValueEditorContext context, QWidget* parent = nullptr);
  KeyValueFlowChips* chips() const { return chips_; }
  KeyValueAddRow* addRow() const { return addRow_; }

 private:
  void refresh();
  KeyValueFlowChips* chips_;
  KeyValueAddRow* addRow_ = nullptr;
};

class SortedSetEditor : public KeyValueEditor {
  Q_OBJECT

 public:
  SortedSetEditor(const std::vector<SortedSetMember>& members, KeyValueEditorContext context,
                  QWidget* parent = nullptr);
  KeyValueAddRow* addRow() const { return addRow_; }
  // The score column's texts, in row order.
  QStringList scoreTexts() const;

 private:
  void refresh();
  KeyValueAddRow* addRow_ = nullptr;
  std::vector<QLabel*> scores_;
};

class StreamEditor : public KeyValueEditor {
  Q_OBJECT

 public:
  StreamEditor(const std::vector<KeyValueStreamEntry>& messages, KeyValueEditorContext context,
               QWidget* parent = nullptr);
  KeyValueAddRow* addRow() const { return addRow_; }

 private:
  void refresh();
  KeyValueAddRow* addRow_ = nullptr;
};

}  // namespace orvel
