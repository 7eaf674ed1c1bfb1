#pragma once
// One SQL editor tab: the editor pane (query toolbar over the SQL text view) above the
// results pane, in a vertical split. The tab shows and edits one EditorDocument; the
// window hands it the open session and its companions. It starts runs (beginning a
// transaction first when auto-commit is off, asking for a schema reload after schema
// changes), saves the document 800 ms after the last change and when it goes away, and
// warms the document's column cache for completion.
//
// The results pane: "Message" (one log line per statement), "Summary" and one numbered
// tab per result set; a result shows its grid with in-place editing and status bar, its
// plan tree, or its failure panel (Data), or its statement and columns (Info).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "OrvelCore/SchemaCatalog.h"
#include "OrvelCore/Session.h"
#include "OrvelCore/TransactionController.h"
#include "OrvelUI/Models/Editor/EditorColumnWarmer.h"
#include "OrvelUI/Models/Editor/EditorDocument.h"
#include "OrvelUI/Models/Editor/EditorTabRules.h"
#include "OrvelUI/Views/Grids/CellTarget.h"
#include "OrvelUI/Views/Grids/GridCopyFormat.h"

class QCheckBox;
class QLabel;
class QSplitter;
class QToolButton;

class QShortcut;

namespace orvel {

class BufferStatusBar;
class DataGridView;
class QueryResultContainerView;
class QueryTabToolbar;
class SQLEditorTextView;
struct SQLEditorTextViewOptions;

// Two timed runs of one query, as the replay hook compares them.
struct EditorReplayComparison {
  double earlierMS = 0;
  double laterMS = 0;
  double deltaMS = 0;                   // later minus earlier
  std::optional<double> percentChange;  // none when the earlier run took 0 ms
};

struct EditorTabInputs {
  std::shared_ptr<EditorDocument> document;
  std::optional<Session> session;
  bool isProduction = false;
  std::vector<SchemaObject> objects;
  std::shared_ptr<SchemaCatalog> catalog;
  std::shared_ptr<TransactionController> transaction;
  std::function<void()> onFocus;
  std::function<void()> onPersist;
  std::function<void()> onRefreshSchema;
  // Opens the window's connection anew; offered on a failed result while the session is
  // broken (a stopped statement's server never answered). Absent: nothing is offered.
  std::function<void()> onReconnect;
  // Records a timed run (SQL, milliseconds) and hands back the comparison with the
  // previous one, none for the first; absent: no save action.
  std::function<void(const std::string&, double, std::function<void(std::optional<EditorReplayComparison>)>)>
      onSaveQueryReplay;
};

class EditorTabView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int persistDelayMS = 800;
  static constexpr int rowCountRefreshMS = 100;

  explicit EditorTabView(EditorTabInputs inputs, QWidget* parent = nullptr);
  ~EditorTabView() override;
  // New inputs from the window (a session opened or closed, fresh schema objects).
  void setInputs(EditorTabInputs inputs);
  const EditorTabInputs& inputs() const { return inputs_; }

  // Starts a run of the document as the Run button and the run keys do.
  void run(const EditorDocument::RunMode& mode);
  // The run the Run button starts: the selection's statements, or every statement.
  void runFromToolbar();

  SQLEditorTextView* editor() const { return editor_; }
  QueryTabToolbar* toolbar() const { return toolbar_; }
  QueryResultContainerView* resultsPane() const { return results_; }
  ResultTabKey effectiveResultTab() const;
  void selectResultTab(const ResultTabKey& key);
  ResultSubTab resultSubTab() const { return resultSubTab_; }
  void selectSubTab(ResultSubTab tab);
  bool showsPlanGrid() const { return showPlanGrid_; }
  bool isBeginningTransaction() const { return document_->isBeginningTransaction(); }
  const std::optional<CellTarget>& viewerTarget() const { return viewerTarget_; }
  bool justSavedReplay() const { return justSavedReplay_; }
  // The grid of the displayed result, when the Data view shows one.
  DataGridView* grid() const { return grid_; }

  // "LIMIT ∞" or "LIMIT " and the number.
  static QString autoLimitLabel(const std::optional<long long>& limit);
  // The log text of one statement: running, rows returned or affected with the time,
  // cancelled with the kept rows, or the failure message.
  static QString messageLine(const ResultBuffer& buffer);
  static QString totalDurationText(const std::vector<EditorResult>& results);
  // The tooltip of the save-for-replay action.
  static QString replayComparisonHelp(const std::optional<EditorReplayComparison>& comparison);

 protected:
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeEditorPane();
  QWidget* makeAutoLimitControl();
  QWidget* makeTransactionControls();
  void documentChanged();
  void refreshEditorOptions();
  // The text view's options from the document, its format and comment requests included.
  SQLEditorTextViewOptions editorOptions();
  // How the session's engine reads SQL; the editor's generic reading without a session.
  SQLLexerRules sqlRules() const;
  // The names completion reads, made from the objects on first use after they change.
  const std::shared_ptr<const CompletionNames>& names();
  void refreshToolbar();
  void scheduleRefresh();
  void refreshResults();
  void refreshRowCounts();
  void watchResults();
  void refreshTabStrip(const ResultTabKey& effective);
  void refreshHeaderActions(const ResultTabKey& effective);
  void buildHeaderActions();
  void rebuildContent(const ResultTabKey& effective);
  // Puts a result body made for a streaming result into the pane (see pendingContent_).
  void installPendingContent();
  QWidget* makeMessageLog();
  QWidget* makeSummary();
  QWidget* makeResultInfo(const EditorResult& result);
  QWidget* makeResultBody(const EditorResult& result);
  void updateGridOptions(const EditorResult& result);
  void setAsideGridBody();
  void copyRows(const EditorResult& result, const std::vector<int>& rows, GridCopyFormat format);
  void viewCell(const EditorResult& result, int row, int column);
  void applyResultEdits(const EditorResult& result);
  void saveForReplay(const EditorResult& result);
  void afterRun(const EditorDocument::RunMode& mode);
  void schedulePersist();
  void disappear();
  void applyResultsHeight();

