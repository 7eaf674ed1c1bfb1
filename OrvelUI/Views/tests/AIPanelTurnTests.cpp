// The assistant's panel through a turn's work: messages queued while a reply runs, mention
// tokens, the text before tool calls, a tool call's payload in its popup, artifact chips,
// the plan, the two roles' layouts, error texts, a problem report through its cards, a tool
// server's call asked and answered, and what waits while a reply runs.
#include <QPointer>
#include <QScrollArea>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <fstream>
#include <sstream>

#include "AIPanelViewFixture.h"
#include "OrvelCore/DiagnosticLog.h"
#include "OrvelPlatform/AppPaths.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel::testing {
namespace {

// The rows shown; rows of an earlier state wait hidden for their deletion.
std::vector<QWidget*> queuedRowWidgets(QWidget* panel) {
  std::vector<QWidget*> rows;
  // Searched afresh on each call, so the list follows the strip as rows come and go, and a widget
  // kept from an earlier call may already be on its way out.
  for (auto* row : panel->findChildren<QWidget*>("aiQueuedMessage"))
    if (row->isVisible()) rows.push_back(row);
  return rows;
}
// Reads its rows through queuedRowWidgets, so the texts and the indexes removeQueuedRow takes
// speak of the same rows in the same order. Each row must hold its text label, as the lookup is
// used without a check.
std::vector<QString> queuedRows(QWidget* panel) {
  std::vector<QString> rows;
  for (auto* row : queuedRowWidgets(panel)) rows.push_back(row->findChild<QLabel*>("aiQueuedMessageText")->text());
  return rows;
}
// The index counts the rows shown at the moment of the call. After the first of three rows is
// gone, index 1 means the row that was third. The ASSERT leaves only this helper, and the calling
// test goes on.
void removeQueuedRow(QWidget* panel, std::size_t index) {
  auto rows = queuedRowWidgets(panel);
  ASSERT_LT(index, rows.size());
  rows[index]->findChild<QToolButton*>("aiRemoveQueuedMessage")->click();
}

// The diagnostics log from `offset` on.
std::string diagnosticsFrom(std::size_t offset) {
  auto& log = DiagnosticLog::shared();
  // Lines still buffered have to be in the file before it is read, or a search for a line written
  // a moment ago could fail.
  log.flush();
  std::stringstream read;
  read << std::ifstream(log.filePath()).rdbuf();
  const auto text = read.str();
  // An offset at or past the end gives an empty text instead of an out-of-range substr. Tests take
  // diagnosticsFrom(0).size() as their offset at the start, and later see only what was logged
  // after that.
  return offset < text.size() ? text.substr(offset) : std::string();
}

// Sends a wheel turn straight to the viewport, as a user's scroll. One notch is 120 units,
// positive upwards: 5 notches are +600 towards the start, -500 are -60000 towards the end.
// sendEvent handles the event before it returns, so the scroll bar can be read on the next line.
void wheel(QWidget* viewport, int notches) {
  QWheelEvent event(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120 * notches),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &event);
}

// The DELETE needs an approval, which keeps the first turn open for as long as the test wants.
// Everything sent before the click on approvalRun is therefore sent while a reply runs. The second
// scripted reply serves the one message still queued by then.
TEST_F(AIPanelViewTest, MessagesSentWhileAReplyRunsWaitInTheQueuedStripAndRunAfterIt) {
  AgentServiceFixture fixture(
      {messages({sseReply({runSQL("c1", "DELETE FROM t WHERE id = 1"), delta("Deleted."), kComplete}, legacy()),
                 sseReply({delta("Second answer."), kComplete}, legacy())}),
       toolResults()});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("delete row one");
  auto* card = panel->findChild<ApprovalCard*>("aiApprovalCard");
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }));
  // Counted while the card waits, so that the three queued messages can be shown to add no turn.
  const auto turnsBefore = panel->findChildren<TurnView*>().size();

  // A pasted message of several lines shows its first line that is not blank.
  panel->composer()->field()->setPlainText("\n\n  first waiting  \nmore lines");
  // The field empties although the message has only been queued: for the user it counts as sent.
  pressKey(panel->composer()->field(), Qt::Key_Return);
  EXPECT_TRUE(panel->composer()->field()->toPlainText().isEmpty());
  type("second waiting");
  type("third waiting");
  EXPECT_EQ(queuedRows(panel.get()), (std::vector<QString>{"first waiting", "second waiting", "third waiting"}));
  EXPECT_EQ(panel->findChildren<TurnView*>().size(), turnsBefore) << "a queued message is not in the transcript";

  // Removing the first row leaves the other two, in order.
  removeQueuedRow(panel.get(), 0);
  // The strip is polled rather than read at once, since the change need not show in the same
  // moment as the click.
  ASSERT_TRUE(pumpUntil([&] { return queuedRows(panel.get()).size() == 2; }));
  EXPECT_EQ(queuedRows(panel.get()), (std::vector<QString>{"second waiting", "third waiting"}));
  // The session's own queue must agree with the strip; a row that only vanished from view would
  // still be sent later.
  EXPECT_EQ(controller->queuedMessages(), (std::vector<std::string>{"second waiting", "third waiting"}));
  // Index 1 is now "third waiting", because the first row has left the count.
  removeQueuedRow(panel.get(), 1);
  ASSERT_TRUE(pumpUntil([&] { return queuedRows(panel.get()).size() == 1; }));
  EXPECT_EQ(queuedRows(panel.get()), std::vector<QString>{"second waiting"});

  // Once the running turn ends the waiting message runs and leaves the strip.
  click("approvalRun");
  // All three conditions are needed. The queue is already empty when the waiting message starts,
  // and a moment without streaming can lie between the two turns. Four transcript entries, two
  // messages and two answers, show that the second exchange took place.
  ASSERT_TRUE(pumpUntil([&] {
    auto session = controller->aiSession();
    return session->queuedMessages().empty() && !session->isStreaming() && session->transcript().size() == 4;
  }, std::chrono::seconds(60)));
  ASSERT_TRUE(settled());
  EXPECT_TRUE(queuedRows(panel.get()).empty());
  EXPECT_FALSE(child<QWidget>("aiQueuedStrip")->isVisible());
  const auto& transcript = controller->aiSession()->transcript();
  // Entries 0 and 1 are the first message and its answer, so the queued message follows at 2 and
  // its answer at 3. The two removed messages appear nowhere.
  EXPECT_EQ(transcript[2].text, "second waiting");
  EXPECT_EQ(transcript[3].text, "Second answer.");
}

