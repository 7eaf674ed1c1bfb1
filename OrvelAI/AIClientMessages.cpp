// Posting a message: one HTTPS request whose answer is read as server-sent events and
// delivered as AIStreamEvent values on a stream returned at once.
#include <nlohmann/json.hpp>

#include "OrvelAI/AIClient.h"
#include "OrvelAI/AIErrorBodies.h"
#include "OrvelAI/AIEventJSON.h"
#include "OrvelAI/AIRequestIntegrity.h"
#include "OrvelAI/AIText.h"
#include "OrvelAI/SSEParser.h"
#include "OrvelCore/DiagnosticLog.h"
#include "OrvelPlatform/Error.h"

namespace orvel {

// Owns copies of all arguments, because the producer may still read them after postMessage has
// returned and the caller's references are gone.
struct AIClient::MessageRequest {
  std::string threadID;
  std::string text;
  std::vector<AIToolSpec> tools;
  std::optional<AICapabilityAdvertisement> capabilities;
  std::optional<AITurnContext> context;
  std::string dialect;
  std::optional<AIInteractionResume> resume;
};

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kCapabilityModeHeader = "X-DizuvAD-Capability-Mode";

// The ordered type writes the keys in the order given here; the schema is moved in as a JSON
// value, not as quoted text.
ordered_json toolObject(const AIToolSpec& spec, json parameters) {
  return {{"name", spec.name},
          {"version", spec.version},
          {"handler_version", spec.handlerVersion},
          {"description", spec.description},
          {"parameters", std::move(parameters)}};
}

// An offered tool's schema as sent: an empty object when it is not a JSON object.
ordered_json lenientToolObject(const AIToolSpec& spec) {
  auto parameters = json::parse(spec.parametersJSON, nullptr, false);
  // The tool stays on offer with an empty schema: "[1]" and unreadable text both become {}. One
  // bad schema thus does not stop the message.
  if (parameters.is_discarded() || !parameters.is_object()) parameters = json::object();
  return toolObject(spec, std::move(parameters));
}

// A dynamic tool's schema must be a JSON object; text that is no JSON throws the parser's error.
ordered_json strictToolObject(const AIToolSpec& spec) {
  auto parameters = json::parse(spec.parametersJSON);
  if (!parameters.is_object()) throw LocalCapabilityError::invalidDynamicSchema(spec.name);
  return toolObject(spec, std::move(parameters));
}

// Built-in handlers travel as id and version only, while dynamic tools carry their whole schema. A
// single bad dynamic schema throws, and as the body is built before sending, the message does not
// go out.
ordered_json capabilitiesObject(const AICapabilityAdvertisement& advertisement) {
  ordered_json handlers = ordered_json::array(), dynamicTools = ordered_json::array();
  for (const auto& handler : advertisement.handlers)
    handlers.push_back({{"id", handler.id}, {"handler_version", handler.handlerVersion}});
  for (const auto& tool : advertisement.dynamicTools) dynamicTools.push_back(strictToolObject(tool));
  return {{"protocol_version", advertisement.protocolVersion},
          {"handlers", std::move(handlers)},
          {"dynamic_tools", std::move(dynamicTools)}};
}

ordered_json resumeObject(const AIInteractionResume& resume) {
  ordered_json object = {{"token", resume.token},
                         {"action", AIInteractionResume::rawValue(resume.action)},
                         {"client_request_id", resume.clientRequestID},
                         {"request_digest", resume.requestDigest}};
  if (resume.report) {
    ordered_json report = {{"draft_digest", resume.report->draftDigest},
                           {"include_context", resume.report->includeContext}};
    // Without a context digest the key is left out rather than sent as null.
    if (resume.report->contextDigest) report["context_digest"] = *resume.report->contextDigest;
    object["report"] = std::move(report);
  }
  return object;
}

bool isLowerHexDigest(const std::string& text) { return AIEvent::isSHA256Hex(text); }

// The mode the answer declares, judged under the client's policy.
AICapabilityTransportMode judgeCapabilityMode(const HTTPHeaders& headers, AICapabilityCompatibilityPolicy policy) {
  const auto header = headers.get(kCapabilityModeHeader);
  // No header is accepted under allowHeaderlessLegacy alone. The client's default policy,
  // allowServerDeclaredLegacy, needs the service to say "legacy" itself.
  if (!header) {
    if (policy == AICapabilityCompatibilityPolicy::allowHeaderlessLegacy) return AICapabilityTransportMode::legacy;
    throw AITransportError::capabilityNegotiationFailed();
  }
  // Letter case does not matter, so "Legacy" is read as "legacy". That mode passes under every
  // policy except requireNegotiation, "negotiated" passes under all of them, and any other word
  // ends the turn with an error.
  const std::string mode = aitext::asciiLowercased(*header);
  if (mode == "negotiated") return AICapabilityTransportMode::negotiated;
  if (mode == "legacy" && policy != AICapabilityCompatibilityPolicy::requireNegotiation)
    return AICapabilityTransportMode::legacy;
  throw AITransportError::capabilityNegotiationFailed();
}

// Gives no id when the payload is not a JSON object or its "thread_id" is not a string. The event
// is still delivered, just without a thread id.
std::optional<std::string> threadIDOf(const std::string& data) {
  auto object = aijson::parseObject(data);
  if (!object) return std::nullopt;
  return aijson::string(aijson::member(&*object, "thread_id"));
}


}  // namespace

