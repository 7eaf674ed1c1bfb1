/*
 * Offers the same query as a form or as JSON text, with one shared state behind both. Form edits
 * go to the state's setters, and refresh() fills the fields back from the state and picks the page
 * for its mode. The refreshing_ flag keeps that filling from being taken for user input. The form
 * has to be built before placeEditor(), which triggers the first refresh; the base class handles
 * running, the results and the JSON editor itself.
 */
#include "OrvelUI/Views/DataSource/QdrantQueryTabView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelUI/Models/DataSource/QdrantCompletionProvider.h"
#include "OrvelUI/Views/DataSource/DataSourceResultPane.h"
#include "OrvelUI/Views/DataSource/MongoShellTextView.h"
#include "OrvelUI/Views/Editor/QueryTabToolbar.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {
namespace {

// A title in the caption style above its field.
QWidget* labeled(const QString& title, QWidget* content, QWidget* parent) {
  auto* group = new QWidget(parent);
  auto* column = new QVBoxLayout(group);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  auto* label = new QLabel(title, group);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  label->setFont(font);
  label->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(label);
  // Several fields are created without a parent; from here on the group owns them.
  content->setParent(group);
  column->addWidget(content);
  return group;
}

// A monospaced text field of a few lines, for JSON.
QPlainTextEdit* jsonField(const QString& placeholder, int lines, QWidget* parent) {
  auto* field = new QPlainTextEdit(parent);
  field->setPlaceholderText(placeholder);
  field->setFont(OrvelTheme::Typeface::fixedPitch());
  // Tab moves on to the next field instead of inserting a tab character.
  field->setTabChangesFocus(true);
  int line = field->fontMetrics().lineSpacing();
  // The field may grow from one line to the given number, plus 14 pixels. With a line spacing of
  // 16 and 4 lines that is 30 to 78 pixels.
  field->setMinimumHeight(line + 14);
  field->setMaximumHeight(line * lines + 14);
  return field;
}

// Writes only a real change. While the user types, the state holds the same text as the field, and
// setting it again would throw the caret back to the start and clear the undo history.
void setIfDifferent(QPlainTextEdit* field, const std::string& text) {
  auto value = QString::fromStdString(text);
  if (field->toPlainText() != value) field->setPlainText(value);
}

void setIfDifferent(QLineEdit* field, const QString& value) {
  if (field->text() != value) field->setText(value);
}

}  // namespace

// The state is copied to the base first and moved into this class's own state_ afterwards, so both
// hold it. The inputs are moved into the base, so the body reads inputs_ instead of the parameter.
QdrantQueryTabView::QdrantQueryTabView(std::shared_ptr<QdrantQueryTabState> state, JSONQueryTabInputs inputs,
                                       QWidget* parent)
    : JSONQueryTabView(state, std::move(inputs), parent), state_(std::move(state)) {
  setObjectName("qdrantQueryTab");
  auto collections = inputs_.collections;
  editor()->setCompletionItems([collections](const std::u16string& text, std::size_t caret) {
    return QdrantCompletionProvider::suggestions(text, static_cast<std::ptrdiff_t>(caret), collections);
  });

  // The mode switch: two segments, exactly one of them on.
  auto* modes = new QButtonGroup(this);
  modes->setExclusive(true);
  auto segment = [&](const char* title, const char* name) {
    auto* button = new QToolButton(toolbar());
    button->setObjectName(name);
    button->setText(L(title));
    button->setCheckable(true);
    button->setAutoRaise(true);
    modes->addButton(button);
    toolbar()->trailing()->addWidget(button);
    return button;
  };
  formButton_ = segment("Form", "formModeButton");
  jsonButton_ = segment("JSON", "jsonModeButton");
  QPointer<QdrantQueryTabView> self(this);
  // The handlers only set the mode. Which page shows and which segment is checked is decided in
  // refresh() from the state's mode.
  connect(formButton_, &QToolButton::clicked, this, [self] {
    if (self) self->state_->setMode(QdrantQueryTabState::Mode::form);
  });
  connect(jsonButton_, &QToolButton::clicked, this, [self] {
    if (self) self->state_->setMode(QdrantQueryTabState::Mode::json);
  });

  editorArea_ = new QStackedWidget(this);
  formScroll_ = new QScrollArea(editorArea_);
  formScroll_->setWidgetResizable(true);
  // refresh() reads the form's fields, so they must exist before placeEditor() below calls it. The
  // form is built without a parent because setWidget() takes ownership.
  form_ = buildForm();
  formScroll_->setWidget(form_);
  editorArea_->addWidget(formScroll_);
  // This moves the editor into the stack. In form mode it is therefore hidden, and a pending focus
  // request waits until the JSON page is shown.
  editorArea_->addWidget(editor());
  placeEditor(editorArea_);
  // A point's payload shows field by field, as a document store's documents do.
  results()->spreadObjectsUnder(CollectionTabState::fieldsKey(DataSourceKind::vector));
}

