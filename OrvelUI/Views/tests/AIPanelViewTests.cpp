// The assistant's panel on the offscreen platform, driven with clicks and keys against the
// agent-service fixture and a real SQLite file: consent, a message with a streamed reply
// in Markdown (a table, a code block to copy, a link, a drawn Mermaid diagram), an approval
// card approved and denied, a clarification card, a conversation reopened from the
// history, and the Markdown view's parsing and drawing.
#include "AIPanelViewFixture.h"

#include <QScrollBar>
#include <QTextCursor>

namespace orvel::testing {
namespace {

// No message is sent in this test, so the address needs no service behind it.
TEST_F(AIPanelViewTest, ConsentComesFirstAndSaysWhatIsSent) {
  open("http://127.0.0.1:9/");
  auto* consent = child<QWidget>("aiConsentCard");
  ASSERT_TRUE(consent->isVisible());
  const QString text = child<QLabel>("aiConsentText")->text();
  for (const char* sent : {"results of the statements it runs", "open editor tabs", "query history", "embeddings"})
    EXPECT_TRUE(text.contains(sent)) << sent;
  // The card names the setting by the words its menu shows.
  auto* sampleRows = panel->settingsMenu()->findChild<QAction*>("aiAllowSampleRows");
  ASSERT_TRUE(sampleRows);
  // Compares with the menu action's own text, not a copy of it, so renaming the menu entry without
  // changing the card fails here.
  EXPECT_TRUE(text.contains('"' + sampleRows->text() + '"')) << text.toStdString();
  EXPECT_FALSE(child<QLabel>("aiProductionWarning")->isVisible());
  click("aiGiveConsent");
  EXPECT_TRUE(panel->composer()->isVisible());
  EXPECT_EQ(controller->availability(), AIPanelController::Availability::ready);
  click("aiPanelClose");
  EXPECT_TRUE(closed);
  settled();
}

// The header shows its mark and title in every state; the history, New Chat and settings
// buttons only while the assistant is ready, so no menu opens over another screen.
TEST_F(AIPanelViewTest, TheHeadersCommandsShowOnlyWhenTheAssistantIsReady) {
  // The names come out in the order of this list, not in their order on screen, so comparing with
  // a fixed vector checks which parts show and says nothing about the layout.
  auto headerShows = [this] {
    std::vector<std::string> shown;
    for (const char* name : {"aiPanelMark", "aiPanelTitle", "aiHistoryToggle", "aiNewChat", "aiSettings", "aiPanelClose"})
      if (child<QWidget>(name)->isVisible()) shown.push_back(name);
    return shown;
  };
  const std::vector<std::string> bare = {"aiPanelMark", "aiPanelTitle", "aiPanelClose"};
  const std::vector<std::string> all = {"aiPanelMark", "aiPanelTitle", "aiHistoryToggle", "aiNewChat", "aiSettings",
                                        "aiPanelClose"};
  // No connection yet.
  controller = AIPanelController::make({[] { return std::string("token-1"); }, [] {}}, "http://127.0.0.1:9/", store);
  // Built by hand because open() binds a connection at once, which would skip the state checked
  // here.
  panel = std::make_unique<AIPanelView>(controller, [] {});
  panel->show();
  EXPECT_EQ(controller->availability(), AIPanelController::Availability::noConnection);
  EXPECT_EQ(headerShows(), bare) << "no connection";
  EXPECT_EQ(child<QLabel>("aiPanelTitle")->text(), "DizuvAD Assistant");
  EXPECT_FALSE(child<QLabel>("aiPanelMark")->pixmap().isNull());

  // Replaces the controller and the panel made above; from here child() and click() look in the
  // new panel.
  open("http://127.0.0.1:9/");
  ASSERT_TRUE(child<QWidget>("aiConsentCard")->isVisible());
  EXPECT_EQ(headerShows(), bare) << "consent";
  click("aiGiveConsent");
  EXPECT_EQ(headerShows(), all) << "ready";
  // Turned off from the settings menu: the off screen has no commands of the chat.
  auto* turnOff = panel->settingsMenu()->findChild<QAction*>("aiTurnOff");
  ASSERT_TRUE(turnOff && turnOff->isEnabled());
  turnOff->trigger();
  // Turning off leads to a state of its own, apart from missing consent: turning on again below
  // goes straight to ready without a second consent card.
  ASSERT_EQ(controller->availability(), AIPanelController::Availability::disabledForConnection);
  EXPECT_EQ(headerShows(), bare) << "off";
  click("aiTurnOn");
  EXPECT_EQ(headerShows(), all) << "on again";
  settled();
}

// Heights are compared with the empty field's, so margins and frame drop out and only whole lines
// count.
TEST_F(AIPanelViewTest, ThePromptFieldGrowsWithItsTextFromOneLineToFive) {
  open("http://127.0.0.1:9/");
  click("aiGiveConsent");
  auto* field = panel->composer()->field();
  field->setFocus();
  const int line = field->fontMetrics().lineSpacing();
  // One line tall when empty: a second line makes it one line taller.
  const int empty = field->height();
  QTest::keyClicks(field, "first");
  EXPECT_EQ(field->height(), empty);
  for (int lines = 2; lines <= 7; ++lines) {
    // Shift+Return starts a new line; Return alone would send the text and empty the field.
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, "more");
    // Three lines give the empty height plus two line spacings. Five, six and seven lines all give
    // plus four, as the field stops growing at five and the rest has to scroll.
    EXPECT_EQ(field->height(), empty + (std::min(lines, 5) - 1) * line) << lines << " lines";
  }
  // Removing all the text at once must bring the field back from its full height to one line.
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(field, Qt::Key_Delete);
  EXPECT_EQ(field->height(), empty);
  settled();
}

// Turning the assistant on does not stand for consent: the card still comes, now with the
// production warning that an ordinary connection does not show.
TEST_F(AIPanelViewTest, AProductionConnectionStartsOffAndWarnsOnTheConsentCard) {
  open("http://127.0.0.1:9/", true);
  EXPECT_TRUE(child<QLabel>("aiOffProductionNote")->isVisible());
  EXPECT_EQ(child<QLabel>("aiOffProductionNote")->text(),
            "This connection is labelled production, so AI is off by default.");
  click("aiTurnOn");
  ASSERT_TRUE(child<QWidget>("aiConsentCard")->isVisible());
  EXPECT_TRUE(child<QLabel>("aiProductionWarning")->isVisible());
  settled();
}

TEST_F(AIPanelViewTest, AStreamedReplyRendersMarkdownATableCodeAndLinks) {
  // The reply holds one web link and one file link, then a table and a code block. It arrives in
  // two pieces, so the panel must put them together before the blocks are complete.
  AgentServiceFixture fixture({messages({sseReply(
      {delta("See [the docs](https://example.com/docs) or [this](file:///etc/passwd).\n\n| id |\n|---|\n| 1 |\n\n"),
       delta("```sql\nSELECT id FROM t;\n```\n"), kComplete},
      legacy())})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("show the rows");
  // The field is emptied on sending, before any reply is waited for.
  EXPECT_TRUE(panel->composer()->field()->toPlainText().isEmpty());
  ASSERT_TRUE(settled());
  // Two turns are the question and the reply.
  ASSERT_TRUE(pumpUntil([&] { return panel->findChildren<TurnView*>().size() == 2; }));
  auto code = panel->findChild<CodeBlockView*>("chatCodeBlock");
  ASSERT_TRUE(code);
  // The fences, the language name and the last line break belong to the Markdown, not to the code,
  // so neither the view nor the clipboard holds them.
  EXPECT_EQ(code->findChild<QPlainTextEdit*>()->toPlainText(), "SELECT id FROM t;");
  code->findChild<QAbstractButton*>("chatCopyCode")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "SELECT id FROM t;");
  auto* table = panel->findChild<MarkdownTableView*>("chatTable");
  ASSERT_TRUE(table);
  table->findChild<QAbstractButton*>("chatCopyTable")->click();
  // The copy has the header and the one row on a line each; the dashes that separate them in the
  // Markdown are left out.
  EXPECT_EQ(QApplication::clipboard()->text(), "id\n1");

  QLabel* prose = nullptr;
  // More than one label can have this name, so the reply's paragraph is found by a word it
  // contains.
  for (auto* label : panel->findChildren<QLabel*>("chatProse"))
    if (label->text().contains("See")) prose = label;
  ASSERT_TRUE(prose);
  EXPECT_EQ(prose->textFormat(), Qt::RichText);
  EXPECT_EQ(shownText(prose), "See the docs or this.");
  EXPECT_EQ(anchorsOf(prose), QStringList{"https://example.com/docs"}) << "a file link shows as text only";
  // The file address is in no anchor, so no click could send it. Raising the signal directly shows
  // that the handler refuses it as well: it is neither asked about nor opened, while the web
  // address goes through both steps.
  Q_EMIT prose->linkActivated("file:///etc/passwd");
  Q_EMIT prose->linkActivated("https://example.com/docs");
  EXPECT_EQ(askedLinks, QStringList{"https://example.com/docs"});
  EXPECT_EQ(openedLinks, QStringList{"https://example.com/docs"});
}

// A one-line code block wider than the panel scrolls sideways, and its scroll bar covers
// none of the line: the block makes room for it.
TEST_F(AIPanelViewTest, ACodeLineWiderThanThePanelStaysClearOfItsScrollBar) {
  // The line is 139 characters long, far more than fits in a panel 420 pixels wide.
  const std::string line = "SELECT " + std::string(40, 'a') + ", " + std::string(40, 'b') + ", " +
                           std::string(40, 'c') + " FROM t;";
  AgentServiceFixture fixture({messages({sseReply({delta("```sql\n" + line + "\n```\n"), kComplete}, legacy())})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("one long line");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pumpUntil([&] { return panel->findChild<CodeBlockView*>("chatCodeBlock") != nullptr; }));
  auto* view = panel->findChild<CodeBlockView*>("chatCodeBlock")->findChild<QPlainTextEdit*>();
  ASSERT_TRUE(view);
  ASSERT_TRUE(pumpUntil([&] { return view->horizontalScrollBar()->isVisible(); }));
  // The long line must scroll inside its block and not push the block wider than the panel.
  EXPECT_LT(view->width(), panel->width());
  // The whole line's height shows above the bar.
  ASSERT_TRUE(pumpUntil([&] {
    // cursorRect gives the first line's place in viewport coordinates, and the scroll bar lies
    // outside the viewport, so a bottom edge above the viewport's height means the bar covers no
    // part of the line. The condition is waited for, since the block may get its extra height
    // after the bar appears.
    return view->cursorRect(QTextCursor(view->document())).bottom() < view->viewport()->height();
  })) << view->cursorRect(QTextCursor(view->document())).bottom() << " in " << view->viewport()->height();
}

// A reply that carries markup of its own shows it as text: no picture is fetched (not even
// from a server on this machine), no style applies, no hidden text hides and no link
// exists but the one the reader sees.
TEST_F(AIPanelViewTest, MarkupInAReplyShowsAsTextAndFetchesNothing) {
  QTcpServer pictures;
  // Listening without naming a port takes a free one, which the reply's picture addresses then
  // use. Any attempt to load a picture would show as a connection, even if nothing were ever
  // served.
  ASSERT_TRUE(pictures.listen(QHostAddress::LocalHost));
  int fetches = 0;
  QObject::connect(&pictures, &QTcpServer::newConnection, [&] { ++fetches; });
  const std::string port = std::to_string(pictures.serverPort());
  // Puts markup into each kind of block: a heading, a paragraph, a list item, a table header and a
  // table cell. The paragraph also has a Markdown picture and one real Markdown link, the only
  // link that may survive.
  const std::string hostile =
      "# Heads <img src=\"http://127.0.0.1:" + port + "/h.png\">\n\n"
      "Look <img src=file:///etc/hosts> and ![pic](http://127.0.0.1:" + port + "/p.png) "
      "<a href=\"https://evil.example/\">your bank</a> [docs](https://example.com/docs)\n"
      "<style>body { display: none; }</style><span style=\"display:none\">hidden words</span>\n\n"
      "- item <img src=\"http://127.0.0.1:" + port + "/l.png\">\n\n"
      "| a | <b>b</b> |\n|---|---|\n| <img src=x> | 2 |\n";
  AgentServiceFixture fixture({messages({sseReply({delta(hostile), kComplete}, legacy())})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("show me");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pumpUntil([&] { return panel->findChildren<TurnView*>().size() == 2; }));
  // Turn 0 is the question, turn 1 the reply.
  auto* reply = panel->findChildren<TurnView*>()[1];
  (void)panel->grab();  // painting would load a picture if one were there
  // That nothing is fetched can only be shown by giving it time to happen. The condition is just
  // the clock, so events run for about 300 ms before the count is read.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  pumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(fetches, 0);

  QStringList anchors;
  QString shown;
  int images = 0;
  // These are the blocks drawn as rich text, where markup left unescaped would take effect.
  // Reading each label back through QTextDocument shows what Qt makes of it: the images are summed
  // over all labels and the anchors gathered in one list.
  for (const char* name : {"chatHeading", "chatProse", "chatListItem"})
    for (auto* label : reply->findChildren<QLabel*>(name)) {
      EXPECT_EQ(label->textFormat(), Qt::RichText) << name;
      anchors << anchorsOf(label, &images);
      shown += shownText(label) + "\n";
    }
  EXPECT_EQ(images, 0);
  EXPECT_EQ(anchors, QStringList{"https://example.com/docs"});
  // Raw tags must be readable as written, while Markdown still works: the picture leaves only its
  // description, "pic", and the link only its text, "docs". The line break inside the paragraph
  // may not split what is expected, so the style line is checked as a string of its own.
  for (const char* visible : {"Heads <img src=\"http://127.0.0.1:", "Look <img src=file:///etc/hosts> and pic ",
                              "<a href=\"https://evil.example/\">your bank</a> docs",
                              "<style>body { display: none; }</style><span style=\"display:none\">hidden words</span>",
                              "item <img src="})
    EXPECT_TRUE(shown.contains(visible)) << visible << "\nin:\n" << shown.toStdString();
  // Table cells are plain text too.
  QStringList cells;
  for (auto* cell : reply->findChildren<QLabel*>("chatTableHeader")) cells << cell->text();
  for (auto* cell : reply->findChildren<QLabel*>("chatTableCell")) {
    // text() returns the same string whether the label draws it as HTML or not, so the format has
    // to be checked beside the content.
    EXPECT_EQ(cell->textFormat(), Qt::PlainText);
    cells << cell->text();
  }
  // Header cells were gathered first, then the body's cells from left to right.
  EXPECT_EQ(cells, (QStringList{"a", "<b>b</b>", "<img src=x>", "2"}));
}

TEST_F(AIPanelViewTest, AStreamedReplyDrawsItsMermaidDiagramAndOpensItInATab) {
  const std::string diagram = "graph TD\n  A[Orders] --> B[Users]";
  // The opening fence comes in one piece and the diagram in the next, so for a while the reply
  // ends in a block with no content and no closing fence.
  AgentServiceFixture fixture({messages({sseReply(
      {delta("The tables:\n\n```mermaid\n"), delta(diagram + "\n```\n"), delta("Two tables."), kComplete}, legacy())})});
  open(fixture.baseURL());
  std::vector<std::string> opened;
  // Takes a copy, changes one callback and sets the whole back, so the controller keeps the others
  // it had.
  auto callbacks = controller->callbacks();
  callbacks.openMermaidInTab = [&](const std::string& source) { opened.push_back(source); };
  controller->setCallbacks(callbacks);
  click("aiGiveConsent");
  type("draw the tables");
  ASSERT_TRUE(settled());
  MermaidBlock* block = nullptr;
  // The search is repeated inside the condition and keeps what it finds, since the block exists
  // only after the reply has been parsed.
  ASSERT_TRUE(pumpUntil([&] { return (block = panel->findChild<MermaidBlock*>()) != nullptr; }));
  EXPECT_EQ(block->source(), diagram);
  // Drawn: the page reports the diagram's height, taller than the block's first 44 points.
  ASSERT_TRUE(pumpUntil([&] { return block->diagramHeight() > 44; }, std::chrono::seconds(120)));
  block->findChild<QToolButton*>("chatOpenDiagram")->click();
  // The tab gets the diagram's source exactly as sent, without the fences.
  EXPECT_EQ(opened, std::vector<std::string>{diagram});
}

TEST_F(AIPanelViewTest, AnApprovalCardRunsOrDeniesTheStatement) {
  // The first reply asks to delete one row and the second to delete all of them. Each stream
  // already holds the text and the end that follow the tool call, so only the card holds the run
  // up.
  AgentServiceFixture fixture(
      {messages({sseReply({runSQL("c1", "DELETE FROM t WHERE id = 1"), delta("Deleted."), kComplete}, legacy()),
                 sseReply({runSQL("c2", "DELETE FROM t"), delta("Not deleted."), kComplete}, legacy())}),
       toolResults()});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("delete row one");
  // The card exists from the start and is hidden when there is nothing to approve. The same object
  // serves both statements, so it is looked up once and waited for by its visibility.
  auto* card = panel->findChild<ApprovalCard*>("aiApprovalCard");
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }));
  EXPECT_EQ(child<QLabel>("approvalSQL")->text(), "DELETE FROM t WHERE id = 1");
  // Return in the prompt field queues text; it never presses the card's buttons.
  type("and then?");
  EXPECT_TRUE(card->isVisible());
  click("approvalRun");
  // Waits for the first statement's result before looking for the card again; otherwise the first
  // card could be taken for the second.
  ASSERT_TRUE(pumpUntil([&] { return toolStatuses(fixture).size() == 1; }));

  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }, std::chrono::seconds(20)));
  EXPECT_EQ(child<QLabel>("approvalSQL")->text(), "DELETE FROM t");
  EXPECT_FALSE(child<QPushButton>("approvalRunAllSafe")->isVisible()) << "only safe statements offer it";
  click("approvalDeny");
  ASSERT_TRUE(settled());
  // A refusal is reported to the service too, as "denied", in the order the statements were
  // answered.
  EXPECT_EQ(toolStatuses(fixture), (std::vector<std::string>{"ok", "denied"}));
  EXPECT_FALSE(card->isVisible());
}

