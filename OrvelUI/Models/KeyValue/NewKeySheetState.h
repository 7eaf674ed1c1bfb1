#pragma once
// The model behind the new-key sheet (main actor): a key, a value and an optional time to
// live typed by the user, the one `set` change set they make, its validation and the
// creation through the sheet's caller.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OrvelKeyValueKit/KeyValueModel.h"
#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/KeyValue/KeyValueBrowserActions.h"

namespace orvel {

class NewKeySheetState : public std::enable_shared_from_this<NewKeySheetState> {
 public:
  using Preview = std::function<std::string(const KeyValueChangeSet&)>;
  using Create = std::function<void(const KeyValueChangeSet&, KeyValueBrowserActions::TextDone)>;

  static constexpr const char* emptyKeyMessage = "Key cannot be empty";
  static constexpr const char* ttlNotNumberMessage = "TTL must be a number";
  // A time to live that reads as a number but has no whole-second form for the server.
  static constexpr const char* ttlOutOfRangeMessage = "TTL must be a finite number of seconds within range";

  // `onCreate` answers none on success; `onClose` hides the sheet.
  static std::shared_ptr<NewKeySheetState> make(Preview preview, Create onCreate, std::function<void()> onClose);

  // Fires after every change of the state.
  Signal<> changed;

  const std::string& key() const { return key_; }
  const std::string& value() const { return value_; }
  const std::string& ttlText() const { return ttlText_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  bool isCreating() const { return isCreating_; }

  void setKey(std::string key);
  void setValue(std::string value);
  void setTTLText(std::string text);

  // The key trimmed of spaces and tabs (none when nothing is left), the value as typed,
  // and the time to live when its text reads whole as a number (absent when blank).
  std::optional<KeyValueChangeSet> change() const;
  // The command text of change(), shown under the fields.
  std::optional<std::string> previewText() const;
  bool canCreate() const { return change() && !isCreating_; }

  // Validates, then hands change() to the caller; on success closes the sheet, otherwise
  // shows the caller's text. The fields are never cleared. A validation error shows until
  // the field it names is corrected or the next submit.
  void submit();
  // Hides the sheet; a creation still running finishes, and its answer is not shown.
  void cancel();

 private:
  NewKeySheetState(Preview preview, Create onCreate, std::function<void()> onClose);
  bool ttlPresent() const;
  // No time to live, or one the server can take.
  bool ttlIsValid() const;

  Preview preview_;
  Create onCreate_;
  std::function<void()> onClose_;
  std::string key_, value_, ttlText_;
  std::optional<std::string> errorMessage_;
  bool isCreating_ = false;
  bool closed_ = false;
};

}  // namespace orvel