TEST(QueuedMessagePreview, ShowsTheFirstLineThatIsNotBlank) {
  // The second case skips an empty line and a line holding one space, then trims the tab and the
  // spaces around "second line" and drops "third". Text with nothing but white space has no
  // preview, which is nullopt and not an empty string.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"run it", "run it"},
      {"\n \n\t second line \nthird", "second line"},
      {"  \n\n ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, preview] : cases) EXPECT_EQ(AIPanelController::queuedMessagePreview(text), preview) << text;
}

// Matches the label's own text, which may be markup, so the searched words must not have a link or
// a style between them. Returns the first match, or null when there is none, which the callers
// assert against.
QLabel* proseContaining(QWidget* panel, const QString& text) {
  for (auto* label : panel->findChildren<QLabel*>("chatProse"))
    if (label->text().contains(text)) return label;
  return nullptr;
}

// Matching ignores case but not length: "@{orders}" finds the artifact titled "Orders", while
// "@{shop}" finds nothing although it is a schema name and the start of "shopping". A token
// without a match stays as typed, braces included.
TEST_F(AIPanelViewTest, MentionTokensTheUserTypedOpenTheirArtifactOrObjectAndNothingElseOpens) {
  AgentServiceFixture fixture({messages({sseReply({delta("Compare @{ORDERS} as it came."), kComplete}, legacy())})});
  open(fixture.baseURL());
  Artifact orders;
  orders.id = Uuid::random();
  orders.title = "Orders";
  orders.kind = Artifact::Kind::editorTab;
  const std::vector<ArtifactMentionItem> candidates = {
      ArtifactMentionItem::artifact(orders),
      ArtifactMentionItem::object(SchemaObject{SchemaObjectKind::table, "users", std::string("shop")}),
      ArtifactMentionItem::object(SchemaObject{SchemaObjectKind::table, "shopping", std::string("shop")}),
  };
  std::vector<Uuid> openedArtifacts;
  std::vector<std::string> openedObjects;
  // The callbacks are copied, changed in three places and set again, so those the fixture
  // installed keep working.
  auto callbacks = controller->callbacks();
  callbacks.mentionCandidates = [&](const std::string&) { return candidates; };
  callbacks.openArtifact = [&](const Uuid& id) { openedArtifacts.push_back(id); };
  callbacks.openObject = [&](const std::string& id) { openedObjects.push_back(id); };
  controller->setCallbacks(callbacks);
  click("aiGiveConsent");
  type("what about @{orders} with @{shop.users}; @{missing} and @{shop} ");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pumpUntil([&] { return panel->findChildren<TurnView*>().size() == 2; }));

  // The expected links are built from the ids and not from the typed words: the artifact's id in
  // upper case, and the object's id as schema, kind and name joined by dots.
  const QString artifactLink = "dizuvad-mention://artifact?id=" + QString::fromStdString(orders.id.uppercaseString());
  const QString objectLink = "dizuvad-mention://object?id=shop.table.users";
  auto* question = proseContaining(panel.get(), "what about");
  ASSERT_TRUE(question);
  // A token that was found loses its braces but keeps the user's spelling, "@orders" and not
  // "@Orders".
  EXPECT_EQ(shownText(question).trimmed(), "what about @orders with @shop.users; @{missing} and @{shop}");
  EXPECT_EQ(anchorsOf(question), (QStringList{artifactLink, objectLink}));
  auto* reply = proseContaining(panel.get(), "Compare");
  ASSERT_TRUE(reply);
  EXPECT_EQ(shownText(reply), "Compare @{ORDERS} as it came.");  // a reply's text is not restyled
  EXPECT_TRUE(anchorsOf(reply).isEmpty());

  // The signal is emitted directly, so the check covers what the panel does with a link, whichever
  // way the label came to report it.
  Q_EMIT question->linkActivated(artifactLink);
  Q_EMIT question->linkActivated(objectLink);
  // Each link departs from a good one in one respect: an id that is no UUID, no query, another
  // key, an unknown host, no host, an empty id, another scheme. None may reach a callback, so the
  // lists checked below hold only the two good clicks.
  for (const char* refused :
       {"dizuvad-mention://artifact?id=not-a-uuid", "dizuvad-mention://artifact", "dizuvad-mention://artifact?name=x",
        "dizuvad-mention://table?id=shop.table.users", "dizuvad-mention:?id=shop.table.users",
        "dizuvad-mention://object?id=", "https://example.com/"})
    Q_EMIT question->linkActivated(refused);
  EXPECT_EQ(openedArtifacts, std::vector<Uuid>{orders.id});
  EXPECT_EQ(openedObjects, std::vector<std::string>{"shop.table.users"});
  EXPECT_TRUE(askedLinks.isEmpty()) << "a user's message opens no web link, and a mention is not one";

  // An object id travels percent-encoded and arrives as it was.
  Q_EMIT question->linkActivated("dizuvad-mention://object?id=.table.order%20lines");
  // The id begins with a dot because its schema part is empty, and %20 has become a space again.
  // It names none of the candidates and still arrives: the link handler passes an object's id on
  // without looking it up among them.
  EXPECT_EQ(openedObjects.back(), ".table.order lines");
}

}  // namespace
}  // namespace orvel::testing

namespace orvel::testing {
namespace {

// Builds the payload of a tool.call event. It always says risk "read" and approval "auto", yet a
// tool server's call built with it still brings up the approval card in the tests below: these two
// fields do not let such a call run unasked.
json toolCall(const std::string& id, const std::string& name, const json& args) {
  return {{"call_id", id},
          {"dispatch_nonce", std::string(32, 'A')},
          {"name", name},
          {"args", args},
          {"registry_version", "r1"},
          {"tool_version", "1.0.0"},
          {"schema_version", "s1"},
          {"risk", "read"},
          {"approval", "auto"},
          {"capability_set_digest", "digest"},
          {"thread_id", "{{thread_id}}"}};
}

// Builds the payload of an interaction.required event, with the caller giving the kind and its
// arguments. The expiry lies decades ahead, so the request cannot lapse while a test runs. The
// three thread fields are equal because the request comes from the root of the conversation.
json interaction(const std::string& id, const std::string& kind, const json& args) {
  return {{"call_id", id},
          {"kind", kind},
          {"args", args},
          {"resume_token", "v1." + std::string(32, 'i') + "." + std::string(64, 'b')},
          {"origin", "root"},
          {"registry_version", "r1"},
          {"tool_version", "1.0.0"},
          {"schema_version", "s1"},
          {"thread_id", "{{thread_id}}"},
          {"origin_thread_id", "{{thread_id}}"},
          {"origin_path", "root"},
          {"parent_thread_id", "{{thread_id}}"},
          {"expires_at_unix", 4102444800}};
}

// The receipt of a resume echoes what the client sent with it.
std::string receipt() {
  // Goes first in each reply that answers a resumed interaction, before any text or further event.
  // The two echoed values cannot be written down beforehand, as they come from the client's own
  // request.
  return sse("interaction.receipt", {{"receipt_id", "r1"},
                                     {"client_request_id", "{{request:resume.client_request_id}}"},
                                     {"request_digest", "{{request:resume.request_digest}}"},
                                     {"duplicate", false},
                                     {"thread_id", "{{thread_id}}"}});
}

// The words the assistant writes before it calls its tools are shown in the turn's work,
// beside the rows of the calls.
TEST_F(AIPanelViewTest, TheTextBeforeToolCallsIsShown) {
  AgentServiceFixture fixture(
      {messages({sseReply({delta("Let me look at the **table** first."), runSQL("c1", "SELECT id FROM t"),
                           sse("tool.call", toolCall("c2", "get_schema", json::object())),
                           delta("There are two rows."), kComplete},
                          legacy())}),
       toolResults()});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("how many rows?");
  ASSERT_TRUE(settled());
  // Not streaming is also true before the turn has begun, so the two tool results received by the
  // service are what prove that it ran.
  ASSERT_TRUE(pumpUntil([&] { return !controller->aiSession()->isStreaming() && toolStatuses(fixture).size() == 2; }));
  ASSERT_TRUE(settled());
  auto turns = panel->findChildren<TurnView*>();
  // One view for the user's message and one for the answer, so index 1 is the assistant's turn.
  ASSERT_EQ(turns.size(), 2);
  auto* summary = turns[1]->findChild<TurnWorkSummary*>("chatWorkSummary");
  ASSERT_TRUE(summary && summary->isVisible());
  EXPECT_TRUE(summary->headerText().startsWith("Worked ")) << summary->headerText().toStdString();
  // The header's click toggles, so it is made only when the summary is folded; otherwise it would
  // hide the labels read next.
  if (!summary->isExpanded()) summary->findChild<QToolButton*>("chatWorkHeader")->click();
  QStringList texts;
  // Only visible labels count, since text that exists but stays hidden is not shown to the user.
  // shownText gives the words without their markup, so the ** around "table" is gone.
  for (auto* label : summary->findChildren<QLabel*>("chatProse"))
    if (label->isVisible()) texts << shownText(label);
  EXPECT_TRUE(texts.contains("Let me look at the table first.")) << texts.join('|').toStdString();
  QStringList tools;
  for (auto* row : summary->findChildren<QToolButton*>("chatToolLabel")) tools << row->text();
  // The rows carry phrases in place of the tools' names and keep the order of the calls.
  EXPECT_EQ(tools, (QStringList{"Running SQL", "Reading schema"}));
  // The text before the calls belongs to the work, and only what follows them is the answer. Were
  // the two joined, this entry would begin with "Let me look".
  EXPECT_EQ(controller->aiSession()->transcript()[1].text, "There are two rows.");
}

// A tool call's payload opens whole in a popup over its row: unchanged, read-only, in the
// fixed-pitch font, copyable. Escape or a click elsewhere closes it; Ctrl-click and "Open
// in a tab" take it to a tab instead, the popup closed first.
TEST_F(AIPanelViewTest, AToolCallsPayloadOpensInAPopupOrInATab) {
  // The line break, the runs of spaces and the tags each make a difference visible: the preview
  // folds white space to single spaces, the popup and the tab must keep it, and none of them may
  // treat the tags as markup.
  const std::string sql = "SELECT id\n    FROM t  -- <b>every</b> row";
  AgentServiceFixture fixture(
      {messages({sseReply({runSQL("c1", sql), delta("Two rows."), kComplete}, legacy())}), toolResults()});
  open(fixture.baseURL());
  std::vector<std::string> tabs;
  bool popupOpenWhenTabOpened = false;
  // The flag stays true once any opening met a popup still on screen, so the single check at the
  // end covers both ways into a tab.
  panel->chatActions().openTextInTab = [&](const std::string& text) {
    tabs.push_back(text);
    popupOpenWhenTabOpened = popupOpenWhenTabOpened || QApplication::activePopupWidget() != nullptr;
  };
  click("aiGiveConsent");
  type("how many rows?");
  // The tool result is waited for as well, because a session that has not yet started is not
  // streaming either.
  ASSERT_TRUE(pumpUntil([&] { return !controller->aiSession()->isStreaming() && toolStatuses(fixture).size() == 1; }));
  ASSERT_TRUE(settled());
  auto turns = panel->findChildren<TurnView*>();
  ASSERT_EQ(turns.size(), 2);
  auto* summary = turns[1]->findChild<TurnWorkSummary*>("chatWorkSummary");
  ASSERT_TRUE(summary);
  if (!summary->isExpanded()) QTest::mouseClick(summary->findChild<QToolButton*>("chatWorkHeader"), Qt::LeftButton);
  QTest::mouseClick(summary->findChild<QToolButton*>("chatToolLabel"), Qt::LeftButton);
  auto* preview = summary->findChild<QPushButton*>("chatToolPayload");
  ASSERT_TRUE(preview && preview->isVisible());
  // Only the white space differs from the payload: "\n    FROM t  --" has become " FROM t --".
  EXPECT_EQ(preview->accessibleName(), "SELECT id FROM t -- <b>every</b> row");

  // Gives null when no popup is open or when the open one is of another class, so a test of the
  // result covers both. The events are processed first so that work posted by the click is done.
  auto openPopup = [&]() -> PayloadPopover* {
    QTest::mouseClick(preview, Qt::LeftButton);
    QApplication::processEvents();
    return qobject_cast<PayloadPopover*>(QApplication::activePopupWidget());
  };
  // The QPointer turns null when the popup is destroyed. Waiting for !popup therefore asks for
  // more than a hidden window: closing must also delete it.
  QPointer<PayloadPopover> popup = openPopup();
  ASSERT_TRUE(popup);
  EXPECT_TRUE(tabs.empty()) << "a plain click only shows the payload";
  EXPECT_EQ(popup->size(), QSize(420, 260));
  // Compared in screen coordinates, because the popup is a window of its own and shares no parent
  // coordinates with the preview.
  EXPECT_GE(popup->mapToGlobal(QPoint(0, 0)).y(), preview->mapToGlobal(QPoint(0, preview->height())).y())
      << "the popup opens under the preview";
  EXPECT_EQ(popup->findChild<QLabel*>("chatPayloadTitle")->text(), "Running SQL");
  auto* body = popup->findChild<QPlainTextEdit*>("chatPayloadText");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->toPlainText().toStdString(), sql);
  EXPECT_TRUE(body->isReadOnly());
  EXPECT_EQ(body->font().family(), OrvelTheme::Typeface::mono(11).family());
  // Emptied first, so that the text found afterwards can only have come from the copy button.
  QApplication::clipboard()->clear();
  QTest::mouseClick(popup->findChild<CopyButton*>("chatPayloadCopy"), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), sql);
  // The key goes to the text field inside the popup, so Escape must close it from there too.
  QTest::keyClick(body, Qt::Key_Escape);
  ASSERT_TRUE(pumpUntil([&] { return !popup; }));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

