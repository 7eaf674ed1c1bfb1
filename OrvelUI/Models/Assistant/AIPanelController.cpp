// Creation, binding to the window's connection, the tool table, and the settings.
#include "OrvelUI/Models/Assistant/AIPanelController.h"

#include "OrvelUI/Models/Assistant/AIDataSourceStatements.h"

#include <algorithm>

#include "OrvelAI/AIClient.h"
#include "OrvelAI/LocalCapabilityHost.h"
#include "OrvelAI/MCPToolExecutor.h"
#include "OrvelAI/SemanticSearchTools.h"
#include "OrvelAI/SkillToolExecutor.h"
#include "OrvelAI/ToolRouter.h"
#include "OrvelAI/UIGraphToolExecutor.h"
#include "OrvelCore/DiagnosticLog.h"
#include "OrvelPlatform/AppPaths.h"
#include "OrvelPlatform/Crypto.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/UserDefaults.h"

namespace orvel {
namespace {

// Sorting first makes the result independent of the order the schema was listed in: {"b", "a"} and
// {"a", "b"} both hash "a,b". Repeated names are kept, so a duplicate changes the digest. The
// vector is taken by value because it is sorted in place.
std::string joinedDigest(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? "," : "") + texts[i];
  return crypto::hexLower(crypto::sha256(joined));
}

// The data source wins when a binding carries both kinds of connection. Without one, the SQL
// session is dereferenced unchecked, so a caller must have made sure that at least one of the two
// is set; bind() returns early when neither is.
std::string dialectOf(const AIPanelController::Binding& binding) {
  if (binding.dataSourceSession) {
    switch (binding.dataSourceSession->kind) {
      case DataSourceKind::document: return "mongodb";
      case DataSourceKind::vector: return "vector";
      case DataSourceKind::search: return "search";
    }
  }
  return std::string(rawValue(binding.session->config.driver));
}

}  // namespace

// The constructor is private, so std::make_shared cannot reach it and the object is made with new.
// It has to live in a shared_ptr because buildAssistant() takes weak_from_this() for the functions
// it hands to the tools.
std::shared_ptr<AIPanelController> AIPanelController::make(AIServiceTokenProvider tokenProvider,
                                                           std::string backendURL, std::shared_ptr<OrvelStore> store,
                                                           MonitorFactory networkMonitors) {
  return std::shared_ptr<AIPanelController>(
      new AIPanelController(std::move(tokenProvider), std::move(backendURL), std::move(store), std::move(networkMonitors)));
}

