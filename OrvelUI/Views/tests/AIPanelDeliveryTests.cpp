// Every message the user writes is delivered once or kept, visibly, with a way to send it:
// the panel against an agent service that refuses, drops, fails with error pages, sends a
// stream that does not parse or is cut mid-answer, and a network that goes and comes back;
// what the service received is read from its log.
#include "AIPanelViewFixture.h"
#include "OrvelUI/Models/Assistant/AIServiceSettings.h"
#include "OrvelUI/Views/Assistant/AIServiceSettingsDialog.h"

#include <QDialogButtonBox>

namespace orvel::testing {
namespace {

// The texts of the messages the service received, in order.
std::vector<std::string> received(const AgentServiceFixture& fixture) {
  std::vector<std::string> texts;
  for (const auto& request : fixture.requests())
    if (request["method"] == "POST" && request["path"].get<std::string>().ends_with("/messages") &&
        request["json"].is_object())
      texts.push_back(request["json"].value("text", std::string()));
  return texts;
}

// Those received after the first `count`.
std::vector<std::string> receivedAfter(const AgentServiceFixture& fixture, std::size_t count) {
  auto all = received(fixture);
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())), all.end()};
}

using D = AITurn::Delivery;
using Texts = std::vector<std::string>;

class AIPanelDeliveryTest : public AIPanelViewTest {
 protected:
  // The panel on the test's connection profile, so that a second one (a restart) finds the
  // conversations of the first.
  void openPanel(const std::string& baseURL, AIPanelController::MonitorFactory monitors = {}) {
    controller = AIPanelController::make({[] { return std::string("token-1"); }, [] {}}, baseURL, store,
                                         std::move(monitors));
    // The connection's assistant settings (the consent among them) outlive the panel, as
    // the window's store keeps them.
    AIPanelController::WorkspaceCallbacks callbacks;
    callbacks.loadSettings = [this](const Uuid&) { return savedSettings; };
    callbacks.saveSettings = [this](const Uuid&, const AIPanelController::AIConnectionSettings& settings) {
      savedSettings = settings;
    };
    controller->setCallbacks(std::move(callbacks));
    panel = std::make_unique<AIPanelView>(controller, [] {});
    panel->resize(420, 700);
    panel->show();
    AIPanelController::Binding binding;
    binding.session = database;
    binding.catalog = std::make_shared<SchemaCatalog>(database, nullptr);
    binding.profileID = profile;
    controller->bind(binding);
  }
  // Ends the panel as quitting does, and opens a new one on the same store.
  void restart(const std::string& baseURL) {
    panel.reset();
    controller.reset();
    ASSERT_TRUE(settled());
    openPanel(baseURL);
    ASSERT_TRUE(settled());
  }
  // The network watch of the panel's session, reporting what the test says.
  void openWithNetworkWatch(const std::string& baseURL) {
    openPanel(baseURL, [this] { return monitor = std::make_shared<QtNetworkPathMonitor>(); });
    settled();
    ASSERT_TRUE(monitor);
    // The watch's first report is this machine's; the test's come after it.
    loop->runPending();
  }
  void network(bool up) {
    monitor->report(up ? QNetworkInformation::Reachability::Online : QNetworkInformation::Reachability::Disconnected);
    ASSERT_TRUE(settled());
  }
  // Sends `text` and waits until nothing more happens.
  void send(const QString& text) {
    type(text);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(pumpUntil([&] { return !controller->aiSession()->isStreaming(); }));
    ASSERT_TRUE(settled());
    QApplication::processEvents();
  }
  void retry() {
    click("aiRetryUnsent");
    ASSERT_TRUE(settled());
    ASSERT_TRUE(pumpUntil([&] { return !controller->aiSession()->isStreaming(); }));
    ASSERT_TRUE(settled());
    QApplication::processEvents();
  }
  Texts shown() {
    Texts texts;
    for (const auto& turn : controller->aiSession()->transcript()) texts.push_back(turn.text);
    return texts;
  }
  std::vector<D> states() {
    std::vector<D> out;
    for (const auto& turn : controller->aiSession()->transcript())
      if (turn.role == AITurn::Role::user) out.push_back(turn.delivery);
    return out;
  }
  // The state lines under the messages, as shown.
  QStringList deliveryLines() {
    QStringList lines;
    for (auto* label : panel->findChildren<QLabel*>("chatDeliveryState"))
      if (label->isVisible()) lines << label->text();
    return lines;
  }
  bool barShows() { return child<QWidget>("aiErrorBar")->isVisible(); }
  std::string barText() { return child<QLabel>("aiErrorText")->text().toStdString(); }
  bool retryOffered() { return child<QAbstractButton>("aiRetryUnsent")->isVisible(); }
  int editButtons() {
    int count = 0;
    for (auto* button : panel->findChildren<QAbstractButton*>("chatEditMessage")) count += button->isVisible() ? 1 : 0;
    return count;
  }

