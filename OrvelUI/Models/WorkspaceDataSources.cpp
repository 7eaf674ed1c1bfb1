// Document, search, vector and key-value sessions: connecting through the Core session
// layer, collections, the write gate, the key-value browser's five operations and the
// users of a data source.
#include "OrvelUI/Models/WorkspaceViewModel.h"

namespace orvel {
namespace {

const std::string noConnection = "No connection";

// Prefers the description of the program's own Error type; other exceptions give their what()
// text.
std::string describe(const std::exception& e) {
  if (auto d = dynamic_cast<const Error*>(&e)) return d->description();
  return e.what();
}

// A delete or update of one document names it; without an identity it would reach every
// document, so it is refused (deleting by a filter is its own change).
std::optional<std::string> refusedWithoutIdentity(const DataSourceChangeSet& change) {
  // Stays null for changes other than a delete or update of one document, and those are never
  // refused here. When set, it points into the change, which must outlive it.
  const OrvelDocument* id = nullptr;
  if (auto c = std::get_if<DataSourceChangeSet::Delete>(&change.change())) id = &c->id;
  if (auto c = std::get_if<DataSourceChangeSet::Update>(&change.change())) id = &c->id;
  if (!id) return std::nullopt;
  // Null, "" and {} count as no identity. Other values pass, including the number 0, a string of
  // one space and an empty array.
  bool empty = id->isNull() || (id->kind() == OrvelDocument::Kind::string && id->stringValue().empty()) ||
               (id->kind() == OrvelDocument::Kind::object && id->objectValue().empty());
  if (!empty) return std::nullopt;
  return "The document has no identity, so it cannot be changed on its own; nothing was written.";
}

}  // namespace

// Replaces whatever session is open with a data source session. The main actor takes copies of all
// it needs, the worker closes the old sessions and opens the new one, and the returned closure
// puts the result into the model. Pass alreadyBegun when beginConnect has already succeeded for
// this attempt; if it is called here and refuses, the method returns without calling done.
void WorkspaceViewModel::connectDataSource(const ConnectionProfile& profile, bool alreadyBegun, Done done) {
  if (!alreadyBegun && !beginConnect()) return;
  // Remembered so that the closure can tell whether this attempt was abandoned while the worker
  // was busy.
  const auto attempt = connectAttempt_;
  auto oldSQL = session_;
  auto oldDataSource = dataSourceSession_;
  auto oldKeyValue = keyValueSession_;
  auto pendingCopy = pendingSecretCopy(profile.id);
  auto secrets = secrets_;
  KnownHostsStore* hosts = &knownHosts();
  offMain([=, this]() -> std::function<void()> {
    // The old sessions are closed before the new one is tried, so a failed attempt does not leave
    // the former connection to fall back on.
    closeSessions(oldSQL, oldDataSource, oldKeyValue);
    auto& manager = ConnectionManager::shared();
    std::optional<DataSourceSession> opened;
    std::vector<CollectionRef> listed;
    std::string failure;
    try {
      auto config = profileConfig(profile, pendingCopy, *secrets);
      // Only the exact text "production" makes this argument true; "Production" or any other value
      // gives false.
      opened = manager.openDataSource(config, profile.id, profile.envColor == "production", hosts);
      // Listing belongs to connecting: if it throws, the connect counts as failed although the
      // session did open.
      listed = opened->connection->listCollections();
    } catch (const std::exception& e) {
      failure = describe(e);
      // The session may be open already when listing fails. It has to be closed through the
      // manager before the reset, which discards the id needed for that.
      if (opened) manager.close(opened->id);
      opened.reset();
    }
    return [=, this] {
      // An abandoned attempt must not touch the model's state, so the session it may have opened
      // is handed over to be dropped.
      if (isAbandoned(attempt)) return dropAbandoned(std::nullopt, opened, std::nullopt, done);
      // From here on success and failure share the same assignments, because the old sessions are
      // closed either way. After a failure opened is empty and listed has no entries, so the model
      // ends with no session, no active profile and no collections, plus the error text.
      setAlways(session_, std::optional<Session>(), WorkspaceProperty::session);
      setAlways(keyValueSession_, std::optional<KeyValueSession>(), WorkspaceProperty::keyValueSession);
      setAlways(catalog_, std::shared_ptr<SchemaCatalog>(), WorkspaceProperty::catalog);
      setOnChange(objects_, std::vector<SchemaObject>(), WorkspaceProperty::objects);
      setAlways(dataSourceSession_, opened, WorkspaceProperty::dataSourceSession);
      setOnChange(activeProfileID_, opened ? std::optional<Uuid>(profile.id) : std::nullopt,
                  WorkspaceProperty::activeProfileID);
      setOnChange(collections_, listed, WorkspaceProperty::collections);
      if (opened) {
        // Tabs are reset only for a new session; a failed connect does not reset them here.
        resetTabsAndPanes();
        setOnChange(selectedCollectionID_, std::optional<std::string>(), WorkspaceProperty::selectedCollectionID);
      } else {
        setOnChange(errorMessage_, std::optional<std::string>(failure), WorkspaceProperty::errorMessage);
      }
      // Comes last, so that done finds the model already holding the result.
      finishConnecting(done);
    };
  });
}

// Follows the same course as connectDataSource: copies on the main actor, close and open on the
// worker, then one closure that takes the result unless the attempt was abandoned. As there, a
// refused beginConnect returns without calling done.
void WorkspaceViewModel::connectKeyValue(const ConnectionProfile& profile, bool alreadyBegun, Done done) {
  if (!alreadyBegun && !beginConnect()) return;
  const auto attempt = connectAttempt_;
  auto oldSQL = session_;
  auto oldDataSource = dataSourceSession_;
  auto oldKeyValue = keyValueSession_;
  auto pendingCopy = pendingSecretCopy(profile.id);
  auto secrets = secrets_;
  KnownHostsStore* hosts = &knownHosts();
  offMain([=, this]() -> std::function<void()> {
    closeSessions(oldSQL, oldDataSource, oldKeyValue);
    std::optional<KeyValueSession> opened;
    std::string failure;
    try {
      auto config = profileConfig(profile, pendingCopy, *secrets);
      opened = ConnectionManager::shared().openKeyValue(config, profile.id, profile.envColor == "production", hosts);
    } catch (const std::exception& e) {
      // No close is needed here, unlike in connectDataSource: opening is the last step that can
      // throw, so opened is still empty.
      failure = describe(e);
    }
    return [=, this] {
      if (isAbandoned(attempt)) return dropAbandoned(std::nullopt, std::nullopt, opened, done);
      setAlways(session_, std::optional<Session>(), WorkspaceProperty::session);
      setAlways(dataSourceSession_, std::optional<DataSourceSession>(), WorkspaceProperty::dataSourceSession);
      setAlways(catalog_, std::shared_ptr<SchemaCatalog>(), WorkspaceProperty::catalog);
      setOnChange(objects_, std::vector<SchemaObject>(), WorkspaceProperty::objects);
      // A key-value session lists no collections, so those of a former data source are cleared.
      setOnChange(collections_, std::vector<CollectionRef>(), WorkspaceProperty::collections);
      setAlways(keyValueSession_, opened, WorkspaceProperty::keyValueSession);
      setOnChange(activeProfileID_, opened ? std::optional<Uuid>(profile.id) : std::nullopt,
                  WorkspaceProperty::activeProfileID);
      if (opened) {
        resetTabsAndPanes();
      } else {
        setOnChange(errorMessage_, std::optional<std::string>(failure), WorkspaceProperty::errorMessage);
      }
      finishConnecting(done);
    };
  });
}

// Reports nullopt both when the list was read and when no data source is open; a text means that
// reading failed, and then the list on show is kept.
void WorkspaceViewModel::refreshCollections(TextDone done) {
  if (!dataSourceSession_) {
    if (done) done(std::nullopt);
    return;
  }
  auto connection = dataSourceSession_->connection;
  offMain([this, connection, done]() -> std::function<void()> {
    std::optional<std::vector<CollectionRef>> listed;
    std::string failure;
    try {
      listed = connection->listCollections();
    } catch (const std::exception& e) {
      failure = describe(e);
    }
    return [this, connection, listed, failure, done] {
      if (!listed) {
        if (done) done(failure);
        return;
      }
      // The user may have connected elsewhere during the listing. The list is taken only if the
      // same connection is still in use; otherwise it is dropped, and done still gets nullopt.
      if (dataSourceSession_ && dataSourceSession_->connection == connection) {
        setOnChange(collections_, *listed, WorkspaceProperty::collections);
      }
      if (done) done(std::nullopt);
    };
  });
}

void WorkspaceViewModel::openCollection(const CollectionRef& ref) {
  if (!dataSourceSession_) return;
  setOnChange(selectedCollectionID_, std::optional<std::string>(ref.id()), WorkspaceProperty::selectedCollectionID);
  setOnChange(selectedObjectID_, std::optional<std::string>(ref.id()), WorkspaceProperty::selectedObjectID);
  auto id = WorkspaceTab::collectionTabID(ref);
  // One collection has one tab: opening it again brings its tab forward and does not run its query
  // again.
  if (tab(id)) return setActiveTab(id);
  auto state = CollectionTabState::make(ref, dataSourceSession_->kind, dataSourceSession_->connection);
  state->run();
  appendTab(state);
  // Must follow appendTab, since the id names the tab just added.
  setActiveTab(id);
}

// Creates the collection, then reloads the list, and calls done only after both.
void WorkspaceViewModel::createCollection(const CollectionRef& ref, const OrvelDocument& options, TextDone done) {
  if (!dataSourceSession_) {
    if (done) done(noConnection);
    return;
  }
  auto connection = dataSourceSession_->connection;
  offMain([this, connection, ref, options, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      connection->createCollection(ref, options);
    } catch (const std::exception& e) {
      failure = describe(e);
    }
    return [this, ref, failure, done] {
      if (failure) {
        if (done) done(failure);
        return;
      }
      // The collection exists now; a list that cannot be reloaded must not say otherwise.
      refreshCollections([ref, done](std::optional<std::string> refreshFailure) {
        if (!done) return;
        if (!refreshFailure) return done(std::nullopt);
        // With the name logs and the failure "timeout" the text reads: Created “logs”, but the
        // collection list could not be reloaded: timeout. A text from this method therefore does
        // not always mean that the collection is absent.
        done("Created \u201C" + ref.name + "\u201D, but the collection list could not be reloaded: " + *refreshFailure);
      });
    };
  });
}