AIPanelController::AIPanelController(AIServiceTokenProvider tokenProvider, std::string backendURL,
                                     std::shared_ptr<OrvelStore> store, MonitorFactory networkMonitors)
    : tokenProvider_(std::move(tokenProvider)),
      backendURL_(std::move(backendURL)),
      store_(std::move(store)),
      networkMonitors_(std::move(networkMonitors)) {
  // An entry the list cannot use is kept to be shown in the menu and written to the
  // diagnostics log, not dropped without a word.
  auto allowlist = MCPAllowlist::read();
  mcpAllowlist_ = std::move(allowlist.servers);
  mcpAllowlistProblems_ = std::move(allowlist.problems);
  for (const auto& problem : mcpAllowlistProblems_)
    DiagnosticLog::shared().event("mcp allowlist entry refused", problem.entry + ": " + problem.reason);
  if (!store_) {
    // A store that cannot be opened is said, not hidden: the panel shows the error, and the
    // conversations of this run are kept in memory only.
    try {
      store_ = std::make_shared<OrvelStore>(OrvelStore::defaultStorePath().string());
    } catch (const std::exception& error) {
      storeError_ = std::string("The conversation store could not be opened: ") + error.what();
      // The fallback leaves store_ set, so the tools and the chat session built later are given a
      // store in this case too.
      store_ = std::make_shared<OrvelStore>(":memory:");
    }
  }
  // The cleanup is optional work: a store that refuses it must not keep the controller from being
  // made. The cutoff passed is the present time in whole seconds since the epoch.
  try {
    store_->deleteExpiredPendingAIInteractions(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  } catch (const std::exception&) {
    // An expired question left in the store is ignored when its thread opens.
  }
}

// The whole set is replaced, not merged, so a callback left empty in the new set is gone.
// Functions that look in callbacks_ when called need no rebuild, but loadSettings is read by
// restoreSettings() during a bind, so settings are not reloaded here.
void AIPanelController::setCallbacks(WorkspaceCallbacks callbacks) {
  callbacks_ = std::move(callbacks);
  changed.emit(Field::callbacks);
}

// The kind is part of each text, so a table and a view of the same name count as different
// objects. Only kind and name go in: a change to an object's columns leaves the digest as it was.
std::string AIPanelController::digest(const std::vector<SchemaObject>& objects) {
  std::vector<std::string> texts;
  for (const auto& object : objects) texts.push_back(std::string(rawValue(object.kind)) + "." + object.name);
  return joinedDigest(std::move(texts));
}

std::string AIPanelController::digestCollections(const std::vector<CollectionRef>& collections) {
  std::vector<std::string> texts;
  for (const auto& collection : collections) texts.push_back(collection.name);
  return joinedDigest(std::move(texts));
}

// ---- Binding.

void AIPanelController::bind(const Binding& binding) { bind(binding, false); }

// The connection ids have not changed, so a plain bind() would return early; force makes it
// rebuild. Before an assistant exists the address is only stored, and buildAssistant() reads it
// when one is made.
void AIPanelController::setBackendURL(std::string url) {
  if (url == backendURL_) return;
  backendURL_ = std::move(url);
  if (aiSession_ && lastBinding_) bind(*lastBinding_, true);
}

// Binding the same connection again keeps the running assistant, its tools and its conversation.
// On that path only the profile id is taken over; the objects, collections and catalog of the new
// binding are not, and the settings are not reloaded. Without a chat session the full path runs
// even for equal ids.
void AIPanelController::bind(const Binding& binding, bool force) {
  // Two empty optionals count as the same, one empty and one set as different, and two set ones
  // are compared by id only.
  auto sameID = [](const auto& a, const auto& b) { return a.has_value() == b.has_value() && (!a || a->id == b->id); };
  if (!force && sameID(session_, binding.session) && sameID(dataSourceSession_, binding.dataSourceSession) &&
      aiSession_) {
    currentProfileID_ = binding.profileID;
    if (lastBinding_) lastBinding_->profileID = binding.profileID;
    return;
  }
  // When setBackendURL() calls, `binding` refers to the value inside lastBinding_ itself.
  // lastBinding_ must therefore not be reset anywhere in this method, since `binding` is still
  // read further down.
  lastBinding_ = binding;
  keyValueStore_ = binding.keyValueStore;
  denyAllWaiting();
  // "Run All Safe" belongs to the connection it was given on.
  autoApproveSafeThisTurn_ = false;
  session_ = binding.session;
  dataSourceSession_ = binding.dataSourceSession;
  currentProfileID_ = binding.profileID;
  // This has to come after the connection fields are set, because the defaults for a profile
  // without stored settings depend on them, and before buildAssistant(), which copies the settings
  // into the new tools.
  restoreSettings(binding.profileID);

  // The old side is retired whether or not a new connection follows: a running turn of
  // the old session finds its tools withdrawn, and the tool servers it started stop.
  if (capabilityHost_) capabilityHost_->invalidate();
  // Moving the pointer out empties the member at once, while the detached thread keeps the
  // executor alive until its servers are disconnected. The main actor does not wait for that.
  if (auto mcp = std::move(mcpExecutor_)) runDetached([mcp] { mcp->disconnectAll(); });
  capabilityHost_.reset();

  if (!session_ && !dataSourceSession_) {
    // The signal connection is dropped before the session it listens to. lastBinding_ stays set,
    // but setBackendURL() also asks for a chat session and so does not rebuild from it.
    sessionConnection_ = ScopedConnection();
    aiSession_.reset();
    executor_.reset();
    changed.emit(Field::session);
    return;
  }
  buildAssistant(binding);
}

// The parts are built from the inside out: tool executors, the router over them, the capability
// host over the router, then the chat session over the host. bind() must already have set the
// connection fields and the settings, and at least one connection must be present.
void AIPanelController::buildAssistant(const Binding& binding) {
  const bool sqlConnection = !binding.dataSourceSession;
  const std::string dialect = dialectOf(binding);
  const std::string schemaDigest =
      sqlConnection ? digest(binding.objects) : digestCollections(binding.collections);
  // The controller owns the session and the tools, so a strong pointer in their functions would
  // form a cycle and keep the window's controller alive. With a weak one each function must cope
  // with a controller that is gone.
  std::weak_ptr<AIPanelController> weak = weak_from_this();

  std::map<std::string, std::shared_ptr<AIToolExecutor>> routes;
  auto skills = std::make_shared<SkillToolExecutor>(paths::dataDirectory() / "skills");
  // Both names share one executor, which is also given to the "skill:" prefix route and to the
  // chat session below.
  routes["list_skills"] = routes["load_skill"] = skills;
  auto uiGraph = std::make_shared<UIGraphToolExecutor>(
      store_, currentProfileID_, onMainActor(weak, [](const std::shared_ptr<AIPanelController>& c) -> std::optional<UIGraphSnapshot> {
        if (!c || !c->callbacks_.uiGraphSnapshot) return std::nullopt;
        return c->callbacks_.uiGraphSnapshot();
      }));
  routes["get_ui_state"] = routes["query_ui_graph"] = uiGraph;

  QueryToolExecutor::Setup setup;
  // For a data source, session and catalog stay unset; the assessStatement and executeStatement
  // functions set further down take their place.
  if (sqlConnection) {
    setup.session = binding.session;
    setup.catalog = binding.catalog;
  }
  setup.gate = approvalGate();
  // These are copies of the settings at build time. Later changes reach the executor through
  // applyOptions().
  setup.options = {settings_.allowSampleRows, settings_.autoApproveSelects};
  // Here and in the functions below, the tool's thread waits while the body runs on the main
  // actor. Each body checks both the controller and the callback, so a closed window or an unset
  // service gives an empty result or does nothing.
  setup.onPropose = onMainActor(weak, [](const std::shared_ptr<AIPanelController>& c, const std::string& text,
                              const std::optional<std::string>& title) {
    if (c && c->callbacks_.onPropose) c->callbacks_.onPropose(text, title);
  });
  setup.readActiveTab = onMainActor(weak, [](const std::shared_ptr<AIPanelController>& c) -> std::optional<ActiveTabSnapshot> {
    if (!c || !c->callbacks_.readActiveTab) return std::nullopt;
    return c->callbacks_.readActiveTab();
  });
  setup.readOpenTabs = onMainActor(weak, [](const std::shared_ptr<AIPanelController>& c) -> std::optional<OpenTabsSnapshot> {
    if (!c || !c->callbacks_.readOpenTabs) return std::nullopt;
    return c->callbacks_.readOpenTabs();
  });
  setup.activeTabStatements = onMainActor(weak, 
      [](const std::shared_ptr<AIPanelController>& c, const std::string& mode) -> std::vector<std::string> {
        if (!c || !c->callbacks_.activeTabStatements) return {};
        return c->callbacks_.activeTabStatements(mode);
      });
  setup.createDebugTab = onMainActor(weak, [](const std::shared_ptr<AIPanelController>& c, const std::string& text,
                                   const std::optional<std::string>& title) {
    if (c && c->callbacks_.createDebugTab) c->callbacks_.createDebugTab(text, title);
  });
  setup.openMermaidTab = onMainActor(weak, [](const std::shared_ptr<AIPanelController>& c, const std::string& text,
                                   const std::optional<std::string>& title) {
    if (c && c->callbacks_.openMermaidTab) c->callbacks_.openMermaidTab(text, title);
  });
  std::vector<std::string> collectionNames;
  for (const auto& collection : binding.collections) collectionNames.push_back(collection.name);
  // The names are captured by value, so a tool's thread can list them without touching main-actor
  // state. The list stays the one of this binding until the next rebuild.
  setup.listCollections = [collectionNames] { return collectionNames; };
  setup.store = store_;
  setup.profileID = currentProfileID_;
  setup.resolveArtifactID = onMainActor(weak, 
      [](const std::shared_ptr<AIPanelController>& c, const std::string& tabID) -> std::optional<Uuid> {
        if (!c || !c->callbacks_.resolveArtifactID) return std::nullopt;
        return c->callbacks_.resolveArtifactID(tabID);
      });
  setup.linkArtifact = onMainActor(weak, [](const std::shared_ptr<AIPanelController>& c, const std::string& tabID,
                                 const Uuid& artifactID) {
    if (c && c->callbacks_.linkArtifact) c->callbacks_.linkArtifact(tabID, artifactID);
  });
  // The data-source branch below sets the same 90 seconds in its own limits; the two values are
  // separate and have to be changed together to stay equal.
  setup.queryTimeoutSeconds = 90;
  if (!sqlConnection) {
    const auto kind = binding.dataSourceSession->kind;
    const bool isProduction = binding.dataSourceSession->isProduction;
    // Kind and production flag are fixed at build time, unlike the source itself, which
    // executeStatement looks up at each call.
    setup.assessStatement = [kind, isProduction](const std::string& statement) {
      return AIDataSourceStatements::assess(statement, kind, isProduction);
    };
    // Runs on the tool's thread against the source bound when it is called.
    setup.executeStatement = [weak](const std::string& statement, const QueryToolExecutor::Lease& lease) {
      // The weak pointer is locked on the main actor and the source is copied out there, so the
      // statement then runs without holding the controller. If the controller is gone or no source
      // is bound, the result is empty and a default DataSourceSession is passed on.
      auto source = MainActor::run([&]() -> std::optional<DataSourceSession> {
        auto c = weak.lock();
        return c ? c->dataSourceSession_ : std::nullopt;
      });
      AIDataSourceStatements::Limits limits;
      limits.timeout = std::chrono::seconds(90);
      auto refreshSchema = [weak] {
        // Posted, not run: the statement's thread does not wait for the window to refresh its
        // schema.
        MainActor::post([weak] {
          if (auto c = weak.lock(); c && c->callbacks_.onRefreshSchema) c->callbacks_.onRefreshSchema();
        });
      };
      return AIDataSourceStatements::run(statement, source.value_or(DataSourceSession{}), lease, limits, refreshSchema);
    };
  }
  executor_ = std::make_shared<QueryToolExecutor>(std::move(setup));

  // The client gets its own copy of the provider and so does not depend on the controller's
  // lifetime. A missing token function yields an empty token.
  auto tokens = tokenProvider_;
  auto client = std::make_shared<AIClient>(
      backendURL_, [tokens] { return tokens.currentToken ? tokens.currentToken() : std::string(); },
      [tokens] {
        if (tokens.reauthenticate) tokens.reauthenticate();
      },
      [] {
        // Read when the client asks, so a changed preference needs no rebuild. A stored value that
        // is not a string counts as not set.
        auto value = UserDefaults::standard().value("orvel.ai.detailLevel");
        return value && value->is_string() ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
      },
      [] {
        auto model = UserDefaults::standard().stringValue("orvel.ai.model");
        return model.empty() ? std::nullopt : std::optional<std::string>(model);
      });

  routes["search_conversation"] = std::make_shared<SearchConversationToolExecutor>(
      store_, client, onMainActor(weak, [](const std::shared_ptr<AIPanelController>& c) -> std::optional<std::string> {
        if (!c || !c->aiSession_) return std::nullopt;
        return c->aiSession_->currentThreadID();
      }));
  // Schema search is offered relational objects only, although the digest above covers every
  // object. For a data source both use all collections.
  std::vector<std::string> candidates;
  if (sqlConnection) {
    for (const auto& object : binding.objects)
      if (isRelational(object.kind)) candidates.push_back(object.name);
  } else {
    candidates = collectionNames;
  }
  routes["search_schema"] = std::make_shared<SchemaSearchToolExecutor>(
      store_, client,
      onMainActor(weak, [](const std::shared_ptr<AIPanelController>& c) { return c ? c->currentProfileID_ : std::nullopt; }),
      [candidates] { return candidates; });
  addWorkspaceTools(routes, ToolSet::chat);

  // The executor starts with no servers, so building does not wait for any to start. The router
  // keeps this same object, which is why servers connected later, on the detached thread at the
  // end, are reached through it.
  mcpExecutor_ = std::make_shared<MCPToolExecutor>(std::vector<MCPToolExecutor::ConnectedServer>{}, mcpApprovalGate());
  // The routes are moved away here, so every tool has to be added before this point.
  auto router = std::make_shared<ToolRouter>(
      std::move(routes), std::vector<ToolRouter::PrefixRoute>{{"skill:", skills}, {"mcp:", std::static_pointer_cast<AIToolExecutor>(mcpExecutor_)}}, executor_);
  capabilityHost_ = std::make_shared<LocalCapabilityHost>(router);

  // Without a profile there is no key, and the test below then never carries the old conversation
  // over.
  std::optional<std::string> connectionKey;
  if (currentProfileID_) connectionKey = currentProfileID_->uppercaseString();
  // The old session is held until the end of this method because its thread, transcript and
  // waiting messages are still read after the member is replaced.
  auto old = std::move(aiSession_);
  aiSession_ = AISession::make(client, capabilityHost_, dialect, connectionKey, schemaDigest, store_, skills,
                               AISkillRankPolicy::rankTimeout, {}, networkMonitors_ ? networkMonitors_() : nullptr);
  // A reconnection to the same profile keeps the visible conversation.
  if (old && connectionKey && old->currentConnectionKey() == connectionKey && old->currentDialect() == dialect &&
      old->currentThreadID()) {
    // The messages waiting in line move over with the conversation: the old session, which
    // may still end its reply, no longer sends them.
    const auto queued = old->queuedMessages();
    while (!old->queuedMessages().empty()) old->removeQueuedMessage(0);
    // `queued` was copied before the loop emptied the old line: with [a, b] waiting, the loop
    // removes index 0 twice and the new session receives both, in order.
    aiSession_->loadThread(*old->currentThreadID(), old->transcript(), queued);
  }
  aiSession_->setOnTurnAdmitted([weak] {
    MainActor::post([weak] {
      if (auto c = weak.lock(); c && c->callbacks_.onTurnAdmitted) c->callbacks_.onTurnAdmitted();
    });
  });
  // Connected after the conversation was loaded, so changes signalled during the load are not
  // forwarded; the `session` signal below announces the new session as a whole.
  sessionConnection_ = aiSession_->changed.connect([weak](AISession::Field field) {
    auto c = weak.lock();
    if (!c) return;
    // A conversation opened gives back the text it kept; one the user is writing stays.
    if (field == AISession::Field::keptDraft && c->draft_.empty() && c->aiSession_ &&
        !c->aiSession_->keptDraft().empty())
      c->setDraft(c->aiSession_->keptDraft());
    // Forwarded last, so a listener that reacts to keptDraft already finds the restored text in
    // draft().
    c->sessionChanged.emit(field);
  });
  changed.emit(Field::session);

  // The detached thread gets copies, because the members may be read on the main actor only.
  auto mcp = mcpExecutor_;
  auto manifests = mcpAllowlist_;
  auto enabled = settings_.enabledMCPServers;
  if (!enabled.empty()) runDetached([mcp, manifests, enabled] { mcp->connect(manifests, enabled); });
  refreshThreads(true);
}

// ---- Settings, consent and availability.

void AIPanelController::restoreSettings(const std::optional<Uuid>& profileID) {
  // While this flag is set persistSettings() does nothing, so settings being loaded are not
  // written straight back.
  isRestoring_ = true;
  std::optional<AIConnectionSettings> stored;
  if (profileID && callbacks_.loadSettings) stored = callbacks_.loadSettings(*profileID);
  AIConnectionSettings restored;
  if (stored) {
    restored = *stored;
  } else {
    // With nothing stored, a production SQL connection starts disabled and a non-production one
    // enabled; a data source starts enabled whatever its production flag, and no connection gives
    // false. Consent still defaults to false, so an enabled connection reports needsConsent.
    restored.enabled = session_ && !dataSourceSession_ ? !session_->isProduction : dataSourceSession_.has_value();
  }
  // Compared before the move, which empties `restored` of its contents.
  const bool differs = restored != settings_;
  settings_ = std::move(restored);
  applyOptions();
  isRestoring_ = false;
  if (differs) changed.emit(Field::settings);
}

void AIPanelController::applyOptions() {
  if (executor_) executor_->setOptions({settings_.allowSampleRows, settings_.autoApproveSelects});
}

// Without a bound profile or a save callback a change lives in memory only, and the next full bind
// replaces it.
void AIPanelController::persistSettings() {
  if (isRestoring_ || !currentProfileID_ || !callbacks_.saveSettings) return;
  callbacks_.saveSettings(*currentProfileID_, settings_);
}

// The first failing test decides: a connection that is both disabled and without consent reports
// disabledForConnection, not needsConsent.
AIPanelController::Availability AIPanelController::availability() const {
  if (!session_ && !dataSourceSession_) return Availability::noConnection;
  if (!settings_.enabled) return Availability::disabledForConnection;
  if (!settings_.consentGiven) return Availability::needsConsent;
  return Availability::ready;
}

bool AIPanelController::isProduction() const {
  if (dataSourceSession_) return dataSourceSession_->isProduction;
  return session_ && session_->isProduction;
}

namespace {
// Stores the value, tells the views only when it changed; the follow-up runs either way.
bool assignFlag(bool& field, bool value) {
  if (field == value) return false;
  field = value;
  return true;
}
}  // namespace

void AIPanelController::setEnabledForConnection(bool on) {
  bool moved = assignFlag(settings_.enabled, on);
  persistSettings();
  if (moved) changed.emit(Field::settings);
}

void AIPanelController::setAllowSampleRows(bool on) {
  bool moved = assignFlag(settings_.allowSampleRows, on);
  applyOptions();
  persistSettings();
  if (moved) changed.emit(Field::settings);
}

void AIPanelController::setAutoApproveSelects(bool on) {
  bool moved = assignFlag(settings_.autoApproveSelects, on);
  applyOptions();
  persistSettings();
  if (moved) changed.emit(Field::settings);
}

// Listeners can be told twice. Starting disabled and without consent on a bound connection, the
// first signal shows needsConsent and the second shows ready.
void AIPanelController::giveConsentAndEnable() {
  setEnabledForConnection(true);
  bool moved = assignFlag(settings_.consentGiven, true);
  persistSettings();
  if (moved) changed.emit(Field::settings);
}

// Running servers are left alone: the new list is used at the next setMCPServer() call or rebuild.
// The list of refused entries is not touched.
void AIPanelController::setMCPAllowlist(std::vector<MCPServerManifest> servers) {
  mcpAllowlist_ = std::move(servers);
  changed.emit(Field::settings);
}

std::vector<AIToolSpec> AIPanelController::toolServerTools() const {
  return mcpExecutor_ ? mcpExecutor_->toolSpecs() : std::vector<AIToolSpec>{};
}

// The whole set is restarted, not just the one server: with {a} enabled, adding b disconnects a
// and then connects a and b. This happens even when the call leaves the set unchanged. Before an
// assistant is built the choice is only stored, and buildAssistant() connects the set later.
void AIPanelController::setMCPServer(const std::string& id, bool enabled) {
  if (enabled)
    settings_.enabledMCPServers.insert(id);
  else
    settings_.enabledMCPServers.erase(id);
  persistSettings();
  changed.emit(Field::settings);
  if (auto mcp = mcpExecutor_) {
    auto manifests = mcpAllowlist_;
    auto set = settings_.enabledMCPServers;
    runDetached([mcp, manifests, set] {
      mcp->disconnectAll();
      mcp->connect(manifests, set);
    });
  }
}

bool AIPanelController::onDeviceRequestedButUnavailable() {
  return UserDefaults::standard().boolValue("orvel.ai.onDevice", false);
}

}  // namespace orvel