TEST_F(AIPanelViewTest, ATypedConfirmationNeedsTheNameAfterApproval) {
  open("http://127.0.0.1:9/");
  auto gate = controller->approvalGate();
  // approve() returns only when the card has been answered. It runs on another thread because this
  // one has to keep handling events to show the card and take the typing.
  auto answer = std::async(std::launch::async, [gate] {
    return gate->approve("DROP TABLE t", DangerLevel::typedConfirm("t", DangerReason{DangerReason::Kind::dropObject}),
                         false);
  });
  click("aiGiveConsent");
  ASSERT_TRUE(pumpUntil([&] { return panel->findChild<ApprovalCard*>("aiApprovalCard")->isVisible(); }));
  auto* run = child<QPushButton>("approvalRun");
  EXPECT_FALSE(run->isEnabled());
  // A wrong name keeps Run disabled, with nothing else said on the card.
  typeText(child<QLineEdit>("approvalTypedName"), "x");
  EXPECT_FALSE(run->isEnabled());
  // Without clearing, the next letter would make the text "xt", which is not the name either.
  child<QLineEdit>("approvalTypedName")->clear();
  typeText(child<QLineEdit>("approvalTypedName"), "t");
  EXPECT_TRUE(run->isEnabled());
  run->click();
  // Called only after Run has been pressed. Any sooner, get() would block the thread that must
  // deliver the press.
  EXPECT_TRUE(answer.get());
  settled();
}

