#pragma once
// The content of a vector query tab: Run, Stop, Save and the Form/JSON switch above either
// the search form (collection, vector, top K, score threshold, payload filter) or the
// editor of the JSON operation, with completion; the points of the last run below.
#include <memory>

#include "OrvelUI/Views/DataSource/JSONQueryTabView.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;

namespace orvel {

class QdrantQueryTabView : public JSONQueryTabView {
  Q_OBJECT
 public:
  QdrantQueryTabView(std::shared_ptr<QdrantQueryTabState> state, JSONQueryTabInputs inputs, QWidget* parent = nullptr);

  QAbstractButton* formModeButton() const { return formButton_; }
  QAbstractButton* jsonModeButton() const { return jsonButton_; }
  QWidget* form() const { return form_; }
  // Either of the two collection fields, as the store's names decide.
  QLineEdit* collectionField() const { return collectionField_; }
  QComboBox* collectionPicker() const { return collectionPicker_; }
  QPlainTextEdit* vectorField() const { return vectorField_; }
  QLineEdit* topKField() const { return topKField_; }
  QLineEdit* scoreThresholdField() const { return scoreField_; }
  QPlainTextEdit* payloadFilterField() const { return filterField_; }

 protected:
  void refresh() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildForm();

  std::shared_ptr<QdrantQueryTabState> state_;
  QAbstractButton* formButton_;
  QAbstractButton* jsonButton_;
  QStackedWidget* editorArea_;
  QScrollArea* formScroll_;
  QWidget* form_;
  QLineEdit* collectionField_ = nullptr;
  QComboBox* collectionPicker_ = nullptr;
  QPlainTextEdit* vectorField_;
  QLineEdit* topKField_;
  QLineEdit* scoreField_;
  QPlainTextEdit* filterField_;
  bool refreshing_ = false;
};

}  // namespace orvel