  popup = openPopup();
  ASSERT_TRUE(popup);
  // Through the window, as the desktop delivers a click: Qt hands it to the open popup first.
  auto* field = panel->composer()->field();
  QTest::mouseClick(panel->window()->windowHandle(), Qt::LeftButton, {},
                    field->mapTo(panel->window(), field->rect().center()));
  ASSERT_TRUE(pumpUntil([&] { return !popup; })) << "a click elsewhere closes the popup";

  // The same button with Ctrl held leads to the tab callback. The list then holds exactly one
  // entry, as the two plain clicks before it added none.
  QTest::mouseClick(preview, Qt::LeftButton, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "Ctrl-click shows no popup";
  EXPECT_EQ(tabs, std::vector<std::string>{sql});

  popup = openPopup();
  ASSERT_TRUE(popup);
  QTest::mouseClick(popup->findChild<QPushButton*>("chatPayloadOpenInTab"), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return !popup; }));
  // The second entry comes from the popup's own button, and is the full payload again, not the
  // shortened preview.
  EXPECT_EQ(tabs, (std::vector<std::string>{sql, sql}));
  EXPECT_FALSE(popupOpenWhenTabOpened);
}

// The artifact a turn made opens from its chip under the reply (the click written to the
// diagnostics log) and from the link in the step that made it.
TEST_F(AIPanelViewTest, AnArtifactTheTurnMadeOpensFromItsChipAndFromItsStep) {
  AgentServiceFixture fixture(
      {messages({sseReply({runSQL("c1", "SELECT id FROM t"), delta("Two rows."), kComplete}, legacy())}), toolResults()});
  open(fixture.baseURL());
  std::vector<Uuid> opened;
  panel->chatActions().openArtifact = [&](const Uuid& id) { opened.push_back(id); };
  click("aiGiveConsent");
  type("how many rows?");
  ASSERT_TRUE(pumpUntil([&] { return !controller->aiSession()->isStreaming() && toolStatuses(fixture).size() == 1; }));
  ASSERT_TRUE(settled());
  // One query yields one reference, and the chip and the step link are both compared with it.
  const auto& refs = controller->aiSession()->transcript()[1].artifactRefs;
  ASSERT_EQ(refs.size(), 1u);
  auto* turn = panel->findChildren<TurnView*>()[1];
  auto* chip = turn->findChild<QToolButton*>("chatArtifactChip");
  ASSERT_TRUE(chip && chip->isVisible());
  EXPECT_EQ(chip->text().toStdString(), refs[0].title);
  // The tooltip is markup. Passing it through a text document gives the words as the user sees
  // them, so a title with escaped characters would still compare equal.
  QTextDocument tip;
  tip.setHtml(chip->toolTip());
  EXPECT_EQ(tip.toPlainText().toStdString(), "Open " + refs[0].title);
  QTest::mouseClick(chip, Qt::LeftButton);
  ASSERT_EQ(opened, std::vector<Uuid>{refs[0].artifactID});
  // The whole log is searched, and the artifact's id is what ties the line to this click.
  EXPECT_NE(diagnosticsFrom(0).find("artifact chip clicked id=" + refs[0].artifactID.uppercaseString()),
            std::string::npos);

  auto* summary = turn->findChild<TurnWorkSummary*>("chatWorkSummary");
  // The step's link lies inside the work summary, so the summary must be open before the link can
  // be seen and clicked.
  if (!summary->isExpanded()) QTest::mouseClick(summary->findChild<QToolButton*>("chatWorkHeader"), Qt::LeftButton);
  auto* link = summary->findChild<QToolButton*>("chatStepArtifact");
  ASSERT_TRUE(link && link->isVisible());
  QTest::mouseClick(link, Qt::LeftButton);
  // The chip gave the first entry and the step the second; both lead to the same artifact.
  EXPECT_EQ(opened, (std::vector<Uuid>{refs[0].artifactID, refs[0].artifactID}));
}