TEST_F(AIPanelViewTest, AClarificationCardAnswersWithAChoice) {
  // The two names in choices become the card's two buttons, and the question its text.
  json question = {{"call_id", "call-1"},
                   {"kind", "clarify_request"},
                   {"args", {{"question", "Which table?"}, {"reason", "Two match"}, {"choices", {"t", "u"}}}},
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
  // The first stream stops at the question, with no complete event after it; the second is the
  // reply to the chosen answer.
  AgentServiceFixture fixture({messages({sseReply({sse("interaction.required", question)}, legacy()),
                                         sseReply({delta("Using t."), kComplete}, legacy())})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("count rows");
  auto* card = panel->findChild<ClarificationCard*>("aiClarificationCard");
  ASSERT_TRUE(pumpUntil([&] { return card->isVisible(); }));
  EXPECT_EQ(child<QLabel>("clarificationQuestion")->text(), "Which table?");
  auto choices = panel->findChildren<QPushButton*>("clarificationChoice");
  ASSERT_EQ(choices.size(), 2);
  // Lets the first stream end before the answer is given.
  ASSERT_TRUE(settled());
  // The choice goes to the service as a message of its own.
  choices[0]->click();
  ASSERT_TRUE(settled());
  int posts = 0;
  for (const auto& request : fixture.requests())
    if (request["path"].get<std::string>().ends_with("/messages")) ++posts;
  // One post is the typed question, the other the answer to the card.
  EXPECT_EQ(posts, 2);
}

TEST_F(AIPanelViewTest, AConversationReopensFromTheHistory) {
  // Only one reply is scripted, because opening the conversation again must show the saved text
  // and not ask the service.
  AgentServiceFixture fixture({messages({sseReply({delta("First answer."), kComplete}, legacy())})});
  open(fixture.baseURL());
  click("aiGiveConsent");
  type("first question");
  ASSERT_TRUE(settled());
  click("aiNewChat");
  ASSERT_TRUE(settled());
  // A new chat clears the transcript, yet the finished conversation must still be found in the
  // history below.
  EXPECT_TRUE(panel->findChildren<TurnView*>().empty());
  click("aiHistoryToggle");
  auto* list = child<QListWidget>("aiThreadList");
  // The list is filled some time after the history opens, so its row is waited for.
  ASSERT_TRUE(pumpUntil([&] { return list->count() == 1; }));
  EXPECT_TRUE(list->isVisible());
  EXPECT_FALSE(child<QLabel>("aiNoThreads")->isVisible()) << "a saved conversation is listed, not the empty text";
  list->setCurrentRow(0);
  // Return on the current row opens it, the keyboard's counterpart of a click.
  pressKey(list, Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return panel->findChildren<TurnView*>().size() == 2; }));
  // Index 1 is the reply, so both sides of the exchange were saved.
  EXPECT_EQ(controller->aiSession()->transcript()[1].text, "First answer.");
  EXPECT_FALSE(list->isVisible()) << "opening a conversation closes the history";

  // Deleting asks first; "no" keeps the conversation.
  click("aiHistoryToggle");
  ASSERT_TRUE(pumpUntil([&] { return list->isVisible() && list->count() == 1; }));
  int asked = 0;
  // Says no the first time and yes the second: the first call raises asked to 1, and 1 > 1 is
  // false; the second raises it to 2, and 2 > 1 is true.
  panel->confirmDelete = [&](const QString&) { return ++asked > 1; };
  list->setCurrentRow(0);
  click("aiDeleteThread");
  // Gives a deletion that should not happen the time to happen before the row is counted.
  ASSERT_TRUE(settled());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(list->count(), 1);
  // Selects the row again, so the second deletion does not depend on the selection outliving the
  // refused one.
  list->setCurrentRow(0);
  click("aiDeleteThread");
  ASSERT_TRUE(pumpUntil([&] { return list->count() == 0; }));
  EXPECT_EQ(asked, 2);
  // With nothing saved the history says so in the list's place.
  auto* none = child<QLabel>("aiNoThreads");
  ASSERT_TRUE(pumpUntil([&] { return none->isVisible(); }));
  EXPECT_EQ(none->text(), "No saved conversations");
  EXPECT_FALSE(list->isVisible());
  // With nothing to delete, the button goes along with the list.
  EXPECT_FALSE(child<QPushButton>("aiDeleteThread")->isVisible());
}

// Here nothing was ever saved, while the test before reaches the same text by deleting the last
// conversation.
TEST_F(AIPanelViewTest, AConnectionWithNoSavedConversationsSaysSo) {
  open("http://127.0.0.1:9/");
  click("aiGiveConsent");
  ASSERT_TRUE(settled());
  click("aiHistoryToggle");
  ASSERT_TRUE(settled());
  auto* none = child<QLabel>("aiNoThreads");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->isVisible());
  EXPECT_EQ(none->text(), "No saved conversations");
  EXPECT_FALSE(child<QListWidget>("aiThreadList")->isVisible());
}