QWidget* QdrantQueryTabView::buildForm() {
  auto* form = new QWidget;
  form->setObjectName("qdrantQueryForm");
  auto* rows = new QVBoxLayout(form);
  rows->setContentsMargins(12, 12, 12, 12);
  rows->setSpacing(10);
  QPointer<QdrantQueryTabView> self(this);

  // Without known names the user types the collection, otherwise picks it from a list. Only one of
  // the two widgets is created, and refresh() tests each pointer before using it.
  if (inputs_.collections.empty()) {
    collectionField_ = new QLineEdit;
    collectionField_->setObjectName("collectionField");
    collectionField_->setPlaceholderText(L("Collection name"));
    // textEdited fires for user edits but not for setText(), so this handler needs no refreshing_
    // check.
    connect(collectionField_, &QLineEdit::textEdited, this, [self](const QString& text) {
      if (self) self->state_->setCollection(text.toStdString());
    });
    rows->addWidget(labeled(L("Collection"), collectionField_, form));
  } else {
    collectionPicker_ = new QComboBox;
    collectionPicker_->setObjectName("collectionPicker");
    // The names are stored as item data, so this prompt is never taken for a collection: choosing
    // it passes an empty name to the state.
    collectionPicker_->addItem(L("Select a collection"), QString());
    for (const auto& name : inputs_.collections)
      collectionPicker_->addItem(QString::fromStdString(name), QString::fromStdString(name));
    // activated fires only when the user chooses an entry, so the setCurrentIndex() call in
    // refresh() does not come back here.
    connect(collectionPicker_, &QComboBox::activated, this, [self](int index) {
      if (self) self->state_->setCollection(self->collectionPicker_->itemData(index).toString().toStdString());
    });
    rows->addWidget(labeled(L("Collection"), collectionPicker_, form));
  }

  vectorField_ = jsonField(L("[0.1, 0.2, \xE2\x80\xA6] \xE2\x80\x94 empty browses all points"), 4, form);
  vectorField_->setObjectName("vectorField");
  // QPlainTextEdit has only textChanged, which fires for setPlainText() as well. Without the flag,
  // refresh() would send its own text back to the state as an edit.
  connect(vectorField_, &QPlainTextEdit::textChanged, this, [self] {
    if (self && !self->refreshing_) self->state_->setVectorText(self->vectorField_->toPlainText().toStdString());
  });
  rows->addWidget(labeled(L("Vector"), vectorField_, form));

  auto* numbers = new QWidget(form);
  auto* row = new QHBoxLayout(numbers);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  topKField_ = new QLineEdit;
  topKField_->setObjectName("topKField");
  topKField_->setFixedWidth(80);
  connect(topKField_, &QLineEdit::textEdited, this, [self](const QString& text) {
    if (!self) return;
    bool ok = false;
    // Parsed with the same default locale that refresh() uses to print the number, so group
    // separators are understood both ways: in an English locale "1,000" gives 1000.
    auto value = QLocale().toLongLong(text, &ok);
    // Text that is not a whole number leaves the value as it was.
    if (ok) self->state_->setTopK(value);
  });
  row->addWidget(labeled(L("Top K"), topKField_, numbers));
  scoreField_ = new QLineEdit;
  scoreField_->setObjectName("scoreThresholdField");
  scoreField_->setPlaceholderText(L("optional"));
  scoreField_->setFixedWidth(100);
  connect(scoreField_, &QLineEdit::textEdited, this, [self](const QString& text) {
    if (self) self->state_->setScoreThresholdText(text.toStdString());
  });
  row->addWidget(labeled(L("Score \xE2\x89\xA5"), scoreField_, numbers));
  row->addStretch(1);
  rows->addWidget(numbers);

  // The shape the service takes: conditions under "must", "should" or "must_not".
  filterField_ = jsonField(
      L("{\"must\": [{\"key\": \"lang\", \"match\": {\"value\": \"vi\"}}]} \xE2\x80\x94 optional"), 5, form);
  filterField_->setObjectName("payloadFilterField");
  // Guarded like the vector field, because refresh() also fills this one with setPlainText().
  connect(filterField_, &QPlainTextEdit::textChanged, this, [self] {
    if (self && !self->refreshing_) self->state_->setPayloadFilterText(self->filterField_->toPlainText().toStdString());
  });
  rows->addWidget(labeled(L("Payload filter"), filterField_, form));

  auto* note = new QLabel(L("Switch to JSON for upsert/delete (write) queries."), form);
  note->setObjectName("formNote");
  note->setForegroundRole(QPalette::PlaceholderText);
  rows->addWidget(note);
  rows->addStretch(1);

  // A click or focus anywhere in the form tells the window the user works here.
  for (auto* child : form->findChildren<QWidget*>()) child->installEventFilter(this);
  // findChildren() does not include the form itself, so it gets the filter separately. Both steps
  // come last because widgets added later would not be covered.
  form->installEventFilter(this);
  return form;
}

