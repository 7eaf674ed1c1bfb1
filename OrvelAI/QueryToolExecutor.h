#pragma once
// The assistant's database and editor tools for the connection a window is bound to: the
// schema, approved and sampled SQL runs, plans, the editor tabs, proposals and a durable
// record of every run. It serves a SQL session (13 tools) or a document, search or vector
// source reached through the panel's callbacks (10 tools); it never touches the workspace
// itself. Thread-safe: calls may run at once; the shared state (overview cache, ad-hoc
// artifact, options) is guarded by the executor's own lock, which is never held while the
// database, the user or a callback is waited for.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelAI/AIApprovalGate.h"
#include "OrvelAI/AIToolExecutor.h"
#include "OrvelAI/StatementApproval.h"
#include "OrvelAI/TabSnapshots.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelCore/Session.h"
#include "OrvelStore/OrvelStore.h"

namespace orvel {

// What the statement runner of a document, search or vector source answers.
struct AIDirectStatementResult {
  std::optional<nlohmann::json> payload;  // the result object; none when refused

  static AIDirectStatementResult ok(nlohmann::json object) { return {std::move(object)}; }
  static AIDirectStatementResult denied() { return {std::nullopt}; }
};

class QueryToolExecutor : public AIToolExecutor {
 public:
  using Lease = std::shared_ptr<AIExecutionLease>;
  using TextWithTitle = std::function<void(const std::string& text, const std::optional<std::string>& title)>;

  struct Options {
    bool allowSampleRows = false;     // the user allows get_sample_rows
    bool autoApproveSelects = false;  // read-only statements classified safe run without asking
  };

  // Everything from outside the database, given once at construction.
  struct Setup {
    std::optional<Session> session;          // none for document, search and vector sources
    std::shared_ptr<SchemaCatalog> catalog;  // the session's schema cache
    std::shared_ptr<AIApprovalGate> gate;    // asked before a statement runs
    Options options;
    TextWithTitle onPropose;
    std::function<std::optional<ActiveTabSnapshot>()> readActiveTab;
    std::function<std::optional<OpenTabsSnapshot>()> readOpenTabs;
    // The statements of the active tab for "all", "selection" or "cursor".
    std::function<std::vector<std::string>(const std::string& mode)> activeTabStatements;
    TextWithTitle createDebugTab;
    TextWithTitle openMermaidTab;
    // Runs one statement on a document, search or vector source.
    std::function<AIDirectStatementResult(const std::string& statement, const Lease& lease)> executeStatement;
    // Judges a statement of such a source before it is approved, in the source's own
    // language; without it the statement is read as MongoDB shell text.
    std::function<ScriptAssessment(const std::string& statement)> assessStatement;
    std::function<std::vector<std::string>()> listCollections;
    std::shared_ptr<OrvelStore> store;
    std::optional<Uuid> profileID;
    std::function<std::optional<Uuid>(const std::string& tabID)> resolveArtifactID;
    std::function<void(const std::string& tabID, const Uuid& artifactID)> linkArtifact;
    std::uint64_t queryTimeoutSeconds = 90;  // of one sampled run
  };

  explicit QueryToolExecutor(Setup setup);
  ~QueryToolExecutor() override;

  ToolOutcome execute(const AIToolCall& call) override;
  ToolOutcome execute(const AIToolCall& call, const Lease& lease) override;
  std::vector<AIToolSpec> toolSpecs() const override;
  void streamPropose(const std::string& partialText) override;

  Options options() const;
  void setOptions(Options options);

  int overviewFetchCount() const;
  int overviewBuildCount() const;

  // The title a statement gives its tab: the explicit one when not blank, else the name
  // after the first from / into / update / table; none without such a clause.
  static std::optional<std::string> tabTitle(const std::optional<std::string>& explicitTitle, const std::string& sql);
  // One chunk per statement of a multi-statement run, else the whole snapshot.
  static std::vector<nlohmann::json> resultChunks(const std::optional<std::string>& snapshotJSON);

