#pragma once
// The row in which a value editor takes a new element: one or two text fields, "Add" and,
// under them, the command the addition would send. The row checks and clears nothing:
// the editor reads the fields, decides whether adding is allowed and what it sends.
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvel {

class KeyValueAddRow : public QWidget {
  Q_OBJECT

 public:
  // No second placeholder: the row has a single field, and field2() stays empty.
  KeyValueAddRow(const QString& placeholder1, const std::optional<QString>& placeholder2, QWidget* parent = nullptr);

  QString field1() const;
  QString field2() const;
  void clearFields();
  // None hides the line under the row; the text is shown verbatim.
  void setPreviewText(const std::optional<QString>& text);
  void setAddable(bool addable);

  // After every edit of either field.
  std::function<void()> onEdited;
  // Each press of "Add"; a press while an earlier addition runs starts another.
  std::function<void()> onAdd;

  QLineEdit* firstField() const { return first_; }
  QLineEdit* secondField() const { return second_; }
  QPushButton* addButton() const { return add_; }
  QLabel* previewLabel() const { return preview_; }

 private:
  QLineEdit* first_;
  QLineEdit* second_ = nullptr;
  QPushButton* add_;
  QLabel* preview_;
};

}  // namespace orvel
