// Generated trials of the assistant panel against an agent service that fails in each of the
// ways it can: one to three messages are written while the service refuses, drops the
// connection, answers with an error page, sends a stream that does not parse, cuts the
// answer off, never ends it, fails a tool's result, or the network goes; between them the
// user presses Retry, edits a failed message, saves the service settings, opens the
// conversation again from History, restarts the panel, writes while a reply streams, stops
// a reply (healthy, slow or never ending) by Stop or Escape and writes the next message,
// takes a message back with the pencil and quits, quits with a draft typed, or stops a read
// the assistant runs on PostgreSQL. Then the service is mended and the user retries. No
// message may be lost: while the fault lasts each is shown without its full answer, with a
// way to send it (kept across a restart); once it is gone each one not yet answered reaches
// the service exactly once, in the order written. No message is ever taken by the service
// (answered with a stream) more often than the user asked for it, a Retry counting as an
// ask, and no read stopped by the user still runs on the server.
//
// DIZUVAD_RANDOM_SEED sets the seed, DIZUVAD_RANDOM_TRIALS how many trials are made and
// DIZUVAD_RANDOM_FIRST_TRIAL the first one's number (a failing trial is replayed alone with
// its seed, its number and a count of 1).
#include <QDialogButtonBox>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "AIPanelViewFixture.h"
#include "OrvelUI/Models/Assistant/AIServiceSettings.h"
#include "OrvelUI/Views/Assistant/AIServiceSettingsDialog.h"

namespace orvel::testing {
namespace {

using D = AITurn::Delivery;
using Texts = std::vector<std::string>;

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

// What the service does while the fault lasts.
enum class Fault { dropped, error500, error502, unauthorized, unreadable, cutOff, endless, networkLost, toolResult500 };
constexpr Fault kFaults[] = {Fault::dropped,      Fault::error500,    Fault::error502,
                             Fault::unauthorized, Fault::unreadable,  Fault::cutOff,
                             Fault::endless,      Fault::networkLost, Fault::toolResult500};

const char* nameOf(Fault fault) {
  switch (fault) {
    case Fault::dropped:
      return "connection dropped";
    case Fault::error500:
      return "HTTP 500 page";
    case Fault::error502:
      return "HTTP 502 page";
    case Fault::unauthorized:
      return "HTTP 401";
    case Fault::unreadable:
      return "stream that does not parse";
    case Fault::cutOff:
      return "stream cut mid-answer";
    case Fault::endless:
      return "stream that never ends";
    case Fault::networkLost:
      return "network lost";
    case Fault::toolResult500:
      return "tool result answered HTTP 500";
  }
  return "?";
}

const std::string kAnswer = "Answered.";

json toolResultsRoute(json reply) {
  return json{{"method", "POST"}, {"path_suffix", "/tool-results"}, {"replies", {std::move(reply)}}};
}

std::vector<json> healthyRoutes() {
  return {messages({sseReply({delta(kAnswer), kComplete}, legacy())}),
          toolResultsRoute(jsonReply(200, {{"delivered", true}, {"receipt_id", "r"}, {"duplicate", false}}))};
}

// The service's routes while `fault` lasts; each reply is the last of its route, so it is
// given to every request.
std::vector<json> faultRoutes(Fault fault) {
  const std::string errorPage = "<html><body><h1>Server Error</h1></body></html>";
  switch (fault) {
    case Fault::dropped:
    case Fault::networkLost:
      return {messages({dropReply()})};
    case Fault::error500:
      return {messages({textReply(500, errorPage)})};
    case Fault::error502:
      return {messages({textReply(502, errorPage)})};
    case Fault::unauthorized:
      return {messages({textReply(401, "<html><body><h1>Unauthorized</h1></body></html>")})};
    case Fault::unreadable:
      return {messages(
          {sseReply({"event: message.delta\ndata: {not json\n\n", "data: \x01\x02\n\n", "event: \n\n"}, legacy())})};
    case Fault::cutOff: {
      auto cut = sseReply({delta("Half of"), delta(" it")}, legacy());
      cut["cut"] = true;
      return {messages({cut})};
    }
    case Fault::endless: {
      std::vector<std::string> chunks{delta("Working on it")};
      for (int i = 0; i < 600; ++i) chunks.push_back(": keep-alive\n\n");
      auto endless = sseReply(chunks, legacy());
      endless["delay"] = 0.2;
      return {messages({endless})};
    }
    case Fault::toolResult500:
      return {messages({sseReply({runSQL("c1", "SELECT 1 AS id"), delta("never read"), kComplete}, legacy())}),
              toolResultsRoute(textReply(500, errorPage))};
  }
  return {};
}

// How a service that works answers, for a reply the user stops.
enum class Pace { healthy, slow, endless, slowRead };
constexpr Pace kPaces[] = {Pace::healthy, Pace::slow, Pace::endless, Pace::slowRead};

const char* nameOf(Pace pace) {
  switch (pace) {
    case Pace::healthy:
      return "healthy";
    case Pace::slow:
      return "slow";
    case Pace::endless:
      return "never ending";
    case Pace::slowRead:
      return "asking for a read that takes long";
  }
  return "?";
}

// The read the service asks for that takes long; the server shows it running by its call.
const std::string kSlowRead = "SELECT pg_sleep(30)";

std::vector<json> paceRoutes(Pace pace) {
  switch (pace) {
    case Pace::healthy:
      return healthyRoutes();
    case Pace::slow: {
      std::vector<std::string> chunks{delta(kAnswer)};
      for (int i = 0; i < 20; ++i) chunks.push_back(": still here\n\n");
      chunks.push_back(kComplete);
      auto slow = sseReply(chunks, legacy());
      slow["delay"] = 0.1;
      return {messages({slow}), healthyRoutes()[1]};
    }
    case Pace::endless:
      return faultRoutes(Fault::endless);
    case Pace::slowRead:
      return {messages({sseReply({runSQL("c1", kSlowRead), delta("never read"), kComplete}, legacy())}),
              healthyRoutes()[1]};
  }
  return {};
}

// The messages a text stands for: a run of messages written while a reply streamed is sent
// as one, its lines numbered "1) ", "2) " ...
Texts messagesIn(const std::string& text) {
  Texts lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() < 2) return {text};
  Texts parts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string number = std::to_string(i + 1) + ") ";
    if (!lines[i].starts_with(number)) return {text};
    parts.push_back(lines[i].substr(number.size()));
  }
  return parts;
}

