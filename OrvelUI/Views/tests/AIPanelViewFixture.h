// The assistant panel's view tests share this: the agent-service replies they script, the
// typing and reading helpers, and the fixture that opens a panel on a real SQLite file.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QRadioButton>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QKeyEvent>
#include <QCheckBox>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "../../../OrvelAI/tests/AgentServiceFixture.h"
#include "../../../OrvelAI/tests/ToolTestSupport.h"
#include <filesystem>
#include <future>

#include "OrvelPlatform/Task.h"
#include "OrvelUI/Views/Assistant/AIComposerView.h"
#include "OrvelUI/Views/Assistant/AIPanelCards.h"
#include "OrvelUI/Views/Assistant/AIPanelView.h"
#include "OrvelUI/Views/Assistant/AIToolDisplay.h"
#include "OrvelUI/Views/Assistant/CodeBlockView.h"
#include "OrvelUI/Views/Assistant/MarkdownMessageView.h"
#include "OrvelUI/Views/Assistant/MarkdownTableView.h"
#include "OrvelUI/Views/Assistant/PayloadPopover.h"
#include "OrvelUI/Views/Assistant/PlanView.h"
#include "OrvelUI/Views/Assistant/TurnView.h"
#include "OrvelUI/Views/Assistant/TurnWorkSummary.h"
#include "OrvelUI/Views/Assistant/TypingIndicator.h"
#include "OrvelUI/Views/Assistant/CopyButton.h"
#include "OrvelAI/AIRequestIntegrity.h"
#include "OrvelAI/MCPProtocol.h"
#include "OrvelUI/Views/Assistant/MermaidViews.h"
#include "OrvelUI/Views/Assistant/QtNetworkPathMonitor.h"
#include <QMenu>
#include "ViewTestSupport.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Shell/WorkspaceToolbar.h"
#include "WindowShellFixture.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::testing {

using nlohmann::json;

// A blank line ends an event, so the data must stay on one line. dump() without an indent ensures
// it, since a line break inside a string is written as an escape: a delta holding two lines of
// Markdown still travels as one data line.
inline std::string sse(const std::string& event, const json& data) {
  return "event: " + event + "\ndata: " + data.dump() + "\n\n";
}
inline std::string delta(const std::string& text) { return sse("message.delta", {{"text", text}}); }
// Written out as a literal because sse() given an empty pair of braces would build a json null and
// send "data: null" instead of an empty object.
inline const std::string kComplete = "event: message.complete\ndata: {}\n\n";
inline json legacy() { return {{"X-DizuvAD-Capability-Mode", "legacy"}}; }

// The risk and approval fields claim a harmless statement that may run by itself, whatever the SQL
// is. The approval test passes a DELETE through here and still expects a card, so the panel must
// judge the statement and not these fields. The thread ID is a placeholder because the script is
// written before any conversation exists.
inline std::string runSQL(const std::string& id, const std::string& sql) {
  return sse("tool.call", {{"call_id", id},
                           {"dispatch_nonce", std::string(32, 'A')},
                           {"name", "run_sql"},
                           {"args", {{"sql", sql}}},
                           {"registry_version", "r1"},
                           {"tool_version", "1.0.0"},
                           {"schema_version", "s1"},
                           {"risk", "read"},
                           {"approval", "auto"},
                           {"capability_set_digest", "digest"},
                           {"thread_id", "{{thread_id}}"}});
}

// One entry answers every POST to this path, and its replies are listed in the order the messages
// are to get them: a test that sends two messages lists two replies.
inline json messages(std::vector<json> replies) {
  return json{{"method", "POST"}, {"path_suffix", "/messages"}, {"replies", std::move(replies)}};
}
inline json toolResults() {
  return json{{"method", "POST"},
              {"path_suffix", "/tool-results"},
              {"replies", {jsonReply(200, {{"delivered", true}, {"receipt_id", "r"}, {"duplicate", false}})}}};
}

// Each character travels as the event's text with key code 0, so a handler that looks for a key
// such as Return sees nothing here; type() sends that one through pressKey. sendEvent delivers
// straight to the widget and returns when it has been handled, so the text is in place on return.
inline void typeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &down);
    QApplication::sendEvent(widget, &up);
  }
}

// What a rich-text label shows, and the addresses of its links, as Qt reads its text.
inline QString shownText(const QLabel* label) {
  QTextDocument document;
  document.setHtml(label->text());
  return document.toPlainText();
}
// Walks the fragments, the runs of text with one format. A link whose text changes format midway
// spans several fragments, and two links may share an address; either way the address is listed
// once. The image count is added to what the caller passes, so it must start at zero and can be
// summed over several labels.
inline QStringList anchorsOf(const QLabel* label, int* images = nullptr) {
  QTextDocument document;
  document.setHtml(label->text());
  QStringList anchors;
  for (auto block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const auto format = it.fragment().charFormat();
      if (format.isAnchor() && !anchors.contains(format.anchorHref())) anchors << format.anchorHref();
      if (images && format.isImageFormat()) ++*images;
    }
  return anchors;
}

