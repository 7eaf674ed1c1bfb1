// run_sql, get_sample_rows and explain_query, with the approval and the sampled run they
// share with run_tab_statements.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stdexcept>

#include "OrvelAI/AIText.h"
#include "OrvelAI/QueryToolExecutor.h"
#include "OrvelAI/StatementApproval.h"
#include "OrvelAI/ToolJSON.h"
#include "OrvelCore/DangerGuard.h"
#include "OrvelCore/ExplainTreeParser.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/ReadEffects.h"
#include "OrvelCore/ReadOnlyStatement.h"
#include "OrvelCore/SQLServerBatches.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

using json = nlohmann::json;

namespace {

constexpr std::size_t kSampleRows = 100;
constexpr long long kSampleAutoLimit = 1000;
constexpr long long kSampleTableRows = 20;
// How often a waiting run looks at its lease while the driver is silent.
constexpr auto kLeasePoll = std::chrono::milliseconds(50);

json cell(const OrvelValue& value) {
  auto text = value.displayString();
  return text ? json(*text) : json(nullptr);
}

json rowJSON(const Row& row) {
  json cells = json::array();
  for (const auto& value : row) cells.push_back(cell(value));
  return cells;
}

json columnNames(const std::vector<ColumnMeta>& columns) {
  json names = json::array();
  for (const auto& column : columns) names.push_back(column.name);
  return names;
}

// One sampled run read on a thread of its own, so that the tool can answer at its
// time-out even when the driver ignores the cancellation.
struct SampledRun {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::optional<json> result;
  std::exception_ptr error;
  bool stoppedByLease = false;
  std::shared_ptr<Stream<ResultEvent>> stream;

  void finish(std::optional<json> value, std::exception_ptr failure, bool byLease) {
    {
      std::lock_guard lock(mutex);
      result = std::move(value);
      error = std::move(failure);
      stoppedByLease = byLease;
      done = true;
    }
    changed.notify_all();
  }
  // Ends the statement without waiting for the driver to give up.
  void abandon() {
    auto doomed = stream;
    runDetached([doomed] { doomed->cancel(); });
  }
};

void readSample(const std::shared_ptr<SampledRun>& run, const std::shared_ptr<AIExecutionLease>& lease) {
  json columns = json::array(), rows = json::array();
  bool truncated = false;
  std::optional<std::int64_t> rowsAffected;
  try {
    while (auto event = run->stream->next()) {
      if (!lease->isValid()) {
        run->stream->cancel();
        run->finish(std::nullopt, nullptr, true);
        return;
      }
      switch (event->kind()) {
        case ResultEvent::Kind::columns:
          columns = columnNames(event->columnList());
          break;
        case ResultEvent::Kind::rows:
          for (const auto& row : event->rowBatch()) {
            if (rows.size() >= kSampleRows) {
              truncated = true;
              continue;
            }
            rows.push_back(rowJSON(row));
          }
          break;
        case ResultEvent::Kind::complete:
          rowsAffected = event->stats().rowsAffected;
          break;
      }
    }
  } catch (...) {
    run->finish(std::nullopt, std::current_exception(), false);
    return;
  }
  if (!lease->isValid()) {
    run->finish(std::nullopt, nullptr, true);
    return;
  }
  json result = {{"columns", columns}, {"rows", rows}, {"truncated", truncated}};
  if (rowsAffected) result["rows_affected"] = *rowsAffected;
  run->finish(std::move(result), nullptr, false);
}

std::string timeoutMessage(std::uint64_t seconds) {
  return "Query timed out after " + std::to_string(seconds) + "s — the connection may be stuck; try reconnecting.";
}

}  // namespace

QueryToolExecutor::Approval QueryToolExecutor::approve(const std::string& statement) {
  const bool autoApprove = options().autoApproveSelects;
  const auto asked = [](bool yes) { return yes ? Approval::byUser : Approval::denied; };
  if (setup_.session) {
    // Lexed once in the session's settings: where it knows how its server reads text, the
    // checks judge that reading, else every reading it may take.
    const auto lexed = LexedStatement::lex(statement, setup_.session->config.driver, setup_.session->sqlMode());
    auto danger = DangerGuard::classify(lexed, setup_.session->isProduction);
    if (danger.kind == DangerLevel::Kind::typedConfirm) return Approval::denied;
    if (autoApprove && danger.isSafe() && StatementApproval::isReadOnlySQL(lexed) &&
        ReadEffects::isProvenRead(lexed, *setup_.session))
      return Approval::asRead;
    return asked(setup_.gate && setup_.gate->approve(statement, danger, false));
  }
  // A document, search or vector source: the statement is a query script.
  auto assessment =
      setup_.assessStatement ? setup_.assessStatement(statement) : StatementApproval::assessScript(statement);
  if (assessment.needsTypedConfirmation) return Approval::denied;
  if (autoApprove && assessment.allReads) return Approval::asRead;
  if (!setup_.gate) return Approval::denied;
  if (!assessment.preview.empty())
    return asked(setup_.gate->approveWrite(statement, assessment.preview, assessment.danger));
  return asked(setup_.gate->approve(statement, assessment.danger, false));
}