// The gate for data source writes. A change is refused without a session or an identity, then
// classified and previewed, then put to the confirmer, and written only with consent. The outcome
// tells failed, succeeded and cancelled apart.
void WorkspaceViewModel::applyDataSourceWriteOutcome(const DataSourceChangeSet& change,
                                                     Handler<DataSourceWriteOutcome> done) {
  if (!dataSourceSession_) {
    if (done) done(DataSourceWriteOutcome::failed(noConnection));
    return;
  }
  if (auto refused = refusedWithoutIdentity(change)) {
    if (done) done(DataSourceWriteOutcome::failed(*refused));
    return;
  }
  auto connection = dataSourceSession_->connection;
  auto level = DataSourceDangerGuard::classify(change);
  auto preview = dataSourceCommandPreview(change, dataSourceSession_->kind);
  // The confirmer may answer much later; holding the model here keeps it alive for the call to
  // offMain.
  auto self = shared_from_this();
  // The connection is captured with the change, so consent given after a reconnect still writes to
  // the data source the user was asked about.
  auto send = [self, connection, change, done](bool consented) {
    if (!consented) {
      if (done) done(DataSourceWriteOutcome::cancelled());
      return;
    }
    self->offMain([connection, change, done]() -> std::function<void()> {
      auto outcome = DataSourceWriteOutcome::succeeded();
      try {
        connection->write(change);
      } catch (const std::exception& e) {
        outcome = DataSourceWriteOutcome::failed(describe(e));
      }
      return [outcome, done] {
        if (done) done(outcome);
      };
    });
  };
  if (auto confirmer = dataSourceWriteConfirmer()) {
    confirmer->confirm(level, preview, send);
  } else {
    // With nobody to ask, a change classified as safe goes out and any other ends as cancelled,
    // with nothing written.
    send(level.isSafe());
  }
}