// A test calls open() with a service address, gives consent by clicking, then types and waits. The
// panel draws what the controller holds, and the controller works on the database made in SetUp
// and the store beside it.
class AIPanelViewTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // The panel's own store is a separate file from the database its statements run on, so a
    // statement in a test cannot touch saved conversations.
    store = std::make_shared<OrvelStore>(folder.file("store.sqlite"));
    database = sessions.sqlite(folder.file("data.sqlite"));
    tooltest::run(database, {"CREATE TABLE t (id INTEGER)", "INSERT INTO t VALUES (1), (2)"});
  }
  void TearDown() override {
    // The panel goes before the controller it shows. Background work may still be using the store
    // or the database, so it is waited for while both members exist and before the base class
    // takes its part down.
    panel.reset();
    controller.reset();
    // A wait of zero only asks whether the work is done. The waiting is left to pumpUntil, which
    // keeps events running, so work that must come back to this thread can finish.
    pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, std::chrono::seconds(30));
    ViewTest::TearDown();
  }

  // Leaves the panel bound but without consent: a test clicks aiGiveConsent before it types, and
  // on a production connection aiTurnOn before that. It may follow a controller and panel the test
  // made itself, which it replaces.
  void open(const std::string& baseURL, bool production = false) {
    controller = AIPanelController::make({[] { return std::string("token-1"); }, [] {}}, baseURL, store);
    panel = std::make_unique<AIPanelView>(controller, [this] { closed = true; });
    // Answers yes at once and notes the address, so a test can tell a link that was asked about
    // from one that was opened.
    panel->chatActions().confirmOpenLink = [this](const QString& url) {
      askedLinks << url;
      return true;
    };
    panel->chatActions().openLink = [this](const QString& url) { openedLinks << url; };
    panel->confirmDelete = [](const QString&) { return true; };
    panel->resize(420, 700);
    // A child widget's isVisible() is false until its window is shown, so every visibility check
    // in the tests depends on this call.
    panel->show();
    AIPanelController::Binding binding;
    // The production connection is a different file, without the table t.
    binding.session = production ? sessions.sqlite(folder.file("prod.sqlite"), true) : database;
    binding.catalog = std::make_shared<SchemaCatalog>(*binding.session, nullptr);
    binding.profileID = Uuid::random();
    controller->bind(binding);
  }

  template <class T>
  T* child(const char* name) {
    return panel->findChild<T*>(name);
  }
  // click() on a hidden button would still work, so visibility is checked first to keep to what a
  // user could press. A disabled button ignores the click without failing here. The ASSERT lines
  // leave only this helper; the calling test goes on.
  void click(const char* name) {
    auto* button = child<QAbstractButton>(name);
    ASSERT_TRUE(button) << name;
    ASSERT_TRUE(button->isVisible()) << name;
    button->click();
  }
  void type(const QString& text) {
    auto* field = panel->composer()->field();
    field->setFocus();
    typeText(field, text);
    pressKey(field, Qt::Key_Return);
  }
  bool settled() {
    return pumpUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, kPatience);
  }
  // Sends `text` and waits until the transcript shows `turns` turns, the reply ended and the
  // rows are laid out.
  bool sendAndSettle(const QString& text, std::size_t turns) {
    type(text);
    const bool done = pumpUntil([&] {
      // A question and its reply are a turn each, so one exchange makes two.
      const auto shown = static_cast<std::size_t>(panel->findChildren<TurnView*>().size());
      return shown == turns && !controller->aiSession()->isStreaming();
    });
    // Runs even when the first wait failed, so that no work is left behind for the next step.
    const bool calm = settled();
    // Delivers the layout events still in the queue, so positions read afterwards are final.
    QApplication::processEvents();
    return done && calm;
  }
  // Statuses come in the order the service received them, one for each posted tool result.
  std::vector<std::string> toolStatuses(const AgentServiceFixture& fixture) {
    std::vector<std::string> statuses;
    for (const auto& request : fixture.requests())
      if (request["path"].get<std::string>().ends_with("/tool-results")) statuses.push_back(request["json"]["status"]);
    return statuses;
  }

  // Members are destroyed from the last to the first, so the folder goes after the sessions and
  // the store that have files in it.
  tooltest::TempFolder folder;
  tooltest::Sessions sessions;
  std::shared_ptr<OrvelStore> store;
  Session database;
  std::shared_ptr<AIPanelController> controller;
  std::unique_ptr<AIPanelView> panel;
  QStringList askedLinks, openedLinks;
  bool closed = false;
};

}  // namespace orvel::testing
