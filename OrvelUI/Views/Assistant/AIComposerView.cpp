/*
 * Keeps a text field, two suggestion lists and the send button in step with the draft held by the
 * controller. Typing goes from the field to the controller and then to updatePalettes(); a draft
 * changed elsewhere comes back through refresh(), which writes the field with syncing_ set so that
 * it is not echoed. Return and the send button both end in send(), which takes a palette's entry
 * if one shows and otherwise passes the prepared message to the controller. Where one palette must
 * be chosen, commands are tested before mentions.
 */
#include "OrvelUI/Views/Assistant/AIComposerView.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Assistant/ComposerSuggestionsView.h"
#include "OrvelUI/Views/Assistant/QueuedMessagesStrip.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

// A new query (or none) starts with the first row highlighted and an Escape forgotten.
void AIComposerView::Palette::follow(const std::optional<std::string>& current) {
  // The same query leaves the state alone, so repeated refreshes neither move the highlight nor
  // reopen a palette that Escape has hidden.
  if (current == query) return;
  query = current;
  selected = 0;
  dismissed = false;
}

AIComposerView::AIComposerView(std::shared_ptr<AIPanelController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
  setObjectName("aiComposer");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  commands_.list = new ComposerSuggestionsView("aiCommandPalette", this);
  commands_.list->onSelect = [this](int row) { acceptCommand(row); };
  layout->addWidget(commands_.list);
  mentions_.list = new ComposerSuggestionsView("aiMentionPalette", this);
  mentions_.list->onSelect = [this](int row) { acceptMention(row); };
  layout->addWidget(mentions_.list);
  editingStrip_ = new QWidget(this);
  editingStrip_->setObjectName("aiEditingStrip");
  auto* strip = new QHBoxLayout(editingStrip_);
  strip->setContentsMargins(4, 0, 4, 0);
  strip->addWidget(new QLabel(L("Editing message"), editingStrip_));
  strip->addStretch();
  auto* cancelEditing = new QPushButton(L("Cancel"), editingStrip_);
  cancelEditing->setObjectName("aiCancelEditing");
  cancelEditing->setFlat(true);
  cancelEditing->setAutoDefault(false);
  // Without focus of its own, a click on the button leaves the keyboard in the prompt field.
  cancelEditing->setFocusPolicy(Qt::NoFocus);
  connect(cancelEditing, &QPushButton::clicked, this, [this] { controller_->cancelEditing(); });
  strip->addWidget(cancelEditing);
  editingStrip_->hide();
  layout->addWidget(editingStrip_);
  // Passes the member, since the constructor's parameter was moved from in the initializer list
  // and is empty by now.
  queuedStrip_ = new QueuedMessagesStrip(controller_, this);
  layout->addWidget(queuedStrip_);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  field_ = new QPlainTextEdit(this);
  field_->setObjectName("aiPromptField");
  field_->setPlaceholderText(L("Ask the assistant…"));
  field_->setTabChangesFocus(true);
  // As tall as its text, from one line to five; longer text scrolls inside.
  connect(field_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this] { fitFieldToText(); });
  // Sets the starting height by hand, as the signal above only reports later changes of size.
  fitFieldToText();
  field_->installEventFilter(this);
  row->addWidget(field_, 1);
  send_ = new QPushButton(L("Send"), this);
  send_->setObjectName("aiSend");
  send_->setAutoDefault(false);
  send_->setFocusPolicy(Qt::NoFocus);
  row->addWidget(send_, 0, Qt::AlignBottom);
  layout->addLayout(row);

  connect(send_, &QPushButton::clicked, this, &AIComposerView::send);
  connect(field_, &QPlainTextEdit::textChanged, this, [this] {
    // Text written by refresh() came from the controller, so it must not be sent back as if typed.
    if (syncing_) return;
    controller_->setDraft(field_->toPlainText().toStdString());
    updatePalettes();
  });
  // Comes last because it touches the field, both strips, both lists and the send button, which
  // must all exist by then.
  refresh();
}

void AIComposerView::fitFieldToText() {
  // A plain-text document measures its height in lines, wrapped lines included.
  // (14: the frame and the document's margins, with room to spare for the last line.)
  const int lines = std::clamp(static_cast<int>(std::ceil(field_->document()->size().height())), 1, 5);
  // With a line spacing of 16, three lines give 3 * 16 + 14 = 62 pixels; eight lines are clamped
  // to five and give 94.
  field_->setFixedHeight(lines * field_->fontMetrics().lineSpacing() + 14);
}

// Asks the controller afresh on each call, while dismissed dates from the last follow(). A query
// without matches counts as not showing, so Return then sends as usual.
bool AIComposerView::isCommandPaletteShowing() const {
  return controller_->commandQuery() && !commands_.dismissed && !controller_->matchingCommands().empty();
}

bool AIComposerView::isMentionPaletteShowing() const {
  return controller_->artifactMentionQuery() && !mentions_.dismissed && !controller_->matchingMentions().empty();
}

