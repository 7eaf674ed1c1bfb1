// Document, search, vector and key-value sessions once open: collections, the write gate,
// the key-value browser's five operations and the users of a data source.
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"
#include <algorithm>
#include <mutex>

#include "OrvelDataSourceKit/DataSourceDangerGuard.h"
#include "OrvelUI/Models/DataSource/DataSourceCommandPreview.h"
#include "OrvelUI/Models/KeyValue/KeyValueCommandPreview.h"
#include "OrvelUI/Models/Workspace/WorkspaceDataSources.h"
#include "OrvelUI/Models/Workspace/WorkspaceTabs.h"

namespace orvel {
namespace {

// Runs the reads and writes of the open data-source or key-value session. The operations that
// reach the server check for a session, take its connection, make the blocking call inside offMain
// and deliver the result from the closure returned there, so work in flight stays on the
// connection it started with. A data-source write is first checked for an identity, classified by
// danger and rendered as a preview, then put to the confirmer unless consent was already given.
// The confirmer and previewer are shared by the whole process behind one mutex. A write of several
// parts is asked about once, and its parts are then sent as already consented.
const std::string noConnection = "No connection";

// A delete or update of one document names it; without an identity it would reach every
// document, so it is refused (deleting by a filter is its own change).
std::optional<std::string> refusedWithoutIdentity(const DataSourceChangeSet& change) {
  // Stays null for changes other than a delete or update of one document, and those pass without a
  // check.
  const OrvelDocument* id = nullptr;
  if (auto c = std::get_if<DataSourceChangeSet::Delete>(&change.change())) id = &c->id;
  if (auto c = std::get_if<DataSourceChangeSet::Update>(&change.change())) id = &c->id;
  if (!id) return std::nullopt;
  // Null, an empty string and an object without fields all count as no identity; a value of any
  // other kind is accepted.
  bool empty = id->isNull() || (id->kind() == OrvelDocument::Kind::string && id->stringValue().empty()) ||
               (id->kind() == OrvelDocument::Kind::object && id->objectValue().empty());
  if (!empty) return std::nullopt;
  return "The document has no identity, so it cannot be changed on its own; nothing was written.";
}

// Questions asked one after another, each once the one before was answered yes; the first
// no ends them. Each answer holds the chain until the next question is asked.
struct QuestionChain {
  std::shared_ptr<DataSourceWriteConfirming> confirmer;
  std::vector<DataSourceDangerLevel> questions;
  std::string preview;
  std::function<void(bool)> done;