// The assistant's plan shows folded above its work and reply, as plain text once unfolded;
// it stays unfolded while the transcript goes on.
TEST_F(AIPanelViewTest, ThePlanStartsFoldedAndStaysAsTheUserLeftIt) {
  // The tags and the numbering would change if the plan were rendered as rich text or Markdown, so
  // the exact comparison below proves that it is not.
  const std::string plan = "1. Read <i>t</i>\n2. Count its rows";
  AgentServiceFixture fixture({messages({sseReply({sse("plan.delta", {{"text", plan}}), delta("Two rows."), kComplete}, legacy()),
                                         sseReply({delta("Still two."), kComplete}, legacy())})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  // The number is the count of turns to expect, two for each exchange: 2 here and 4 after the next
  // message.
  ASSERT_TRUE(sendAndSettle("how many rows?", 2));
  auto turns = panel->findChildren<TurnView*>();
  // Every turn view owns a plan card and hides it when there is no plan, so the card is found here
  // and only its visibility is tested.
  EXPECT_FALSE(turns[0]->findChild<PlanView*>("chatPlanCard")->isVisible()) << "a user's message has no plan";
  auto* card = turns[1]->findChild<PlanView*>("chatPlanCard");
  ASSERT_TRUE(card && card->isVisible());
  auto* text = card->findChild<QLabel*>("chatPlan");
  EXPECT_FALSE(card->isExpanded());
  EXPECT_FALSE(text->isVisible());
  QTest::mouseClick(card->findChild<QToolButton*>("chatPlanToggle"), Qt::LeftButton);
  EXPECT_TRUE(card->isExpanded());
  ASSERT_TRUE(text->isVisible());
  // Read only after unfolding. The comparison is exact, line break and tags included.
  EXPECT_EQ(text->text().toStdString(), plan);
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);

  ASSERT_TRUE(sendAndSettle("and now?", 4));
  turns = panel->findChildren<TurnView*>();
  // The views are looked up again, but card and text still point into the first reply's view. The
  // checks thus also rely on that view being kept, not rebuilt, when later turns arrive.
  EXPECT_TRUE(turns[1]->findChild<PlanView*>("chatPlanCard")->isExpanded());
  EXPECT_TRUE(text->isVisible());
  EXPECT_FALSE(turns[3]->findChild<PlanView*>("chatPlanCard")->isVisible()) << "a reply without a plan shows none";
  // Folding goes through the disclosure arrow while unfolding went through the toggle, so both
  // controls are shown to act on the same state.
  QTest::mouseClick(card->findChild<QToolButton*>("chatPlanDisclosure"), Qt::LeftButton);
  EXPECT_FALSE(card->isExpanded());
  EXPECT_FALSE(text->isVisible());
}

// The user's message is a bubble at the trailing edge in white on the accent colour, its
// header (pencil, copy, "You") at that edge too; the reply spans the width under the
// assistant's mark and name, its copy button at the far end.
TEST_F(AIPanelViewTest, TheUsersMessageIsABubbleAtTheTrailingEdgeAndTheReplySpansTheWidth) {
  AgentServiceFixture fixture(
      {messages({sseReply({delta("A reply long enough to fill the width of the panel, and then some more words."), kComplete},
                          legacy()),
                 sseReply({delta("Noted."), kComplete}, legacy())})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  ASSERT_TRUE(sendAndSettle("hi", 2));
  auto turns = panel->findChildren<TurnView*>();
  // Positions are measured inside the turn's view, so they do not depend on where the panel or the
  // scroll area stands. The right edge is the left one plus the width.
  auto left = [](QWidget* w, QWidget* in) { return w->mapTo(in, QPoint(0, 0)).x(); };
  auto right = [&](QWidget* w, QWidget* in) { return left(w, in) + w->width(); };

  auto* user = turns[0];
  auto* bubble = user->findChild<QFrame*>("chatMessageBubble");
  ASSERT_TRUE(bubble && bubble->isVisible());
  // "hi" is far narrower than the panel. A bubble that took the full width, or sat at the leading
  // edge, would start in the left half and fail.
  EXPECT_GT(left(bubble, user), user->width() / 2) << "a short message stays at the trailing edge";
  EXPECT_GE(right(bubble, user), user->width() - 8);
  auto* prose = bubble->findChild<QLabel*>("chatProse");
  ASSERT_TRUE(prose);
  EXPECT_EQ(prose->palette().color(QPalette::WindowText), QColor(Qt::white));
  auto* you = user->findChild<QLabel*>("chatRole");
  auto* copy = user->findChild<QWidget*>("chatCopyMessage");
  auto* edit = user->findChild<QAbstractButton*>("chatEditMessage");
  ASSERT_TRUE(edit && edit->isVisible());
  EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_EQ(edit->toolTip(), "Edit Message");
  EXPECT_EQ(you->text(), "You");
  // Together with the next check this fixes the order from left to right: pencil, copy, name, with
  // a gap between neighbours.
  EXPECT_LT(right(edit, user), left(copy, user));
  EXPECT_LT(right(copy, user), left(you, user)) << "the name comes last";
  EXPECT_FALSE(user->findChild<QLabel*>("chatAssistantMark")->isVisible());

  auto* reply = turns[1];
  auto* replyBubble = reply->findChild<QFrame*>("chatMessageBubble");
  // The same 8 pixels of margin are allowed on both sides, so a bubble that shrinks to its text
  // fails on the right.
  EXPECT_LE(left(replyBubble, reply), 8);
  EXPECT_GE(right(replyBubble, reply), reply->width() - 8);
  EXPECT_NE(replyBubble->findChild<QLabel*>("chatProse")->palette().color(QPalette::WindowText), QColor(Qt::white));
  auto* mark = reply->findChild<QLabel*>("chatAssistantMark");
  auto* name = reply->findChild<QLabel*>("chatRole");
  ASSERT_TRUE(mark->isVisible());
  EXPECT_EQ(name->text(), "Assistant");
  // The added 1 lets the mark and the name touch: with the mark ending at 20, a name starting at
  // 20 passes and one at 19 does not.
  EXPECT_LT(right(mark, reply), left(name, reply) + 1);
  EXPECT_LT(right(name, reply), left(reply->findChild<QWidget*>("chatCopyMessage"), reply));

  // A message too long for one line wraps inside the bubble and shows whole.
  ASSERT_TRUE(sendAndSettle(
      "A question long enough that it cannot stay on one line of the bubble, so it has to wrap over several.", 4));
  // Index 2 is the second message of the user, after the first message and its answer.
  auto* longProse = panel->findChildren<TurnView*>()[2]->findChild<QLabel*>("chatProse");
  ASSERT_TRUE(longProse);
  // heightForWidth tells how high the text needs to be at the width it was given. A lower label
  // would cut off its last lines.
  EXPECT_GE(longProse->height(), longProse->heightForWidth(longProse->width()));
  EXPECT_GT(longProse->height(), prose->height()) << "more than one line";
}

// The transcript keeps its end in view while content arrives, until the user scrolls away;
// coming back to the end, or sending a message, follows the end again. A scroll the program
// makes never unpins it.
TEST_F(AIPanelViewTest, TheTranscriptFollowsItsEndUntilTheUserScrollsAway) {
  // Sixty paragraphs make the transcript much higher than the panel, so there is something to
  // scroll.
  std::string longReply;
  for (int i = 1; i <= 60; ++i) longReply += "Paragraph " + std::to_string(i) + ".\n\n";
  AgentServiceFixture fixture({messages({sseReply({delta(longReply), kComplete}, legacy()),
                                         sseReply({delta(longReply), kComplete}, legacy())})});
  // Taken before the panel opens, so that the searches below do not find scroll lines from an
  // earlier test.
  const std::size_t logStart = diagnosticsFrom(0).size();
  open(fixture.baseURL());
  click("aiGiveConsent");
  ASSERT_TRUE(sendAndSettle("a long answer, please", 2));
  auto* scroll = child<QScrollArea>("aiTranscript");
  auto* bar = scroll->verticalScrollBar();
  // With a shorter range the wheel checks below would prove nothing, so the test stops here
  // instead.
  ASSERT_GT(bar->maximum(), 200);
  EXPECT_EQ(bar->value(), bar->maximum()) << "the reply was followed to its end";
  EXPECT_TRUE(panel->isPinnedToBottom());

  // Moves the view to the start through the bar, with no wheel event. The pinned state must follow
  // the user's input and not the position alone.
  bar->setValue(0);
  EXPECT_TRUE(panel->isPinnedToBottom()) << "a scroll of the program's never unpins";
  // Back at the end, so that the wheel turn starts from there.
  bar->setValue(bar->maximum());

  // The distance is checked before the pinned state, to be sure that the turn really carried the
  // view away from the end and not just by a pixel or two.
  wheel(scroll->viewport(), 5);
  EXPECT_LT(bar->value(), bar->maximum() - 45);
  EXPECT_FALSE(panel->isPinnedToBottom());
  EXPECT_NE(diagnosticsFrom(logStart).find("scroll: isPinnedToBottom -> false (checkBottomState, user scrolled) "
                                           "distanceToBottom="),
            std::string::npos);
  // Far more than the range of the bar, which stops at its maximum, so the view lands exactly on
  // the end.
  wheel(scroll->viewport(), -500);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(panel->isPinnedToBottom()) << "back at the end, the transcript follows again";

  // Unpinned once more, so that sending has a state to reset. The log line asked for below says
  // wasAlready=false for the same reason.
  wheel(scroll->viewport(), 5);
  ASSERT_FALSE(panel->isPinnedToBottom());
  ASSERT_TRUE(sendAndSettle("and another", 4));
  EXPECT_TRUE(panel->isPinnedToBottom());
  EXPECT_EQ(bar->value(), bar->maximum()) << "sending brings the end into view";
  EXPECT_NE(diagnosticsFrom(logStart).find("scroll: send() resetting isPinnedToBottom wasAlready=false"),
            std::string::npos);
}

// Each error the session reports reaches the bar in the user's words, and the copy button
// copies those words.
TEST_F(AIPanelViewTest, ErrorCodesShowTheirTexts) {
  // One reply for each pass of the loop, in the order of the expected texts. The first two fail
  // inside an event stream, the rest by HTTP status. An interaction with nothing but a call_id
  // cannot be verified, a code nobody knows gets the general text, and 426 needs no body at all.
  AgentServiceFixture fixture(
      {messages({sseReply({sse("error", {{"code", "agent_step_limit"}, {"message", ""}})}, legacy()),
                 sseReply({sse("interaction.required", {{"call_id", "x"}})}, legacy()),
                 jsonReply(400, {{"code", "capability_disabled"}, {"reason", "off"}}),
                 jsonReply(400, {{"code", "no_such_code"}, {"reason", "off"}}),
                 jsonReply(426, json::object())})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  const char* expected[] = {"The assistant reached its tool-step limit. Try a more specific request.",
                            "The AI interaction could not be verified.", "An AI capability is not available.",
                            "AI capability negotiation failed.", "Update DizuvAD to continue using AI."};
  // The five texts all differ, so a bar left over from the pass before cannot satisfy the wait.
  for (const char* text : expected) {
    type("again");
    ASSERT_TRUE(settled());
    ASSERT_TRUE(pumpUntil([&] {
      return child<QWidget>("aiErrorBar")->isVisible() && child<QLabel>("aiErrorText")->text() == text;
    })) << text << "; shown: " << child<QLabel>("aiErrorText")->text().toStdString();
    // Part of an error may come from the service, and plain text keeps markup in it from being
    // rendered.
    EXPECT_EQ(child<QLabel>("aiErrorText")->textFormat(), Qt::PlainText);
  }
  // The bar still holds the last of the five, so that is the text to find on the clipboard.
  child<CopyButton>("aiCopyError")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "Update DizuvAD to continue using AI.");
}

// A reply that is no event stream, and an error page, each show one line of their text.
TEST_F(AIPanelViewTest, ARepliesThatHoldNoEventsShowTheirTextOnOneLine) {
  // The first reply succeeds but is JSON, so the line names its type and then its message field.
  // From the page the title and the tags are dropped, &amp; becomes &, and the line breaks become
  // spaces; the 500 in the line is the HTTP status.
  AgentServiceFixture fixture(
      {messages({jsonReply(200, {{"message", "Use the streaming endpoint"}}),
                 textReply(500, "<!DOCTYPE html>\n<html><head><title>500</title></head>\n<body>\n<h1>Internal Server "
                                "Error</h1>\n<p>The proxy &amp; its upstream failed.</p>\n</body></html>\n")})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  const char* expected[] = {
      "AI Server error (HTTP 200): the reply is application/json, not an event stream: Use the streaming endpoint",
      "AI Server error (HTTP 500): Internal Server Error The proxy & its upstream failed."};
  for (const char* text : expected) {
    type("hello");
    ASSERT_TRUE(settled());
    ASSERT_TRUE(pumpUntil([&] {
      return child<QWidget>("aiErrorBar")->isVisible() && child<QLabel>("aiErrorText")->text() == text;
    })) << text << "; shown: " << child<QLabel>("aiErrorText")->text().toStdString();
    // No empty answer stays behind.
    auto session = controller->aiSession();
    // back() needs an entry to look at. The last one must be the user's message: a failed reply
    // leaves no assistant turn after it.
    ASSERT_FALSE(session->transcript().empty());
    EXPECT_EQ(session->transcript().back().role, AITurn::Role::user);
  }
}

TEST(AIPanelErrorTexts, KeysAndCodesMapToTheirTexts) {
  // The codes are matched exactly, capitals included, so "AGENT_STEP_LIMIT" passes through like
  // any other unknown text. An unknown message is thus shown as it came.
  const std::pair<std::string, QString> bar[] = {
      {"agent_step_limit", "The assistant reached its tool-step limit. Try a more specific request."},
      {"invalid_interaction_contract", "The AI interaction could not be verified."},
      {"AGENT_STEP_LIMIT", "AGENT_STEP_LIMIT"},
      {"Something else.", "Something else."}};
  for (const auto& [message, text] : bar) EXPECT_EQ(AIPanelView::errorText(message), text) << message;
  // These sentences are their own keys and come back unchanged. Unlike errorText, this function
  // does not pass unknown text on: "stale_capability" below turns into the general negotiation
  // message.
  for (const char* key : {"The local AI capability set is invalid.", "An AI capability is not available.",
                          "Update DizuvAD to continue using AI."})
    EXPECT_EQ(AIPanelView::localizedCapabilityError(key), key);
  EXPECT_EQ(AIPanelView::localizedCapabilityError("stale_capability"), "AI capability negotiation failed.");
  for (const char* key : {"Your response may have been received, so DizuvAD will not send it again automatically.",
                          "This AI request expired. Ask the agent to try again.",
                          "The saved AI request could not be restored safely."})
    EXPECT_EQ(AIPanelView::localizedControlDeliveryError(key), key);
  EXPECT_EQ(AIPanelView::localizedControlDeliveryError("interaction_resume_ambiguous"),
            "The result may have been received, so DizuvAD stopped safely instead of sending it twice.");
  using F = AISession::ReportSubmissionFailure;
  // The card words its own failures, by the kind of failure and not by a text from the service.
  EXPECT_EQ(ConfirmedReportCard::failureMessage(F::notAuthorized), "Your session has expired or is not authorized (401).");
  EXPECT_EQ(ConfirmedReportCard::failureMessage(F::tooLarge), "This report is too large to send. Shorten it and try again.");
}

// A report goes through its three cards: the typed text is refined, the assistant's
// draft is reviewed and confirmed, and the confirmed report is sent and acknowledged.
TEST_F(AIPanelViewTest, AProblemReportIsRefinedConfirmedSentAndAcknowledged) {
  // The same string serves as the scripted draft, as the source of the digest and as the text
  // expected in the request, so the three cannot drift apart.
  const std::string draft = "The grid froze after a refresh";
  // The grant for one exact text. Its digest is computed with the client's own function from the
  // same draft, so it matches until the text changes by even one character. It also says that no
  // context is included, which is why the box is cleared before confirming.
  json ready = {{"call_id", "call-r"},
                {"report_ready_token", "rr1.g." + std::string(64, 't')},
                {"draft_digest", AIRequestIntegrity::contentDigest(draft)},
                {"context_digest", nullptr},
                {"include_context", false},
                {"category", nullptr},
                {"severity", nullptr},
                {"edited", false},
                {"policy_version", "p1"},
                {"schema_version", "s1"},
                {"registry_version", "r1"},
                {"expires_at_unix", 4102444800},
                {"thread_id", "{{thread_id}}"}};
  // The first message reply ends at the review and gives no answer. The second answers the
  // confirmation with a receipt and then the grant. The report itself goes to an endpoint of its
  // own.
  AgentServiceFixture fixture(
      {messages({sseReply({sse("interaction.required", interaction("call-r", "report_draft_ready", {{"draft", draft}}))},
                          legacy()),
                 sseReply({receipt(), sse("report.ready", ready), delta("Ready to send."), kComplete}, legacy())}),
       json{{"method", "POST"},
            {"path_suffix", "/agent/report"},
            {"replies", {jsonReply(200, {{"submission_id", "s-1"}, {"duplicate", false}})}}}});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("/report the grid froze");
  // One card serves both refining and reviewing, so being visible does not tell the steps apart.
  // The title does, and the wait for the review therefore asks for both.
  auto* card = panel->findChild<ReportCard*>("aiReportCard");
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }));
  EXPECT_EQ(child<QLabel>("reportTitle")->text(), "Refine this report with AI?");
  EXPECT_EQ(child<QPushButton>("reportSend")->text(), "Refine with AI");
  click("reportSend");
  ASSERT_TRUE(settled());

  // The review: the draft is editable; attaching the conversation waits for its summary.
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible() && child<QLabel>("reportTitle")->text() == "Review this report"; }));
  // The answer that waits for the review holds nothing: no bare header stands for it.
  {
    const auto& turns = controller->aiSession()->transcript();
    const auto views = panel->findChildren<TurnView*>();
    // The views and the turns run in parallel, and the loop pairs them by index; with unequal
    // counts it would compare the wrong ones.
    ASSERT_EQ(static_cast<std::size_t>(views.size()), turns.size());
    int blanks = 0;
    for (std::size_t i = 0; i < turns.size(); ++i) {
      // Blank means an assistant turn with neither text nor work steps. A user's message never
      // counts, nor does a turn that only has steps.
      const bool blank = turns[i].role == AITurn::Role::assistant && turns[i].text.empty() && turns[i].workSteps().empty();
      blanks += blank ? 1 : 0;
      EXPECT_EQ(views[static_cast<int>(i)]->isVisible(), !blank) << i;
    }
    // Proves that the loop met the case at all. With no blank turn, each check above would pass
    // without showing anything.
    EXPECT_EQ(blanks, 1);
  }
  auto* editor = child<QPlainTextEdit>("reportEditor");
  EXPECT_EQ(editor->toPlainText().toStdString(), draft);
  auto* attach = child<QCheckBox>("reportAttachContext");
  ASSERT_TRUE(settled());
  // The box takes clicks once the refined draft's interaction has been resolved.
  ASSERT_TRUE(pumpUntil([&] { return attach->isEnabled(); }));
  // A click toggles the box, so it is made only when the box is ticked.
  if (attach->isChecked()) attach->click();
  ASSERT_TRUE(settled());
  EXPECT_FALSE(attach->isChecked());
  // The button waits until the change to the box has been dealt with.
  ASSERT_TRUE(pumpUntil([&] { return child<QPushButton>("reportSend")->isEnabled(); }));
  EXPECT_EQ(child<QPushButton>("reportSend")->text(), "Confirm Report");
  click("reportSend");
  ASSERT_TRUE(settled());

  auto* confirmed = panel->findChild<ConfirmedReportCard*>("aiConfirmedReportCard");
  ASSERT_TRUE(pumpUntil([&] { return confirmed->isVisible(); }));
  EXPECT_FALSE(card->isVisible());
  EXPECT_EQ(child<QLabel>("confirmedReportTitle")->text(), "Report ready to send");
  auto* send = child<QPushButton>("confirmedReportSend");
  // An edit makes the grant stop matching; undoing it makes it match again.
  auto* confirmedEditor = child<QPlainTextEdit>("confirmedReportEditor");
  // One added character is enough: the text no longer has the digest the grant was given for, so
  // the title changes and sending is blocked.
  confirmedEditor->setPlainText(QString::fromStdString(draft + "!"));
  EXPECT_TRUE(pumpUntil([&] { return child<QLabel>("confirmedReportTitle")->text() == "Report changed since it was confirmed"; }));
  EXPECT_FALSE(send->isEnabled());
  // The text is compared and not the fact that it was edited, so restoring it is enough and no new
  // confirmation is needed.
  confirmedEditor->setPlainText(QString::fromStdString(draft));
  EXPECT_TRUE(pumpUntil([&] { return send->isEnabled(); }));
  send->click();
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pumpUntil([&] { return child<QWidget>("aiReportSubmitted")->isVisible(); }));
  EXPECT_FALSE(confirmed->isVisible());
  auto sent = fixture.requests();
  std::optional<json> report;
  // Looks for the request by the end of its path. The optional stays empty if no report went out,
  // and the ASSERT then stops the test before the value is used.
  for (const auto& request : sent)
    if (request["path"].get<std::string>().ends_with("/agent/report")) report = request["json"];
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["draft"], draft);
  // The token goes back to the service exactly as it was granted.
  EXPECT_EQ((*report)["report_ready_token"], ready["report_ready_token"]);
  click("aiReportSubmittedDismiss");
  EXPECT_FALSE(child<QWidget>("aiReportSubmitted")->isVisible());
}