void AIComposerView::updatePalettes() {
  // Both follow() calls must precede the showing tests below, which read dismissed: a changed
  // query has to clear it first. A palette that is not showing is presented with no rows.
  commands_.follow(controller_->commandQuery());
  mentions_.follow(controller_->artifactMentionQuery());
  std::vector<ComposerSuggestionsView::Row> commandRows, mentionRows;
  if (isCommandPaletteShowing())
    for (const auto& command : controller_->matchingCommands())
      commandRows.push_back({{}, QString::fromStdString(command.usageHint), L(command.description.c_str())});
  if (isMentionPaletteShowing())
    for (const auto& item : controller_->matchingMentions())
      mentionRows.push_back({QString::fromStdString(item.iconName()), QString::fromStdString(item.name()), {}});
  commands_.list->present(commandRows, commands_.selected);
  mentions_.list->present(mentionRows, mentions_.selected);
}

void AIComposerView::setDraft(const std::string& text) {
  controller_->setDraft(text);
  refresh();
  field_->setFocus();
}

void AIComposerView::refresh() {
  const QString draft = QString::fromStdString(controller_->draft());
  // Writes only on a real difference, because setPlainText() resets the cursor and the undo
  // history. In the usual case the draft came from this very field and nothing is written.
  if (field_->toPlainText() != draft) {
    syncing_ = true;
    field_->setPlainText(draft);
    field_->moveCursor(QTextCursor::End);
    syncing_ = false;
  }
  // Starting an edit brings the message into the field, and the keyboard with it.
  const bool editing = controller_->editingMessageID().has_value();
  // Must be tested before the strip is shown below: only the change from hidden to shown takes the
  // focus, not each refresh during the edit. isVisibleTo() also gives the right answer while the
  // composer itself is hidden.
  if (editing && !editingStrip_->isVisibleTo(this)) field_->setFocus();
  editingStrip_->setVisible(editing);
  queuedStrip_->refresh();
  send_->setEnabled(!draft.trimmed().isEmpty() &&
                    controller_->availability() == AIPanelController::Availability::ready);
  updatePalettes();
}

void AIComposerView::acceptCommand(int row) {
  auto commands = controller_->matchingCommands();
  // The matches are fetched again here and may differ from the rows on screen, so a row outside
  // them is ignored.
  if (row < 0 || row >= static_cast<int>(commands.size())) return;
  setDraft("/" + commands[static_cast<std::size_t>(row)].name + " ");
}

// The text from the last "@" to the end becomes the item's token; what comes before stays.
void AIComposerView::acceptMention(int row) {
  auto items = controller_->matchingMentions();
  if (row < 0 || row >= static_cast<int>(items.size())) return;
  const std::string& draft = controller_->draft();
  // For "compare @ord" the position is 8, so "compare " is kept and the token follows it.
  const auto at = draft.rfind('@');
  if (at == std::string::npos) return;
  setDraft(draft.substr(0, at) + items[static_cast<std::size_t>(row)].token());
}

void AIComposerView::send() {
  // An open palette takes the entry and returns, so the same key or click sends nothing until the
  // palette is gone.
  if (isCommandPaletteShowing()) return acceptCommand(commands_.selected);
  if (isMentionPaletteShowing()) return acceptMention(mentions_.selected);
  // Told before the session takes the message in (that adds its turn at once), while the
  // panel can still tell where the user had scrolled to.
  if (onSend && !QString::fromStdString(controller_->draft()).trimmed().isEmpty()) onSend();
  // Nothing is sent when prepareSend() yields no message. The refresh afterwards runs either way
  // and shows whatever draft the controller now holds.
  if (auto prepared = controller_->prepareSend()) controller_->send(*prepared);
  refresh();
}

bool AIComposerView::eventFilter(QObject* watched, QEvent* event) {
  // Escape closes an open palette before any card's Escape shortcut sees it.
  if (watched == field_ && event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      (isCommandPaletteShowing() || isMentionPaletteShowing())) {
    // Accepting the override makes Qt deliver Escape as an ordinary key press instead of firing a
    // shortcut. That key press comes through this filter again and hides the palette below.
    event->accept();
    return true;
  }
  if (watched != field_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Null when no palette shows; the keys below then return false and reach the field as usual,
  // except for a plain Return, which sends.
  Palette* shown = isCommandPaletteShowing() ? &commands_ : isMentionPaletteShowing() ? &mentions_ : nullptr;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Shift+Return breaks the line, except that it takes a palette's entry like Return.
      if (!shown && (key->modifiers() & Qt::ShiftModifier)) return false;
      send();
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      if (!shown) return false;
      const int rows = shown->list->count();
      // The highlight stops at both ends: with three rows, Down on row 2 stays on 2. The inner max
      // keeps the upper bound at 0 for an empty list, as std::clamp needs bounds in order.
      shown->selected = std::clamp(shown->selected + (key->key() == Qt::Key_Up ? -1 : 1), 0, std::max(rows - 1, 0));
      updatePalettes();
      return true;
    }
    case Qt::Key_Escape:
      if (!shown) return false;
      // Lasts until follow() sees another query, so the next change to the typed name can bring
      // the palette back.
      shown->dismissed = true;
      updatePalettes();
      return true;
    default: return false;
  }
}

}  // namespace orvel
