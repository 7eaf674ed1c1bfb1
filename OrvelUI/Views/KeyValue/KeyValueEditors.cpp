/*
 * Shows a collection's elements and, with write access, lets the user remove and add them. The
 * editors never alter what they display: they turn a click or the text of their fields into a
 * KeyValueChangeSet and hand it to the context's `apply`. In every editor that can add, one
 * function builds the change for both the preview and the press, so the command shown is the
 * command sent. That function returns nothing for input that cannot be added, which disables the
 * button and hides the preview. The shared base class supplies the remove buttons, the labels and
 * the guarded clearing of fields.
 */
#include "OrvelUI/Views/KeyValue/KeyValueEditors.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelUI/Models/KeyValue/KeyValueDisplayText.h"
#include "OrvelUI/Models/KeyValue/KeyValueEditorInputs.h"
#include "OrvelUI/Models/KeyValue/KeyValueTextInput.h"
#include "OrvelUI/Views/KeyValue/KeyValueAddRow.h"
#include "OrvelUI/Views/KeyValue/KeyValueFlowChips.h"
#include "OrvelUI/Views/KeyValue/KeyValueLook.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {
namespace {

QVBoxLayout* editorLayout(QWidget* editor) {
  auto* layout = new QVBoxLayout(editor);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  return layout;
}

QGridLayout* elementGrid() {
  auto* grid = new QGridLayout;
  grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(4);
  return grid;
}

// The map yields its names in byte order; callers sort them with canonicallyAscending for display.
std::vector<std::string> keysOf(const std::map<std::string, std::string>& fields) {
  std::vector<std::string> keys;
  for (const auto& [name, value] : fields) keys.push_back(name);
  return keys;
}

}  // namespace