template <class T>
std::string joined(const std::vector<T>& items) {
  std::ostringstream out;
  for (std::size_t i = 0; i < items.size(); ++i) out << (i ? ", " : "") << '"' << items[i] << '"';
  return "[" + out.str() + "]";
}

class AIPanelDeliveryTrialTest : public AIPanelViewTest {
 protected:
  // One trial: its own store, service and panel.
  struct Trial {
    std::mt19937_64 random;
    std::unique_ptr<AgentServiceFixture> service;
    std::shared_ptr<AIServiceSettings> serviceSettings;
    std::unique_ptr<UserDefaults> defaults;
    Uuid profile = Uuid::random();
    std::optional<AIPanelController::AIConnectionSettings> savedSettings;
    std::shared_ptr<QtNetworkPathMonitor> monitor;
    bool networkUp = true;
    std::optional<Fault> current;  // nothing once mended, or while the service works
    bool working = false;          // the service answers (the user stops its replies)
    Texts written;                 // the messages the user wrote and did not take back, in order
    std::map<std::string, int> asked;     // how often the user asked for each message
    std::set<std::string> mayBeAnswered;  // written or retried while the service worked
    std::vector<std::string> steps;
    std::size_t sent = 0;
    std::size_t number = 0;

    std::size_t pick(std::size_t count) { return static_cast<std::size_t>(random() % count); }
    bool chance(int percent) { return static_cast<int>(random() % 100) < percent; }
  };

  void step(const std::string& what) { trial->steps.push_back(what); }