  EditorTabInputs inputs_;
  std::shared_ptr<EditorDocument> document_;

  QSplitter* split_;
  QueryTabToolbar* toolbar_;
  QToolButton* explain_;
  QToolButton* format_;
  QShortcut* stopKey_;  // Escape while a statement runs
  QToolButton* autoLimit_;
  QWidget* transactionControls_;
  QLabel* inTransaction_;
  QToolButton* commit_;
  QToolButton* rollback_;
  QCheckBox* autoCommit_;
  SQLEditorTextView* editor_ = nullptr;
  QueryResultContainerView* results_;
  DataGridView* grid_ = nullptr;  // while a grid is shown
  BufferStatusBar* statusBar_ = nullptr;
  // The grid body of an earlier result, kept over an empty buffer while other content
  // shows: the next result shown as a grid takes it over with the column widths the user
  // gave the same columns, and its rows go into the row bookkeeping the grid already
  // grew, instead of growing a new grid's row by row while they stream in.
  struct SpareGridBody {
    QWidget* body = nullptr;
    DataGridView* grid = nullptr;
    BufferStatusBar* statusBar = nullptr;
  };
  SpareGridBody spareGrid_;
  // A result body made for a result still streaming in, which goes into the pane on the
  // loop's next turn (contentTimer_): made and first painted in the same turn, it held the
  // main thread past a frame at the first batch. The pane shows what it showed until then.
  std::unique_ptr<QWidget> pendingContent_;
  // A streaming result whose new grid body is still to be made (contentTimer_): the
  // refresh that found the result rebuilt the tab strip and the header's actions, and a
  // new grid made in the same turn, then laid out and painted, held the main thread for
  // a frame at the run's first beat. One turn each, instead.
  std::optional<Uuid> pendingBody_;
  QTimer contentTimer_;

  // View-local state.
  // The schema objects' names as completion reads them, made anew when the objects change.
  std::shared_ptr<const CompletionNames> completionNames_;
  EditorColumnWarmer warmer_;
  QTimer persistTimer_;
  QTimer rowCountTimer_;  // paces refreshRowCounts() while rows stream in
  // Runs scheduleRefresh()'s refresh: a zero timer rather than a queued call, so that a
  // refresh waits behind what the loop has queued (a frame's paint among it), and two
  // refreshes in a row leave the loop a turn between them.
  QTimer refreshTimer_;
  std::optional<CellTarget> viewerTarget_;
  bool showPlanGrid_ = false;
  std::optional<Uuid> fittedPlan_;  // the plan whose grid columns were last fitted to its lines
  std::optional<ResultTabKey> selectedResultTab_;
  ResultSubTab resultSubTab_ = ResultSubTab::data;
  bool resultsCollapsed_ = false;
  std::optional<EditorReplayComparison> replayComparison_;
  bool justSavedReplay_ = false;

  std::u16string lastSeenText_;
  bool disappeared_ = false;
  std::string contentKey_;
  std::optional<Uuid> resolvingID_;
  std::vector<ScopedConnection> documentConnections_;
  std::vector<ScopedConnection> resultConnections_;
  std::vector<Uuid> watchedResults_;

  // The result tabs and the header actions are made when the set of them changes; state,
  // selection and enabled flags are then updated on the buttons in place, since a run
  // changes them several times and making styled buttons again cost a frame.
  struct ResultChip {
    ResultTabKey key;
    QString label;
    QToolButton* button;
  };
  std::vector<ResultChip> resultChips_;
  // The buttons of the header row act on the result it shows, found when pressed: a run
  // again keeps the row when only the result changed.
  struct HeaderActionsShape {
    ResultSubTab subTab = ResultSubTab::data;
    bool addRow = false;
    bool planToggle = false;
    bool saveReplay = false;
    bool exportSQL = false;  // the rows come from one known table of the open session
    bool operator==(const HeaderActionsShape&) const = default;
  };
  std::optional<HeaderActionsShape> headerShape_;  // none: the row is hidden
  std::optional<HeaderActionsShape> builtHeaderShape_;  // what the row's widgets are, shown or not
  Uuid headerResult_;
  QToolButton* planToggle_ = nullptr;
  QToolButton* exportAction_ = nullptr;
  QToolButton* exportSQLAction_ = nullptr;
  QToolButton* chartAction_ = nullptr;
  QToolButton* saveReplay_ = nullptr;
  // How the last export from a result went: rows written so far, "Exported N rows" or the
  // error; kept across rebuilds of the header row, which shows it beside the actions.
  void exportResult(const Uuid& resultID);
  // Whether a result the row limit cut is exported whole (its statement run again for the
  // file) or as the rows shown.
  enum class CutResultExport { everyRow, rowsShown, cancelled };
  CutResultExport askToExportEveryRow(long long rowsShown);
  // The options sheet, then the save dialog for the rows as INSERT statements into their table.
  void exportResultSQL(const Uuid& resultID);
  void showExportStatus(const QString& text);
  QLabel* exportStatus_ = nullptr;
  QString exportStatusText_;
};

}  // namespace orvel
