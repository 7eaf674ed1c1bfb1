/*
 * Runs the key browser's flows: paging through keys, switching the numbered database, deleting a
 * key and creating one. Each request hands an action a callback that holds the state weakly, and
 * the outcome is applied when that callback is called. Where an operation needs an action that is
 * not set, the same callback receives "No connection" as an ordinary failure. Successful switches,
 * deletes and creations lead back to runScan(true), which replaces the list.
 */
#include "OrvelUI/Models/KeyValue/KeyValueBrowserState.h"

#include <stdexcept>
#include <utility>

#include "OrvelPlatform/Error.h"

namespace orvel {
namespace {

const std::string noConnection = "No connection";

}  // namespace

std::shared_ptr<KeyValueBrowserState> KeyValueBrowserState::make(KeyValueCapabilities capabilities, int initialDatabase,
                                                                 KeyValueBrowserActions actions) {
  // The constructor is private, so std::make_shared cannot reach it. The object must be owned by a
  // shared_ptr before any request starts: weak_from_this() would otherwise be empty and the
  // callbacks would drop their answers.
  return std::shared_ptr<KeyValueBrowserState>(
      new KeyValueBrowserState(capabilities, initialDatabase, std::move(actions)));
}

KeyValueBrowserState::KeyValueBrowserState(KeyValueCapabilities capabilities, int initialDatabase,
                                           KeyValueBrowserActions actions)
    : capabilities_(capabilities), actions_(std::move(actions)), currentDatabase_(initialDatabase) {}

// Assigns before it announces, so a listener that reads the property already sees the new value. T
// is deduced from both the field and the value, which is why callers spell out
// std::optional<std::string>(...) instead of passing nullopt or a plain string.
template <class T>
void KeyValueBrowserState::setOnChange(T& field, T value, KeyValueBrowserProperty property) {
  if (field == value) return;
  field = std::move(value);
  changed(property);
}

void KeyValueBrowserState::setPattern(std::string pattern) {
  setOnChange(pattern_, std::move(pattern), KeyValueBrowserProperty::pattern);
}

void KeyValueBrowserState::select(std::optional<std::string> key) {
  setOnChange(selectedKey_, std::move(key), KeyValueBrowserProperty::selectedKey);
}

void KeyValueBrowserState::runScan(bool reset, std::function<void()> done) {
  setOnChange(isLoading_, true, KeyValueBrowserProperty::isLoading);
  // Without a reset and without a nextCursor_ the cursor is also none, so the first page is read
  // again and only keys not yet listed are added.
  std::optional<std::string> cursor = reset ? std::nullopt : nextCursor_;
  std::weak_ptr<KeyValueBrowserState> weak = weak_from_this();
  // Leaves entries_ and nextCursor_ alone, so runScan(false) can ask for the same page again after
  // a failure.
  auto failed = [weak, done](std::exception_ptr error) {
    auto self = weak.lock();
    if (!self) return;
    self->setOnChange(self->loadError_, std::optional<std::string>(errorDescription(error)),
                      KeyValueBrowserProperty::loadError);
    self->setOnChange(self->isLoading_, false, KeyValueBrowserProperty::isLoading);
    if (done) done();
  };
  if (!actions_.onScan) {
    failed(std::make_exception_ptr(std::runtime_error(noConnection)));
    return;
  }
  actions_.onScan(
      pattern_, cursor,
      [weak, reset, done](KeyValueScanPage page) {
        auto self = weak.lock();
        if (!self) return;
        // The old rows go when the answer arrives, not when the scan starts, so they stay visible
        // meanwhile and survive a failed scan. With a and b listed, a page of b and c gives a, b,
        // c without a reset, and b, c with one.
        if (reset) {
          self->entries_.clear();
          self->listedKeys_.clear();
        }
        // A scan may return a key on more than one page; the list shows it once.
        for (auto& entry : page.entries)
          if (self->listedKeys_.insert(entry.key).second) self->entries_.push_back(std::move(entry));
        // Announced once for the whole page, even when the page added no row.
        self->changed(KeyValueBrowserProperty::entries);
        self->setOnChange(self->nextCursor_, std::move(page.nextCursor), KeyValueBrowserProperty::nextCursor);
        self->setOnChange(self->loadError_, std::optional<std::string>(), KeyValueBrowserProperty::loadError);
        self->setOnChange(self->isLoading_, false, KeyValueBrowserProperty::isLoading);
        if (done) done();
      },
      failed);
}

void KeyValueBrowserState::setCurrentDatabase(int number) {
  int from = currentDatabase_;
  if (from == number) return;
  // The new number shows before the connection has agreed to it; `from` is kept so that a failure
  // can bring the old one back.
  currentDatabase_ = number;
  changed(KeyValueBrowserProperty::currentDatabase);
  switchDatabase(from, number);
}

void KeyValueBrowserState::switchDatabase(int from, int to) {
  if (from == to) return;
  if (isRevertingDatabase_) {
    // The picker returning after a failed switch: the connection is still on `to`.
    isRevertingDatabase_ = false;
    return;
  }
  setOnChange(isLoading_, true, KeyValueBrowserProperty::isLoading);
  std::weak_ptr<KeyValueBrowserState> weak = weak_from_this();
  auto answered = [weak, from](std::optional<std::string> failure) {
    auto self = weak.lock();
    if (!self) return;
    self->setOnChange(self->isLoading_, false, KeyValueBrowserProperty::isLoading);
    if (failure) {
      self->setOnChange(self->loadError_, std::move(failure), KeyValueBrowserProperty::loadError);
      // The flag must be up before the number goes back, because setCurrentDatabase calls
      // switchDatabase at once. When a switch from 0 to 3 fails, setCurrentDatabase(0) leads to
      // switchDatabase(3, 0), which lowers the flag and returns without asking the connection.
      self->isRevertingDatabase_ = true;
      self->setCurrentDatabase(from);
      return;
    }
    // Selection, rows and cursor belong to the previous database. They are cleared here because
    // runScan drops rows only once its answer arrives, and a failed scan would leave them standing
    // under the new number.
    self->setOnChange(self->selectedKey_, std::optional<std::string>(), KeyValueBrowserProperty::selectedKey);
    self->entries_.clear();
    self->listedKeys_.clear();
    self->changed(KeyValueBrowserProperty::entries);
    self->setOnChange(self->nextCursor_, std::optional<std::string>(), KeyValueBrowserProperty::nextCursor);
    self->runScan(true);
  };
  if (!actions_.onSelectDatabase) {
    answered(noConnection);
    return;
  }
  actions_.onSelectDatabase(to, answered);
}

void KeyValueBrowserState::requestDelete(std::string key) {
  if (actions_.writesAsk) {
    // One question, the write path's, which names the connection as production.
    pendingDelete_ = std::move(key);
    // The key was stored without an announcement, so listeners hear of pendingDelete only once
    // confirmDelete has cleared it again.
    return confirmDelete();
  }
  setOnChange(pendingDelete_, std::optional<std::string>(std::move(key)), KeyValueBrowserProperty::pendingDelete);
}

std::optional<std::string> KeyValueBrowserState::pendingDeletePreview() const {
  if (!pendingDelete_ || !actions_.preview) return std::nullopt;
  return actions_.preview(KeyValueChangeSet::Delete{*pendingDelete_});
}

void KeyValueBrowserState::cancelDelete() {
  setOnChange(pendingDelete_, std::optional<std::string>(), KeyValueBrowserProperty::pendingDelete);
}

void KeyValueBrowserState::confirmDelete(std::function<void()> done) {
  if (!pendingDelete_) return;
  // Copied because cancelDelete empties the field. Clearing it before the write means a second
  // confirmation finds nothing waiting and sends no second delete.
  std::string key = *pendingDelete_;
  cancelDelete();
  std::weak_ptr<KeyValueBrowserState> weak = weak_from_this();
  auto answered = [weak, key, done](std::optional<std::string> failure) {
    auto self = weak.lock();
    if (!self) return;
    if (failure) {
      self->setOnChange(self->loadError_, std::move(failure), KeyValueBrowserProperty::loadError);
      if (done) done();
      return;
    }
    // Another key may have been selected while the write was running; that selection stays.
    if (self->selectedKey_ == key) self->select(std::nullopt);
    // `done` travels with the scan, so it runs after the list is refreshed, or after the refresh
    // has failed.
    self->runScan(true, done);
  };
  if (!actions_.onWrite) {
    answered(noConnection);
    return;
  }
  actions_.onWrite(KeyValueChangeSet::Delete{key}, answered);
}

void KeyValueBrowserState::setShowNewKeySheet(bool shown) {
  setOnChange(showNewKeySheet_, shown, KeyValueBrowserProperty::showNewKeySheet);
}

// Works in up to three steps: read the key to see whether it exists, write it, scan again. A
// failure of the read or the write goes to `done` and not to loadError, so the caller shows it.
void KeyValueBrowserState::create(const KeyValueChangeSet& change, KeyValueBrowserActions::TextDone done) {
  std::weak_ptr<KeyValueBrowserState> weak = weak_from_this();
  auto answered = [weak, done](std::optional<std::string> failure) {
    auto self = weak.lock();
    // Unlike the other flows, this one still answers when the state is gone: the write's outcome
    // is passed on, just without a scan.
    if (failure || !self) {
      if (done) done(failure);
      return;
    }
    // Answers none even if this scan fails, since the key has been written; the scan's own error
    // is in loadError.
    self->runScan(true, [done] {
      if (done) done(std::nullopt);
    });
  };
  if (!actions_.onWrite) {
    answered(noConnection);
    return;
  }
  if (!actions_.onGet) {
    actions_.onWrite(change, answered);
    return;
  }
  // A new key never takes the place of one that exists: the write is a plain SET, which
  // would drop a hash, list or string of that name without a word.
  auto write = actions_.onWrite;
  // The callback keeps its own copies of the write action and the change, as the answer may come
  // after the caller's `change` is gone. A failed read ends the creation with nothing written,
  // because it cannot tell whether the key exists.
  actions_.onGet(
      change.key(),
      [write, change, answered](KeyValueValue existing) {
        if (existing.kind() != KeyValueValue::Kind::none) {
          answered("A key named \"" + change.key() + "\" already exists");
          return;
        }
        write(change, answered);
      },
      [answered](std::exception_ptr error) { answered(errorDescription(error)); });
}

}  // namespace orvel
