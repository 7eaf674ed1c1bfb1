/*
 * Takes a report from draft to submission along two roads. A draft typed by the user waits in
 * pendingReportDraft_ and, once confirmed, is sent as an ordinary turn. A draft proposed by the
 * assistant is the active interaction; resolveReport answers it through resumeInteraction, and a
 * matching grant turns it into confirmedReportDraft_. submitConfirmedReport sends that draft only
 * while reportReadyToken finds it in agreement with the grant. A report with context also needs
 * the summary from prepareReportContextSummary before it can be confirmed.
 */
#include "OrvelAI/AIReportRetry.h"
#include "OrvelAI/AIRequestIntegrity.h"
#include "OrvelAI/AISession.h"
#include "OrvelAI/AISessionSupport.h"

namespace orvel {

using aisession::onMain;
using aisession::trimmedText;

// ---- Road A: the typed draft.

void AISession::beginReportDraft(const std::string& text) {
  const auto trimmed = trimmedText(text);
  if (trimmed.empty()) return;
  // One item waits for the user at a time. While an interaction or another draft is open, the new
  // text is ignored and the existing one stays.
  if (onMain([&] { return activeInteraction_.has_value() || pendingReportDraft_.has_value(); })) return;
  const std::string threadID = ensureThread();
  auto uuid = Uuid::parse(threadID);
  if (!uuid) return;
  try {
    store_->savePendingReportDraft(AIPendingReportDraftRecord{*uuid, trimmed, true, now_()});
  } catch (...) {
    // The draft goes on in memory.
  }
  onMain([&] {
    // A new draft starts with its context attached; the user can switch that off until the draft
    // is resolved.
    assign(pendingReportDraft_, std::optional<PendingReportDraft>(PendingReportDraft{threadID, trimmed, true}),
           Field::pendingReportDraft);
  });
}

// The draft in memory changes first, so a store failure costs only the saved copy of the choice.
// The record is read back before saving to keep its other fields as they were.
void AISession::updateReportDraftAttachContext(bool attach) {
  if (!pendingReportDraft_) return;
  auto uuid = Uuid::parse(pendingReportDraft_->id);
  if (!uuid) return;
  auto draft = *pendingReportDraft_;
  draft.attachContext = attach;
  assign(pendingReportDraft_, std::optional<PendingReportDraft>(draft), Field::pendingReportDraft);
  try {
    if (auto record = store_->pendingReportDraft(*uuid)) {
      record->attachContext = attach;
      store_->savePendingReportDraft(*record);
    }
  } catch (...) {
  }
}

// A confirmed draft becomes a normal user turn, while a declined one is removed without a trace in
// the transcript. Taking the draft and beginning the turn share one onMain block, so a second
// confirmation finds nothing to send.
void AISession::resolveReportDraft(bool confirmed, bool attachContext) {
  struct Decision {
    std::optional<PendingReportDraft> draft;
    std::size_t index = 0;
    Uuid id;
  };
  auto decision = onMain([&]() -> Decision {
    // The choice is written before the draft is copied, so the copy used for the turn carries the
    // user's latest setting.
    updateReportDraftAttachContext(attachContext);
    // If the session is busy, the draft stays where it is and can be resolved later, because it is
    // cleared only past this check.
    if (!pendingReportDraft_ || activeInteraction_ || isStreaming_) return {};
    Decision d{pendingReportDraft_, 0, {}};
    assign(pendingReportDraft_, std::optional<PendingReportDraft>(), Field::pendingReportDraft);
    if (auto uuid = Uuid::parse(d.draft->id)) {
      try {
        store_->deletePendingReportDraft(*uuid);
      } catch (...) {
      }
    }
    if (!confirmed) return {};
    appendUserTurn(d.draft->text);
    std::tie(d.index, d.id) = beginTurn(transcript_.size());
    return d;
  });
  if (!decision.draft) return;
  std::optional<AITurnContext> contextOverride;
  // An empty context tells runTurn to use none, whereas leaving the override unset leaves the
  // choice to runTurn.
  if (!decision.draft->attachContext) contextOverride = AITurnContext{};
  runTurn(decision.draft->text, decision.index, decision.id, false, contextOverride);
}

// Brings back a saved draft with its text and context choice. Whatever is already waiting for the
// user takes precedence, and a store error counts as no draft.
void AISession::restorePendingReportDraft(const std::string& threadID) {
  if (activeInteraction_ || pendingReportDraft_) return;
  auto uuid = Uuid::parse(threadID);
  if (!uuid) return;
  std::optional<AIPendingReportDraftRecord> record;
  try {
    record = store_->pendingReportDraft(*uuid);
  } catch (...) {
    return;
  }
  if (!record) return;
  assign(pendingReportDraft_, std::optional<PendingReportDraft>(PendingReportDraft{threadID, record->text, record->attachContext}),
         Field::pendingReportDraft);
}

// ---- Road B: the agent's proposal.

std::optional<AISession::PendingReport> AISession::pendingReport() const {
  if (!activeInteraction_) return std::nullopt;
  if (auto* report = std::get_if<PendingReport>(&activeInteraction_->payload)) return *report;
  return std::nullopt;
}

// Edits stop once the report is being resolved. resolveReport works on the copy it claimed, so a
// later change would show text that was never confirmed.
void AISession::updateReportDescription(const std::string& text) {
  if (!activeInteraction_ || activeInteraction_->isResolving) return;
  if (auto* report = std::get_if<PendingReport>(&activeInteraction_->payload)) {
    report->description = text;
    notify(Field::activeInteraction);
  }
}

void AISession::updateReportAttachContext(bool attach) {
  if (!activeInteraction_ || activeInteraction_->isResolving) return;
  if (auto* report = std::get_if<PendingReport>(&activeInteraction_->payload)) {
    report->attachContext = attach;
    notify(Field::activeInteraction);
  }
}

// The three fields describe the state of one summary, so they are reset together; a leftover flag
// would speak for a summary that is gone.
void AISession::clearReportContextReview() {
  assign(reportContextSummary_, std::optional<std::string>(), Field::reportContextSummary);
  assign(isPreparingReportContextSummary_, false, Field::isPreparingReportContextSummary);
  assign(reportContextSummaryUnavailable_, false, Field::reportContextSummaryUnavailable);
}

std::vector<AIContextMessage> AISession::recentReportContext(bool attach) {
  if (!attach) return {};
  auto thread = onMain([&] { return threadID_; });
  if (!thread) return {};
  auto uuid = Uuid::parse(*thread);
  if (!uuid) return {};
  std::vector<AIMessageRecord> messages;
  try {
    messages = store_->activeAIMessages(*uuid);
  } catch (...) {
    return {};
  }
  std::erase_if(messages, [](const AIMessageRecord& m) { return m.isMarked(); });
  // Marked messages are removed first, so they do not use up any of the eight places. With 11
  // messages left, first is 3 and indexes 3 to 10 are taken, in the order the store gave them.
  const std::size_t first = messages.size() > 8 ? messages.size() - 8 : 0;
  std::vector<AIContextMessage> context;
  for (std::size_t i = first; i < messages.size(); ++i) context.push_back({messages[i].role, messages[i].content});
  return context;
}

// Prepares the summary that resolveReport requires before it confirms a report with context. Calls
// made while a summary exists or is being made do nothing, but a failed attempt can be repeated,
// since the unavailable flag is not part of the test.
void AISession::prepareReportContextSummary() {
  const bool proceed = onMain([&] {
    return pendingReport().has_value() && !reportContextSummary_ && !isPreparingReportContextSummary_;
  });
  if (!proceed) return;
  auto messages = recentReportContext(true);
  if (messages.empty()) {
    onMain([&] { assign(reportContextSummaryUnavailable_, true, Field::reportContextSummaryUnavailable); });
    return;
  }
  onMain([&] {
    assign(isPreparingReportContextSummary_, true, Field::isPreparingReportContextSummary);
    assign(reportContextSummaryUnavailable_, false, Field::reportContextSummaryUnavailable);
  });
  // The request runs between two onMain blocks so that the session is not held up while it waits.
  const std::string summary = transport_->summarize("", messages);
  onMain([&] {
    assign(isPreparingReportContextSummary_, false, Field::isPreparingReportContextSummary);
    // The limit is in bytes and includes the maximum itself. A blank or longer summary is reported
    // as unavailable and is not shortened, so a user never confirms a cut text.
    if (!aitext::isBlank(summary) && summary.size() <= AIReportPolicy::maxContextBytes)
      assign(reportContextSummary_, std::optional<std::string>(summary), Field::reportContextSummary);
    else
      assign(reportContextSummaryUnavailable_, true, Field::reportContextSummaryUnavailable);
  });
}

// Makes the same claim as beginResolvingClarification, for a report. It needs to run inside
// onMain, and a second confirmation gets nullopt while the first is under way.
std::optional<AISession::ActiveInteraction> AISession::beginResolvingReport() {
  if (!activeInteraction_ || activeInteraction_->isResolving) return std::nullopt;
  if (!threadID_ || *threadID_ != activeInteraction_->threadID) return std::nullopt;
  if (!std::holds_alternative<PendingReport>(activeInteraction_->payload)) return std::nullopt;
  if (expireInteractionIfNeeded(*activeInteraction_)) return std::nullopt;
  activeInteraction_->isResolving = true;
  notify(Field::activeInteraction);
  assign(lastError_, std::optional<std::string>(), Field::lastError);
  return activeInteraction_;
}

// Answers the assistant's proposal and, if it was accepted and a grant came back, prepares the
// draft for submission. A decline also goes to the service, without a confirmation. Failures go to
// failResolution, which decides whether the report can be tried again.
void AISession::resolveReport(bool confirmed, bool attachContext) {
  struct Start {
    std::optional<ActiveInteraction> interaction;
    std::optional<std::string> summary;
  };
  auto start = onMain([&]() -> Start {
    updateReportAttachContext(attachContext);
    // This stops before the claim, so the report stays open: the user can prepare a summary, or
    // confirm without context.
    if (confirmed && attachContext && !reportContextSummary_) {
      assign(reportContextSummaryUnavailable_, true, Field::reportContextSummaryUnavailable);
      return {};
    }
    auto interaction = beginResolvingReport();
    if (!interaction) return {};
    const auto& report = std::get<PendingReport>(interaction->payload);
    // The summary is copied at the moment of the claim, so the digest sent now and the draft built
    // later refer to the same text.
    return {interaction, report.attachContext ? reportContextSummary_ : std::nullopt};
  });
  if (!start.interaction) return;
  const auto* origin = std::get_if<AIInteraction>(&start.interaction->origin);
  if (!origin) return;
  const auto report = std::get<PendingReport>(start.interaction->payload);
  std::optional<AIReportConfirmation> confirmation;
  // The confirmation carries digests of the description and summary, not the texts themselves. The
  // texts follow in submitConfirmedReport.
  if (confirmed)
    confirmation = AIReportConfirmation{AIRequestIntegrity::contentDigest(report.description), report.attachContext,
                                        start.summary ? std::optional<std::string>(AIRequestIntegrity::contentDigest(*start.summary))
                                                      : std::nullopt};
  try {
    resumeInteraction(start.interaction->threadID, report.id, origin->resumeToken,
                      confirmed ? AIInteractionResume::Action::accepted : AIInteractionResume::Action::declined, "",
                      std::nullopt, confirmation);
  } catch (...) {
    auto error = std::current_exception();
    onMain([&] { failResolution(report.id, error); });
    return;
  }
  onMain([&] {
    // The grant must name this report's call. Without one, the interaction still finishes, but
    // there is no confirmed draft to submit.
    if (confirmed && lastReportReadyGrant_ && lastReportReadyGrant_->callID == report.id) {
      const auto& grant = *lastReportReadyGrant_;
      // The grant's values are stored beside the editable ones so that reportReadyToken can
      // compare them. The random request ID is drawn once here, so submitting the same draft again
      // after a failure repeats it.
      assign(confirmedReportDraft_,
             std::optional<ConfirmedReportDraft>(ConfirmedReportDraft{
                 report.description, report.category, report.severity, report.attachContext, start.summary,
                 start.interaction->threadID, grant.callID, Uuid::random().string(), grant.reportReadyToken,
                 grant.draftDigest, grant.includeContext, grant.contextDigest, grant.expiresAtUnix}),
             Field::confirmedReportDraft);
      assign(reportSubmissionState_, ReportSubmissionState::idle(), Field::reportSubmissionState);
    }
    finishResolution(report.id);
  });
}

// Hands out the token only while the text, context choice and summary match the grant and its time
// has not run out. The check is made afresh on each call, so undoing an edit makes the draft ready
// again.
std::optional<std::string> AISession::reportReadyToken() const {
  if (!confirmedReportDraft_) return std::nullopt;
  const auto& draft = *confirmedReportDraft_;
  if (AIRequestIntegrity::contentDigest(draft.text) != draft.readyDraftDigest) return std::nullopt;
  if (draft.includeContext != draft.readyIncludeContext) return std::nullopt;
  std::optional<std::string> expected;
  // Without context, or without a summary, the expected digest stays empty and matches only a
  // grant that has no context digest either.
  if (draft.includeContext && draft.conversationSummary)
    expected = AIRequestIntegrity::contentDigest(*draft.conversationSummary);
  if (expected != draft.readyContextDigest) return std::nullopt;
  if (nowUnix() >= draft.readyExpiresAtUnix) return std::nullopt;
  return draft.readyToken;
}

// The edit is accepted without a check, but text that differs from the granted text makes
// reportReadyToken return nothing, and submitting then fails as notReady.
void AISession::updateConfirmedReportDraftText(const std::string& text) {
  if (!confirmedReportDraft_) return;
  auto draft = *confirmedReportDraft_;
  draft.text = text;
  assign(confirmedReportDraft_, std::optional<ConfirmedReportDraft>(draft), Field::confirmedReportDraft);
}

void AISession::updateConfirmedReportDraftAttachContext(bool attach) {
  if (!confirmedReportDraft_) return;
  auto draft = *confirmedReportDraft_;
  draft.includeContext = attach;
  assign(confirmedReportDraft_, std::optional<ConfirmedReportDraft>(draft), Field::confirmedReportDraft);
}

void AISession::dismissConfirmedReportDraft() {
  assign(confirmedReportDraft_, std::optional<ConfirmedReportDraft>(), Field::confirmedReportDraft);
  clearReportContextReview();
  assign(reportSubmissionState_, ReportSubmissionState::idle(), Field::reportSubmissionState);
}

void AISession::submitConfirmedReport() {
  auto submission = onMain([&]() -> std::optional<AIReportSubmission> {
    using K = ReportSubmissionState::Kind;
    // A submitted state blocks further sending until a new confirmation or a dismissal sets it
    // back to idle. A failed state does not block, so the user can try again.
    if (reportSubmissionState_.kind == K::submitting || reportSubmissionState_.kind == K::submitted) return std::nullopt;
    // Failures found in this block leave the draft in place, so an edit can still be undone. That
    // differs from a notReady raised while sending, which discards the draft below.
    auto fail = [&](ReportSubmissionFailure failure) {
      assign(reportSubmissionState_, ReportSubmissionState::failed(failure), Field::reportSubmissionState);
      return std::nullopt;
    };
    if (!confirmedReportDraft_) return fail(ReportSubmissionFailure::notReady);
    auto token = reportReadyToken();
    if (!token) return fail(ReportSubmissionFailure::notReady);
    const auto& draft = *confirmedReportDraft_;
    auto summary = draft.includeContext ? draft.conversationSummary : std::nullopt;
    if (draft.text.size() > AIReportPolicy::maxDraftBytes || (summary && summary->size() > AIReportPolicy::maxContextBytes))
      return fail(ReportSubmissionFailure::tooLarge);
    // The state changes in the same block as the checks, so a second tap sees submitting and sends
    // nothing.
    assign(reportSubmissionState_, ReportSubmissionState::submitting(), Field::reportSubmissionState);
    return AIReportSubmission{draft.threadID, draft.callID, *token, draft.text, summary, draft.clientRequestID};
  });
  if (!submission) return;
  try {
    // Each attempt works from the same submission and so carries the same request ID. A receipt
    // marked as a duplicate still counts as submitted.
    const auto receipt = submitWithIdempotentRetry(*transport_, *submission);
    onMain([&] {
      assign(reportSubmissionState_, ReportSubmissionState::submitted(receipt.duplicate), Field::reportSubmissionState);
      assign(confirmedReportDraft_, std::optional<ConfirmedReportDraft>(), Field::confirmedReportDraft);
      assign(reportContextSummary_, std::optional<std::string>(), Field::reportContextSummary);
    });
  } catch (...) {
    const auto failure = reportSubmissionFailure(std::current_exception());
    onMain([&] {
      assign(reportSubmissionState_, ReportSubmissionState::failed(failure), Field::reportSubmissionState);
      // After these two failures the draft and its summary are discarded and a new confirmation is
      // needed. Other failures keep both, so the same request can be sent again.
      if (failure == ReportSubmissionFailure::reviewExpired || failure == ReportSubmissionFailure::notReady) {
        assign(confirmedReportDraft_, std::optional<ConfirmedReportDraft>(), Field::confirmedReportDraft);
        assign(reportContextSummary_, std::optional<std::string>(), Field::reportContextSummary);
      }
    });
  }
}

}  // namespace orvel