  // Calls itself from each yes with the next index. With two questions it runs for 0, 1 and 2, and
  // at 2 it answers true. With no questions it answers true at once and never touches the
  // confirmer.
  static void ask(const std::shared_ptr<QuestionChain>& chain, std::size_t next) {
    if (next == chain->questions.size()) {
      if (chain->done) chain->done(true);
      return;
    }
    chain->confirmer->confirm(chain->questions[next], chain->preview, [chain, next](bool consented) {
      if (consented) return ask(chain, next + 1);
      if (chain->done) chain->done(false);
    });
  }
};

struct ProcessHooks {
  // Guards both fields below. Users copy a hook out under the lock and call it only after the lock
  // is released.
  std::mutex mutex;
  std::shared_ptr<DataSourceWriteConfirming> writeConfirmer;
  DataSourceCommandPreviewer previewer;
};

ProcessHooks& hooks() {
  // A function-local static is built on first use, and the language makes that thread-safe, so the
  // hooks can be set from any thread without depending on static initialisation order.
  static ProcessHooks instance;
  return instance;
}

}  // namespace

WorkspaceDataSources::WorkspaceDataSources(WorkspaceContext& context, WorkspaceConnection& connection,
                                           WorkspaceTabs& tabs)
    : context_(context), connection_(connection), tabs_(tabs) {}

std::shared_ptr<DataSourceWriteConfirming> WorkspaceDataSources::dataSourceWriteConfirmer() {
  std::lock_guard lock(hooks().mutex);
  // Hands out a shared pointer, so a confirmer replaced in the meantime stays alive for a caller
  // still using it.
  return hooks().writeConfirmer;
}

void WorkspaceDataSources::setDataSourceWriteConfirmer(std::shared_ptr<DataSourceWriteConfirming> confirmer) {
  std::lock_guard lock(hooks().mutex);
  hooks().writeConfirmer = std::move(confirmer);
}

void WorkspaceDataSources::setDataSourceCommandPreviewer(DataSourceCommandPreviewer previewer) {
  std::lock_guard lock(hooks().mutex);
  hooks().previewer = std::move(previewer);
}

std::string WorkspaceDataSources::dataSourceCommandPreview(const DataSourceChangeSet& change, DataSourceKind kind) {
  // Copied inside the inner scope so the lock is gone before the previewer runs. The mutex is not
  // recursive: a previewer that set a hook while the lock was held would deadlock.
  DataSourceCommandPreviewer previewer;
  {
    std::lock_guard lock(hooks().mutex);
    previewer = hooks().previewer;
  }
  if (previewer) return previewer(change, kind);
  return DataSourceCommandPreview::render(change, kind);
}

void WorkspaceDataSources::openCollection(const CollectionRef& ref) {
  if (!connection_.dataSourceSession()) return;
  connection_.setSelectedCollectionID(ref.id());
  connection_.setSelectedObjectID(ref.id());
  auto id = WorkspaceTab::collectionTabID(ref);
  // A collection has at most one tab through this path: a second open only brings the existing tab
  // forward and does not run its query again. The selection above is updated in both cases.
  if (tabs_.tab(id)) return tabs_.setActiveTab(id);
  auto state =
      CollectionTabState::make(ref, connection_.dataSourceSession()->kind, connection_.dataSourceSession()->connection);
  state->run();
  tabs_.appendTab(state);
  tabs_.setActiveTab(id);
}

void WorkspaceDataSources::createCollection(const CollectionRef& ref, const OrvelDocument& options, TextDone done) {
  if (!connection_.dataSourceSession()) {
    if (done) done(noConnection);
    return;
  }
  auto connection = connection_.dataSourceSession()->connection;
  context_.offMain([this, connection, ref, options, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      connection->createCollection(ref, options);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return [this, ref, failure, done] {
      if (failure) {
        if (done) done(failure);
        return;
      }
      // The collection exists now; a list that cannot be reloaded must not say otherwise.
      connection_.refreshCollections([ref, done](std::optional<std::string> refreshFailure) {
        if (!done) return;
        if (!refreshFailure) return done(std::nullopt);
        // For a collection named orders and a reload error of timeout, the text reads: Created
        // “orders”, but the collection list could not be reloaded: timeout.
        done("Created \u201C" + ref.name + "\u201D, but the collection list could not be reloaded: " + *refreshFailure);
      });
    };
  });
}

void WorkspaceDataSources::applyDataSourceWriteOutcome(const DataSourceChangeSet& change,
                                                     Handler<DataSourceWriteOutcome> done, bool asked) {
  if (!connection_.dataSourceSession()) {
    if (done) done(DataSourceWriteOutcome::failed(noConnection));
    return;
  }
  // Comes before the consent check, so a change without an identity is refused even when asked is
  // true.
  if (auto refused = refusedWithoutIdentity(change)) {
    if (done) done(DataSourceWriteOutcome::failed(*refused));
    return;
  }
  // Taken before the question is put, so the write goes to the connection the user was asked about
  // even if another session is opened while the question is on screen.
  auto connection = connection_.dataSourceSession()->connection;
  auto level = DataSourceDangerGuard::classify(change, connection_.dataSourceSession()->isProduction);
  auto preview = dataSourceCommandPreview(change, connection_.dataSourceSession()->kind);
  // Keeps this object alive while the question is open, because send may run much later and still
  // needs its context.
  auto self = context_.share(this);
  auto send = [self, connection, change, done](bool consented) {
    if (!consented) {
      if (done) done(DataSourceWriteOutcome::cancelled());
      return;
    }
    self->context_.offMain([connection, change, done]() -> std::function<void()> {
      // Starts as succeeded; only an exception from write turns it into a failure carrying the
      // exception's text.
      auto outcome = DataSourceWriteOutcome::succeeded();
      try {
        connection->write(change);
      } catch (const std::exception& e) {
        outcome = DataSourceWriteOutcome::failed(e.what());
      }
      return [outcome, done] {
        if (done) done(outcome);
      };
    });
  };
  // Consent given for the whole write replaces only the question; the session and identity checks
  // above have still been made.
  if (asked) return send(true);
  if (auto confirmer = dataSourceWriteConfirmer()) {
    // The confirmer is called for every level, a safe one included, and receives the level with
    // the preview.
    confirmer->confirm(level, preview, send);
  } else {
    // With nobody to ask, a safe change is sent and any other ends as cancelled, not as failed.
    send(level.isSafe());
  }
}

void WorkspaceDataSources::askDataSourceWrites(const std::vector<DataSourceChangeSet>& changes, Handler<bool> done) {
  if (!connection_.dataSourceSession()) {
    if (done) done(false);
    return;
  }
  const auto& session = *connection_.dataSourceSession();
  // The plain question of the first part that asks one (one that asks more than a
  // deletion waiver does wins), and the question of each name to type.
  std::vector<DataSourceDangerLevel> questions;
  std::optional<DataSourceDangerLevel> plain;
  std::string preview;
  for (const auto& change : changes) {
    const auto level = DataSourceDangerGuard::classify(change, session.isProduction);
    // Puts one line break between the parts' commands and none before the first.
    if (!preview.empty()) preview += "\n";
    preview += dataSourceCommandPreview(change, session.kind);
    if (level.kind == DataSourceDangerLevel::Kind::typedConfirm) {
      // Equal levels are asked only once, so several parts that need the same name typed lead to a
      // single question.
      if (std::find(questions.begin(), questions.end(), level) == questions.end()) questions.push_back(level);
    } else if (level.kind == DataSourceDangerLevel::Kind::confirm &&
               (!plain || level.reason == DataSourceDangerReason::writeOnProduction)) {
      // Keeps the first plain question unless a later one is about writing on production. For an
      // ordinary confirm, a production one and another ordinary one, the production question
      // remains.
      plain = level;
    }
  }
  // A plain question is asked only when no name has to be typed. Two parts that need different
  // names plus one plain part give two questions, and the plain part is covered by them and by the
  // shared preview.
  if (plain && questions.empty()) questions.push_back(*plain);
  auto confirmer = dataSourceWriteConfirmer();
  if (!confirmer) {
    // Without a confirmer the whole write is allowed only if no part raised a question.
    if (done) done(questions.empty());
    return;
  }
  auto chain = std::make_shared<QuestionChain>();
  chain->confirmer = std::move(confirmer);
  chain->questions = std::move(questions);
  chain->preview = std::move(preview);
  chain->done = std::move(done);
  QuestionChain::ask(chain, 0);
}

// Reduces the three outcomes to an optional text. Only a write that succeeded refreshes the
// schema.
void WorkspaceDataSources::applyDataSourceWrite(const DataSourceChangeSet& change, TextDone done) {
  applyDataSourceWriteOutcome(change, [this, done](DataSourceWriteOutcome outcome) {
    switch (outcome.kind) {
      case DataSourceWriteOutcome::Kind::succeeded:
        connection_.refreshSchema();
        if (done) done(std::nullopt);
        break;
      case DataSourceWriteOutcome::Kind::cancelled:
        // Cancelling gives no text, just like success. A caller that has to tell them apart uses
        // applyDataSourceWriteOutcome.
        if (done) done(std::nullopt);
        break;
      case DataSourceWriteOutcome::Kind::failed:
        if (done) done(outcome.message);
        break;
    }
  });
}

DataSourceWritePath WorkspaceDataSources::dataSourceWritePath() {
  auto weak = context_.weak(this);
  // Builds the sending function for a fixed value of asked: write(false) puts the question for a
  // single change, write(true) sends a part already covered by askAll.
  auto write = [weak](bool asked) {
    return [weak, asked](const DataSourceChangeSet& change, Handler<DataSourceWriteOutcome> done) {
      auto model = weak.lock();
      // The callback is called without a check here, so users of this path must pass one.
      if (!model) return done(DataSourceWriteOutcome::failed(noConnection));
      model->applyDataSourceWriteOutcome(change, std::move(done), asked);
    };
  };
  auto askAll = [weak](const std::vector<DataSourceChangeSet>& changes, Handler<bool> done) {
    auto model = weak.lock();
    if (!model) return done(false);
    model->askDataSourceWrites(changes, std::move(done));
  };
  return DataSourceWritePath(write(false), askAll, write(true));
}

void WorkspaceDataSources::loadDataSourceUsers(Handler<std::vector<DataSourceUserInfo>> done,
                                             Handler<std::exception_ptr> failed) {
  if (!connection_.dataSourceSession()) {
    if (failed) failed(std::make_exception_ptr(DataSourceError::notConnected()));
    return;
  }
  auto connection = connection_.dataSourceSession()->connection;
  // The explicit return type is needed because the success and failure branches return lambdas of
  // different types.
  context_.offMain([connection, done, failed]() -> std::function<void()> {
    try {
      auto users = connection->listUsers();
      return [users, done] {
        if (done) done(users);
      };
    } catch (...) {
      // Carries the original exception over to the closure, so the handler can rethrow it and
      // still see its type.
      auto error = std::current_exception();
      return [error, failed] {
        if (failed) failed(error);
      };
    }
  });
}

void WorkspaceDataSources::dropDataSourceUser(const std::string& username, TextDone done) {
  if (!connection_.dataSourceSession()) {
    if (done) done(noConnection);
    return;
  }
  auto connection = connection_.dataSourceSession()->connection;
  context_.offMain([connection, username, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      connection->dropUser(username);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return [failure, done] {
      if (done) done(failure);
    };
  });
}

void WorkspaceDataSources::createDataSourceUser(const std::string& username, const std::string& password,
                                              const std::vector<std::string>& roles, TextDone done) {
  if (!connection_.dataSourceSession()) {
    if (done) done(noConnection);
    return;
  }
  auto connection = connection_.dataSourceSession()->connection;
  // The arguments are captured by value, since the caller's references may no longer be valid when
  // this runs.
  context_.offMain([connection, username, password, roles, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      connection->createUser(username, password, roles);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return [failure, done] {
      if (done) done(failure);
    };
  });
}

void WorkspaceDataSources::scanKeys(const std::string& pattern, const std::optional<std::string>& cursor,
                                  Handler<KeyValueScanPage> done, Handler<std::exception_ptr> failed) {
  if (!connection_.keyValueSession()) {
    if (failed) failed(std::make_exception_ptr(KeyValueViewModelError()));
    return;
  }
  auto connection = connection_.keyValueSession()->connection;
  context_.offMain([connection, pattern, cursor, done, failed]() -> std::function<void()> {
    try {
      // Fetches one page per call; to go on, the caller passes a cursor in again, as nothing about
      // the scan is kept here.
      auto page = connection->scan(pattern, cursor);
      return [page, done] {
        if (done) done(page);
      };
    } catch (...) {
      auto error = std::current_exception();
      return [error, failed] {
        if (failed) failed(error);
      };
    }
  });
}

void WorkspaceDataSources::getKeyValue(const std::string& key, Handler<KeyValueValue> done,
                                     Handler<std::exception_ptr> failed) {
  if (!connection_.keyValueSession()) {
    if (failed) failed(std::make_exception_ptr(KeyValueViewModelError()));
    return;
  }
  auto connection = connection_.keyValueSession()->connection;
  context_.offMain([connection, key, done, failed]() -> std::function<void()> {
    try {
      auto value = connection->get(key);
      return [value, done] {
        if (done) done(value);
      };
    } catch (...) {
      auto error = std::current_exception();
      return [error, failed] {
        if (failed) failed(error);
      };
    }
  });
}

// An empty result has three causes the caller cannot tell apart: no session, a failed read, or a
// connection that reported no expiry.
void WorkspaceDataSources::keyTTL(const std::string& key, Handler<std::optional<double>> done) {
  if (!connection_.keyValueSession()) {
    if (done) done(std::nullopt);
    return;
  }
  auto connection = connection_.keyValueSession()->connection;
  context_.offMain([connection, key, done]() -> std::function<void()> {
    std::optional<double> ttl;
    try {
      ttl = connection->ttl(key);
    } catch (...) {
      // a failed read looks like a key without expiry
    }
    return [ttl, done] {
      if (done) done(ttl);
    };
  });
}

void WorkspaceDataSources::writeKeyValue(const KeyValueChangeSet& change, TextDone done) {
  if (!connection_.keyValueSession()) {
    if (done) done(noConnection);
    return;
  }
  auto connection = connection_.keyValueSession()->connection;
  auto self = context_.share(this);
  auto send = [self, connection, change, done](bool consented) {
    if (!consented) {
      // Declining is reported as text here, unlike applyDataSourceWrite, where a cancelled write
      // gives none.
      if (done) done(DataSourceError::cancelled().description());
      return;
    }
    self->context_.offMain([connection, change, done]() -> std::function<void()> {
      std::optional<std::string> failure;
      try {
        connection->write(change);
      } catch (const std::exception& e) {
        failure = e.what();
      }
      return [failure, done] {
        if (done) done(failure);
      };
    });
  };
  // On a connection marked production every write asks first, as it does on every other
  // engine; elsewhere the browser's own question (a whole key's delete) is the only one.
  if (!connection_.keyValueSession()->isProduction) return send(true);
  // Only production sessions get this far. The level is the same for every kind of change, without
  // classifying it.
  const auto level = DataSourceDangerLevel::confirm(DataSourceDangerReason::writeOnProduction);
  if (auto confirmer = dataSourceWriteConfirmer()) return confirmer->confirm(level, KeyValueCommandPreview::render(change), send);
  // With no confirmer set, a production write is not sent and ends as cancelled.
  send(false);
}

void WorkspaceDataSources::selectKeyValueDatabase(int number, TextDone done) {
  if (!connection_.keyValueSession()) {
    if (done) done(noConnection);
    return;
  }
  auto connection = connection_.keyValueSession()->connection;
  context_.offMain([connection, number, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      // Acts on the session's own connection, the same one the scans, reads and writes use. The
      // number is not checked here; a rejection arrives as the exception's text.
      connection->selectDatabase(number);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return [failure, done] {
      if (done) done(failure);
    };
  });
}

}  // namespace orvel
