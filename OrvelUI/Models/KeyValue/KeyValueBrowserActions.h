#pragma once
// The operations the key-value browser performs through its creator; the browser does no
// I/O of its own. Each answer arrives through its completion, on the main actor (at once
// or later). The main window wires them to the workspace model's key-value operations
// (scanKeys, getKeyValue, keyTTL, writeKeyValue, selectKeyValueDatabase) and `preview`
// to KeyValueCommandPreview::render.
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "OrvelKeyValueKit/KeyValueModel.h"

namespace orvel {

struct KeyValueBrowserActions {
  // None on success, otherwise the text to show.
  using TextDone = std::function<void(std::optional<std::string>)>;
  using Failed = std::function<void(std::exception_ptr)>;

  // One page of the keys matching a pattern (empty: every key); the cursor is none for
  // the first page and otherwise a nextCursor received before.
  std::function<void(const std::string& pattern, const std::optional<std::string>& cursor,
                     std::function<void(KeyValueScanPage)> done, Failed failed)>
      onScan;
  // The value of a key; `none` when it does not exist.
  std::function<void(const std::string& key, std::function<void(KeyValueValue)> done, Failed failed)> onGet;
  // Seconds left to live; none without expiry, for a missing key or a failed read.
  std::function<void(const std::string& key, std::function<void(std::optional<double>)> done)> onTTL;
  // The command text of a change set; pure.
  std::function<std::string(const KeyValueChangeSet&)> preview;
  // Performs one write; never fails otherwise than through the answer.
  std::function<void(const KeyValueChangeSet&, TextDone done)> onWrite;
  // Makes every later command of the connection use that numbered database.
  std::function<void(int number, TextDone done)> onSelectDatabase;
  // onWrite asks before each write itself (a connection marked production), showing the
  // command: the browser asks no question of its own before a key's delete.
  bool writesAsk = false;
};

}  // namespace orvel