// The shorter overloads fill in empty values and end in the seven-argument form, so a change to
// sending belongs there.
AITransport::EventStream AIClient::postMessage(const std::string& threadID, const std::string& text,
                                               const std::vector<AIToolSpec>& tools) {
  return postMessage(threadID, text, tools, std::nullopt, std::nullopt, "", std::nullopt);
}

AITransport::EventStream AIClient::postMessage(const std::string& threadID, const std::string& text,
                                               const std::vector<AIToolSpec>& tools,
                                               const std::optional<AITurnContext>& context,
                                               const std::string& dialect) {
  return postMessage(threadID, text, tools, std::nullopt, context, dialect, std::nullopt);
}

AITransport::EventStream AIClient::postMessage(const std::string& threadID, const std::string& text,
                                               const std::vector<AIToolSpec>& tools,
                                               const std::optional<AICapabilityAdvertisement>& capabilities,
                                               const std::optional<AITurnContext>& context,
                                               const std::string& dialect) {
  return postMessage(threadID, text, tools, capabilities, context, dialect, std::nullopt);
}

AITransport::EventStream AIClient::postMessage(const std::string& threadID, const std::string& text,
                                               const std::vector<AIToolSpec>& tools,
                                               const std::optional<AICapabilityAdvertisement>& capabilities,
                                               const std::optional<AITurnContext>& context,
                                               const std::string& dialect,
                                               const std::optional<AIInteractionResume>& resume) {
  // The message is held by a shared pointer, so copying the producer function does not copy the
  // text and tool schemas again.
  auto message = std::make_shared<MessageRequest>(MessageRequest{threadID, text, tools, capabilities, context, dialect, resume});
  AIClient client = *this;  // the producer outlives this call; copies share the session
  // Errors in building or sending the request arise inside the producer, not in postMessage
  // itself.
  return EventStream::make([client = std::move(client), message](const EventStream::Continuation& out) {
    client.produceMessage(*message, out);
  });
}

// Builds the whole body first, then hands it to streamMessage. Any exception from either step is
// logged and rethrown to the stream that runs this producer, so a bad argument and a broken
// connection reach the reader the same way.
void AIClient::produceMessage(const MessageRequest& message, const EventStream::Continuation& out) const {
  const std::string threadDetail = "thread=" + message.threadID;
  try {
    HTTPRequest request = this->request(threadPath(message.threadID) + "/messages", "POST");
    request.headers.set("Accept", "text/event-stream");

    ordered_json body = {{"text", message.text}};
    // Optional parts are left out of the body when empty, rather than sent as empty values.
    if (!message.tools.empty()) {
      ordered_json tools = ordered_json::array();
      for (const auto& tool : message.tools) tools.push_back(lenientToolObject(tool));
      body["tools"] = std::move(tools);
    }
    if (message.capabilities) body["capabilities"] = capabilitiesObject(*message.capabilities);
    if (message.context) body["context"] = AIRequestIntegrity::contextObject(message.context);
    if (!message.dialect.empty()) body["dialect"] = message.dialect;
    // Both providers are asked for each message, so a changed setting applies from the next
    // message on.
    if (auto detail = detailLevelProvider_(); detail && !detail->empty()) body["detail_level"] = *detail;
    if (auto model = modelProvider_(); model && !model->empty()) body["model"] = *model;
    if (message.resume) {
      const auto& resume = *message.resume;
      // Checked before anything is sent. The request id must have 1 to 128 bytes: 128 passes, 129
      // is refused.
      if (resume.clientRequestID.empty() || resume.clientRequestID.size() > 128 ||
          !isLowerHexDigest(resume.requestDigest))
        throw AITransportError::protocolViolation("invalid_interaction_resume_integrity");
      body["resume"] = resumeObject(resume);
    }
    // dump() throws if any text is not valid UTF-8; the catch below logs that like any other
    // failure.
    request.body = body.dump();

    streamMessage(message, request, out);
    log().event("producer: SSE loop EOF", threadDetail);
    log().flush();
  } catch (...) {
    // The exception is kept as a pointer so that it can be described and logged first, then
    // rethrown with its original type.
    const auto error = std::current_exception();
    log().event("producer: SSE loop threw", threadDetail + " error=" + errorDescription(error));
    log().flush();
    std::rethrow_exception(error);
  }
}