// Folds the three outcomes into one optional text. A cancelled write gives nullopt just like a
// successful one, so a caller that must tell them apart needs applyDataSourceWriteOutcome.
void WorkspaceViewModel::applyDataSourceWrite(const DataSourceChangeSet& change, TextDone done) {
  applyDataSourceWriteOutcome(change, [this, done](DataSourceWriteOutcome outcome) {
    switch (outcome.kind) {
      case DataSourceWriteOutcome::Kind::succeeded:
        // Only a completed write can have changed what the schema shows, so the other outcomes
        // skip this.
        refreshSchema();
        if (done) done(std::nullopt);
        break;
      case DataSourceWriteOutcome::Kind::cancelled:
        if (done) done(std::nullopt);
        break;
      case DataSourceWriteOutcome::Kind::failed:
        if (done) done(outcome.message);
        break;
    }
  });
}

std::function<void(const DataSourceChangeSet&, WorkspaceViewModel::Handler<DataSourceWriteOutcome>)>
WorkspaceViewModel::dataSourceWritePath() {
  // The returned function holds the model weakly, so keeping it does not keep the window's model
  // alive. The model must already be owned by a shared_ptr, or shared_from_this throws
  // std::bad_weak_ptr.
  std::weak_ptr<WorkspaceViewModel> weak = shared_from_this();
  return [weak](const DataSourceChangeSet& change, Handler<DataSourceWriteOutcome> done) {
    auto model = weak.lock();
    // Once the model is gone the write is reported as failed. This branch calls done unchecked, so
    // it must hold a function.
    if (!model) return done(DataSourceWriteOutcome::failed(noConnection));
    model->applyDataSourceWriteOutcome(change, std::move(done));
  };
}