  // Stops the reply that streams, by Escape in the message field or by Stop.
  void stopReply(bool byEscape) {
    ASSERT_TRUE(pumpUntil([&] { return child<QAbstractButton>("aiStopReply")->isVisible(); }));
    if (byEscape) {
      auto* field = panel->composer()->field();
      field->setFocus();
      pressKey(field, Qt::Key_Escape);
    } else {
      click("aiStopReply");
    }
    ASSERT_TRUE(pumpUntil([&] { return !controller->aiSession()->isStreaming(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(settled());
    QApplication::processEvents();
  }
  // Opens the panel on `binding` as the window does.
  void bindTo(const Session& session) {
    AIPanelController::Binding binding;
    binding.session = session;
    binding.catalog = std::make_shared<SchemaCatalog>(session, nullptr);
    binding.profileID = profile;
    controller->bind(binding);
  }

  Uuid profile = Uuid::random();
  std::optional<AIPanelController::AIConnectionSettings> savedSettings;
  std::shared_ptr<QtNetworkPathMonitor> monitor;
};

// How many statements holding the text `part` run on the PostgreSQL server now (other than
// the one that asks).
std::int64_t activeStatements(const Session& observer, const std::string& part) {
  auto stream = observer.connection->execute(
      "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> pg_backend_pid() AND "
      "strpos(query, " + observer.dialect->quotedStringLiteral(part) + ") > 0");
  std::int64_t count = -1;
  while (auto event = stream.next())
    if (event->kind() == ResultEvent::Kind::rows && !event->rowBatch().empty())
      count = event->rowBatch().front().at(0).intValue();
  return count;
}

// A reply that streams for a while, and one that never ends.
nlohmann::json slowReply(const std::string& words) {
  std::vector<std::string> chunks{delta(words)};
  for (int i = 0; i < 40; ++i) chunks.push_back(delta("."));
  chunks.push_back(kComplete);
  auto reply = sseReply(chunks, legacy());
  reply["delay"] = 0.25;
  return reply;
}
nlohmann::json endlessReply(bool withWords) {
  std::vector<std::string> chunks;
  if (withWords) chunks.push_back(delta("Working on it"));
  for (int i = 0; i < 300; ++i) chunks.push_back(": keep-alive\n\n");
  auto reply = sseReply(chunks, legacy());
  reply["delay"] = 0.2;
  return reply;
}

// Three messages the service did not take (each try dropped, and the client's own second
// try too): each is kept, failed, with Retry; a later message does not go ahead of the
// earlier ones. The bar says the service did not answer (it had the request). Once the
// service is back, Retry sends all three, each once, in order.
TEST_F(AIPanelDeliveryTest, EveryRefusedMessageIsSentOnRetryOnceAndInOrder) {
  AgentServiceFixture fixture({messages({dropReply(), dropReply(), dropReply(), dropReply(), dropReply(), dropReply(),
                                         sseReply({delta("One."), kComplete}, legacy()),
                                         sseReply({delta("Two."), kComplete}, legacy()),
                                         sseReply({delta("Three."), kComplete}, legacy())})});
  openPanel(fixture.baseURL());
  click("aiGiveConsent");
  for (const char* text : {"first", "second", "third"}) send(text);
  EXPECT_EQ(shown(), (Texts{"first", "second", "third"}));
  EXPECT_EQ(states(), (std::vector<D>{D::failed, D::failed, D::failed}));
  EXPECT_EQ(deliveryLines(), (QStringList{"Failed", "Failed", "Failed"}));
  ASSERT_TRUE(barShows());
  EXPECT_TRUE(barText().ends_with("The service did not answer the message.")) << barText();
  EXPECT_TRUE(retryOffered());
  EXPECT_EQ(editButtons(), 3);
  // No later message was sent before an earlier one.
  for (const auto& text : received(fixture)) EXPECT_EQ(text, "first");
  const auto before = received(fixture).size();

  retry();
  EXPECT_EQ(receivedAfter(fixture, before), (Texts{"first", "second", "third"}));
  EXPECT_EQ(shown(), (Texts{"first", "One.", "second", "Two.", "third", "Three."}));
  EXPECT_EQ(states(), (std::vector<D>{D::answered, D::answered, D::answered}));
  EXPECT_TRUE(deliveryLines().isEmpty()) << deliveryLines().join(", ").toStdString();
  EXPECT_FALSE(barShows());
}

// Two messages that wait for the network both go, in order, each once, when it returns.
TEST_F(AIPanelDeliveryTest, EveryMessageWaitingForTheNetworkGoesOnceWhenItReturns) {
  AgentServiceFixture fixture({messages({dropReply(), dropReply(), dropReply(), dropReply(),
                                         sseReply({delta("One."), kComplete}, legacy()),
                                         sseReply({delta("Two."), kComplete}, legacy())})});
  openWithNetworkWatch(fixture.baseURL());
  click("aiGiveConsent");
  network(false);
  send("first");
  send("second");
  EXPECT_EQ(states(), (std::vector<D>{D::waitingForNetwork, D::waitingForNetwork}));
  EXPECT_EQ(deliveryLines(), (QStringList{"Waiting for the network", "Waiting for the network"}));
  EXPECT_EQ(barText(), "Waiting for the network; the message is sent again when it returns.");
  const auto before = received(fixture).size();

  network(true);
  ASSERT_TRUE(pumpUntil([&] { return shown().size() == 4 && !controller->aiSession()->isStreaming(); }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(receivedAfter(fixture, before), (Texts{"first", "second"}));
  EXPECT_EQ(shown(), (Texts{"first", "One.", "second", "Two."}));
  // Reported again, the network sends nothing more.
  network(true);
  EXPECT_EQ(receivedAfter(fixture, before), (Texts{"first", "second"}));
}

// Saving the agent service's settings rebuilds the assistant; the message that was not
// sent stays, with its bar and Retry, and goes once to the new address, which the bar
// names at once.
TEST_F(AIPanelDeliveryTest, SavingTheServiceSettingsKeepsTheUnsentMessage) {
  AgentServiceFixture fixture({messages({sseReply({delta("Arrived."), kComplete}, legacy())})});
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const std::string refusing = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/";
  closed.close();
  UserDefaults defaults(folder.file("settings.json"));
  auto settings = std::make_shared<AIServiceSettings>(defaults);
  ASSERT_FALSE(settings->setBaseURL(refusing));
  openPanel(refusing);
  panel->setServiceSettings(settings);
  click("aiGiveConsent");
  send("hello");
  ASSERT_TRUE(barShows());
  EXPECT_TRUE(barText().ends_with("The message was not sent.")) << barText();

  child<QMenu>("aiSettingsMenu")->findChild<QAction*>("aiServiceAction")->trigger();
  auto* dialog = panel->findChild<AIServiceSettingsDialog*>("aiServiceSettings");
  ASSERT_TRUE(dialog);
  auto* address = dialog->findChild<QLineEdit*>("aiServiceAddress");
  address->selectAll();
  typeText(address, QString::fromStdString(fixture.baseURL()));
  ASSERT_EQ(address->text().toStdString(), fixture.baseURL());
  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
  ASSERT_TRUE(settled());
  QApplication::processEvents();
  EXPECT_EQ(controller->backendURL(), fixture.baseURL());
  EXPECT_EQ(shown(), (Texts{"hello"}));
  EXPECT_EQ(states(), (std::vector<D>{D::failed}));
  ASSERT_TRUE(barShows());
  const std::string newAddress = fixture.baseURL().substr(7, fixture.baseURL().size() - 8);  // http://HOST:PORT/
  EXPECT_EQ(barText(), "The AI Backend is now at " + newAddress + ". Retry sends the message there.");
  ASSERT_TRUE(retryOffered());
  EXPECT_TRUE(received(fixture).empty());

  retry();
  EXPECT_EQ(received(fixture), (Texts{"hello"}));
  EXPECT_EQ(shown(), (Texts{"hello", "Arrived."}));
  EXPECT_FALSE(barShows());
}

// A failed message is stored with its conversation: opened again from History, and after a
// restart, it shows failed with Retry; sent, it is stored as an ordinary turn.
TEST_F(AIPanelDeliveryTest, AFailedMessageIsKeptAcrossReopeningAndRestart) {
  AgentServiceFixture fixture(
      {messages({textReply(500, "<html><body><h1>Internal Server Error</h1></body></html>"),
                 sseReply({delta("Stored now."), kComplete}, legacy())})});
  openPanel(fixture.baseURL());
  click("aiGiveConsent");
  send("keep me");
  ASSERT_TRUE(barShows());
  const std::string failure = barText();
  EXPECT_NE(failure.find("HTTP 500"), std::string::npos) << failure;

  click("aiNewChat");
  ASSERT_TRUE(pumpUntil([&] { return shown().empty(); }));
  click("aiHistoryToggle");
  auto* list = child<QListWidget>("aiThreadList");
  ASSERT_TRUE(pumpUntil([&] { return list->count() == 1; }));
  list->setCurrentRow(0);
  list->setFocus();
  pressKey(list, Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return shown() == Texts{"keep me"}; }));
  QApplication::processEvents();
  EXPECT_EQ(states(), (std::vector<D>{D::failed}));
  ASSERT_TRUE(barShows());
  EXPECT_EQ(barText(), failure);
  EXPECT_TRUE(retryOffered());

  restart(fixture.baseURL());
  ASSERT_TRUE(pumpUntil([&] { return shown() == Texts{"keep me"}; }));
  QApplication::processEvents();
  EXPECT_EQ(states(), (std::vector<D>{D::failed}));
  EXPECT_EQ(deliveryLines(), (QStringList{"Failed"}));
  ASSERT_TRUE(barShows());
  EXPECT_EQ(barText(), failure);
  const auto before = received(fixture).size();
  retry();
  EXPECT_EQ(receivedAfter(fixture, before), (Texts{"keep me"}));
  EXPECT_EQ(shown(), (Texts{"keep me", "Stored now."}));

  restart(fixture.baseURL());
  ASSERT_TRUE(pumpUntil([&] { return shown() == Texts{"keep me", "Stored now."}; }));
  QApplication::processEvents();
  EXPECT_EQ(states(), (std::vector<D>{D::answered}));
  EXPECT_FALSE(barShows());
  EXPECT_EQ(receivedAfter(fixture, before), (Texts{"keep me"}));
}

// A conversation whose only message failed is named after that message in the history, as
// an answered one is, not "Untitled".
TEST_F(AIPanelDeliveryTest, AConversationOfFailedMessagesIsNamedAfterItsFirstMessage) {
  AgentServiceFixture fixture({messages({textReply(500, "<html><body><h1>Internal Server Error</h1></body></html>")})});
  openPanel(fixture.baseURL());
  click("aiGiveConsent");
  send("name the history after me");
  ASSERT_TRUE(barShows());
  EXPECT_EQ(states(), (std::vector<D>{D::failed}));
  click("aiNewChat");
  ASSERT_TRUE(pumpUntil([&] { return shown().empty(); }));
  click("aiHistoryToggle");
  auto* list = child<QListWidget>("aiThreadList");
  ASSERT_TRUE(pumpUntil([&] { return list->count() == 1; }));
  EXPECT_EQ(list->item(0)->text().section('\n', 0, 0), "name the history after me");
}

// Messages written while a reply streams wait in line, and the line is kept with the
// conversation: a window started on the store meanwhile (the next start after a quit) shows
// them after the message that was on its way, not sent, and Retry sends each once, in order.
TEST_F(AIPanelDeliveryTest, MessagesWaitingInLineAreKeptWithTheConversation) {
  std::vector<std::string> chunks{delta("Working on it")};
  for (int i = 0; i < 300; ++i) chunks.push_back(": keep-alive\n\n");
  auto endless = sseReply(chunks, legacy());
  endless["delay"] = 0.2;
  AgentServiceFixture fixture({messages({endless, sseReply({delta("One."), kComplete}, legacy()),
                                         sseReply({delta("Two."), kComplete}, legacy()),
                                         sseReply({delta("Three."), kComplete}, legacy())})});
  openPanel(fixture.baseURL());
  click("aiGiveConsent");
  type("first");
  ASSERT_TRUE(pumpUntil([&] { return shown() == Texts{"first", "Working on it"}; }));
  type("second");
  type("third");
  ASSERT_TRUE(pumpUntil([&] { return controller->queuedMessages() == Texts{"second", "third"}; }));
  const auto thread = Uuid::parse(*controller->aiSession()->currentThreadID());
  ASSERT_TRUE(thread);
  using Stored = std::vector<std::pair<std::string, std::string>>;
  Stored stored;
  // The store writes in the background; the line is there once it has.
  EXPECT_TRUE(pumpUntil([&] {
    stored.clear();
    for (const auto& record : store->pendingAIMessages(*thread)) stored.emplace_back(record.text, record.state);
    return stored == Stored{{"first", "answering"}, {"second", "queued"}, {"third", "queued"}};
  })) << stored.size();

  // The next window on the store, while this one still streams.
  auto first = std::move(controller);
  auto firstPanel = std::move(panel);
  openPanel(fixture.baseURL());
  // The first was being answered: what arrived comes back with it, answered in part.
  ASSERT_TRUE(pumpUntil([&] { return shown() == Texts{"first", "Working on it", "second", "third"}; }));
  QApplication::processEvents();
  EXPECT_EQ(states(), (std::vector<D>{D::answeredInPart, D::failed, D::failed}));
  EXPECT_TRUE(controller->queuedMessages().empty());
  EXPECT_TRUE(retryOffered());

  // The first window's reply ends without sending its line: the test stands in for its quit.
  while (!first->queuedMessages().empty()) first->removeQueuedMessage(std::size_t{0});
  first->stopReply();
  ASSERT_TRUE(pumpUntil([&] { return !first->aiSession()->isStreaming(); }, std::chrono::seconds(20)));
  firstPanel.reset();
  first.reset();
  ASSERT_TRUE(settled());
  QApplication::processEvents();
  retry();
  EXPECT_EQ(receivedAfter(fixture, 1), (Texts{"first", "second", "third"}));
  EXPECT_EQ(shown(), (Texts{"first", "One.", "second", "Two.", "third", "Three."}));
}

// A message waiting for the network when the window is quit is kept; the next start sends
// it once, as soon as the assistant is ready.
TEST_F(AIPanelDeliveryTest, AMessageWaitingForTheNetworkOutlivesAQuit) {
  AgentServiceFixture fixture(
      {messages({dropReply(), dropReply(), sseReply({delta("Sent after all."), kComplete}, legacy())})});
  openWithNetworkWatch(fixture.baseURL());
  click("aiGiveConsent");
  network(false);
  send("while offline");
  EXPECT_EQ(states(), (std::vector<D>{D::waitingForNetwork}));
  const auto before = received(fixture).size();
  monitor.reset();

  restart(fixture.baseURL());
  ASSERT_TRUE(pumpUntil([&] { return shown() == Texts{"while offline", "Sent after all."}; }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(receivedAfter(fixture, before), (Texts{"while offline"}));
  EXPECT_EQ(states(), (std::vector<D>{D::answered}));
}

// After an error page (HTTP 500, 502) or a refused token (401), the message is failed with
// the service's text, can be edited, and Retry sends it once.
TEST_F(AIPanelDeliveryTest, ServerErrorsOfferRetryAndKeepTheMessageEditable) {
  struct Case {
    const char* name;
    std::vector<nlohmann::json> failures;
    const char* shows;
  };
  const Case cases[] = {
      {"500", {textReply(500, "<html><body><h1>Internal Server Error</h1></body></html>")}, "HTTP 500"},
      {"502", {textReply(502, "<html><body><h1>Bad Gateway</h1></body></html>")}, "HTTP 502"},
      // The client renews the token and asks once more by itself.
      {"401", {jsonReply(401, {{"error", "unauthorized"}}), jsonReply(401, {{"error", "unauthorized"}})}, "(401)"},
  };
  for (const auto& c : cases) {
    auto replies = c.failures;
    replies.push_back(sseReply({delta("Answered."), kComplete}, legacy()));
    AgentServiceFixture fixture({messages(replies)});
    openPanel(fixture.baseURL());
    if (auto* consent = child<QAbstractButton>("aiGiveConsent"); consent && consent->isVisible()) consent->click();
    send("status?");
    EXPECT_EQ(states(), (std::vector<D>{D::failed})) << c.name;
    ASSERT_TRUE(barShows()) << c.name;
    EXPECT_NE(barText().find(c.shows), std::string::npos) << c.name << ": " << barText();
    EXPECT_TRUE(retryOffered()) << c.name;
    EXPECT_EQ(editButtons(), 1) << c.name;
    const auto before = received(fixture).size();
    retry();
    EXPECT_EQ(receivedAfter(fixture, before), (Texts{"status?"})) << c.name;
    EXPECT_EQ(shown(), (Texts{"status?", "Answered."})) << c.name;
    EXPECT_FALSE(barShows()) << c.name;
    click("aiNewChat");
    ASSERT_TRUE(settled());
  }
}

// Edit on a failed message takes it back into the draft; sent again, it goes once.
TEST_F(AIPanelDeliveryTest, AFailedMessageIsEditedAndSentAsWritten) {
  AgentServiceFixture fixture({messages({textReply(502, "<html><body><h1>Bad Gateway</h1></body></html>"),
                                         sseReply({delta("Better."), kComplete}, legacy())})});
  openPanel(fixture.baseURL());
  click("aiGiveConsent");
  send("tpyo");
  ASSERT_EQ(editButtons(), 1);
  for (auto* button : panel->findChildren<QAbstractButton*>("chatEditMessage"))
    if (button->isVisible()) button->click();
  ASSERT_TRUE(pumpUntil([&] { return shown().empty(); }));
  EXPECT_EQ(controller->draft(), "tpyo");
  EXPECT_FALSE(barShows());
  auto* field = panel->composer()->field();
  field->setFocus();
  field->selectAll();
  send("typo");
  EXPECT_EQ(received(fixture), (Texts{"tpyo", "typo"}));
  EXPECT_EQ(shown(), (Texts{"typo", "Better."}));
}

// A 200 stream whose events do not parse and that ends without its completion says the
// reply could not be read and offers Retry.
TEST_F(AIPanelDeliveryTest, AnUnreadableReplyIsNamedAndRetried) {
  AgentServiceFixture fixture(
      {messages({sseReply({"event: message.delta\ndata: {not json\n\n", "data: \x01\x02\n\n", "event: \n\n"}, legacy()),
                 sseReply({delta("Readable."), kComplete}, legacy())})});
  openPanel(fixture.baseURL());
  click("aiGiveConsent");
  send("hello");
  // The service took it, and its reply held no answer.
  EXPECT_EQ(states(), (std::vector<D>{D::unanswered}));
  EXPECT_EQ(deliveryLines(), (QStringList{"Not answered"}));
  ASSERT_TRUE(barShows());
  EXPECT_EQ(barText(), "The reply could not be read. The message was not answered.");
  ASSERT_TRUE(retryOffered());
  retry();
  EXPECT_EQ(received(fixture), (Texts{"hello", "hello"}));
  EXPECT_EQ(shown(), (Texts{"hello", "Readable."}));
  EXPECT_FALSE(barShows());
}

// A stream cut mid-answer: the part that arrived is marked incomplete, the bar says the
// answer was cut off (not that the message was not sent), and Retry asks again with the
// question shown once; the new answer takes the part's place.
TEST_F(AIPanelDeliveryTest, AnAnswerCutOffMidStreamIsMarkedAndAskedAgain) {
  auto cut = sseReply({delta("Half of"), delta(" it")}, legacy());
  cut["cut"] = true;
  AgentServiceFixture fixture({messages({cut, sseReply({delta("The whole answer."), kComplete}, legacy())})});
  openPanel(fixture.baseURL());
  click("aiGiveConsent");
  send("explain");
  EXPECT_EQ(shown(), (Texts{"explain", "Half of it"}));
  EXPECT_EQ(states(), (std::vector<D>{D::answeredInPart}));
  EXPECT_EQ(deliveryLines(), (QStringList{"Answered in part", "Incomplete: the answer was cut off."}));
  ASSERT_TRUE(barShows());
  EXPECT_TRUE(barText().ends_with("The answer was cut off.")) << barText();
  EXPECT_EQ(barText().find("not sent"), std::string::npos) << barText();
  ASSERT_TRUE(retryOffered());
  EXPECT_EQ(received(fixture), (Texts{"explain"}));

  retry();
  EXPECT_EQ(received(fixture), (Texts{"explain", "explain"}));
  EXPECT_EQ(shown(), (Texts{"explain", "The whole answer."}));
  EXPECT_TRUE(deliveryLines().isEmpty()) << deliveryLines().join(", ").toStdString();
  EXPECT_FALSE(barShows());
}

// The service answers a tool's result with HTTP 500: the bar says so as it is (not that
// the result may have been received), and Retry asks the question again, once.
TEST_F(AIPanelDeliveryTest, AToolResultTheServiceRefusedIsToldPlainlyAndRetried) {
  AgentServiceFixture fixture(
      {messages({sseReply({runSQL("c1", "SELECT id FROM t"), delta("never read"), kComplete}, legacy()),
                 sseReply({delta("Two rows."), kComplete}, legacy())}),
       json{{"method", "POST"},
            {"path_suffix", "/tool-results"},
            {"replies", {textReply(500, "<html><body><h1>Internal Server Error</h1></body></html>")}}}});
  openPanel(fixture.baseURL());
  click("aiGiveConsent");
  send("how many rows?");
  ASSERT_EQ(toolStatuses(fixture).size(), 1u);
  EXPECT_EQ(states(), (std::vector<D>{D::answeredInPart}));
  ASSERT_TRUE(barShows());
  EXPECT_NE(barText().find("HTTP 500"), std::string::npos) << barText();
  EXPECT_EQ(barText().find("may have been received"), std::string::npos) << barText();
  ASSERT_TRUE(retryOffered());
  retry();
  EXPECT_EQ(received(fixture), (Texts{"how many rows?", "how many rows?"}));
  EXPECT_EQ(shown(), (Texts{"how many rows?", "Two rows."}));
  EXPECT_EQ(toolStatuses(fixture).size(), 1u);
  EXPECT_FALSE(barShows());
}

// A reply that only keeps the connection alive and never completes can be stopped, by
// Escape or by Stop: the part that arrived is marked cut off, the conversation can change
// again, and Retry asks once more.
TEST_F(AIPanelDeliveryTest, AReplyThatNeverEndsIsStoppedByEscapeOrStop) {
  for (bool byEscape : {true, false}) {
    std::vector<std::string> chunks;
    if (byEscape) chunks.push_back(delta("Working on it"));
    for (int i = 0; i < 300; ++i) chunks.push_back(": keep-alive\n\n");
    auto endless = sseReply(chunks, legacy());
    endless["delay"] = 0.2;
    AgentServiceFixture fixture({messages({endless, sseReply({delta("Done."), kComplete}, legacy())})});
    openPanel(fixture.baseURL());
    if (auto* consent = child<QAbstractButton>("aiGiveConsent"); consent && consent->isVisible()) consent->click();
    type("take your time");
    ASSERT_TRUE(pumpUntil([&] { return received(fixture).size() == 1 && controller->aiSession()->isStreaming(); }));
    if (byEscape) ASSERT_TRUE(pumpUntil([&] { return shown().size() == 2 && shown()[1] == "Working on it"; }));
    ASSERT_TRUE(pumpUntil([&] { return child<QAbstractButton>("aiStopReply")->isVisible(); }));
    EXPECT_FALSE(child<QPushButton>("aiNewChat")->isEnabled());
    if (byEscape)
      pressKey(panel->composer()->field(), Qt::Key_Escape);
    else
      click("aiStopReply");
    ASSERT_TRUE(pumpUntil([&] { return !controller->aiSession()->isStreaming(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(settled());
    QApplication::processEvents();
    EXPECT_FALSE(child<QAbstractButton>("aiStopReply")->isVisible());
    EXPECT_TRUE(child<QPushButton>("aiNewChat")->isEnabled());
    ASSERT_TRUE(barShows());
    if (byEscape) {
      EXPECT_EQ(shown(), (Texts{"take your time", "Working on it"}));
      EXPECT_EQ(states(), (std::vector<D>{D::answeredInPart}));
      EXPECT_EQ(barText(), "The reply was stopped. The answer was cut off.");
    } else {
      EXPECT_EQ(shown(), (Texts{"take your time"}));
      EXPECT_EQ(states(), (std::vector<D>{D::stopped}));
      EXPECT_EQ(barText(), "The reply was stopped.");
    }
    retry();
    EXPECT_EQ(received(fixture), (Texts{"take your time", "take your time"})) << byEscape;
    EXPECT_EQ(shown(), (Texts{"take your time", "Done."})) << byEscape;
    click("aiNewChat");
    ASSERT_TRUE(settled());
  }
}

// Stop pressed as soon as the message is sent, before the reply's stream has opened, holds:
// the reply that would never end is stopped as it opens, and Retry asks once more.
TEST_F(AIPanelDeliveryTest, StopPressedBeforeTheReplyOpensStopsIt) {
  std::vector<std::string> chunks;
  for (int i = 0; i < 300; ++i) chunks.push_back(": keep-alive\n\n");
  auto endless = sseReply(chunks, legacy());
  endless["delay"] = 0.2;
  AgentServiceFixture fixture({messages({endless})});
  openPanel(fixture.baseURL());
  click("aiGiveConsent");
  type("right away");
  ASSERT_TRUE(child<QAbstractButton>("aiStopReply")->isVisible());
  click("aiStopReply");
  ASSERT_TRUE(pumpUntil([&] { return !controller->aiSession()->isStreaming(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(settled());
  QApplication::processEvents();
  EXPECT_EQ(states(), (std::vector<D>{D::stopped}));
  ASSERT_TRUE(barShows());
  EXPECT_EQ(barText(), "The reply was stopped.");
  // The stream may have been stopped before its request went: the service answers now.
  fixture.setRoutes({messages({sseReply({delta("Done."), kComplete}, legacy())})});
  const auto before = received(fixture).size();
  retry();
  EXPECT_EQ(receivedAfter(fixture, before), (Texts{"right away"}));
  EXPECT_EQ(shown(), (Texts{"right away", "Done."}));
}

// Stopped, by Stop or Escape, a reply is not asked again by the next message: the new one
// goes at once, and the stopped one reaches the service once more only on Retry. For a
// reply that streams slowly, one that never ends and shows words, and one that never ends
// and shows nothing.
TEST_F(AIPanelDeliveryTest, AStoppedReplyIsNotAskedAgainByTheNextMessage) {
  struct Case {
    const char* name;
    nlohmann::json reply;
    bool words;
  };
  const Case cases[] = {{"slow", slowReply("Slowly"), true},
                        {"endless with words", endlessReply(true), true},
                        {"endless and silent", endlessReply(false), false}};
  for (const auto& c : cases) {
    for (bool byEscape : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (byEscape ? ", Escape" : ", Stop"));
      AgentServiceFixture fixture({messages({c.reply, sseReply({delta("Two."), kComplete}, legacy()),
                                             sseReply({delta("One again."), kComplete}, legacy())})});
      openPanel(fixture.baseURL());
      if (auto* consent = child<QAbstractButton>("aiGiveConsent"); consent && consent->isVisible()) consent->click();
      type("st1");
      ASSERT_TRUE(pumpUntil([&] { return received(fixture).size() == 1 && controller->aiSession()->isStreaming(); }));
      if (c.words) ASSERT_TRUE(pumpUntil([&] { return shown().size() == 2 && !shown()[1].empty(); }));
      stopReply(byEscape);
      const auto stoppedAs = states();
      ASSERT_EQ(stoppedAs.size(), 1u);
      EXPECT_EQ(stoppedAs[0], c.words ? D::answeredInPart : D::stopped);
      EXPECT_EQ(deliveryLines().value(0), c.words ? "Answered in part" : "Stopped");

      send("st2");
      EXPECT_EQ(received(fixture), (Texts{"st1", "st2"}));
      ASSERT_EQ(states().size(), 2u);
      EXPECT_EQ(states()[0], stoppedAs[0]);
      EXPECT_EQ(states()[1], D::answered);
      EXPECT_EQ(shown().back(), "Two.");
      // Only Retry asks again, once.
      ASSERT_TRUE(retryOffered());
      retry();
      EXPECT_EQ(received(fixture), (Texts{"st1", "st2", "st1"}));
      EXPECT_EQ(states(), (std::vector<D>{D::answered, D::answered}));
      EXPECT_FALSE(retryOffered());
      panel.reset();
      controller.reset();
      ASSERT_TRUE(settled());
    }
  }
}

// A message answered in part while a fault lasts (cut off, or its tool's result refused)
// is not sent again by each next message, nor its statement run again: the new message
// goes alone.
TEST_F(AIPanelDeliveryTest, AMessageAnsweredInPartIsNotSentAgainByTheNextOne) {
  auto cut = sseReply({delta("Half of"), delta(" it")}, legacy());
  cut["cut"] = true;
  const std::string errorPage = "<html><body><h1>Internal Server Error</h1></body></html>";
  struct Case {
    const char* name;
    std::vector<nlohmann::json> routes;
  };
  const Case cases[] = {
      {"cut off", {messages({cut, textReply(500, errorPage)})}},
      {"tool result refused",
       {messages({sseReply({runSQL("c1", "SELECT id FROM t"), delta("never read"), kComplete}, legacy()),
                  textReply(500, errorPage)}),
        json{{"method", "POST"}, {"path_suffix", "/tool-results"}, {"replies", {textReply(500, errorPage)}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentServiceFixture fixture(std::initializer_list<json>{});
    fixture.setRoutes(c.routes);
    openPanel(fixture.baseURL());
    if (auto* consent = child<QAbstractButton>("aiGiveConsent"); consent && consent->isVisible()) consent->click();
    send("first");
    EXPECT_EQ(states(), (std::vector<D>{D::answeredInPart}));
    const auto runs = toolStatuses(fixture).size();
    send("second");
    send("third");
    // The second, which the service did not take, goes first again; the first never does.
    EXPECT_EQ(received(fixture), (Texts{"first", "second", "second"}));
    EXPECT_EQ(toolStatuses(fixture).size(), runs);
    EXPECT_EQ(states(), (std::vector<D>{D::answeredInPart, D::failed, D::failed}));
    panel.reset();
    controller.reset();
    ASSERT_TRUE(settled());
  }
}

// A message taken back by the pencil, and a draft typed and not sent, are kept with the
// conversation across a quit: the next start has them in the message field, and sent, each
// goes once.
TEST_F(AIPanelDeliveryTest, AMessageTakenBackAndAnUnsentDraftOutliveAQuit) {
  AgentServiceFixture fixture({messages({sseReply({delta("First."), kComplete}, legacy()),
                                         textReply(502, "<html><body><h1>Bad Gateway</h1></body></html>"),
                                         sseReply({delta("Better."), kComplete}, legacy())})});
  openPanel(fixture.baseURL());
  click("aiGiveConsent");
  send("hello");
  send("tpyo");
  ASSERT_EQ(states(), (std::vector<D>{D::answered, D::failed}));
  // The pencil of the failed message, the last one.
  QAbstractButton* pencil = nullptr;
  for (auto* button : panel->findChildren<QAbstractButton*>("chatEditMessage"))
    if (button->isVisible()) pencil = button;
  ASSERT_TRUE(pencil);
  pencil->click();
  ASSERT_TRUE(pumpUntil([&] { return shown() == Texts{"hello", "First."}; }));
  EXPECT_EQ(controller->draft(), "tpyo");

  restart(fixture.baseURL());
  ASSERT_TRUE(pumpUntil([&] { return shown() == Texts{"hello", "First."}; }));
  ASSERT_TRUE(pumpUntil([&] { return controller->draft() == "tpyo"; })) << controller->draft();
  EXPECT_EQ(panel->composer()->field()->toPlainText(), "tpyo");

  // Written further and not sent, the draft is what the next start shows.
  auto* field = panel->composer()->field();
  field->setFocus();
  field->selectAll();
  typeText(field, "typo, almost");
  ASSERT_EQ(controller->draft(), "typo, almost");
  restart(fixture.baseURL());
  ASSERT_TRUE(pumpUntil([&] { return controller->draft() == "typo, almost"; })) << controller->draft();
  const auto before = received(fixture).size();
  pressKey(panel->composer()->field(), Qt::Key_Return);
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pumpUntil([&] { return !controller->aiSession()->isStreaming(); }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(receivedAfter(fixture, before), (Texts{"typo, almost"}));
  EXPECT_EQ(shown(), (Texts{"hello", "First.", "typo, almost", "Better."}));
  // Sent, it is no longer kept as the draft.
  restart(fixture.baseURL());
  ASSERT_TRUE(pumpUntil([&] { return shown().size() == 4; }));
  EXPECT_EQ(controller->draft(), "");
}

// A message half answered when the window quits comes back with what was answered, marked
// answered in part, and Retry asks it again once.
TEST_F(AIPanelDeliveryTest, AMessageHalfAnsweredAtQuitComesBackAnsweredInPart) {
  AgentServiceFixture fixture({messages({endlessReply(true), sseReply({delta("Done."), kComplete}, legacy())})});
  openPanel(fixture.baseURL());
  click("aiGiveConsent");
  type("take your time");
  ASSERT_TRUE(pumpUntil([&] { return shown() == Texts{"take your time", "Working on it"}; }));

  restart(fixture.baseURL());
  ASSERT_TRUE(pumpUntil([&] { return shown() == Texts{"take your time", "Working on it"}; }))
      << shown().size();
  QApplication::processEvents();
  EXPECT_EQ(states(), (std::vector<D>{D::answeredInPart}));
  EXPECT_EQ(deliveryLines(), (QStringList{"Answered in part", "Incomplete: the answer was cut off."}));
  ASSERT_TRUE(barShows());
  EXPECT_EQ(barText(), "DizuvAD closed while the answer arrived. The answer was cut off.");
  EXPECT_EQ(received(fixture), (Texts{"take your time"}));
  retry();
  EXPECT_EQ(received(fixture), (Texts{"take your time", "take your time"}));
  EXPECT_EQ(shown(), (Texts{"take your time", "Done."}));
}

// While its answer streams a message no longer reads "Sending…"; a request the service
// took and closed unanswered does not say it was not sent, while one refused does.
TEST_F(AIPanelDeliveryTest, EachDeliveryStateSaysWhatHappened) {
  {
    AgentServiceFixture fixture({messages({endlessReply(true)})});
    openPanel(fixture.baseURL());
    if (auto* consent = child<QAbstractButton>("aiGiveConsent"); consent && consent->isVisible()) consent->click();
    type("stream");
    ASSERT_TRUE(pumpUntil([&] { return shown() == Texts{"stream", "Working on it"}; }));
    QApplication::processEvents();
    EXPECT_EQ(states(), (std::vector<D>{D::answering}));
    EXPECT_FALSE(deliveryLines().contains("Sending…")) << deliveryLines().join(", ").toStdString();
    stopReply(false);
    panel.reset();
    controller.reset();
    ASSERT_TRUE(settled());
  }
  {
    AgentServiceFixture fixture({messages({dropReply()})});
    openPanel(fixture.baseURL());
    if (auto* consent = child<QAbstractButton>("aiGiveConsent"); consent && consent->isVisible()) consent->click();
    send("dropped");
    ASSERT_FALSE(received(fixture).empty());
    ASSERT_TRUE(barShows());
    EXPECT_EQ(barText().find("not sent"), std::string::npos) << barText();
    EXPECT_TRUE(barText().ends_with("The service did not answer the message.")) << barText();
    EXPECT_EQ(deliveryLines(), (QStringList{"Failed"}));
    panel.reset();
    controller.reset();
    ASSERT_TRUE(settled());
  }
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const std::string refusing = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/";
  closed.close();
  openPanel(refusing);
  if (auto* consent = child<QAbstractButton>("aiGiveConsent"); consent && consent->isVisible()) consent->click();
  send("refused");
  ASSERT_TRUE(barShows());
  EXPECT_TRUE(barText().ends_with("The message was not sent.")) << barText();
}

// Stop, or Escape, while an auto-run read runs on PostgreSQL cancels it on the server and
// ends the turn at once; the line under the transcript names the tool as its row does.
TEST_F(AIPanelDeliveryTest, StopDuringARunningReadCancelsItOnTheServer) {
  auto postgres = sessions.postgres();
  auto observer = sessions.postgres();
  for (bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Escape" : "Stop");
    AgentServiceFixture fixture(
        {messages({sseReply({runSQL("c1", "SELECT pg_sleep(40)"), delta("never read"), kComplete}, legacy()),
                   sseReply({delta("Next."), kComplete}, legacy())}),
         toolResults()});
    openPanel(fixture.baseURL(), {});
    bindTo(postgres);
    if (auto* consent = child<QAbstractButton>("aiGiveConsent"); consent && consent->isVisible()) consent->click();
    auto* autoRun = child<QMenu>("aiSettingsMenu")->findChild<QAction*>("aiAutoRunSelects");
    if (!autoRun->isChecked()) autoRun->trigger();
    ASSERT_TRUE(controller->autoApproveSelects());
    type("sleep");
    auto* line = child<QLabel>("aiRunningTool");
    ASSERT_TRUE(pumpUntil([&] { return line->isVisible(); }));
    EXPECT_EQ(line->text(), "Running SQL…");
    auto sleeping = [&] { return activeStatements(observer, "pg_sleep(40)"); };
    ASSERT_TRUE(pumpUntil([&] { return sleeping() == 1; })) << "the read did not start";
    const auto started = std::chrono::steady_clock::now();
    stopReply(byEscape);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_TRUE(pumpUntil([&] { return sleeping() == 0; })) << "the read still runs on the server";
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(states(), (std::vector<D>{D::answeredInPart}));
    EXPECT_TRUE(toolStatuses(fixture).empty());
    ASSERT_TRUE(barShows());
    EXPECT_EQ(barText(), "The reply was stopped. The answer was cut off.");
    // The next message goes alone.
    send("next");
    EXPECT_EQ(received(fixture), (Texts{"sleep", "next"}));
    panel.reset();
    controller.reset();
    ASSERT_TRUE(settled());
  }
}

// Stop while a statement the user approved runs: it is not taken back, the line says the
// reply stops once it has finished, and then it does.
TEST_F(AIPanelDeliveryTest, StopDuringAnApprovedStatementWaitsForIt) {
  auto postgres = sessions.postgres();
  auto observer = sessions.postgres();
  AgentServiceFixture fixture(
      {messages({sseReply({runSQL("c1", "SELECT pg_sleep(4)"), delta("never read"), kComplete}, legacy())}),
       toolResults()});
  openPanel(fixture.baseURL(), {});
  bindTo(postgres);
  click("aiGiveConsent");
  // Every statement is asked first.
  auto* autoRun = child<QMenu>("aiSettingsMenu")->findChild<QAction*>("aiAutoRunSelects");
  if (autoRun->isChecked()) autoRun->trigger();
  ASSERT_FALSE(controller->autoApproveSelects());
  type("sleep a little");
  auto* approval = panel->findChild<ApprovalCard*>("aiApprovalCard");
  ASSERT_TRUE(pumpUntil([&] { return approval->isVisible(); }));
  auto* run = approval->findChild<QAbstractButton*>("approvalRun");
  ASSERT_TRUE(run);
  run->click();
  auto* line = child<QLabel>("aiRunningTool");
  ASSERT_TRUE(pumpUntil([&] { return line->isVisible() && line->text() == "Running SQL…"; })) << line->text().toStdString();
  ASSERT_TRUE(pumpUntil([&] { return activeStatements(observer, "pg_sleep(4)") == 1; })) << "the statement did not start";
  click("aiStopReply");
  ASSERT_TRUE(pumpUntil([&] { return line->text() == "The reply stops once the statement has finished."; }))
      << line->text().toStdString();
  ASSERT_TRUE(pumpUntil([&] { return !controller->aiSession()->isStreaming(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(settled());
  QApplication::processEvents();
  EXPECT_FALSE(line->isVisible());
  EXPECT_EQ(activeStatements(observer, "pg_sleep(4)"), 0);
  EXPECT_EQ(states(), (std::vector<D>{D::answeredInPart}));
  EXPECT_TRUE(toolStatuses(fixture).empty());
}

}  // namespace
}  // namespace orvel::testing
