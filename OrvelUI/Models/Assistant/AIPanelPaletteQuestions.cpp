// Questions typed into the command palette: each runs in a one-shot chat session of its
// own whose tools can run one of the window's commands, read the slowest queries and, on
// SQL connections with a schema graph, use the graph tools. The panel's conversation is
// not touched.
//
// What the service is sent depends on the user's consent: a connection whose assistant is
// off or not consented to sends nothing, and without a bound connection the palette's own
// consent is asked first. A command runs only while the palette that asked is still open,
// and one that destroys work (closes tabs or the connection, runs statements, writes or
// drops staged edits, restores)
// only after the user confirms it.
#include <set>

#include "OrvelAI/AIClient.h"
#include "OrvelAI/ToolRouter.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Models/Assistant/AIPanelController.h"

namespace orvel {
namespace {

bool destroysWork(const std::string& action) {
  static const std::set<std::string> destroying{"disconnect", "close_tab",   "close_all_tabs",
                                                "run_current", "run_all",    "restore_backup",
                                                "apply_changes", "discard_changes"};
  return destroying.contains(action);
}

}  // namespace

bool AIPanelController::paletteQuestionNeedsConsent() const {
  if (availability() != Availability::noConnection) return false;
  return !(callbacks_.paletteConsentGiven && callbacks_.paletteConsentGiven());
}

// The window's commands as the one-shot session's action tool sees them, read on the
// main actor at every call. Each command checks, on the main actor and just before it
// runs, that the palette is still open.
std::vector<UIActionEntry> AIPanelController::paletteEntries(const std::function<bool()>& isCurrent) {
  std::vector<UIActionEntry> entries = callbacks_.uiActionEntries ? callbacks_.uiActionEntries() : std::vector<UIActionEntry>{};
  std::weak_ptr<AIPanelController> weak = weak_from_this();
  for (auto& entry : entries) {
    const bool destroys = destroysWork(entry.action);
    UIActionEntry shown = entry;  // what the confirmation names
    shown.perform = {};
    entry.approve = [weak, isCurrent, destroys, shown] {
      auto open = [&] { return MainActor::run([&] { return isCurrent && isCurrent(); }); };
      if (!open()) return false;
      if (!destroys) return true;
      auto controller = weak.lock();
      return controller && controller->confirmAction(shown) && open();
    };
    entry.perform = [isCurrent, perform = std::move(entry.perform)] {
      MainActor::run([&] {
        if (isCurrent && isCurrent() && perform) perform();
      });
    };
  }
  return entries;
}

void AIPanelController::routeCommandPaletteQuery(const std::string& query, std::function<bool()> isCurrent,
                                                 std::function<void(PaletteAnswer)> done) {
  const auto available = availability();
  if (available == Availability::disabledForConnection || available == Availability::needsConsent)
    return done(PaletteAnswer{});
  if (paletteQuestionNeedsConsent()) return done(PaletteAnswer{false, std::nullopt, true});

  std::weak_ptr<AIPanelController> weak = weak_from_this();
  auto actions = std::make_shared<PerformUIActionToolExecutor>(
      onMainActor(weak, [isCurrent](const std::shared_ptr<AIPanelController>& c) -> std::vector<UIActionEntry> {
        return c ? c->paletteEntries(isCurrent) : std::vector<UIActionEntry>{};
      }));
  std::map<std::string, std::shared_ptr<AIToolExecutor>> routes;
  routes["perform_ui_action"] = actions;
  addWorkspaceTools(routes, ToolSet::palette);
  auto router = std::make_shared<ToolRouter>(std::move(routes), std::vector<ToolRouter::PrefixRoute>{}, nullptr);

  auto tokens = tokenProvider_;
  auto client = std::make_shared<AIClient>(
      backendURL_, [tokens] { return tokens.currentToken ? tokens.currentToken() : std::string(); },
      [tokens] {
        if (tokens.reauthenticate) tokens.reauthenticate();
      });
  std::string dialect = "postgres";
  if (dataSourceSession_) {
    switch (dataSourceSession_->kind) {
      case DataSourceKind::document: dialect = "mongodb"; break;
      case DataSourceKind::vector: dialect = "vector"; break;
      case DataSourceKind::search: dialect = "search"; break;
    }
  } else if (session_) {
    dialect = std::string(rawValue(session_->config.driver));
  }
  auto session = AISession::make(client, router, dialect, std::nullopt, "command-palette", store_, nullptr,
                                 AISkillRankPolicy::rankTimeout, {}, networkMonitors_ ? networkMonitors_() : nullptr);
  auto admission = session->admitSend(query);
  runDetached([session, admission, actions, done = std::move(done)] {
    session->run(admission);
    MainActor::post([session, actions, done] {
      PaletteAnswer answer;
      answer.performed = actions->didPerform();
      const auto& turns = session->transcript();
      for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn) {
        if (turn->role != AITurn::Role::assistant) continue;
        answer.reply = turn->text;
        break;
      }
      done(std::move(answer));
    });
  });
}

}  // namespace orvel
