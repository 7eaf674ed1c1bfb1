#include "OrvelUI/Views/Assistant/AIComposerView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Shell/Localized.h"

namespace orvel {

AIComposerView::AIComposerView(std::shared_ptr<AIPanelController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
  setObjectName("aiComposer");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  palette_ = new QListWidget(this);
  palette_->setObjectName("aiCommandPalette");
  palette_->setMaximumHeight(120);
  palette_->hide();
  layout->addWidget(palette_);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  field_ = new QPlainTextEdit(this);
  field_->setObjectName("aiPromptField");
  field_->setPlaceholderText(L("Ask the assistant…"));
  field_->setTabChangesFocus(true);
  const int line = field_->fontMetrics().lineSpacing();
  field_->setMinimumHeight(line + 14);
  field_->setMaximumHeight(line * 5 + 14);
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
    if (syncing_) return;
    paletteDismissed_ = false;
    controller_->setDraft(field_->toPlainText().toStdString());
  });
  connect(palette_, &QListWidget::itemClicked, this, [this] {
    field_->setFocus();
    send();
  });
  refresh();
}

std::vector<ChatCommand> AIComposerView::matchingCommands() const {
  const std::string& draft = controller_->draft();
  if (draft.empty() || draft[0] != '/' || draft.find_first_of(" \n") != std::string::npos) return {};
  return ChatCommands::matching(draft.substr(1));
}

bool AIComposerView::isCommandPaletteShowing() const { return !paletteDismissed_ && !matchingCommands().empty(); }

void AIComposerView::updatePalette() {
  auto commands = paletteDismissed_ ? std::vector<ChatCommand>{} : matchingCommands();
  const int selected = std::max(palette_->currentRow(), 0);
  palette_->clear();
  for (const auto& command : commands)
    palette_->addItem(QString::fromStdString("/" + command.name + "  " + command.description));
  palette_->setVisible(!commands.empty());
  if (!commands.empty()) palette_->setCurrentRow(std::min(selected, palette_->count() - 1));
}

void AIComposerView::refresh() {
  const QString draft = QString::fromStdString(controller_->draft());
  if (field_->toPlainText() != draft) {
    syncing_ = true;
    field_->setPlainText(draft);
    field_->moveCursor(QTextCursor::End);
    syncing_ = false;
  }
  send_->setEnabled(!draft.trimmed().isEmpty() &&
                    controller_->availability() == AIPanelController::Availability::ready);
  updatePalette();
}

void AIComposerView::send() {
  if (isCommandPaletteShowing()) {
    auto commands = matchingCommands();
    const int row = std::clamp(palette_->currentRow(), 0, static_cast<int>(commands.size()) - 1);
    controller_->setDraft("/" + commands[static_cast<std::size_t>(row)].name + " ");
    refresh();
    field_->setFocus();
    return;
  }
  if (auto prepared = controller_->prepareSend()) controller_->send(*prepared);
  refresh();
}

bool AIComposerView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != field_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const bool palette = isCommandPaletteShowing();
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (key->modifiers() & Qt::ShiftModifier) return false;
      send();
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (!palette) return false;
      palette_->setCurrentRow(std::clamp(palette_->currentRow() + (key->key() == Qt::Key_Up ? -1 : 1), 0,
                                         palette_->count() - 1));
      return true;
    case Qt::Key_Tab:
      if (!palette) return false;
      send();
      return true;
    case Qt::Key_Escape:
      if (!palette) return false;
      paletteDismissed_ = true;
      updatePalette();
      return true;
    default: return false;
  }
}

}  // namespace orvel