// Sends the request, resends it once after a 401, and then judges the final status. Events are
// yielded while the answer is still arriving; errors are judged only after the transfer has ended,
// since their text must be complete.
void AIClient::streamMessage(const MessageRequest& message, HTTPRequest& request,
                             const EventStream::Continuation& out) const {
  // An interaction answer is never sent twice by the client itself.
  const bool retryStaleConnection = !message.resume;
  const std::string threadDetail = "thread=" + message.threadID;

  // These variables are shared by the two handler callbacks and the send step. The callbacks
  // capture them by reference, so they must live until the last transfer is over.
  int status = 0;
  bool headSeen = false, streaming = false;
  std::optional<std::string> notAStream;  // the content type of a 200 reply that is no event stream
  std::string errorBody;
  SSEByteReader reader;

  // Yields events in the order they arrived. One that AIEvent::decode does not recognise is logged
  // by name and skipped, so an unknown event does not end the turn.
  auto deliver = [&](std::vector<SSERawEvent> events) {
    for (auto& raw : events) {
      log().tick("producer: " + raw.event);
      auto event = AIEvent::decode(raw.event, raw.data);
      if (!event) continue;
      out.yield(AIStreamEvent{threadIDOf(raw.data), std::move(*event)});
    }
  };

  HTTPStreamHandler handler;
  handler.onResponse = [&](const HTTPResponse& head) {
    headSeen = true;
    status = head.status;
    // For any other status `streaming` stays false, so the body is collected as error text and the
    // event reader is not touched.
    if (status != 200) return;
    // A reply of another kind (a proxy's page, a JSON answer) holds no events: its text is
    // what the user reads. A reply without a content type is read as a stream.
    if (auto type = head.headers.get("Content-Type"); type && !aierrors::isEventStreamType(*type)) {
      notAStream = *type;
      return;
    }
    // The mode is judged only if capabilities were advertised. It is yielded before the first
    // event of the body, so the reader knows the mode before any tool call, and it carries the
    // request's own thread id because there is no payload to read one from.
    if (message.capabilities) {
      const auto mode = judgeCapabilityMode(head.headers, capabilityCompatibility_);
      out.yield(AIStreamEvent{message.threadID, AIEvent::CapabilityMode{mode}});
    }
    log().event("producer: SSE loop open", threadDetail);
    streaming = true;
  };
  // Relies on onResponse having run first. A piece may end in the middle of an event; the reader
  // keeps the rest for the next call.
  handler.onBody = [&](std::string_view piece) {
    if (streaming)
      deliver(reader.feed(piece));
    else
      errorBody.append(piece);
  };

  // Clears what an earlier attempt left behind, so the text of a first 401 is not mixed into the
  // second answer. The event reader needs no reset: it is fed only after a 200 head, and no resend
  // follows one.
  auto send = [&] {
    status = 0;
    headSeen = streaming = false;
    notAStream.reset();
    errorBody.clear();
    try {
      sessionFor(retryStaleConnection)->sendStreaming(request, handler, out.stopToken());
    } catch (const HTTPError& error) {
      // Once a response head has arrived, a lost connection is final: events may already have been
      // yielded, and a resend would deliver them twice.
      if (!retryStaleConnection || headSeen || !isConnectionLost(error)) throw;
      status = 0;
      errorBody.clear();
      session_->sendStreaming(request, handler, out.stopToken());
    }
    if (status <= 0) throw AITransportError::badResponse(0, "No HTTP response");
  };

  send();
  // The 401 is an answer that refused the message, so even an interaction answer is sent again
  // here with the new token. This happens once; a second 401 is thrown below.
  if (status == 401) {
    if (reauthenticate_) reauthenticate_();
    request.headers.set("Authorization", "Bearer " + (tokenProvider_ ? tokenProvider_() : std::string()));
    send();
  }
  if (status == 401) throw AITransportError::notAuthorized();
  if (status == 426) throw AITransportError::clientUpdateRequired();
  if (status != 200) {
    // The specific capability code is looked for first, because the general error below would
    // reduce it to a status and a message.
    if (auto code = aierrors::parseCapabilityProtocolCode(errorBody)) throw AITransportError::capabilityRejected(*code);
    throw AITransportError::badResponse(status, aierrors::parseErrorMessage(errorBody));
  }
  // The status is 200 here, so the message has to say what was wrong. For "text/html" without a
  // readable error message it is "the reply is text/html, not an event stream".
  if (notAStream) {
    auto text = aierrors::parseErrorMessage(errorBody);
    throw AITransportError::badResponse(
        status, "the reply is " + aierrors::oneLine(*notAStream) + ", not an event stream" + (text ? ": " + *text : ""));
  }
  // Hands over what the reader still holds at the end of the body. A transfer that threw does not
  // get here, so a cut-off last event is not delivered.
  deliver(reader.finish());
}

}  // namespace orvel