// The texts of the steps' status labels in the transcript, in order.
QStringList stepStatuses(QWidget* panel) {
  QStringList texts;
  // Takes hidden labels as well, so a status counts even while the work summary around it is
  // folded.
  for (auto* status : panel->findChildren<QLabel*>("chatToolStatus")) texts << status->text();
  return texts;
}

// A tool server from the allow-list is switched on in the settings menu; its call waits on
// the approval card and its answer goes back to the service.
TEST_F(AIPanelViewTest, AToolServerCallIsAskedAndAnsweredThroughThePanel) {
  // The wire name has three parts, a fixed prefix, the server's id and the tool's name. The
  // argument holds markup, which has to survive both the card and the way to the server and back.
  AgentServiceFixture fixture(
      {messages({sseReply({sse("tool.call", toolCall("m1", "mcp:fixture:echo", {{"text", "<b>hi</b>"}})),
                           delta("Echoed."), kComplete},
                          legacy())}),
       toolResults()});
  open(fixture.baseURL());
  // Only the tests allow the fixture server; its program is found on the search path.
  controller->setMCPAllowlist(parseMCPAllowlist(
      R"([{"id":"fixture","name":"Fixture Tools","description":"The tests' tool server",)"
      R"("launch":{"command":"python3","args":[")" +
      (std::filesystem::path(ORVEL_AGENT_FIXTURE).parent_path() / "tool_server_fixture.py").string() +
      R"(","normal"]}}])"));
  click("aiGiveConsent");
  auto* servers = panel->settingsMenu()->findChild<QMenu*>("aiMCPServersMenu");
  ASSERT_TRUE(servers);
  EXPECT_TRUE(servers->menuAction()->isVisible());
  ASSERT_EQ(servers->actions().size(), 1);
  auto* toggle = servers->actions()[0];
  // The list only says "python3", but the entry shows an absolute path: the user sees which
  // program would really run.
  EXPECT_TRUE(toggle->text().startsWith("Fixture Tools — /")) << toggle->text().toStdString();
  EXPECT_TRUE(toggle->text().endsWith("/python3")) << toggle->text().toStdString();
  // Being on the allow-list does not start a server; the user has to switch it on.
  EXPECT_FALSE(toggle->isChecked());
  toggle->trigger();
  EXPECT_TRUE(controller->enabledMCPServers().contains("fixture"));
  // The server is a separate process, and its tools are known only once it has started and
  // answered. A message sent earlier could be handled without them, so the test waits, with a
  // generous limit.
  ASSERT_TRUE(pumpUntil([&] { return !controller->toolServerTools().empty(); }, std::chrono::seconds(30)));

  type("echo something");
  auto* card = panel->findChild<ApprovalCard*>("aiApprovalCard");
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }, std::chrono::seconds(30)));
  EXPECT_EQ(child<QLabel>("approvalTitle")->text(), "The assistant wants to call a tool of the server Fixture Tools:");
  EXPECT_EQ(child<QLabel>("approvalSQL")->textFormat(), Qt::PlainText);
  // The tool's name comes first, on a line of its own, and the arguments follow, with their tags
  // as plain characters.
  EXPECT_TRUE(child<QLabel>("approvalSQL")->text().startsWith("echo\n")) << child<QLabel>("approvalSQL")->text().toStdString();
  EXPECT_TRUE(child<QLabel>("approvalSQL")->text().contains("<b>hi</b>"));
  EXPECT_TRUE(child<QPushButton>("approvalTrustServer")->isVisible());
  // Nothing runs yet: the line and the step say what the call waits for.
  ASSERT_TRUE(pumpUntil([&] { return child<QLabel>("aiRunningTool")->isVisible(); }));
  EXPECT_EQ(child<QLabel>("aiRunningTool")->text(), "Waiting for approval: echo on Fixture Tools");
  ASSERT_TRUE(pumpUntil([&] { return stepStatuses(panel.get()) == QStringList{"Waiting for approval"}; }))
      << stepStatuses(panel.get()).join(", ").toStdString();
  // A waiting step has no style of its own on its status label.
  EXPECT_EQ(panel->findChild<QLabel*>("chatToolStatus")->styleSheet(), "");
  click("approvalRun");
  ASSERT_TRUE(pumpUntil([&] { return toolStatuses(fixture).size() == 1; }, std::chrono::seconds(30)));
  ASSERT_TRUE(settled());
  // One approved call gives one result, and the service was told that it succeeded.
  EXPECT_EQ(toolStatuses(fixture), std::vector<std::string>{"ok"});
  std::string answered;
  // Keeps the result from the last request to the tool-results endpoint. The JSON dump leaves the
  // tags unescaped, so the argument can be searched for as it was written.
  for (const auto& request : fixture.requests())
    if (request["path"].get<std::string>().ends_with("/tool-results")) answered = request["json"]["result"].dump();
  EXPECT_NE(answered.find("<b>hi</b>"), std::string::npos) << answered;
  EXPECT_FALSE(card->isVisible());
  controller->setMCPServer("fixture", false);
  ASSERT_TRUE(settled());
}

