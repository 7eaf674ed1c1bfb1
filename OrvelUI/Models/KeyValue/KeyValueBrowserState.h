#pragma once
// The model behind the key browser (main actor): the keys that match a glob pattern, read
// page by page from the server's scan cursor, the numbered database chosen in the
// picker, the selected key, and the delete and new-key flows. All I/O goes through the
// browser's actions; the model never blocks.
//
// Nothing is serialised: every trigger starts its own request and each applies its answer
// when it arrives, as the user would expect of independent clicks.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OrvelKeyValueKit/KeyValueModel.h"
#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/KeyValue/KeyValueBrowserActions.h"

namespace orvel {

enum class KeyValueBrowserProperty {
  pattern,
  entries,
  nextCursor,
  isLoading,
  loadError,
  selectedKey,
  showNewKeySheet,
  pendingDelete,
  currentDatabase,
};

class KeyValueBrowserState : public std::enable_shared_from_this<KeyValueBrowserState> {
 public:
  // The numbers the database picker offers.
  static constexpr int databaseChoices = 16;

  static std::shared_ptr<KeyValueBrowserState> make(KeyValueCapabilities capabilities, int initialDatabase,
                                                    KeyValueBrowserActions actions);

  // Announces the property that changed; a property set to the value it holds announces
  // nothing, except `entries`, which always does.
  Signal<KeyValueBrowserProperty> changed;

  const KeyValueCapabilities& capabilities() const { return capabilities_; }
  const KeyValueBrowserActions& actions() const { return actions_; }
  const std::string& pattern() const { return pattern_; }
  const std::vector<KeyValueEntry>& entries() const { return entries_; }
  const std::optional<std::string>& nextCursor() const { return nextCursor_; }
  bool isLoading() const { return isLoading_; }
  const std::optional<std::string>& loadError() const { return loadError_; }
  const std::optional<std::string>& selectedKey() const { return selectedKey_; }
  bool showNewKeySheet() const { return showNewKeySheet_; }
  const std::optional<std::string>& pendingDelete() const { return pendingDelete_; }
  int currentDatabase() const { return currentDatabase_; }

  // Editing the pattern starts nothing; runScan(true) applies it.
  void setPattern(std::string pattern);
  // Reads the first page (`reset`: the list is replaced) or the page after nextCursor (the
  // page is appended; a key already listed is not listed twice). A failure keeps the list
  // and leaves its text in loadError. `done` runs when the page or failure is applied.
  void runScan(bool reset, std::function<void()> done = nullptr);
  void select(std::optional<std::string> key);

  // The picker's choice. A different number asks the connection to switch; after a
  // failure the picker returns to the previous number without asking again, and the list
  // of the previous database stays.
  void setCurrentDatabase(int number);

  // The trash button of a row: asks for confirmation.
  void requestDelete(std::string key);
  // The confirmation's command text (none while nothing waits).
  std::optional<std::string> pendingDeletePreview() const;
  void cancelDelete();
  // Deletes the waiting key; on success the selection leaves it and the list is scanned
  // again. `done` runs when the outcome has been applied.
  void confirmDelete(std::function<void()> done = nullptr);

  void setShowNewKeySheet(bool shown);
  // The new-key sheet's creation: writes `change` and, on success, scans the list again
  // before answering none; a failure's text is answered unchanged.
  void create(const KeyValueChangeSet& change, KeyValueBrowserActions::TextDone done);

 private:
  KeyValueBrowserState(KeyValueCapabilities capabilities, int initialDatabase, KeyValueBrowserActions actions);
  void switchDatabase(int from, int to);
  template <class T>
  void setOnChange(T& field, T value, KeyValueBrowserProperty property);

  KeyValueCapabilities capabilities_;
  KeyValueBrowserActions actions_;
  std::string pattern_;
  std::vector<KeyValueEntry> entries_;
  std::set<std::string> listedKeys_;
  std::optional<std::string> nextCursor_;
  bool isLoading_ = false;
  std::optional<std::string> loadError_;
  std::optional<std::string> selectedKey_;
  bool showNewKeySheet_ = false;
  std::optional<std::string> pendingDelete_;
  int currentDatabase_;
  bool isRevertingDatabase_ = false;
};

}  // namespace orvel
