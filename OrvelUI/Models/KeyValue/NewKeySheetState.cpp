/*
 * Holds what the user typed into the new-key sheet and carries it through validation to creation.
 * Setters store the text and fire changed; change() is computed afresh from the fields each time,
 * so preview, button state and submit agree. submit() validates, marks the creation as running and
 * waits for an answer, while closed_ makes answers that arrive after the sheet is gone have no
 * effect.
 */
#include "OrvelUI/Models/KeyValue/NewKeySheetState.h"

#include <utility>

#include "OrvelUI/Models/KeyValue/KeyValueDisplayText.h"
#include "OrvelUI/Models/KeyValue/KeyValueTextInput.h"

namespace orvel {

std::shared_ptr<NewKeySheetState> NewKeySheetState::make(Preview preview, Create onCreate,
                                                         std::function<void()> onClose) {
  // The private constructor is out of reach for std::make_shared. Shared ownership is required
  // because submit() calls weak_from_this().
  return std::shared_ptr<NewKeySheetState>(
      new NewKeySheetState(std::move(preview), std::move(onCreate), std::move(onClose)));
}

NewKeySheetState::NewKeySheetState(Preview preview, Create onCreate, std::function<void()> onClose)
    : preview_(std::move(preview)), onCreate_(std::move(onCreate)), onClose_(std::move(onClose)) {}

void NewKeySheetState::setKey(std::string key) {
  key_ = std::move(key);
  // A validation error goes once the field it names is right; a creation's error stays.
  if (errorMessage_ == emptyKeyMessage && change()) errorMessage_.reset();
  changed();
}

void NewKeySheetState::setValue(std::string value) {
  value_ = std::move(value);
  changed();
}

void NewKeySheetState::setTTLText(std::string text) {
  ttlText_ = std::move(text);
  if ((errorMessage_ == ttlNotNumberMessage || errorMessage_ == ttlOutOfRangeMessage) && ttlIsValid())
    errorMessage_.reset();
  changed();
}

bool NewKeySheetState::ttlIsValid() const {
  if (!ttlPresent()) return true;
  auto ttl = parseFloatingPoint(ttlText_);
  // This tests whether a value is present, not the value itself, so a time to live of 0 is valid.
  return ttl && truncatedSeconds(*ttl);
}

bool NewKeySheetState::ttlPresent() const { return !trimmingSpacesAndTabs(ttlText_).empty(); }

std::optional<KeyValueChangeSet> NewKeySheetState::change() const {
  std::string key = trimmingSpacesAndTabs(key_);
  if (key.empty()) return std::nullopt;
  // The untrimmed text is read: a time to live with a space around it does not count.
  std::optional<double> ttl = ttlPresent() ? parseFloatingPoint(ttlText_) : std::nullopt;
  // For the text " 5" the change set carries no time to live, and the preview shows it that way;
  // submit() rejects that text before anything is sent.
  return KeyValueChangeSet::Set{std::move(key), value_, ttl};
}

std::optional<std::string> NewKeySheetState::previewText() const {
  auto current = change();
  if (!current || !preview_) return std::nullopt;
  return preview_(*current);
}

void NewKeySheetState::submit() {
  auto current = change();
  // change() is none only for a blank key, so this one message fits every failure here.
  if (!current) {
    errorMessage_ = emptyKeyMessage;
    changed();
    return;
  }
  if (ttlPresent()) {
    auto ttl = parseFloatingPoint(ttlText_);
    if (!ttl) {
      errorMessage_ = ttlNotNumberMessage;
      changed();
      return;
    }
    // "inf", "nan" or 1e300 read as numbers, but no server command can carry them.
    if (!truncatedSeconds(*ttl)) {
      errorMessage_ = ttlOutOfRangeMessage;
      changed();
      return;
    }
  }
  // Set before onCreate_ runs, so canCreate() is already false while the request is under way, and
  // an answer given at once can still reset it.
  isCreating_ = true;
  changed();
  std::weak_ptr<NewKeySheetState> weak = weak_from_this();
  auto answered = [weak](std::optional<std::string> failure) {
    auto self = weak.lock();
    // The weak pointer lets the sheet's state go away during a creation, and closed_ drops the
    // answer after a cancel.
    if (!self || self->closed_) return;
    bool succeeded = !failure;
    self->errorMessage_ = std::move(failure);
    self->isCreating_ = false;
    self->changed();
    if (succeeded) {
      // Marked closed before the callback, so a cancel() made from inside onClose_ does nothing.
      self->closed_ = true;
      if (self->onClose_) self->onClose_();
    }
  };
  // A missing creator is answered like a failed creation, which also resets isCreating_.
  if (!onCreate_) {
    answered(std::string("No connection"));
    return;
  }
  onCreate_(*current, answered);
}

void NewKeySheetState::cancel() {
  if (closed_) return;
  closed_ = true;
  if (onClose_) onClose_();
}

}  // namespace orvel