  void openPanel() {
    auto& t = *trial;
    if (!postgres) {
      postgres = sessions.postgres();
      // Its server process: the reads of other runs on the same server are not the trial's.
      auto stream = postgres->connection->execute("SELECT pg_backend_pid()");
      while (auto event = stream.next())
        if (event->kind() == ResultEvent::Kind::rows && !event->rowBatch().empty())
          postgresPID = event->rowBatch().front().at(0).intValue();
    }
    controller = AIPanelController::make({[] { return std::string("token-1"); }, [] {}}, t.service->baseURL(), store,
                                         [this] { return trial->monitor = std::make_shared<QtNetworkPathMonitor>(); });
    AIPanelController::WorkspaceCallbacks callbacks;
    callbacks.loadSettings = [this](const Uuid&) { return trial->savedSettings; };
    callbacks.saveSettings = [this](const Uuid&, const AIPanelController::AIConnectionSettings& settings) {
      trial->savedSettings = settings;
    };
    controller->setCallbacks(std::move(callbacks));
    panel = std::make_unique<AIPanelView>(controller, [] {});
    panel->setServiceSettings(t.serviceSettings);
    panel->resize(420, 700);
    panel->show();
    // On PostgreSQL, where a read the assistant runs can be seen on the server.
    AIPanelController::Binding binding;
    binding.session = *postgres;
    binding.catalog = std::make_shared<SchemaCatalog>(*postgres, nullptr);
    binding.profileID = t.profile;
    controller->bind(binding);
    settled();
    // The watch's first report is this machine's; the trial's own comes after it.
    loop->runPending();
    if (t.monitor) reportNetwork();
    if (auto* consent = child<QAbstractButton>("aiGiveConsent"); consent && consent->isVisible()) consent->click();
  }

  void reportNetwork() {
    trial->monitor->report(trial->networkUp ? QNetworkInformation::Reachability::Online
                                            : QNetworkInformation::Reachability::Disconnected);
  }

  bool streaming() { return controller->aiSession()->isStreaming(); }

  // A reply the service will not end: one asked while the service sends such replies, or
  // one that shows their first words, or one whose read runs.
  bool endlessReply() {
    return trial->current == Fault::endless || showsEndlessWords() || controller->aiSession()->runningTool();
  }
  bool showsEndlessWords() {
    const auto& transcript = controller->aiSession()->transcript();
    return std::any_of(transcript.begin(), transcript.end(), [](const AITurn& turn) {
      return turn.role == AITurn::Role::assistant && !turn.incomplete && turn.text == "Working on it";
    });
  }

  // Waits until no reply streams; a reply the service never ends is stopped as a user
  // would, by Stop or by Escape.
  bool quiet() {
    auto* stop = child<QAbstractButton>("aiStopReply");
    for (int round = 0; round < 20; ++round) {
      // The work in the background ends, or a reply streams (which is such work too).
      const bool calm = pumpUntil([&] { return streaming() || waitForDetachedWork(std::chrono::milliseconds(0)); },
                                  std::chrono::seconds(60));
      if (!calm) return restless("work in the background that does not end");
      QApplication::processEvents();
      if (!streaming()) {
        // A queued message may have started a turn as the last one ended.
        loop->runPending();
        QApplication::processEvents();
        if (!streaming() && waitForDetachedWork(std::chrono::milliseconds(0))) return true;
        continue;
      }
      const bool ended =
          pumpUntil([&] { return !streaming() || (stop->isVisible() && endlessReply()); }, std::chrono::seconds(120));
      if (!ended) return restless("a reply that does not end");
      if (!streaming()) continue;
      auto* field = panel->composer()->field();
      const auto asked = trial->service->requests().size();
      if (trial->chance(50)) {
        // In the message field of the active window, as after a click into it.
        panel->activateWindow();
        field->setFocus();
        if (!pumpUntil([&] { return QApplication::focusWidget() == field; })) return restless("no focus for Escape");
        step("Escape stops the reply");
        pressKey(field, Qt::Key_Escape);
      } else {
        step("Stop stops the reply");
        stop->click();
      }
      // Stopped, the turn ends; a message queued behind it may start the next one at once,
      // which asks the service again.
      if (!pumpUntil([&] { return !streaming() || trial->service->requests().size() > asked; },
                     std::chrono::seconds(30)))
        return restless("a reply not stopped");
    }
    return restless("replies that keep starting");
  }
  bool restless(const std::string& why) {
    step("the panel does not come to rest: " + why);
    return false;
  }

  void beginFault(Fault fault) {
    auto& t = *trial;
    step(std::string("the service now: ") + nameOf(fault));
    t.current = fault;
    t.service->setRoutes(faultRoutes(fault));
    const bool up = fault != Fault::networkLost;
    if (up != t.networkUp) {
      t.networkUp = up;
      step(up ? "the network returns" : "the network is lost");
      reportNetwork();
    }
  }

  std::string nextMessage() {
    return "trial " + std::to_string(trial->number) + " message " + std::to_string(++trial->sent);
  }