// A tool server's call is shown by the names the user knows, the tool's and the server's,
// never its wire name or the server's id, on the card, the line under the transcript and the
// step's row; and while its row shows, the transcript stays within the panel's width.
TEST_F(AIPanelViewTest, AToolServerCallShowsItsNamesAndTheTranscriptKeepsThePanelsWidth) {
  // Must stay equal to the name in the allow-list below. Its length would widen a label that does
  // not shorten its text.
  const QString kServer = "Stuck Tools of the Team That Gives Its Servers Long Names";
  // About 130 characters without a space, so word wrapping finds no gap to break at. A row that
  // asked for the whole line would push the transcript past the panel.
  const std::string path = "/srv/" + std::string(60, 'p') + "/" + std::string(60, 'q') + ".txt";
  AgentServiceFixture fixture({messages({sseReply({sse("tool.call", toolCall("m1", "mcp:stuck:echo", {{"text", path}})),
                                                   delta("Echoed."), kComplete},
                                                  legacy())}),
                               toolResults()});
  open(fixture.baseURL());
  // A server that answers its handshake and then never reads again: its call keeps running.
  controller->setMCPAllowlist(parseMCPAllowlist(
      R"([{"id":"stuck","name":"Stuck Tools of the Team That Gives Its Servers Long Names",)"
      R"("description":"Never answers a call",)"
      R"("launch":{"command":"python3","args":[")" +
      (std::filesystem::path(ORVEL_AGENT_FIXTURE).parent_path() / "tool_server_fixture.py").string() +
      R"(","stop-reading"]}}])"));
  click("aiGiveConsent");
  auto* servers = panel->settingsMenu()->findChild<QMenu*>("aiMCPServersMenu");
  ASSERT_TRUE(servers);
  ASSERT_EQ(servers->actions().size(), 1);
  servers->actions()[0]->trigger();
  ASSERT_TRUE(pumpUntil([&] { return !controller->toolServerTools().empty(); }, std::chrono::seconds(30)));

  type("echo a long path");
  auto* card = panel->findChild<ApprovalCard*>("aiApprovalCard");
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }, std::chrono::seconds(30)));
  EXPECT_EQ(child<QLabel>("approvalTitle")->text(), "The assistant wants to call a tool of the server " + kServer + ":");
  click("approvalRun");
  // Until the approval takes effect the line still speaks of waiting, so the new text is polled
  // for. It names the tool and the server, not "mcp:stuck:echo".
  ASSERT_TRUE(pumpUntil([&] { return child<QLabel>("aiRunningTool")->text() == "Running echo on " + kServer + "…"; }))
      << child<QLabel>("aiRunningTool")->text().toStdString();
  QStringList rows;
  // The list is cleared on each pass, or the same row would be collected again and again while
  // waiting.
  ASSERT_TRUE(pumpUntil([&] {
    rows.clear();
    for (auto* label : panel->findChildren<QToolButton*>("chatToolLabel")) rows << label->accessibleName();
    return !rows.isEmpty();
  }));
  // Cut to the row's width where it is too long for it, the whole name in its tooltip.
  EXPECT_EQ(rows, QStringList{"echo on " + kServer});
  // Unfolded, the row shows the call's argument too.
  for (auto* disclosure : panel->findChildren<QToolButton*>("chatToolDisclosure")) disclosure->click();
  for (auto* header : panel->findChildren<QToolButton*>("chatWorkHeader"))
    if (header->arrowType() == Qt::RightArrow) header->click();
  ASSERT_TRUE(pumpUntil([&] {
    // Having the text is not enough: the label must be visible too, as a hidden one would not
    // affect the widths measured next.
    for (auto* label : panel->findChildren<QLabel*>())
      if (label->text().startsWith("• text: /srv/ppp") && label->isVisible()) return true;
    return false;
  }));
  // Every layout the rows asked for has been made, up to the window.
  for (int pass = 0; pass < 8; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  auto* transcript = panel->findChild<QScrollArea*>("aiTranscript");
  // Content wider than the viewport would be cut off at the side or need scrolling sideways.
  EXPECT_LE(transcript->widget()->width(), transcript->viewport()->width());
  // Within the width the panel was given: nothing in it asks for more.
  EXPECT_EQ(panel->width(), 420);
  // Compares each part's right edge with the panel's, in the panel's coordinates. Both the
  // transcript and the line under it can carry the long name.
  for (QWidget* part : {static_cast<QWidget*>(transcript), static_cast<QWidget*>(child<QLabel>("aiRunningTool"))})
    EXPECT_LE(part->mapTo(panel.get(), QPoint(part->width(), 0)).x(), panel->width()) << part->objectName().toStdString();
  EXPECT_FALSE(transcript->horizontalScrollBar()->isVisible());
  controller->setMCPServer("stuck", false);
  ASSERT_TRUE(settled());
}