 private:
  struct OverviewFetch {
    std::string digest;
    std::vector<nlohmann::json> entries;
  };
  // A sampled run stopped by the lease: the tool answers "denied".
  struct Cancelled {};
  struct Recorded {
    Uuid artifactID;
    std::int64_t versionNumber = 0;
  };

  // Schema.
  ToolOutcome getSchema(const std::optional<std::string>& tables, const std::optional<std::string>& mode,
                        const Lease& lease);
  ToolOutcome getSchemaOverview(const Lease& lease);
  ToolOutcome getSchemaDDL(const std::optional<std::string>& tables, const Lease& lease);
  OverviewFetch overviewEntries();

  // Statements.
  // How a statement came to run: asked and allowed, or unasked as a read.
  enum class Approval { denied, byUser, asRead };
  Approval approve(const std::string& statement);
  // Asks the user about a statement that was to run unasked as a read.
  bool askInstead(const std::string& statement);
  // `readOnly`: in the engine's read-only mode, where it has one.
  // `vouched`: run unasked because the read check vouched for it, which the run checks
  // again in one unit with it (refusedAsWrite where it no longer holds).
  nlohmann::json drainSample(const std::string& statement, const Lease& lease, bool readOnly = false,
                             bool vouched = false);
  // A statement that may write: once sent it runs to its end, whatever Stop says.
  nlohmann::json drainToEnd(const std::string& statement, const Lease& lease);
  // The approved statement's sample; a read the engine refused as a write is asked about
  // and run again as the user allows. None when it was denied.
  std::optional<nlohmann::json> runApproved(const std::string& statement, Approval approval, const Lease& lease);
  ToolOutcome runSQL(const std::optional<std::string>& sql, const Lease& lease);
  ToolOutcome sampleRows(const std::optional<std::string>& table, const Lease& lease);
  ToolOutcome explainQuery(bool analyze, const Lease& lease);

  // Tabs and proposals.
  ToolOutcome readCurrentTab();
  ToolOutcome openTabsList();
  ToolOutcome runTabStatements(const std::optional<std::string>& which, const Lease& lease);
  ToolOutcome createDebugTabTool(const std::optional<std::string>& sql, const std::optional<std::string>& title,
                                 const Lease& lease);
  ToolOutcome openMermaidTabTool(const std::optional<std::string>& diagram, const std::optional<std::string>& title,
                                 const Lease& lease);
  ToolOutcome propose(const std::optional<std::string>& text, const Lease& lease);

  // Artifacts.
  nlohmann::json tabResultPayload(nlohmann::json base);
  void recordRunSQLArtifact(const std::string& sql, nlohmann::json& payload);
  void recordRunTabStatementsArtifact(const std::vector<std::string>& statements,
                                      const std::vector<nlohmann::json>& results, nlohmann::json& payload);
  std::optional<Recorded> recordIntoTab(const ActiveTabSnapshot& tab, int kind, const std::string& payload,
                                        const std::optional<std::string>& snapshotJSON);
  std::optional<Recorded> recordAdHocArtifactVersion(const std::string& sql, const std::string& snapshotJSON);
  std::optional<Artifact> ownedArtifact(const Uuid& id);
  ToolOutcome getArtifact(const std::optional<std::string>& artifactID, const std::optional<std::string>& versionNumber,
                          bool overviewOnly);
  ToolOutcome readArtifactChunk(const std::optional<std::string>& artifactID,
                                const std::optional<std::string>& versionNumber,
                                const std::optional<std::string>& chunkIndex);

  const Setup setup_;
  mutable std::mutex mutex_;  // guards the members below
  Options options_;
  std::optional<Uuid> adHocArtifactID_;
  std::optional<OverviewFetch> overviewCache_;
  std::optional<std::shared_future<OverviewFetch>> overviewInFlight_;
  int overviewBuildCount_ = 0;
  int overviewFetchCount_ = 0;
};

}  // namespace orvel