bool QdrantQueryTabView::eventFilter(QObject* watched, QEvent* event) {
  // Only observes: the event goes on to the base class, so clicks and focus still work as usual in
  // the fields.
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) reportFocus();
  return JSONQueryTabView::eventFilter(watched, event);
}

void QdrantQueryTabView::refresh() {
  if (!state_) return;  // during construction
  // Set before the first field is written and cleared after the last, so a half-filled form never
  // reaches the setters.
  refreshing_ = true;
  bool json = state_->mode() == QdrantQueryTabState::Mode::json;
  formButton_->setChecked(!json);
  jsonButton_->setChecked(json);
  editorArea_->setCurrentWidget(json ? static_cast<QWidget*>(editor()) : formScroll_);
  if (collectionField_) setIfDifferent(collectionField_, QString::fromStdString(state_->collection()));
  if (collectionPicker_) {
    // A name the store does not list selects nothing and stays as it is.
    int index = collectionPicker_->findData(QString::fromStdString(state_->collection()));
    if (collectionPicker_->currentIndex() != index) collectionPicker_->setCurrentIndex(index);
  }
  setIfDifferent(vectorField_, state_->vectorText());
  bool ok = false;
  auto shown = QLocale().toLongLong(topKField_->text(), &ok);
  // Compares numbers, not text, so a typed "1000" is not rewritten as "1,000" under the user's
  // caret. Text that does not parse, such as an emptied field, is replaced by the value the state
  // still holds.
  if (!ok || shown != state_->topK()) topKField_->setText(QLocale().toString(static_cast<qlonglong>(state_->topK())));
  setIfDifferent(scoreField_, QString::fromStdString(state_->scoreThresholdText()));
  setIfDifferent(filterField_, state_->payloadFilterText());
  refreshing_ = false;
  // Runs last because the base looks at whether the editor is visible before giving it focus, and
  // that depends on the page chosen above.
  JSONQueryTabView::refresh();
}

}  // namespace orvel
