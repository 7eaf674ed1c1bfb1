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
#include "OrvelUI/Models/DataSource/DataSourceWriteBatch.h"
#include "OrvelUI/Models/Workspace/WorkspaceTypes.h"
#include "OrvelUI/Models/Workspace/ScriptTabState.h"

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
  // The key whose object holds a result's stored fields, which the grids show as columns
  // of their own: "_source" for a search hit, "payload" for a point; empty for a document,
  // whose fields are its own keys.
  static std::string fieldsKey(DataSourceKind kind);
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
  // The script as the tab was opened with it or last saved; empty for a tab filled from
  // the history, whose text is kept nowhere else.
  std::string savedScriptText;
  bool hasUnsavedText() const { return scriptText != savedScriptText; }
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
  using Write = DataSourceWritePath;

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

// The common part of the search and vector query tabs: one JSON operation per run. A read
// streams into the tab's buffer; writes go one by one through the write path and end as
// one acknowledgement document (or the first failure). Every run that gets past parsing
// is recorded in the history when its buffer has finished.
class JSONQueryTabState : public DataSourceScriptTabState, public std::enable_shared_from_this<JSONQueryTabState> {
 public:
  using Write = MongoShellTabState::Write;

  const std::shared_ptr<DataSourceResultBuffer> buffer = DataSourceResultBuffer::make();
  bool isRunning = false;
  std::optional<std::string> lastError;  // why the last run did not parse

  std::shared_ptr<DataSourceResultBuffer> currentBuffer() const override { return buffer; }
  // Runs the script; ignored while a run is going. `onComplete` is called once a run that
  // parsed has ended.
  virtual void run(const DataSourceSession& session, Write write, std::function<void()> onComplete = nullptr) = 0;
  // Stops the read, and sends none of the writes not yet sent.
  void cancel() override;

  // "acknowledged", "count" and, when not every write was applied, "cancelled" and "total".
  static OrvelDocument acknowledgement(const DataSourceWriteReport& report);

 protected:
  using DataSourceScriptTabState::DataSourceScriptTabState;
  // The steps every run takes before the script is read; false when the run is refused.
  bool begin(const DataSourceSession& session);
  // Shows why the script did not parse; nothing runs.
  void refuse(const std::string& message);
  void startRead(const DataSourceSession& session, DataSourceQuery query, std::function<void()> onComplete);
  void startWrites(const DataSourceSession& session, std::vector<DataSourceChangeSet> changes, Write write,
                   std::function<void()> onComplete);

 private:
  struct Started;
  void finish(const std::shared_ptr<Started>& started, std::optional<long long> writtenCount);

  std::shared_ptr<DataSourceWriteBatch> writes_;
};

// A vector store's query tab: a form for a search or a browse, or the script as JSON,
// which can also upsert and delete points.
class QdrantQueryTabState : public JSONQueryTabState {
 public:
  enum class Mode { form, json };

  static std::shared_ptr<QdrantQueryTabState> make(Uuid id, std::string title, std::string rawJSON,
                                                   std::string collection);

  Mode mode() const { return mode_; }
  const std::string& collection() const { return collection_; }
  const std::string& vectorText() const { return vectorText_; }
  std::int64_t topK() const { return topK_; }
  const std::string& scoreThresholdText() const { return scoreThresholdText_; }
  const std::string& payloadFilterText() const { return payloadFilterText_; }
  // The form's fields; a change marks the form as edited.
  void setCollection(std::string value);
  void setVectorText(std::string value);
  void setTopK(std::int64_t value);
  void setScoreThresholdText(std::string value);
  void setPayloadFilterText(std::string value);
  // Switches the editor, copying the script into the form (to form) or an edited form into
  // the script (to JSON).
  void setMode(Mode value);

  // Fills the form from a search or scroll script; anything else leaves it as it is.
  void syncJSONToForm();
  // Writes the form as the script, once the user has edited the form since it was last
  // filled: an untouched form never replaces the script.
  void syncFormToJSON();
  bool formEdited() const { return formEdited_; }

  void run(const DataSourceSession& session, Write write, std::function<void()> onComplete = nullptr) override;

 private:
  using JSONQueryTabState::JSONQueryTabState;
  template <class T>
  void setField(T& field, T value);

  Mode mode_ = Mode::form;
  std::string collection_;
  std::string vectorText_;
  std::int64_t topK_ = 10;
  std::string scoreThresholdText_;
  std::string payloadFilterText_;
  bool formEdited_ = false;
};

// A search engine's query tab: the script as JSON.
class ElasticsearchQueryTabState : public JSONQueryTabState {
 public:
  static std::shared_ptr<ElasticsearchQueryTabState> make(Uuid id, std::string title, std::string rawJSON,
                                                          std::string index);
  void run(const DataSourceSession& session, Write write, std::function<void()> onComplete = nullptr) override;

 private:
  using JSONQueryTabState::JSONQueryTabState;
};

}  // namespace orvel
