/*
 * Lays out the pane once and keeps it in step with KeyValueDetailState, whose changes are sent by
 * property to one of four show methods. Switching keys goes to the state alone, and its reports
 * then redraw the labels and the value. The widget in the value slot is the exception to the fixed
 * layout: it is thrown away and built anew at every change of the slot. Editors get a callback
 * into the state for their writes, so a write travels from editor to state and its outcome returns
 * through the watcher.
 */
#include "OrvelUI/Views/KeyValue/KeyValueDetailView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "OrvelUI/Views/KeyValue/KeyValueEditors.h"
#include "OrvelUI/Views/KeyValue/KeyValueLook.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

// The widgets come before the state and its watcher, because the show methods use them unchecked.
KeyValueDetailView::KeyValueDetailView(const std::string& key, bool canWrite, KeyValueBrowserActions actions,
                                       QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(10, 10, 10, 10);
  key_ = new QLabel(this);
  // Keys are arbitrary text; without this, one that looks like markup would be rendered as rich
  // text.
  key_->setTextFormat(Qt::PlainText);
  key_->setFont(monospacedFont());
  key_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  header->addWidget(key_, 0, Qt::AlignVCenter);
  header->addStretch();
  // The clock and the text share a container so that they appear and vanish together.
  ttl_ = new QWidget(this);
  auto* ttlLayout = new QHBoxLayout(ttl_);
  ttlLayout->setContentsMargins(0, 0, 0, 0);
  ttlLayout->setSpacing(4);
  auto* clock = new QLabel(ttl_);
  clock->setPixmap(themeSymbol("clock").pixmap(12, 12));
  ttlLayout->addWidget(clock);
  ttlText_ = new QLabel(ttl_);
  ttlText_->setFont(captionFont(ttlText_->font()));
  QPalette palette = ttlText_->palette();
  palette.setColor(QPalette::WindowText, secondaryTextColor(this));
  ttlText_->setPalette(palette);
  ttlLayout->addWidget(ttlText_);
  ttl_->hide();
  header->addWidget(ttl_, 0, Qt::AlignVCenter);
  layout->addLayout(header);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  layout->addWidget(divider);

  auto* scroll = new QScrollArea(this);
  // The content follows the width of the pane, so long values wrap instead of running out of it.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* content = new QWidget(scroll);
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(10, 10, 10, 10);
  stack->setSpacing(10);
  stack->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  // A layout of its own keeps the place above the write error, wherever the value widget is
  // replaced.
  slot_ = new QVBoxLayout;
  slot_->setContentsMargins(0, 0, 0, 0);
  stack->addLayout(slot_);
  writeError_ = makeErrorLabel(content);
  stack->addWidget(writeError_);
  stack->addStretch();
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);

  state_ = KeyValueDetailState::make(key, canWrite, std::move(actions));
  watch_ = state_->changed.connect([this](KeyValueDetailProperty property) {
    switch (property) {
      case KeyValueDetailProperty::key:
        showKey();
        break;
      case KeyValueDetailProperty::ttl:
        showTTL();
        break;
      case KeyValueDetailProperty::valueSlot:
        showValueSlot();
        break;
      case KeyValueDetailProperty::writeError:
        showWriteError();
        break;
    }
  });
  // Draws what the state already holds, since the watcher reports later changes only.
  showKey();
  showTTL();
  showValueSlot();
  showWriteError();
}

void KeyValueDetailView::setKey(const std::string& key) { state_->setKey(key); }

// Tests the container's own hidden flag. isVisible() would also be false while the window is not
// shown, and the text would be lost.
QString KeyValueDetailView::ttlText() const { return ttl_->isHidden() ? QString() : ttlText_->text(); }

void KeyValueDetailView::showKey() { key_->setText(storeText(state_->key())); }

// Zero seconds is a known time and is shown; only a missing value hides the label, whose old text
// then stays unseen.
void KeyValueDetailView::showTTL() {
  auto seconds = state_->ttlSeconds();
  if (seconds) ttlText_->setText(L("TTL %llds", static_cast<long long>(*seconds)));
  ttl_->setVisible(seconds.has_value());
}

// Loading comes before the read error and the error before the value, so an old value is not shown
// during a read. With none of the three the slot stays empty and value_ null.
void KeyValueDetailView::showValueSlot() {
  if (value_) {
    // The old editor may be the one whose button started this change.
    value_->hide();
    value_->deleteLater();
    value_ = nullptr;
  }
  // The slot is a nested layout; its parent widget is the scroll area's content, where new widgets
  // belong.
  QWidget* parent = slot_->parentWidget();
  if (state_->isLoading()) {
    auto* spinner = new QProgressBar(parent);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(120);
    value_ = spinner;
  } else if (state_->loadError()) {
    auto* error = new QLabel(QString::fromStdString(*state_->loadError()), parent);
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: red;"));
    value_ = error;
  } else if (state_->value()) {
    value_ = valueView(*state_->value());
  }
  if (value_) slot_->addWidget(value_);
}

// The label lies outside the value slot, so rebuilding the value does not remove the message.
void KeyValueDetailView::showWriteError() {
  const auto& error = state_->writeError();
  writeError_->setText(error ? QString::fromStdString(*error) : QString());
  writeError_->setVisible(error.has_value());
}

// Builds the widget for one value; the caller puts it into the slot and later deletes it.
QWidget* KeyValueDetailView::valueView(const KeyValueValue& value) {
  QWidget* parent = slot_->parentWidget();
  // An editor must not keep the state alive. If the state is gone, the write is dropped and `done`
  // is not called.
  std::weak_ptr<KeyValueDetailState> weak = state_;
  KeyValueEditorContext context{state_->key(), state_->canWrite(), state_->actions().preview,
                                [weak](const KeyValueChangeSet& change, std::function<void()> done) {
                                  if (auto state = weak.lock()) state->apply(change, std::move(done));
                                }};
  using Kind = KeyValueValue::Kind;
  switch (value.kind()) {
    case Kind::string: {
      // Read-only whatever the connection allows.
      auto* text = new QLabel(storeText(value.stringValue()), parent);
      text->setTextFormat(Qt::PlainText);
      text->setFont(monospacedFont());
      text->setWordWrap(true);
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      return text;
    }
    case Kind::hash:
      return new HashEditor(value.hashValue(), context, parent);
    case Kind::list:
      return new ListEditor(value.listValue(), context, parent);
    case Kind::set:
      return new SetEditor(value.setValue(), context, parent);
    case Kind::sortedSet:
      return new SortedSetEditor(value.sortedSetValue(), context, parent);
    case Kind::stream:
      return new StreamEditor(value.streamValue(), context, parent);
    case Kind::none: {
      auto* missing = new QLabel(L("(key does not exist)"), parent);
      QPalette palette = missing->palette();
      palette.setColor(QPalette::WindowText, secondaryTextColor(this));
      missing->setPalette(palette);
      return missing;
    }
  }
  // Reached by a kind without a case above; the slot then stays empty.
  return nullptr;
}

}  // namespace orvel