bool QueryToolExecutor::askInstead(const std::string& statement) {
  if (!setup_.gate || !setup_.session) return false;
  // The engine said it writes: asked like any statement that is not a read.
  const auto danger = DangerGuard::classify(statement, setup_.session->isProduction, setup_.session->config.driver,
                                            setup_.session->sqlMode());
  return setup_.gate->approve(statement, danger, false);
}

std::optional<json> QueryToolExecutor::runApproved(const std::string& statement, Approval approval, const Lease& lease) {
  if (approval == Approval::denied) return std::nullopt;
  const bool inReadOnlyMode =
      approval == Approval::asRead && setup_.session && hasReadOnlyMode(setup_.session->config.driver);
  // What may write is not taken back by Stop once it was sent: it runs to its end. Stopped
  // before it went, it does not go.
  if (!inReadOnlyMode) return drainToEnd(statement, lease);
  try {
    return drainSample(statement, lease, true, true);
  } catch (const DriverError& error) {
    if (error.kind() != DriverError::Kind::refusedAsWrite) throw;
  }
  if (!lease->isValid()) throw Cancelled{};
  if (!askInstead(statement) || !lease->isValid()) return std::nullopt;
  return drainToEnd(statement, lease);
}

json QueryToolExecutor::drainToEnd(const std::string& statement, const Lease& lease) {
  lease->stop().runsToEnd = true;
  if (lease->stop().requested) throw Cancelled{};
  return drainSample(statement, lease);
}

json QueryToolExecutor::drainSample(const std::string& statement, const Lease& lease, bool readOnly, bool vouched) {
  if (!lease->isValid()) throw Cancelled{};
  if (!setup_.session) {
    // A failure, never a result: the agent must not take it for rows.
    if (!setup_.executeStatement) throw std::runtime_error("Direct query execution unavailable for this connection");
    if (!lease->isValid()) throw Cancelled{};
    auto result = setup_.executeStatement(statement, lease);
    if (result.payload && lease->isValid()) return *result.payload;
    throw Cancelled{};
  }
  if (!lease->isValid()) throw Cancelled{};

  auto run = std::make_shared<SampledRun>();
  auto planned = QueryService::plan(statement, *setup_.session, kSampleAutoLimit);
  planned.readOnly = readOnly;
  planned.vouched = vouched;
  run->stream = std::make_shared<Stream<ResultEvent>>(QueryService::execute(std::move(planned), *setup_.session, true, true));
  runDetached([run, lease] { readSample(run, lease); });

  // Far enough away never to overflow, for time-outs of centuries.
  const std::uint64_t seconds = setup_.queryTimeoutSeconds;
  const auto cappedSeconds = std::min<std::uint64_t>(seconds, 100ull * 365 * 24 * 3600);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(cappedSeconds);
  std::unique_lock lock(run->mutex);
  while (!run->done) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      lock.unlock();
      run->abandon();
      throw DriverError::queryFailed(timeoutMessage(seconds));
    }
    run->changed.wait_until(lock, std::min(deadline, now + kLeasePoll));
    if (!run->done && !lease->isValid()) {
      lock.unlock();
      run->abandon();
      throw Cancelled{};
    }
    // Stopped by the user, a read ends at once: its stream, ended, interrupts the statement
    // on the server, as the editor's Stop does.
    if (!run->done && readOnly && lease->stop().requested) {
      lock.unlock();
      run->abandon();
      throw Cancelled{};
    }
  }
  if (run->error) std::rethrow_exception(run->error);
  if (run->stoppedByLease || !run->result) throw Cancelled{};
  return *run->result;
}

ToolOutcome QueryToolExecutor::runSQL(const std::optional<std::string>& sql, const Lease& lease) {
  if (!sql || aitext::isBlank(*sql)) return ToolOutcome::failed("run_sql requires 'sql'");
  // On SQL Server the GO lines cut the text into batches, as in the editor: each batch is
  // approved before any runs, then they run in order; the last one's rows are the sample.
  std::vector<std::string> batches{*sql};
  if (setup_.session && setup_.session->config.driver == DriverID::sqlserver) {
    batches.clear();
    for (auto batch : sqlServerBatches(*sql)) batches.emplace_back(batch);
    if (batches.empty()) return ToolOutcome::failed("run_sql requires 'sql' with a statement besides GO lines");
  }
  // A batch that needs its object's name typed refuses the whole text before anything
  // is asked, as it would alone.
  if (batches.size() > 1)
    for (const auto& batch : batches)
      if (DangerGuard::classify(batch, setup_.session->isProduction, setup_.session->config.driver,
                                setup_.session->sqlMode())
              .kind == DangerLevel::Kind::typedConfirm)
        return ToolOutcome::denied();
  std::vector<Approval> approvals;
  for (const auto& batch : batches) {
    approvals.push_back(approve(batch));
    if (approvals.back() == Approval::denied || !lease->isValid()) return ToolOutcome::denied();
  }
  try {
    std::optional<json> sample;
    for (std::size_t i = 0; i < batches.size(); ++i) {
      sample = runApproved(batches[i], approvals[i], lease);
      if (!sample) return ToolOutcome::denied();
    }
    json result = std::move(*sample);
    recordRunSQLArtifact(*sql, result);
    return ToolOutcome::ok(tooljson::compact(result));
  } catch (const Cancelled&) {
    return ToolOutcome::denied();
  } catch (const std::exception& error) {
    return lease->isValid() ? ToolOutcome::failed(tooljson::errorText(error)) : ToolOutcome::denied();
  }
}