TEST_F(AIPanelViewTest, TheSlashCommandPaletteCompletesACommand) {
  open("http://127.0.0.1:9/");
  click("aiGiveConsent");
  auto* field = panel->composer()->field();
  field->setFocus();
  // Uses typeText and not type(), which would press Return itself and so take the command before
  // the palette could be checked.
  typeText(field, "/rep");
  ASSERT_TRUE(panel->composer()->isCommandPaletteShowing());
  pressKey(field, Qt::Key_Return);
  // While the palette shows, Return completes the command instead of sending it. The space at the
  // end leaves the cursor ready for the report's text, and the field keeps what it holds.
  EXPECT_EQ(field->toPlainText(), "/report ");
  EXPECT_FALSE(panel->composer()->isCommandPaletteShowing());
  settled();
}

}  // namespace
}  // namespace orvel::testing

namespace orvel::testing {
namespace {

// While a reply streams the first text is parsed at once and later texts at most every
// 100 ms, always the newest; the end of streaming parses at once and nothing after it.
TEST(MarkdownMessageView, ThrottlesParsingWhileAReplyStreams) {
  // Declared before the view and so destroyed after it, which keeps it valid for as long as the
  // view may use it.
  ChatActions actions;
  MarkdownMessageView view(actions);
  view.setText("Hello", true);
  EXPECT_EQ(view.parseCount(), 1);
  ASSERT_EQ(view.blocks().size(), 1u);
  for (const char* text : {"Hello!", "Hello!!", "Hello!!!"}) view.setText(text, true);
  // Three texts have come within the interval and none is parsed yet; only the last will be.
  EXPECT_EQ(view.parseCount(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.parseCount() == 2; }, 2000));
  EXPECT_EQ(view.blocks()[0].text, "Hello!!!");
  // Leaves a parse waiting, which the end of streaming on the next line must replace. The count
  // thus rises once, from 2 to 3, and not twice.
  view.setText("Hello!!!!", true);
  view.setText("Hello!!!!", false);
  EXPECT_EQ(view.parseCount(), 3);
  EXPECT_EQ(view.blocks()[0].text, "Hello!!!!");
  // Longer than the 100 ms interval, so a parse still waiting would have run by now.
  QTest::qWait(150);
  EXPECT_EQ(view.parseCount(), 3) << "the waiting parse was cancelled";
  view.setText("Hello!!!!", true);
  EXPECT_EQ(view.parseCount(), 3) << "streaming again without a change parses nothing";
  // The text differs and streaming is over, so it is parsed at once.
  view.setText("Bye", false);
  EXPECT_EQ(view.parseCount(), 4);
}

TEST(MarkdownMessageView, DrawsListsHeadingsAndRules) {
  ChatActions actions;
  MarkdownMessageView view(actions);
  view.setText("### Three\n###### Six\n\n3. a\n4. b\n9. c\n\n---\n- x");
  QStringList markers;
  for (auto* marker : view.findChildren<QLabel*>("chatListMarker")) markers << marker->text();
  // A numbered list takes its start from the first item and counts on from there: 3, 4 and then 5,
  // although the third item is written as 9. The list after the rule gets a bullet.
  EXPECT_EQ(markers, (QStringList{"3.", "4.", "5.", "•"}));
  auto headings = view.findChildren<QLabel*>("chatHeading");
  ASSERT_EQ(headings.size(), 2);
  // Level three and level six are drawn at the same size, so deeper headings do not shrink below
  // it.
  EXPECT_EQ(headings[0]->font().pointSize(), headings[1]->font().pointSize());
  EXPECT_TRUE(view.findChild<QWidget*>("chatDivider"));
}

TEST(ChatPieces, ClockToolLabelsAndDots) {
  // Seconds are rounded to the nearest whole one before being split, so 59.5 becomes 60 and shows
  // as 01:00, and 3599.5 becomes a full hour. Hours appear from 3600 on and do not turn into days:
  // 90061 is 25 hours, 1 minute and 1 second. A negative time shows as zero.
  const std::pair<double, QString> clock[] = {{59.5, "01:00"},     {3599.4, "59:59"},     {3599.5, "1:00:00"},
                                              {3661, "1:01:01"},   {90061, "25:01:01"},   {-3, "00:00"}};
  for (const auto& [seconds, text] : clock) EXPECT_EQ(TurnWorkSummary::elapsedLabel(seconds), text) << seconds;
  EXPECT_EQ(AIToolDisplay::label("read_artifact_chunk"), "Reading artifact");
  // A tool without a label of its own shows its full name, and the general gear stands in for its
  // symbol.
  EXPECT_EQ(AIToolDisplay::label("mcp:fixture:echo"), "mcp:fixture:echo");
  EXPECT_EQ(AIToolDisplay::systemImage("mcp:fixture:echo"), "gearshape");
  EXPECT_EQ(AIToolDisplay::systemImage("simulate_impact"), "bolt.badge.a");
  // The three points fit a wave that repeats every 0.6 s between 0.25 and 1.0: at 6.0 s, ten whole
  // periods, the dot is midway at 0.625; a quarter period later it is at the top, and at three
  // quarters at the bottom. The tolerance allows for rounding in times such as 6.15.
  EXPECT_NEAR(TypingIndicator::dotOpacity(6.0, 0), 0.625, 1e-9);
  EXPECT_NEAR(TypingIndicator::dotOpacity(6.15, 0), 1.0, 1e-9);
  EXPECT_NEAR(TypingIndicator::dotOpacity(6.45, 0), 0.25, 1e-9);
}

}  // namespace
}  // namespace orvel::testing
