/*
 * Lays out a modal form and binds it to a shared state object that holds the input and decides
 * what is allowed. Each edit goes into the state as UTF-8 bytes, the state signals a change, and
 * refresh() redraws preview, error and button from it. Create and Cancel also just call the state,
 * which was given the caller's callbacks. No code here closes the dialog directly.
 */
#include "OrvelUI/Views/KeyValue/NewKeyValueSheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/KeyValue/KeyValueLook.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {
namespace {

// The sheet's own messages are translated; the caller's text is shown as it came.
QString errorText(const std::string& error) {
  // Messages are matched by their text, so each constant must also be the key its translation is
  // looked up by. Any other text passes through unchanged.
  for (const char* own : {NewKeySheetState::emptyKeyMessage, NewKeySheetState::ttlNotNumberMessage,
                          NewKeySheetState::ttlOutOfRangeMessage})
    if (error == own) return L(own);
  return QString::fromStdString(error);
}

}  // namespace

NewKeyValueSheet::NewKeyValueSheet(NewKeySheetState::Preview preview, NewKeySheetState::Create onCreate,
                                   std::function<void()> onClose, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(L("New Key"));
  setModal(true);
  setFixedWidth(400);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(14);

  auto* title = new QHBoxLayout;
  auto* symbol = new QLabel(this);
  symbol->setPixmap(themeSymbol("plus.circle").pixmap(16, 16));
  title->addWidget(symbol);
  auto* heading = new QLabel(L("New Key"), this);
  heading->setFont(headlineFont());
  title->addWidget(heading);
  title->addStretch();
  layout->addLayout(title);

  // Calls add fields from top to bottom, and the order of creation is also the Tab order.
  auto field = [this, layout](const QString& placeholder) {
    auto* edit = new QLineEdit(this);
    edit->setPlaceholderText(placeholder);
    layout->addWidget(edit);
    return edit;
  };
  key_ = field(L("Key"));
  value_ = field(L("Value"));
  ttl_ = field(L("TTL in seconds (optional)"));

  preview_ = new QLabel(this);
  preview_->setTextFormat(Qt::PlainText);
  preview_->setFont(captionFont(monospacedFont()));
  preview_->setWordWrap(true);
  preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette palette = preview_->palette();
  palette.setColor(QPalette::WindowText, secondaryTextColor(this));
  preview_->setPalette(palette);
  layout->addWidget(preview_);
  error_ = makeErrorLabel(this);
  layout->addWidget(error_);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  layout->addWidget(divider);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cancel_ = new QPushButton(L("Cancel"), this);
  // Without this, focus on Cancel would make it the default button, and Enter would cancel instead
  // of create.
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &NewKeyValueSheet::reject);
  buttons->addWidget(cancel_);
  create_ = new QPushButton(L("Create"), this);
  create_->setDefault(true);
  // While creating, the button's label gives way to a small progress indicator.
  auto* inside = new QHBoxLayout(create_);
  inside->setContentsMargins(6, 4, 6, 4);
  progress_ = new QProgressBar(create_);
  // An empty range turns the bar into a busy indicator with no percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->hide();
  inside->addWidget(progress_);
  buttons->addWidget(create_);
  layout->addLayout(buttons);

  // Comes after the widgets because refresh(), which the state's signal runs, writes to them.
  state_ = NewKeySheetState::make(std::move(preview), std::move(onCreate), std::move(onClose));
  // The callback uses this, while callers can hold the state beyond the sheet's life through
  // state(), so the connection belongs to the sheet.
  watch_ = state_->changed.connect([this] { refresh(); });
  connect(key_, &QLineEdit::textChanged, this, [this](const QString& text) { state_->setKey(storeBytes(text)); });
  connect(value_, &QLineEdit::textChanged, this, [this](const QString& text) { state_->setValue(storeBytes(text)); });
  connect(ttl_, &QLineEdit::textChanged, this, [this](const QString& text) { state_->setTTLText(storeBytes(text)); });
  connect(create_, &QPushButton::clicked, this, [this] {
    if (state_->canCreate()) state_->submit();
  });
  // Nothing has signalled yet, so the first display is drawn by hand.
  refresh();
}

// Leaves out QDialog::reject(), which would hide the dialog by itself; here closing is up to the
// state and its close callback.
void NewKeyValueSheet::reject() { state_->cancel(); }

void NewKeyValueSheet::refresh() {
  auto preview = state_->previewText();
  preview_->setText(preview ? QString::fromStdString(*preview) : QString());
  preview_->setVisible(preview.has_value());
  const auto& error = state_->errorMessage();
  error_->setText(error ? errorText(*error) : QString());
  error_->setVisible(error.has_value());
  create_->setEnabled(state_->canCreate());
  create_->setText(state_->isCreating() ? QString() : L("Create"));
  progress_->setVisible(state_->isCreating());
}

}  // namespace orvel