// The derived constructors move their `context` into this one, so after that they must read
// context_ and not their parameter.
KeyValueEditor::KeyValueEditor(KeyValueEditorContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {}

// The change is fixed when the button is made and names the element itself, so the button does not
// depend on its row.
QToolButton* KeyValueEditor::makeRemoveButton(KeyValueChangeSet change) {
  auto* button = new QToolButton(this);
  button->setIcon(themeSymbol("trash"));
  button->setAutoRaise(true);
  button->setToolTip(L("Remove"));
  // No confirmation: one element goes, and the pane shows the outcome.
  connect(button, &QToolButton::clicked, this, [this, change] {
    // Nothing was typed for a removal, so there is nothing to clear and no callback to pass.
    if (context_.apply) context_.apply(change, nullptr);
  });
  removeButtons_.push_back(button);
  return button;
}

// `clear` runs when `apply` reports back, not at the press, so the typed text remains until then.
// It uses the derived editor's fields, which is why it must not run once the editor is gone.
void KeyValueEditor::applyAddition(const KeyValueChangeSet& change, std::function<void()> clear) {
  if (!context_.apply) return;
  // A successful write rebuilds the editor, so this one may be gone when the answer comes.
  QPointer<KeyValueEditor> self(this);
  context_.apply(change, [self, clear] {
    if (self) clear();
  });
}

// Nothing to add and no preview function give the same result: no preview line.
std::optional<QString> KeyValueEditor::previewOf(const std::optional<KeyValueChangeSet>& change) const {
  if (!change || !context_.preview) return std::nullopt;
  return QString::fromStdString(context_.preview(*change));
}

// Stored text is shown literally even if it looks like markup, and can be selected for copying.
QLabel* KeyValueEditor::makeText(const std::string& text, bool semibold) {
  auto* label = new QLabel(storeText(text), this);
  label->setTextFormat(Qt::PlainText);
  QFont font = monospacedFont();
  if (semibold) font.setWeight(QFont::DemiBold);
  label->setFont(font);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// ---- Hash ----------------------------------------------------------------------------

HashEditor::HashEditor(const std::map<std::string, std::string>& fields, KeyValueEditorContext context, QWidget* parent)
    : KeyValueEditor(std::move(context), parent) {
  auto* layout = editorLayout(this);
  auto* grid = elementGrid();
  int row = 0;
  // The names come from this same map, so `at` finds each of them.
  for (const auto& name : canonicallyAscending(keysOf(fields))) {
    grid->addWidget(makeText(name, true), row, 0);
    grid->addWidget(makeText(fields.at(name)), row, 1);
    if (context_.canWrite)
      grid->addWidget(makeRemoveButton(KeyValueChangeSet::HashFieldDelete{context_.key, name}), row, 2);
    ++row;
  }
  layout->addLayout(grid);
  // A read-only editor ends here without an add row; refresh uses that row and must not be called
  // then.
  if (!context_.canWrite) return;
  addRow_ = new KeyValueAddRow(L("Field"), L("Value"), this);
  addRow_->onEdited = [this] { refresh(); };
  addRow_->onAdd = [this] {
    // The fields are read again at the press instead of keeping the change from the last edit.
    auto change = hashAddition(context_.key, storeBytes(addRow_->field1()), storeBytes(addRow_->field2()));
    if (change) applyAddition(*change, [this] { addRow_->clearFields(); });
  };
  layout->addWidget(addRow_);
  // Sets the button and the preview for the empty fields, before the first edit.
  refresh();
}

void HashEditor::refresh() {
  auto change = hashAddition(context_.key, storeBytes(addRow_->field1()), storeBytes(addRow_->field2()));
  addRow_->setAddable(change.has_value());
  addRow_->setPreviewText(previewOf(change));
}

// ---- List ----------------------------------------------------------------------------

ListEditor::ListEditor(const std::vector<std::string>& items, KeyValueEditorContext context, QWidget* parent)
    : KeyValueEditor(std::move(context), parent) {
  auto* layout = editorLayout(this);
  auto* rows = new QVBoxLayout;
  rows->setSpacing(2);
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* row = new QHBoxLayout;
    // Positions count from 0, so a first item "a" reads "0. a". The number is display only: the
    // removal below sends the item without it.
    row->addWidget(makeText(std::to_string(i) + ". " + items[i]));
    if (context_.canWrite) {
      row->addStretch();
      // Equal items send the same removal: the server removes every copy.
      row->addWidget(makeRemoveButton(KeyValueChangeSet::ListRemove{context_.key, items[i]}));
    }
    rows->addLayout(row);
  }
  layout->addLayout(rows);
  if (!context_.canWrite) return;

  auto* add = new QVBoxLayout;
  add->setSpacing(4);
  auto* row = new QHBoxLayout;
  value_ = new QLineEdit(this);
  value_->setPlaceholderText(L("Value"));
  connect(value_, &QLineEdit::textChanged, this, [this] { refresh(); });
  row->addWidget(value_, 1);
  auto* picker = new QWidget(this);
  picker->setFixedWidth(120);
  auto* segments = new QHBoxLayout(picker);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  // The group is exclusive by default, so exactly one end stays chosen once "Tail" is checked.
  auto* group = new QButtonGroup(picker);
  head_ = new QPushButton(L("Head"), picker);
  tail_ = new QPushButton(L("Tail"), picker);
  for (auto* segment : {head_, tail_}) {
    segment->setCheckable(true);
    group->addButton(segment);
    segments->addWidget(segment);
  }
  tail_->setChecked(true);
  // Watching one button is enough: choosing "Tail" switches "Head" off, which arrives here as
  // false. The preview is refreshed because the end is part of the command.
  connect(head_, &QPushButton::toggled, this, [this](bool on) {
    end_ = on ? ListEnd::head : ListEnd::tail;
    refresh();
  });
  row->addWidget(picker);
  push_ = new QPushButton(L("Push"), this);
  connect(push_, &QPushButton::clicked, this, [this] {
    auto change = listAddition(context_.key, storeBytes(value_->text()), end_);
    // The end stays as chosen; only the value is cleared.
    if (change) applyAddition(*change, [this] { value_->clear(); });
  });
  row->addWidget(push_);
  add->addLayout(row);
  preview_ = new QLabel(this);
  preview_->setTextFormat(Qt::PlainText);
  preview_->setFont(caption2Font(monospacedFont()));
  preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette palette = preview_->palette();
  palette.setColor(QPalette::WindowText, secondaryTextColor(this));
  preview_->setPalette(palette);
  add->addWidget(preview_);
  layout->addLayout(add);
  refresh();
}

// Runs after an edit and after a change of end. A hidden preview label takes no space under the
// row.
void ListEditor::refresh() {
  auto change = listAddition(context_.key, storeBytes(value_->text()), end_);
  push_->setEnabled(change.has_value());
  auto text = previewOf(change);
  preview_->setText(text.value_or(QString()));
  preview_->setVisible(text.has_value());
}

// ---- Set -----------------------------------------------------------------------------

SetEditor::SetEditor(const std::vector<std::string>& members, KeyValueEditorContext context, QWidget* parent)
    : KeyValueEditor(std::move(context), parent) {
  auto* layout = editorLayout(this);
  // Stays empty without write access, so the chips are given no way to remove a member.
  std::function<void(const std::string&)> remove;
  if (context_.canWrite) {
    remove = [this](const std::string& member) {
      if (context_.apply) context_.apply(KeyValueChangeSet::SetRemove{context_.key, member}, nullptr);
    };
  }
  chips_ = new KeyValueFlowChips(canonicallyAscending(members), remove, this);
  layout->addWidget(chips_);
  if (!context_.canWrite) return;
  // A set member has no second part, so the row gets a single field.
  addRow_ = new KeyValueAddRow(L("Member"), std::nullopt, this);
  addRow_->onEdited = [this] { refresh(); };
  addRow_->onAdd = [this] {
    auto change = setAddition(context_.key, storeBytes(addRow_->field1()));
    if (change) applyAddition(*change, [this] { addRow_->clearFields(); });
  };
  layout->addWidget(addRow_);
  refresh();
}

void SetEditor::refresh() {
  auto change = setAddition(context_.key, storeBytes(addRow_->field1()));
  addRow_->setAddable(change.has_value());
  addRow_->setPreviewText(previewOf(change));
}

// ---- Sorted set ----------------------------------------------------------------------

SortedSetEditor::SortedSetEditor(const std::vector<SortedSetMember>& members, KeyValueEditorContext context,
                                 QWidget* parent)
    : KeyValueEditor(std::move(context), parent) {
  auto* layout = editorLayout(this);
  auto* grid = elementGrid();
  int row = 0;
  // Unlike hash fields and set members, these are not sorted here but keep the order they were
  // given in.
  for (const auto& member : members) {
    grid->addWidget(makeText(member.member, true), row, 0);
    auto* score = makeText(scoreText(member.score));
    // Kept for scoreTexts, which reads the scores as displayed; the labels belong to the editor.
    scores_.push_back(score);
    grid->addWidget(score, row, 1);
    if (context_.canWrite)
      grid->addWidget(makeRemoveButton(KeyValueChangeSet::SortedSetRemove{context_.key, member.member}), row, 2);
    ++row;
  }
  layout->addLayout(grid);
  if (!context_.canWrite) return;
  addRow_ = new KeyValueAddRow(L("Member"), L("Score"), this);
  addRow_->onEdited = [this] { refresh(); };
  addRow_->onAdd = [this] {
    // Read again at the press; a score that no longer parses sends and clears nothing.
    auto change = sortedSetAddition(context_.key, storeBytes(addRow_->field1()), storeBytes(addRow_->field2()));
    if (change) applyAddition(*change, [this] { addRow_->clearFields(); });
  };
  layout->addWidget(addRow_);
  refresh();
}

QStringList SortedSetEditor::scoreTexts() const {
  QStringList texts;
  for (auto* score : scores_) texts << score->text();
  return texts;
}

// Member and score are judged together: a score that does not parse gives no change, so "Add" is
// disabled and the preview hidden.
void SortedSetEditor::refresh() {
  auto change = sortedSetAddition(context_.key, storeBytes(addRow_->field1()), storeBytes(addRow_->field2()));
  addRow_->setAddable(change.has_value());
  addRow_->setPreviewText(previewOf(change));
}

// ---- Stream --------------------------------------------------------------------------

StreamEditor::StreamEditor(const std::vector<KeyValueStreamEntry>& messages, KeyValueEditorContext context,
                           QWidget* parent)
    : KeyValueEditor(std::move(context), parent) {
  auto* layout = editorLayout(this);
  auto* entries = new QVBoxLayout;
  entries->setSpacing(6);
  // Messages keep the given order and have no remove button; with write access a stream can only
  // be added to.
  for (const auto& message : messages) {
    auto* block = new QVBoxLayout;
    block->setSpacing(2);
    auto* id = makeText(message.id);
    id->setFont(captionFont(monospacedFont()));
    QPalette palette = id->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(this));
    id->setPalette(palette);
    block->addWidget(id);
    // Fields are sorted by name within their message, one line each: a field "a" holding "1" reads
    // "a: 1".
    for (const auto& name : canonicallyAscending(keysOf(message.fields)))
      block->addWidget(makeText(name + ": " + message.fields.at(name)));
    entries->addLayout(block);
  }
  layout->addLayout(entries);
  if (!context_.canWrite) return;
  addRow_ = new KeyValueAddRow(L("Field"), L("Value"), this);
  addRow_->onEdited = [this] { refresh(); };
  addRow_->onAdd = [this] {
    // One press adds one message with a single field and its value.
    auto change = streamAddition(context_.key, storeBytes(addRow_->field1()), storeBytes(addRow_->field2()));
    if (change) applyAddition(*change, [this] { addRow_->clearFields(); });
  };
  layout->addWidget(addRow_);
  refresh();
}

// Needs the add row, so it is called with write access only.
void StreamEditor::refresh() {
  auto change = streamAddition(context_.key, storeBytes(addRow_->field1()), storeBytes(addRow_->field2()));
  addRow_->setAddable(change.has_value());
  addRow_->setPreviewText(previewOf(change));
}

}  // namespace orvel