ToolOutcome QueryToolExecutor::sampleRows(const std::optional<std::string>& table, const Lease& lease) {
  if (!options().allowSampleRows) return ToolOutcome::denied();
  if (!setup_.session) return ToolOutcome::failed("Sample rows unavailable for this connection");
  if (!table || aitext::isBlank(*table)) return ToolOutcome::failed("get_sample_rows requires 'table'");
  // The name is one identifier, quoted by the dialect: it never becomes SQL of its own.
  const std::string statement =
      setup_.session->dialect->select(TableRef{std::nullopt, *table}, std::nullopt, std::nullopt, kSampleTableRows);
  if (!lease->isValid()) return ToolOutcome::denied();
  // A view (or a table under row security) may call functions with effects: what the
  // catalogue does not vouch for is asked like any statement that is not a read.
  if (!ReadEffects::isProvenRead(statement, *setup_.session)) {
    const auto danger = DangerGuard::classify(statement, setup_.session->isProduction, setup_.session->config.driver);
    if (danger.kind == DangerLevel::Kind::typedConfirm || !setup_.gate ||
        !setup_.gate->approve(statement, danger, false) || !lease->isValid())
      return ToolOutcome::denied();
  }
  try {
    // A sample only reads: it runs in the engine's read-only, rolled-back transaction, as
    // run_sql's reads do, whether the catalogue vouched for it or the user allowed it.
    const bool readOnly = hasReadOnlyMode(setup_.session->config.driver);
    return ToolOutcome::ok(tooljson::compact(drainSample(statement, lease, readOnly)));
  } catch (const Cancelled&) {
    return ToolOutcome::denied();
  } catch (const std::exception& error) {
    return lease->isValid() ? ToolOutcome::failed(tooljson::errorText(error)) : ToolOutcome::denied();
  }
}

ToolOutcome QueryToolExecutor::explainQuery(bool analyze, const Lease& lease) {
  if (!setup_.session) return ToolOutcome::failed("EXPLAIN unavailable for this connection");
  std::vector<std::string> statements;
  if (setup_.activeTabStatements) statements = setup_.activeTabStatements("cursor");
  if (statements.empty() || aitext::isBlank(statements.front()))
    return ToolOutcome::failed("No statement under the cursor to explain");
  const std::string& statement = statements.front();
  const auto& session = *setup_.session;
  auto danger = DangerGuard::classify(statement, session.isProduction, session.config.driver, session.sqlMode());
  if (danger.kind == DangerLevel::Kind::typedConfirm) return ToolOutcome::denied();
  // Always asked: a plan may run the statement (ANALYZE) and the user sees what is explained.
  const bool approved = setup_.gate && setup_.gate->approve(statement, danger, false);
  if (!approved || !lease->isValid()) return ToolOutcome::denied();
  // Behind the dialect's prefix, or inside the session's plan mode, turned on and off
  // around the statement in one unit on the connection (off again however it ends).
  auto mode = session.dialect->explainMode(analyze);
  const std::string text = mode ? statement : session.dialect->explainPrefix(analyze) + " " + statement;
  if (!lease->isValid()) return ToolOutcome::denied();

  std::vector<ColumnMeta> columns;
  std::vector<Row> rows;
  try {
    auto planned = QueryService::plan(text, session, std::nullopt);
    planned.mode = std::move(mode);
    auto stream = QueryService::execute(std::move(planned), session, true, true);
    while (auto event = stream.next()) {
      if (!lease->isValid()) return ToolOutcome::denied();
      if (event->kind() == ResultEvent::Kind::columns) columns = event->columnList();
      if (event->kind() == ResultEvent::Kind::rows)
        for (auto& row : event->rowBatch()) rows.push_back(std::move(row));
    }
  } catch (const std::exception& error) {
    return lease->isValid() ? ToolOutcome::failed(tooljson::errorText(error)) : ToolOutcome::denied();
  }
  if (!lease->isValid()) return ToolOutcome::denied();
  if (auto tree = ExplainTreeParser::parse(columns, rows))
    return ToolOutcome::ok(tooljson::compact(json{{"plan", PlanNode::jsonObject(*tree)}}));
  json rowList = json::array();
  for (const auto& row : rows) rowList.push_back(rowJSON(row));
  return ToolOutcome::ok(tooljson::compact(json{{"columns", columnNames(columns)}, {"rows", rowList}}));
}

}  // namespace orvel