// Ends in one of the two handlers, never both, and either may be empty. The users go straight to
// done; the model keeps no copy of them.
void WorkspaceViewModel::loadDataSourceUsers(Handler<std::vector<DataSourceUserInfo>> done,
                                             Handler<std::exception_ptr> failed) {
  if (!dataSourceSession_) {
    if (failed) failed(std::make_exception_ptr(DataSourceError::notConnected()));
    return;
  }
  auto connection = dataSourceSession_->connection;
  offMain([connection, done, failed]() -> std::function<void()> {
    try {
      auto users = connection->listUsers();
      return [users, done] {
        if (done) done(users);
      };
    } catch (...) {
      // The exception is kept as a pointer so that it can leave the catch block and reach the main
      // actor with its type intact.
      auto error = std::current_exception();
      return [error, failed] {
        if (failed) failed(error);
      };
    }
  });
}

void WorkspaceViewModel::dropDataSourceUser(const std::string& username, TextDone done) {
  if (!dataSourceSession_) {
    if (done) done(noConnection);
    return;
  }
  auto connection = dataSourceSession_->connection;
  offMain([connection, username, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      connection->dropUser(username);
    } catch (const std::exception& e) {
      failure = describe(e);
    }
    return [failure, done] {
      if (done) done(failure);
    };
  });
}

void WorkspaceViewModel::createDataSourceUser(const std::string& username, const std::string& password,
                                              const std::vector<std::string>& roles, TextDone done) {
  if (!dataSourceSession_) {
    if (done) done(noConnection);
    return;
  }
  auto connection = dataSourceSession_->connection;
  // Name, password and roles are captured by value, because the caller's references may be gone by
  // the time the worker runs.
  offMain([connection, username, password, roles, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      connection->createUser(username, password, roles);
    } catch (const std::exception& e) {
      failure = describe(e);
    }
    return [failure, done] {
      if (done) done(failure);
    };
  });
}

// Reads one page and stores nothing in the model: the caller keeps the cursor and passes it in for
// the next page. Failures arrive as exceptions, as in loadDataSourceUsers.
void WorkspaceViewModel::scanKeys(const std::string& pattern, const std::optional<std::string>& cursor,
                                  Handler<KeyValueScanPage> done, Handler<std::exception_ptr> failed) {
  if (!keyValueSession_) {
    if (failed) failed(std::make_exception_ptr(KeyValueViewModelError()));
    return;
  }
  auto connection = keyValueSession_->connection;
  offMain([connection, pattern, cursor, done, failed]() -> std::function<void()> {
    try {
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

void WorkspaceViewModel::getKeyValue(const std::string& key, Handler<KeyValueValue> done,
                                     Handler<std::exception_ptr> failed) {
  if (!keyValueSession_) {
    if (failed) failed(std::make_exception_ptr(KeyValueViewModelError()));
    return;
  }
  auto connection = keyValueSession_->connection;
  offMain([connection, key, done, failed]() -> std::function<void()> {
    try {
      // The value is read on the worker and copied into the closure, so done does not wait on the
      // connection.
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

// done also gets nullopt when no key-value session is open, so nullopt alone does not prove that
// the key exists or lacks an expiry.
void WorkspaceViewModel::keyTTL(const std::string& key, Handler<std::optional<double>> done) {
  if (!keyValueSession_) {
    if (done) done(std::nullopt);
    return;
  }
  auto connection = keyValueSession_->connection;
  offMain([connection, key, done]() -> std::function<void()> {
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

// Gives done nullopt on success and a text on failure. Nothing in the model changes, so a view
// that shows the key has to read it again.
void WorkspaceViewModel::writeKeyValue(const KeyValueChangeSet& change, TextDone done) {
  if (!keyValueSession_) {
    if (done) done(noConnection);
    return;
  }
  auto connection = keyValueSession_->connection;
  offMain([connection, change, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      connection->write(change);
    } catch (const std::exception& e) {
      failure = describe(e);
    }
    return [failure, done] {
      if (done) done(failure);
    };
  });
}

// The number is handed on without a range check; if the connection throws on it, the text reaches
// done. The model does not record the chosen database, and keys already on show are not reloaded
// here.
void WorkspaceViewModel::selectKeyValueDatabase(int number, TextDone done) {
  if (!keyValueSession_) {
    if (done) done(noConnection);
    return;
  }
  auto connection = keyValueSession_->connection;
  offMain([connection, number, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      connection->selectDatabase(number);
    } catch (const std::exception& e) {
      failure = describe(e);
    }
    return [failure, done] {
      if (done) done(failure);
    };
  });
}

}  // namespace orvel
