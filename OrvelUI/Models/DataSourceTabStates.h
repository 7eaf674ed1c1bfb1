#pragma once
// The states of the document, search and vector tabs as far as the workspace reads and
// writes them: a collection's documents, and the three query tabs with their scripts,
// results and the session of their last run.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/DataSourceResultBuffer.h"
#include "OrvelCore/DataSourceSession.h"
#include "OrvelCore/KeyValueSession.h"
#include "OrvelDataSourceKit/DataSourceDriver.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/DataSourceWriteBatch.h"
#include "OrvelUI/Models/WorkspaceTypes.h"
#include "OrvelUI/Models/ScriptTabState.h"

namespace orvel {

class CollectionTabState {
 public:
  static constexpr std::int64_t firstPageSize = 50;

  static std::shared_ptr<CollectionTabState> make(CollectionRef ref, DataSourceKind kind,
                                                  std::shared_ptr<DataSourceConnection> connection);

  const CollectionRef ref;
  const DataSourceKind kind;
  const std::shared_ptr<DataSourceResultBuffer> buffer;
  const std::shared_ptr<DataSourceConnection> connection;

  // Streams the collection's first page into the buffer and, once it has ended, hands
  // the run to the query history.
  void run();
  // Streams the page after the current one, when the last run named one (vector and
  // search stores); false when there is none.
  bool runNextPage();
  bool hasNextPage() const;
  // Stops the run; the documents received so far stay.
  void cancel() { buffer->cancel(); }

  // The history text of a browse: what was run, as the query tabs or the shell read it.
  static std::string historyText(const DataSourceQuery& query);
  // The body an update writes back: the document without its identity and score keys (a
  // search hit: its "_source" object).
  static OrvelDocument patch(const OrvelDocument& document, DataSourceKind kind);
  // The patch of a document edited as JSON text: none when the text reads as the
  // original did (no change); otherwise every value the user left as it was keeps its
  // stored type (object ids, instants, bytes), and only edited values are as typed.
  static std::optional<OrvelDocument> editedPatch(const OrvelDocument& original, const OrvelDocument& edited,
                                                  DataSourceKind kind);
  // "id" for vector stores, "_id" for the others.
  static std::string identityKey(DataSourceKind kind);
  // The value of the identity key; null when missing or not an object.
  static OrvelDocument identity(const OrvelDocument& document, DataSourceKind kind);

 private:
  CollectionTabState(CollectionRef ref, DataSourceKind kind, std::shared_ptr<DataSourceConnection> connection);
  DataSourceQuery currentQuery(std::optional<std::string> pageToken) const;
  void start(DataSourceQuery query);
};

// The common part of the shell and the two query tabs: a UTF-8 script.
class DataSourceScriptTabState : public ScriptTabState {
 public:
  using ScriptTabState::ScriptTabState;
  std::string script() const override { return scriptText; }
  std::size_t scriptUTF16Length() const override { return unicode::toUTF16(scriptText).size(); }

  std::string scriptText;
  std::optional<DataSourceSession> lastSession;  // of the last run

  // Asks the last run's connection to stop, then cancels the tab's result buffer.
  virtual void cancel();
  // The buffer a cancel stops: the tab's own, or the shell's last result's.
  virtual std::shared_ptr<DataSourceResultBuffer> currentBuffer() const = 0;
};

struct MongoShellResult {
  Uuid id = Uuid::random();
  std::string script;
  std::shared_ptr<DataSourceResultBuffer> buffer;
};


// A script of shell statements, run one after another: reads stream into a result each,
// writes go through the workspace's write path and leave an acknowledgement document.
class MongoShellTabState : public DataSourceScriptTabState,
                           public std::enable_shared_from_this<MongoShellTabState> {
 public:
  using Write = std::function<void(const DataSourceChangeSet&, std::function<void(DataSourceWriteOutcome)>)>;

  static std::shared_ptr<MongoShellTabState> make(Uuid id, std::string title, std::string text);
  std::vector<MongoShellResult> results;
  std::optional<Uuid> selectedResultID;
  bool isRunning = false;
  std::shared_ptr<DataSourceResultBuffer> currentBuffer() const override;
  // The result the view shows: the selected one, else none.
  const MongoShellResult* selectedResult() const;

  // Runs the whole script; ignored while a run is going. A script that does not parse
  // runs nothing. A statement that fails, is cancelled or whose write the user declines
  // ends the run. `onComplete` is called once the run has ended.
  void run(const DataSourceSession& session, Write write, std::function<void()> onComplete = nullptr);
  // Stops the statement running and sends none of the writes not yet sent.
  void cancel() override;

  // True when the script parses and every statement resolves to a read: only such a
  // script may run by itself when its tab opens.
  static bool isReadOnly(const std::string& script);
  // The acknowledgement document of a write statement.
  static OrvelDocument acknowledgement(const DataSourceWriteReport& report);

 private:
  using DataSourceScriptTabState::DataSourceScriptTabState;
  struct Run;
  void runStatement(const std::shared_ptr<Run>& run, std::size_t index);
  void finishRun(const std::shared_ptr<Run>& run);

  std::shared_ptr<DataSourceWriteBatch> writes_;
};

class QdrantQueryTabState : public DataSourceScriptTabState {
 public:
  static std::shared_ptr<QdrantQueryTabState> make(Uuid id, std::string title, std::string rawJSON,
                                                   std::string collection);
  std::string collection;
  const std::shared_ptr<DataSourceResultBuffer> buffer = DataSourceResultBuffer::make();
  std::shared_ptr<DataSourceResultBuffer> currentBuffer() const override { return buffer; }

 private:
  using DataSourceScriptTabState::DataSourceScriptTabState;
};

class ElasticsearchQueryTabState : public DataSourceScriptTabState {
 public:
  static std::shared_ptr<ElasticsearchQueryTabState> make(Uuid id, std::string title, std::string rawJSON,
                                                          std::string index);
  std::string index;
  const std::shared_ptr<DataSourceResultBuffer> buffer = DataSourceResultBuffer::make();
  std::shared_ptr<DataSourceResultBuffer> currentBuffer() const override { return buffer; }

 private:
  using DataSourceScriptTabState::DataSourceScriptTabState;
};

}  // namespace orvel