// The user's own allow-list: an entry it cannot use is listed in the MCP servers menu,
// greyed out, with its reason as the tooltip, and written to the diagnostics log; the
// good entries keep their switches.
TEST_F(AIPanelViewTest, ARefusedToolServerEntryIsShownWithItsReason) {
  const auto file = paths::configDirectory() / "mcp-allowlist.json";
  std::filesystem::create_directories(file.parent_path());
  // Removes the file when the test's scope ends, also when an ASSERT returns early. A file left
  // behind would give later tests entries they do not expect.
  struct Removed {
    std::filesystem::path path;
    ~Removed() { std::filesystem::remove(path); }
  } removed{file};
  // Written before open(), and no list is set by hand: the entries reach the menu from this file.
  // The first is good, the second has a relative working folder, and the third names a program
  // that does not exist.
  std::ofstream(file) << json::array(
      {{{"id", "fixture"}, {"name", "Fixture Tools"}, {"description", "d"},
        {"launch", {{"command", "python3"}, {"args", {"tool_server_fixture.py"}}}}},
       {{"id", "broken"}, {"name", "Broken Tools"}, {"description", "d"},
        {"launch", {{"command", "/usr/bin/env"}, {"cwd", "relative/folder"}}}},
       {{"id", "missing"}, {"name", "Missing Tools"}, {"description", "d"},
        {"launch", {{"command", "/usr/local/bin/no-such-dizuvad-tool"}}}}});
  // Taken before the panel opens, so that the lines about refused entries fall into the part read
  // at the end.
  const auto logStart = diagnosticsFrom(0).size();
  // No message is sent in this test, so no service has to answer at this address.
  open("http://127.0.0.1:9/");
  click("aiGiveConsent");

  auto* servers = panel->settingsMenu()->findChild<QMenu*>("aiMCPServersMenu");
  ASSERT_TRUE(servers);
  EXPECT_TRUE(servers->menuAction()->isVisible());
  // The menu is really shown, because the hover below needs the place of an entry in a menu that
  // has been laid out.
  servers->popup(panel->mapToGlobal(QPoint(20, 20)));
  ASSERT_TRUE(pumpUntil([&] { return servers->isVisible(); }));
  ASSERT_EQ(servers->actions().size(), 3);
  EXPECT_TRUE(servers->actions()[0]->text().startsWith("Fixture Tools — /"));
  EXPECT_TRUE(servers->actions()[0]->isEnabled());
  auto* refused = servers->actions()[1];
  // The object name is built from the entry's name and not from its id.
  EXPECT_EQ(refused->objectName(), "aiMCPRefused:Broken Tools");
  EXPECT_EQ(refused->text(), "Broken Tools — not usable");
  EXPECT_FALSE(refused->isEnabled());
  EXPECT_FALSE(refused->isCheckable());
  const QString reason = "mcp-allowlist entry 2: \"cwd\" must be an absolute path";
  // Entries are counted from 1, so the second one in the file is "entry 2". The reason quotes the
  // field at fault, so that the user can find it.
  EXPECT_EQ(refused->toolTip(), reason);
  // Hovering over it shows the reason.
  const QPoint over = servers->actionGeometry(refused).center();
  // A tooltip event sent straight to the menu, at the middle of the entry, takes the place of a
  // resting mouse and needs no delay.
  QHelpEvent hover(QEvent::ToolTip, over, servers->mapToGlobal(over));
  QApplication::sendEvent(servers, &hover);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), reason);
  // There is one tooltip for the whole application, so it is hidden before it can be mistaken for
  // another entry's.
  QToolTip::hideText();
  // A program that does not exist is refused as well, and cannot be ticked.
  auto* missing = servers->actions()[2];
  EXPECT_EQ(missing->text(), "Missing Tools — not usable");
  EXPECT_FALSE(missing->isEnabled());
  EXPECT_FALSE(missing->isCheckable());
  const QString missingReason =
      "mcp-allowlist entry 3: the command \"/usr/local/bin/no-such-dizuvad-tool\" does not exist";
  EXPECT_EQ(missing->toolTip(), missingReason);
  servers->close();

  // The log has the same reasons as the tooltips, each after the name of its entry.
  const auto logged = diagnosticsFrom(logStart);
  EXPECT_NE(logged.find("mcp allowlist entry refused Broken Tools: " + reason.toStdString()), std::string::npos)
      << logged;
  EXPECT_NE(logged.find("mcp allowlist entry refused Missing Tools: " + missingReason.toStdString()),
            std::string::npos)
      << logged;
  // Gives pending work a chance to finish before the test ends; the result plays no part here.
  settled();
}