  void write(const std::string& text) {
    auto* field = panel->composer()->field();
    field->setFocus();
    field->selectAll();
    typeText(field, QString::fromStdString(text));
    pressKey(field, Qt::Key_Return);
    trial->written.push_back(text);
    ++trial->asked[text];
    if (trial->working) trial->mayBeAnswered.insert(text);
  }

  std::vector<const AITurn*> userTurns() {
    std::vector<const AITurn*> turns;
    for (const auto& turn : controller->aiSession()->transcript())
      if (turn.role == AITurn::Role::user) turns.push_back(&turn);
    return turns;
  }
  Texts shownMessages() {
    Texts texts;
    for (const auto* turn : userTurns())
      for (auto& text : messagesIn(turn->text)) texts.push_back(std::move(text));
    return texts;
  }
  Texts receivedSince(std::size_t from) {
    Texts texts;
    const auto requests = trial->service->requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      const auto& request = requests[i];
      if (request["method"] == "POST" && request["path"].get<std::string>().ends_with("/messages") &&
          request["json"].is_object())
        for (auto& text : messagesIn(request["json"].value("text", std::string()))) texts.push_back(std::move(text));
    }
    return texts;
  }
  bool visible(const char* name) {
    auto* widget = child<QWidget>(name);
    return widget && widget->isVisible();
  }
  // The transcript as a failure tells it: each turn's role, state and text.
  std::string described() {
    std::ostringstream out;
    for (const auto& turn : controller->aiSession()->transcript())
      out << "\n    " << (turn.role == AITurn::Role::user ? "user" : "assistant") << " state "
          << static_cast<int>(turn.delivery) << (turn.incomplete ? " incomplete" : "") << " \"" << turn.text << "\"";
    return out.str();
  }
  int incompleteLines() {
    int count = 0;
    for (auto* label : panel->findChildren<QLabel*>("chatDeliveryState"))
      if (label->isVisible() && label->text().startsWith("Incomplete")) ++count;
    return count;
  }

  // While the fault lasts: every message written is shown, in order, unsent, with Retry
  // (or waiting for the network that is gone); a part of an answer is marked incomplete.
  void expectKept(const std::string& when) {
    auto& t = *trial;
    EXPECT_EQ(shownMessages(), t.written) << when;
    const auto& transcript = controller->aiSession()->transcript();
    int incomplete = 0, incompleteWithText = 0;
    for (std::size_t i = 0; i < transcript.size(); ++i) {
      const auto& turn = transcript[i];
      if (turn.role == AITurn::Role::assistant) {
        incomplete += turn.incomplete ? 1 : 0;
        incompleteWithText += turn.incomplete && !turn.text.empty() ? 1 : 0;
        continue;
      }
      const bool waitsForNetwork = turn.delivery == D::waitingForNetwork && !t.networkUp;
      // A message may be answered only when the service worked as it went.
      bool answerable = turn.delivery == D::answered;
      for (const auto& part : messagesIn(turn.text)) answerable = answerable && t.mayBeAnswered.contains(part);
      EXPECT_TRUE(turn.delivery == D::failed || turn.delivery == D::answeredInPart || turn.delivery == D::stopped ||
                  turn.delivery == D::unanswered || waitsForNetwork || answerable)
          << when << ": \"" << turn.text << "\" is in state " << static_cast<int>(turn.delivery);
      if (turn.delivery == D::answeredInPart) {
        EXPECT_TRUE(i + 1 < transcript.size() && transcript[i + 1].role == AITurn::Role::assistant &&
                    transcript[i + 1].incomplete)
            << when << ": the part answered of \"" << turn.text << "\" is not marked incomplete";
      }
    }
    // Each part of an answer that shows words is marked; one that shows nothing (a tool's
    // work, which is not stored) may be too.
    const int marked = incompleteLines();
    EXPECT_TRUE(marked >= incompleteWithText && marked <= incomplete)
        << when << ": " << marked << " parts of answers shown incomplete, in " << described();
    const bool anyFailed = std::any_of(transcript.begin(), transcript.end(), [](const AITurn& turn) {
      return turn.role == AITurn::Role::user && turn.isRetryable() && turn.delivery != D::waitingForNetwork;
    });
    if (anyFailed) {
      EXPECT_TRUE(visible("aiErrorBar")) << when << ": no bar over failed messages";
      EXPECT_TRUE(visible("aiRetryUnsent")) << when << ": no Retry for failed messages";
    }
    expectTakenAsAsked(when);
  }

  // No message was taken by the service (answered with a stream) more often than asked.
  void expectTakenAsAsked(const std::string& when) {
    std::map<std::string, int> taken;
    for (const auto& request : trial->service->requests())
      if (request["method"] == "POST" && request["path"].get<std::string>().ends_with("/messages") &&
          request["json"].is_object() && request.value("answer", json()) == 200)
        for (const auto& part : messagesIn(request["json"].value("text", std::string()))) ++taken[part];
    for (const auto& [text, count] : taken)
      EXPECT_LE(count, trial->asked[text]) << when << ": \"" << text << "\" was taken " << count << " times, asked "
                                           << trial->asked[text];
  }

  // Presses Retry: each message it sends again is asked once more, and goes after the ones
  // answered since.
  void pressRetry() {
    Texts answered, again;
    for (const auto* turn : userTurns())
      for (const auto& part : messagesIn(turn->text)) {
        if (turn->delivery == D::answered) {
          answered.push_back(part);
          continue;
        }
        again.push_back(part);
        ++trial->asked[part];
        if (trial->working) trial->mayBeAnswered.insert(part);
      }
    answered.insert(answered.end(), again.begin(), again.end());
    trial->written = answered;
    click("aiRetryUnsent");
  }

  // The runs of the slow read on the server now, each by its backend and start.
  std::set<std::string> slowReads() {
    if (!observer) observer = sessions.postgres();
    auto stream = observer->connection->execute(
        "SELECT pid::text || '@' || query_start::text FROM pg_stat_activity WHERE state = 'active' AND "
        "pid = " + std::to_string(postgresPID) + " AND strpos(query, " +
        observer->dialect->quotedStringLiteral(kSlowRead.substr(7)) + ") > 0");
    std::set<std::string> runs;
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows)
        for (const auto& row : event->rowBatch()) runs.insert(row.at(0).displayString().value_or(""));
    return runs;
  }

  // Quits and starts again, as Ctrl+Q and a new start do.
  void restartPanel() {
    auto& t = *trial;
    panel.reset();
    controller.reset();
    t.monitor.reset();
    ASSERT_TRUE(settled());
    openPanel();
    ASSERT_TRUE(pumpUntil([&] { return shownMessages() == t.written; }))
        << "after the restart: " << joined(shownMessages());
  }

  // Writes `text` into the message field without sending it.
  void draft(const std::string& text) {
    auto* field = panel->composer()->field();
    field->setFocus();
    field->selectAll();
    typeText(field, QString::fromStdString(text));
  }
  // Sends what the message field holds.
  void sendDraft() {
    const std::string text = controller->draft();
    pressKey(panel->composer()->field(), Qt::Key_Return);
    for (const auto& part : messagesIn(text)) {
      trial->written.push_back(part);
      ++trial->asked[part];
    }
  }

  // The service works for a while (healthy, slow, never ending, or asking for a long read);
  // a message is written and its reply stopped, by Stop or Escape, as soon as it shows;
  // then the next message is written at once. The fault comes back after.
  void stopThenWrite() {
    auto& t = *trial;
    const Pace pace = kPaces[t.pick(std::size(kPaces))];
    const auto fault = t.current;
    step(std::string("the service now works, ") + nameOf(pace));
    t.current.reset();
    t.working = true;
    t.service->setRoutes(paceRoutes(pace));
    if (!t.networkUp) {
      t.networkUp = true;
      step("the network returns");
      reportNetwork();
    }
    ASSERT_TRUE(quiet()) << "the panel did not come to rest";
    // Messages without a full answer may go with the next one now.
    for (const auto* turn : userTurns())
      for (const auto& part : messagesIn(turn->text)) t.mayBeAnswered.insert(part);
    const std::string first = nextMessage();
    step("write \"" + first + "\"");
    write(first);
    auto* stop = child<QAbstractButton>("aiStopReply");
    // Drawn first, so that a trial takes the same steps however quickly its replies come.
    const bool waitForWords = t.chance(50);  // a reply that never ends: stopped as it opens, or at its words
    const bool byEscape = t.chance(50);
    auto shows = [&] {
      if (!streaming()) return true;
      if (!stop->isVisible()) return false;
      switch (pace) {
        case Pace::slowRead:
          return controller->aiSession()->runningTool().has_value() && !slowReads().empty();
        case Pace::endless:
          return showsEndlessWords() || !waitForWords;
        default:
          return true;
      }
    };
    ASSERT_TRUE(pumpUntil(shows, std::chrono::seconds(60))) << "the reply did not show";
    if (streaming()) {
      const auto asking = t.service->requests().size();
      const auto reading = pace == Pace::slowRead ? slowReads() : std::set<std::string>{};
      step(byEscape ? "Escape stops the reply" : "Stop stops the reply");
      if (byEscape) {
        panel->activateWindow();
        auto* field = panel->composer()->field();
        field->setFocus();
        ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == field; })) << "no focus for Escape";
        pressKey(field, Qt::Key_Escape);
      } else {
        stop->click();
      }
      // Stopped, the turn ends; a message waiting behind it may start the next one at once.
      ASSERT_TRUE(pumpUntil([&] { return !streaming() || t.service->requests().size() > asking; },
                            std::chrono::seconds(20)))
          << "the reply was not stopped";
      // The read that ran is gone from the server (the next message's own may run by now).
      EXPECT_TRUE(pumpUntil([&] {
        const auto now = slowReads();
        return std::none_of(reading.begin(), reading.end(), [&](const std::string& run) { return now.contains(run); });
      })) << "the stopped read still runs on the server";
    }
    // The next message goes at once, whatever was stopped.
    t.service->setRoutes(healthyRoutes());
    const std::string second = nextMessage();
    step("write \"" + second + "\"");
    write(second);
    ASSERT_TRUE(quiet()) << "the panel did not come to rest";
    const auto last = userTurns().back();
    EXPECT_EQ(last->text, second);
    EXPECT_EQ(last->delivery, D::answered) << "the message after a stopped reply was not answered";
    expectKept("after \"" + t.steps.back() + "\"");
    t.working = false;
    if (fault) beginFault(*fault);
  }

  // The pencils of the messages without a full answer (one on an answered message makes a
  // new version of it, another matter); a turn's view stands at its place in the transcript.
  std::vector<QAbstractButton*> pencilsOfUnanswered() {
    std::vector<QAbstractButton*> pencils;
    const auto& transcript = controller->aiSession()->transcript();
    const auto views = panel->findChildren<TurnView*>();
    for (qsizetype i = 0; i < views.size() && static_cast<std::size_t>(i) < transcript.size(); ++i) {
      if (!transcript[static_cast<std::size_t>(i)].isRetryable()) continue;
      for (auto* button : views[i]->findChildren<QAbstractButton*>("chatEditMessage"))
        if (button->isVisible()) pencils.push_back(button);
    }
    return pencils;
  }

  // The user's actions while the fault lasts.
  void act() {
    auto& t = *trial;
    switch (t.pick(10)) {
      case 0:
        if (!visible("aiRetryUnsent")) return;
        step("Retry");
        pressRetry();
        break;
      case 1: {
        auto edits = pencilsOfUnanswered();
        if (edits.empty()) return;
        edits[t.pick(edits.size())]->click();
        if (!pumpUntil([&] { return !controller->draft().empty(); })) return;
        const std::string taken = controller->draft();
        auto parts = messagesIn(taken);
        for (const auto& part : parts) std::erase(t.written, part);
        const std::string edited = nextMessage();
        step("Edit \"" + taken + "\" and send it as \"" + edited + "\"");
        write(edited);
        break;
      }
      case 2: {
        step("Settings > Agent Service... > Save");
        child<QMenu>("aiSettingsMenu")->findChild<QAction*>("aiServiceAction")->trigger();
        auto* dialog = panel->findChild<AIServiceSettingsDialog*>("aiServiceSettings");
        ASSERT_TRUE(dialog);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        break;
      }
      case 3: {
        if (shownMessages().empty()) return;
        step("New Chat, then the conversation again from History");
        const auto before = shownMessages();
        click("aiNewChat");
        ASSERT_TRUE(pumpUntil([&] { return controller->aiSession()->transcript().empty(); }));
        click("aiHistoryToggle");
        auto* list = child<QListWidget>("aiThreadList");
        ASSERT_TRUE(pumpUntil([&] { return list->count() >= 1; })) << "the conversation is not in History";
        list->setCurrentRow(0);
        list->setFocus();
        pressKey(list, Qt::Key_Return);
        ASSERT_TRUE(pumpUntil([&] { return shownMessages() == before; }))
            << "reopened: " << joined(shownMessages()) << ", before: " << joined(before);
        break;
      }
      case 4: {
        step("restart the panel");
        restartPanel();
        break;
      }
      case 5:
      case 6:
        stopThenWrite();
        break;
      case 7: {
        auto edits = pencilsOfUnanswered();
        if (edits.empty()) return;
        edits[t.pick(edits.size())]->click();
        if (!pumpUntil([&] { return !controller->draft().empty(); })) return;
        const std::string taken = controller->draft();
        for (const auto& part : messagesIn(taken)) std::erase(t.written, part);
        step("Edit \"" + taken + "\", then quit and start again");
        restartPanel();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(pumpUntil([&] { return controller->draft() == taken; }))
            << "the message taken back is not in the message field after the restart: \"" << controller->draft()
            << "\"";
        step("send it as it is");
        sendDraft();
        break;
      }
      case 8: {
        const std::string text = nextMessage();
        step("type \"" + text + "\" without sending it, then quit and start again");
        draft(text);
        restartPanel();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(pumpUntil([&] { return controller->draft() == text; }))
            << "the draft is not in the message field after the restart: \"" << controller->draft() << "\"";
        step("send it");
        sendDraft();
        break;
      }
      default:
        return;
    }
    ASSERT_TRUE(quiet()) << "the panel did not come to rest";
    expectKept("after \"" + t.steps.back() + "\"");
  }

  void runTrial() {
    auto& t = *trial;
    openPanel();
    ASSERT_TRUE(t.monitor);
    const std::size_t count = 1 + t.pick(3);
    for (std::size_t i = 0; i < count; ++i) {
      const Fault fault = kFaults[t.pick(std::size(kFaults))];
      const bool whileStreaming = streaming();
      beginFault(fault);
      const std::string text = nextMessage();
      step("write \"" + text + "\"" + (whileStreaming ? " while the reply streams" : ""));
      write(text);
      // A reply the service never ends may go on while the next message is written.
      if (fault == Fault::endless && i + 1 < count && t.chance(50)) {
        // The reply's first words show that the service is sending it.
        ASSERT_TRUE(pumpUntil([&] { return streaming() && visible("aiStopReply") && showsEndlessWords(); },
                              std::chrono::seconds(30)));
        continue;
      }
      ASSERT_TRUE(quiet()) << "the panel did not come to rest";
      expectKept("after \"" + t.steps.back() + "\"");
      if (HasFatalFailure() || HasNonfatalFailure()) return;
      while (t.chance(40)) {
        act();
        if (HasFatalFailure() || HasNonfatalFailure()) return;
      }
    }
    ASSERT_TRUE(quiet()) << "the panel did not come to rest";
    expectKept("before the service is mended");
    if (HasNonfatalFailure()) return;

    // The messages still without a full answer, in order: each goes once once the service
    // is mended.
    // Those that did not reach the service go first, in order (the network's return sends
    // them too), then the others Retry asks again, in order.
    Texts unanswered, unsent, askedAgain;
    for (const auto* turn : userTurns())
      if (turn->delivery != D::answered)
        for (const auto& part : messagesIn(turn->text)) {
          unanswered.push_back(part);
          (turn->isUnsent() ? unsent : askedAgain).push_back(part);
        }
    step("the service is mended");
    const std::size_t mended = t.service->requests().size();
    t.current.reset();
    t.service->setRoutes(healthyRoutes());
    if (!t.networkUp) {
      t.networkUp = true;
      step("the network returns");
      reportNetwork();
    }
    ASSERT_TRUE(quiet());
    t.working = true;
    for (int press = 0; press < 3 && visible("aiRetryUnsent"); ++press) {
      step("Retry");
      pressRetry();
      ASSERT_TRUE(quiet());
    }
    expectTakenAsAsked("after the service was mended");
    // A stream begun under the fault and read to its end since counts as mended too.
    const auto received = receivedSince(mended);
    auto sorted = [](Texts texts) {
      std::sort(texts.begin(), texts.end());
      return texts;
    };
    auto among = [&](const Texts& of) {
      Texts kept;
      for (const auto& text : received)
        if (std::find(of.begin(), of.end(), text) != of.end()) kept.push_back(text);
      return kept;
    };
    EXPECT_EQ(sorted(received), sorted(unanswered)) << "the service received, since it was mended: " << joined(received);
    EXPECT_EQ(among(unsent), unsent) << "the messages not sent went, since it was mended: " << joined(received);
    EXPECT_EQ(among(askedAgain), askedAgain) << "the messages asked again went, since it was mended: " << joined(received);
    EXPECT_EQ(shownMessages(), t.written);
    Texts answers;
    for (const auto& turn : controller->aiSession()->transcript()) {
      if (turn.role == AITurn::Role::assistant) {
        EXPECT_FALSE(turn.incomplete) << "\"" << turn.text << "\" is marked incomplete";
        answers.push_back(turn.text);
      } else {
        EXPECT_EQ(turn.delivery, D::answered) << "\"" << turn.text << "\"";
      }
    }
    EXPECT_EQ(answers, Texts(userTurns().size(), kAnswer));
    EXPECT_FALSE(visible("aiRetryUnsent"));
    EXPECT_FALSE(visible("aiErrorBar"));
    if (HasNonfatalFailure()) return;

    step("restart the panel");
    const auto before = t.service->requests().size();
    panel.reset();
    controller.reset();
    t.monitor.reset();
    ASSERT_TRUE(settled());
    openPanel();
    ASSERT_TRUE(pumpUntil([&] { return shownMessages() == t.written; }))
        << "after the restart: " << joined(shownMessages());
    ASSERT_TRUE(quiet());
    for (const auto* turn : userTurns()) EXPECT_EQ(turn->delivery, D::answered) << "\"" << turn->text << "\"";
    EXPECT_EQ(receivedSince(before), Texts{}) << "sent again after the restart";
  }

  // Runs the trials `first` .. `first + count - 1` of `seed` and stops at the first that fails,
  // naming it and its steps.
  void runTrials(std::uint64_t seed, std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t number = first; number < first + count; ++number) {
      trial = std::make_unique<Trial>();
      trial->number = number;
      trial->random.seed(seed * 1000003u + number);
      trial->service = std::make_unique<AgentServiceFixture>(std::initializer_list<json>{});
      trial->service->setRoutes(healthyRoutes());
      trial->defaults = std::make_unique<UserDefaults>(folder.file("settings-" + std::to_string(number) + ".json"));
      trial->serviceSettings = std::make_shared<AIServiceSettings>(*trial->defaults);
      ASSERT_FALSE(trial->serviceSettings->setBaseURL(trial->service->baseURL()));
      store = std::make_shared<OrvelStore>(
          folder.file("store-" + std::to_string(seed) + "-" + std::to_string(number) + ".sqlite"));
      runTrial();
      const bool failed = HasFailure();
      panel.reset();
      controller.reset();
      trial->monitor.reset();
      settled();
      if (failed) {
        std::ostringstream steps;
        for (const auto& s : trial->steps) steps << "\n  " << s;
        ADD_FAILURE() << "trial " << number << " of seed " << seed << " (replay: DIZUVAD_RANDOM_SEED=" << seed
                      << " DIZUVAD_RANDOM_FIRST_TRIAL=" << number << " DIZUVAD_RANDOM_TRIALS=1):" << steps.str();
        return;
      }
      trial.reset();
    }
  }

  std::unique_ptr<Trial> trial;
  std::optional<Session> postgres, observer;
  std::int64_t postgresPID = 0;
};

// Each trial is made from the seed and its number, so that it can be made again alone.
TEST_F(AIPanelDeliveryTrialTest, NoMessageIsLostWhateverTheServiceDoes) {
  runTrials(envNumber("DIZUVAD_RANDOM_SEED", 80), envNumber("DIZUVAD_RANDOM_FIRST_TRIAL", 0),
            envNumber("DIZUVAD_RANDOM_TRIALS", 30));
}

// Trials that found a fault, made again on every run. The trial's waits have changed since,
// so a fault's own test is the one that shows it surely: here, for the first,
// AIPanelDeliveryTest.StopPressedBeforeTheReplyOpensStopsIt.
TEST_F(AIPanelDeliveryTrialTest, TrialsThatFoundAFault) {
  struct Kept {
    std::uint64_t seed, number;
    const char* fault;
  };
  const Kept kept[] = {
      {1, 3, "Stop pressed as a turn begins, before its stream opens, was ignored and the reply never ended"},
  };
  for (const auto& k : kept) {
    SCOPED_TRACE(k.fault);
    runTrials(k.seed, k.number, 1);
  }
}

}  // namespace
}  // namespace orvel::testing
