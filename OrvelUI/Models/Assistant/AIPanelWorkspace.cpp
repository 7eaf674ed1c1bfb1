/*
 * Connects the assistant panel to a workspace by filling a struct of callbacks, each of which
 * holds the view model weakly and locks it when called. Most are built by two wrappers, one for
 * calls that return a value and one for calls that only act. Once the model is gone, reads give a
 * fixed fallback, actions do nothing, and the callbacks that take a completion still call it. Text
 * from the assistant either reuses an open tab or goes to a new one, depending on which tabs hold
 * text and whether they have unsaved changes.
 */
#include "OrvelUI/Models/Assistant/AIPanelWorkspace.h"

#include "OrvelAI/GraphToolExecutor.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/Workspace/WorkspaceViewModel.h"

namespace orvel {
namespace {

// The same four kinds that replaceText can write to. A kind added only here could be picked by
// propose and then silently keep its old text.
bool isTextBearing(const WorkspaceTab& tab) {
  return tab.editor() || tab.mongoShell() || tab.qdrantQuery() || tab.elasticsearchQuery();
}

// A tab without a script reads as empty text, the same as a blank one.
std::string textOf(const WorkspaceTab& tab) { return tab.script() ? tab.script()->script() : std::string(); }

// Sets the tab's text when it differs; observers hear of a real change only.
void replaceText(const WorkspaceTab& tab, const std::string& text) {
  if (textOf(tab) == text) return;
  if (auto editor = tab.editor()) return editor->setText(unicode::toUTF16(text));
  std::shared_ptr<DataSourceScriptTabState> script = tab.mongoShell();
  if (!script) script = tab.qdrantQuery();
  if (!script) script = tab.elasticsearchQuery();
  if (!script) return;
  // The field is written directly, so observers learn of it only through the emit that follows.
  script->scriptText = text;
  script->changed.emit();
}

// The title itself while no open tab carries it, else the first of "title 2", "title 3", ...
// that none carries: two tabs the assistant opened stay told apart in the strip.
std::string unusedTitle(const WorkspaceViewModel& model, const std::string& title) {
  // Compares whole titles exactly. With "Orders" and "Orders 2" open, a new "Orders" becomes
  // "Orders 3"; with only "Orders 2" open it stays "Orders".
  auto taken = [&](const std::string& candidate) {
    for (const auto& tab : model.tabs().tabs())
      if (tab.title() == candidate) return true;
    return false;
  };
  if (!taken(title)) return title;
  // Needs no upper bound: the open tabs are finite, so some number is always free.
  for (int n = 2;; ++n)
    if (auto candidate = title + " " + std::to_string(n); !taken(candidate)) return candidate;
}

// A new tab for the connection's kind of text: SQL, a shell script or a JSON body. A shell
// tab takes the proposal's title only when asked to; untitled, it is "Untitled" as any new tab.
void openNewTab(WorkspaceViewModel& model, const std::string& text, const std::optional<std::string>& title,
                bool shellKeepsTitle) {
  const auto& source = model.connection().dataSourceSession();
  // False only for a document connection whose caller did not ask to keep the title. The fallback
  // name also passes through unusedTitle, so a second such tab is "Untitled 2".
  const bool takesTitle = !source || source->kind != DataSourceKind::document || shellKeepsTitle;
  const std::string shown = unusedTitle(model, takesTitle && title ? *title : std::string("Untitled"));
  if (!source) return model.tabs().newEditorTab(text, shown);
  switch (source->kind) {
    case DataSourceKind::document: return model.tabs().newMongoShellTab(text, shown);
    case DataSourceKind::vector: return model.tabs().newQdrantQueryTab(text, "", shown);
    case DataSourceKind::search: return model.tabs().newElasticsearchQueryTab(text, "", shown);
  }
}

// Puts proposed text into the active tab if that holds text, else into the first open tab that
// does, else into a new one.
void propose(WorkspaceViewModel& model, const std::string& text, const std::optional<std::string>& title) {
  std::optional<WorkspaceTab> target = model.tabs().activeTab();
  if (target && !isTextBearing(*target)) target.reset();
  if (!target) {
    for (const auto& tab : model.tabs().tabs())
      if (isTextBearing(tab)) {
        target = tab;
        break;
      }
  }
  // Unsaved work is not overwritten: such a tab is left alone and the proposal opens beside it. If
  // the tab already holds exactly the proposed text there is nothing to lose, so it is reused and
  // only brought to the front.
  if (!target || (WorkspaceTabs::hasUnsavedChanges(*target) && textOf(*target) != text))
    return openNewTab(model, text, title, false);
  // Skipped when the target is already active; the switch is needed only when the search above
  // picked another tab.
  if (!model.tabs().activeTab() || model.tabs().activeTab()->id() != target->id())
    model.tabs().setActiveTabID(target->id());
  replaceText(*target, text);
}

// Result is deduced from the fallback, so call sites spell out its full type and what read returns
// is converted to it. An empty optional as fallback, for example, lets a plain value be returned
// from the lambda. The model stays locked for the length of one call.
template <class Result, class F>
auto reading(std::weak_ptr<WorkspaceViewModel> weak, Result fallback, F read) {
  return [weak, fallback, read](auto&&... args) -> Result {
    auto model = weak.lock();
    return model ? read(*model, args...) : fallback;
  };
}

// The counterpart for callbacks without a result: with the model gone the call is silently
// skipped.
template <class F>
auto acting(std::weak_ptr<WorkspaceViewModel> weak, F act) {
  return [weak, act](auto&&... args) {
    if (auto model = weak.lock()) act(*model, args...);
  };
}

}  // namespace

AIPanelController::WorkspaceCallbacks assistantWorkspaceCallbacks(const std::shared_ptr<WorkspaceViewModel>& model) {
  std::weak_ptr<WorkspaceViewModel> weak = model;
  using Text = const std::string&;
  using Title = const std::optional<std::string>&;
  AIPanelController::WorkspaceCallbacks c;
  c.onPropose = acting(weak, [](WorkspaceViewModel& m, Text text, Title title) { propose(m, text, title); });
  // Differs from onPropose in two ways: it opens a new tab even when one could be reused, and a
  // shell tab keeps the given title.
  c.createDebugTab =
      acting(weak, [](WorkspaceViewModel& m, Text text, Title title) { openNewTab(m, text, title, true); });
  c.onRefreshSchema = acting(weak, [](WorkspaceViewModel& m) { m.connection().refreshSchema(); });
  c.readActiveTab = reading(weak, std::optional<ActiveTabSnapshot>(),
                            [](WorkspaceViewModel& m) { return m.assistant().activeTabSnapshot(); });
  // Both a missing model and a missing snapshot become an empty snapshot, so the caller gets a
  // value in either case. readActiveTab above instead passes the absence on.
  c.readOpenTabs = reading(weak, std::optional<OpenTabsSnapshot>(OpenTabsSnapshot{}), [](WorkspaceViewModel& m) {
    return m.assistant().openTabsSnapshot().value_or(OpenTabsSnapshot{});
  });
  c.activeTabStatements = reading(weak, std::vector<std::string>(), [](WorkspaceViewModel& m, Text mode) {
    return m.assistant().activeEditorStatements(mode);
  });
  c.uiGraphSnapshot = reading(weak, std::optional<UIGraphSnapshot>(UIGraphSnapshot{}), [](WorkspaceViewModel& m) {
    return m.assistant().uiGraphSnapshot().value_or(UIGraphSnapshot{});
  });
  c.slowestQueries = reading(weak, std::vector<QueryHistoryEntry>(),
                             [](WorkspaceViewModel& m, int limit) { return m.assistant().slowestQueries(limit); });
  c.resolveArtifactID =
      reading(weak, std::optional<Uuid>(), [](WorkspaceViewModel& m, Text tab) { return m.library().artifactID(tab); });
  // The tab comes first in the callback but second in setArtifactID.
  c.linkArtifact =
      acting(weak, [](WorkspaceViewModel& m, Text tab, const Uuid& id) { m.library().setArtifactID(id, tab); });
  c.openArtifact = acting(weak, [](WorkspaceViewModel& m, const Uuid& id) { m.library().openArtifact(id); });
  c.openObject = acting(weak, [](WorkspaceViewModel& m, Text id) { m.schema().selectObject(id); });
  c.openTextInTab = acting(weak, [](WorkspaceViewModel& m, Text text) { m.tabs().newEditorTab(text, std::nullopt); });
  c.openMermaidInTab =
      acting(weak, [](WorkspaceViewModel& m, Text source) { m.tabs().openMermaidDiagram(source, std::nullopt); });
  c.openMermaidTab =
      acting(weak, [](WorkspaceViewModel& m, Text source, Title title) { m.tabs().openMermaidDiagram(source, title); });
  c.mentionCandidates = reading(weak, std::vector<ArtifactMentionItem>(), [](WorkspaceViewModel& m, Text query) {
    return m.assistant().matchingArtifactMentions(query);
  });
  c.previewNewColumn = [weak](Text table, const ColumnDesign& column,
                              std::function<void(std::optional<std::vector<Insight>>)> done) {
    auto model = weak.lock();
    // The completion is called here too, so a caller waiting for it is not left hanging when the
    // model is gone.
    if (!model) return done(std::nullopt);
    model->intelligence().previewNewColumn(table, column, std::move(done));
  };
  c.maybeGenerateDailyReview = [weak](std::function<void()> done) {
    auto model = weak.lock();
    if (!model) return done();
    model->intelligence().maybeGenerateDailyReview(std::move(done));
  };
  // graph_query and get_stats over the profile's stored schema graph; none without a store.
  c.makeGraphExecutor = reading(weak, std::shared_ptr<AIToolExecutor>(),
                                [](WorkspaceViewModel& m, const Uuid& profile) -> std::shared_ptr<AIToolExecutor> {
                                  // A null executor therefore means either no store or no model.
                                  // Otherwise each call builds a new one, bound to the profile it
                                  // was given.
                                  if (!m.store()) return nullptr;
                                  return std::make_shared<GraphToolExecutor>(GraphStore(m.store()), profile);
                                });
  c.latestDailyReview = reading(weak, std::optional<DailyReviewSummary>(),
                                [](WorkspaceViewModel& m) { return m.intelligence().latestDailyReview(); });
  c.simulateImpact = reading(weak, std::optional<ImpactSimulator::Report>(),
                             [](WorkspaceViewModel& m, Text table) { return m.intelligence().simulateImpact(table); });
  c.loadSettings = reading(weak, std::optional<AIPanelController::AIConnectionSettings>(),
                           [](WorkspaceViewModel& m,
                              const Uuid& profile) -> std::optional<AIPanelController::AIConnectionSettings> {
                             auto row = m.assistant().loadAISetting(profile);
                             // No stored row is reported as nullopt, not as settings with
                             // everything off, so the caller can tell the two apart.
                             if (!row) return std::nullopt;
                             // Filled by position, so the order here has to follow the order of
                             // the fields in AIConnectionSettings; two swapped booleans would
                             // still compile.
                             return AIPanelController::AIConnectionSettings{
                                 row->aiEnabled, row->allowSampleRows, row->autoApproveSelects, row->consentGiven,
                                 AIConnectionSetting::decodeServerSet(row->enabledMcpServers),
                                 AIConnectionSetting::decodeServerSet(row->trustedMcpServers)};
                           });
  c.saveSettings = acting(weak, [](WorkspaceViewModel& m, const Uuid& profile,
                                   const AIPanelController::AIConnectionSettings& s) {
    // Builds the whole row anew instead of changing the stored one. A setting added to the struct
    // has to be copied here and in loadSettings, or it is lost between a save and the next load.
    AIConnectionSetting row;
    row.profileID = profile;
    row.aiEnabled = s.enabled;
    row.allowSampleRows = s.allowSampleRows;
    row.autoApproveSelects = s.autoApproveSelects;
    row.consentGiven = s.consentGiven;
    // Server sets are stored encoded; this must stay the inverse of the decodeServerSet calls in
    // loadSettings.
    row.enabledMcpServers = AIConnectionSetting::encodeServerSet(s.enabledMCPServers);
    row.trustedMcpServers = AIConnectionSetting::encodeServerSet(s.trustedMCPServers);
    row.updatedAt = std::chrono::system_clock::now();
    m.assistant().saveAISetting(row);
  });
  return c;
}

}  // namespace orvel