// A server's entry in the menu names it and its program; hovering over it shows the whole
// command with its arguments, each one quoted where a shell would need it.
TEST_F(AIPanelViewTest, AToolServersEntryShowsItsWholeCommandAsItsTooltip) {
  // The list is set straight on the controller here, so no file is involved.
  open("http://127.0.0.1:9/");
  controller->setMCPAllowlist(parseMCPAllowlist(
      R"([{"id":"notes","name":"My Notes","description":"d","launch":{"command":"/usr/bin/env",)"
      R"("args":["notes-server","--root","/home/me/my notes","it's",""]}}])"));
  click("aiGiveConsent");
  auto* servers = panel->settingsMenu()->findChild<QMenu*>("aiMCPServersMenu");
  ASSERT_TRUE(servers);
  servers->popup(panel->mapToGlobal(QPoint(20, 20)));
  ASSERT_TRUE(pumpUntil([&] { return servers->isVisible(); }));
  ASSERT_EQ(servers->actions().size(), 1);
  auto* toggle = servers->actions()[0];
  EXPECT_EQ(toggle->text(), "My Notes — /usr/bin/env");
  // Only what a shell would split or misread is quoted. "notes-server" and "--root" stay bare, the
  // folder is quoted for its space, it's becomes 'it'\''s', and the empty argument shows as '' so
  // that it does not vanish from the line.
  const QString command = "/usr/bin/env notes-server --root '/home/me/my notes' 'it'\\''s' ''";
  EXPECT_EQ(toggle->toolTip(), command);
  const QPoint over = servers->actionGeometry(toggle).center();
  QHelpEvent hover(QEvent::ToolTip, over, servers->mapToGlobal(over));
  QApplication::sendEvent(servers, &hover);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), command);
  QToolTip::hideText();
  servers->close();
  settled();
}

// While a reply runs the history and New Chat wait; a question's Cancel answers on Escape.
TEST_F(AIPanelViewTest, WhileAReplyRunsTheHistoryWaitsAndEscapeCancelsAQuestion) {
  // Three replies for three requests: the first is held by the approval, the second ends in a
  // question, and the third answers the cancelled question. Only the first runs a tool.
  AgentServiceFixture fixture(
      {messages({sseReply({runSQL("c1", "DELETE FROM t WHERE id = 1"), delta("Deleted."), kComplete}, legacy()),
                 sseReply({sse("interaction.required",
                               interaction("call-1", "clarify_request", {{"question", "Which <b>table</b>?"},
                                                                         {"reason", "Two match"},
                                                                         {"choices", {"t", "u"}}}))},
                          legacy()),
                 sseReply({receipt(), delta("Stopped."), kComplete}, legacy())}),
       toolResults()});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("delete row one");
  ASSERT_TRUE(pumpUntil([&] { return panel->findChild<ApprovalCard*>("aiApprovalCard")->isVisible(); }));
  ASSERT_TRUE(pumpUntil([&] { return child<QLabel>("aiRunningTool")->isVisible(); }));
  // A built-in tool is named by its phrase alone; no server follows it.
  EXPECT_EQ(child<QLabel>("aiRunningTool")->text(), "Waiting for approval: Running SQL");
  ASSERT_TRUE(pumpUntil([&] { return stepStatuses(panel.get()) == QStringList{"Waiting for approval"}; }))
      << stepStatuses(panel.get()).join(", ").toStdString();
  // Waiting for an approval counts as running, so both buttons stay off although nothing is
  // executing yet.
  EXPECT_FALSE(child<QPushButton>("aiNewChat")->isEnabled());
  EXPECT_FALSE(child<QPushButton>("aiHistoryToggle")->isEnabled());
  EXPECT_EQ(child<QLabel>("approvalSQL")->textFormat(), Qt::PlainText);
  click("approvalRun");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pumpUntil([&] { return !controller->aiSession()->isStreaming(); }));
  // The end of the reply alone turns both buttons on again, without any action of the user.
  EXPECT_TRUE(child<QPushButton>("aiNewChat")->isEnabled());
  EXPECT_TRUE(child<QPushButton>("aiHistoryToggle")->isEnabled());
  EXPECT_FALSE(stepStatuses(panel.get()).contains("Waiting for approval")) << stepStatuses(panel.get()).join(", ").toStdString();

  type("count rows");
  auto* card = panel->findChild<ClarificationCard*>("aiClarificationCard");
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(child<QLabel>("clarificationQuestion")->text(), "Which <b>table</b>?");
  EXPECT_EQ(child<QLabel>("clarificationQuestion")->textFormat(), Qt::PlainText);
  EXPECT_FALSE(child<QPushButton>("clarificationSend")->isEnabled()) << "no answer typed yet";
  auto* field = child<QLineEdit>("clarificationAnswer");
  // The focus is in the answer field, where a user would be typing, so Escape must reach Cancel
  // from there.
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Escape);
  ASSERT_TRUE(settled());
  std::optional<json> resume;
  // Of the requests to the messages endpoint, only one that answers an interaction carries
  // "resume"; the two typed messages do not.
  for (const auto& request : fixture.requests())
    if (request["path"].get<std::string>().ends_with("/messages") && request["json"].contains("resume"))
      resume = request["json"]["resume"];
  ASSERT_TRUE(resume);
  // Escape does more than hide the card: the service is told that the question was cancelled and
  // can go on with its turn.
  EXPECT_EQ((*resume)["action"], "cancelled");
  ASSERT_TRUE(pumpUntil([&] { return !card->isVisible(); }));

  // The history lists the conversation with when it was last changed.
  click("aiHistoryToggle");
  auto* list = child<QListWidget>("aiThreadList");
  // One entry, as both messages and the cancelled question belong to the same conversation.
  ASSERT_TRUE(pumpUntil([&] { return list->count() == 1; }));
  // The date stands on the second line of the entry, under the title.
  EXPECT_TRUE(list->item(0)->text().endsWith("\njust now")) << list->item(0)->text().toStdString();
}

TEST(AIPanelHistoryDates, CountTheLargestWholeUnit) {
  // Units are cut off, not rounded: 90 seconds are 1 minute, 61 days are 2 months and 800 days are
  // 2 years. One of a unit takes the singular, and less than a minute is "just now".
  const std::pair<double, QString> cases[] = {{30, "just now"},      {90, "1 minute ago"},  {7200, "2 hours ago"},
                                              {86400 * 3, "3 days ago"}, {86400 * 61, "2 months ago"},
                                              {86400 * 800, "2 years ago"}};
  // The present is passed in, so the result does not depend on the clock. Only the difference
  // counts: for the oldest cases the first argument is even negative.
  for (const auto& [age, text] : cases) EXPECT_EQ(AIPanelView::relativeDate(1000000 - age, 1000000), text) << age;
}

}  // namespace
}  // namespace orvel::testing
