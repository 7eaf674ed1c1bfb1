/*
 * Sends HTTP requests through libcurl, blocking the calling thread until the response is complete
 * or the transfer fails. sendStreaming takes a pair of handles from a pool shared by all threads,
 * configure fills in the options, and drive runs the transfer while libcurl calls back into a
 * Transfer on the caller's stack. The callbacks collect the head, pass on or store the body and
 * note activity; they hold back exceptions, which sendStreaming throws again once the handles are
 * back in the pool. send is the same path with no handler, so the body ends up in the response.
 */
#include "OrvelPlatform/HTTPSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <mutex>

namespace orvel {

namespace {

// Limits the idle pairs only, not the number of transfers running at once.
constexpr std::size_t kMaxIdleHandles = 8;

// Must run before any handle is made. Threads that come in together wait until the first has
// finished.
void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds ASCII letters only, so the result does not depend on the locale. Texts of different length
// are never equal.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Line ends are trimmed at the back too, so the bare CR LF that closes a response head becomes
// empty, which is how onHeaderLine knows it.
std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// A method must be an HTTP token; anything else would corrupt the request line.
bool isValidMethod(std::string_view method) {
  if (method.empty()) return false;
  return std::all_of(method.begin(), method.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// The length 3 is given because a plain literal would end at its NUL. A line break in a field
// would start another header line, and a NUL would cut the text short at c_str().
bool holdsLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Owns the header lines of one request. libcurl does not copy the list, so it has to live until
// the transfer is over.
struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list); }
  void append(const std::string& line) {
    // On failure libcurl returns null and leaves the old list as it is; `list` still holds it
    // then, and the destructor frees it.
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) throw std::bad_alloc();
    list = grown;
  }
};

// The state of one transfer, reached from libcurl's callbacks.
struct Transfer {
  CURL* easy = nullptr;
  const HTTPStreamHandler* handler = nullptr;  // none: the body is collected
  std::stop_token stop;
  HTTPResponse response;
  std::vector<HTTPHeaders::Field> fields;  // of the response being received
  // Guards against a second delivery, and once set marks any later header lines as trailers.
  bool headDelivered = false;
  // The first thing a callback threw is kept here, because an exception must not unwind through
  // libcurl's C code.
  std::exception_ptr callbackError;
  std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
  curl_off_t downloaded = 0, uploaded = 0;

  void markActivity() { lastActivity = std::chrono::steady_clock::now(); }

  // Reached from the blank line after the head, from the first body data of a streamed response
  // and from the end of sendStreaming; whichever comes first does the work. The flag is set before
  // the handler runs, so a handler that throws is not called again.
  void deliverHead() {
    if (headDelivered) return;
    headDelivered = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    for (auto& [name, value] : fields) response.headers.add(std::move(name), std::move(value));
    if (handler && handler->onResponse) handler->onResponse(response);
  }
};

size_t onHeaderLine(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const size_t length = size * count;
  transfer.markActivity();
  if (transfer.headDelivered) return length;  // trailers
  std::string_view line(data, length);
  try {
    if (line.starts_with("HTTP/")) {
      transfer.fields.clear();  // an interim (1xx) or proxy response came before
    } else if (trimSpaces(line).empty()) {
      long status = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
      // A status below 200 is interim: after "100 Continue" nothing is delivered, and the next
      // status line clears the fields gathered so far.
      if (status >= 200) transfer.deliverHead();
    } else if (line.front() == ' ' || line.front() == '\t') {
      // An obsolete folded continuation of the previous field.
      if (!transfer.fields.empty()) transfer.fields.back().second += " " + std::string(trimSpaces(line));
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      // Split at the first colon only, so "Date: 10:15" keeps the value "10:15". A line without a
      // colon is passed over.
      transfer.fields.emplace_back(trimSpaces(line.substr(0, colon)), trimSpaces(line.substr(colon + 1)));
    }
  } catch (...) {
    transfer.callbackError = std::current_exception();
    // Any count other than `length` makes libcurl end the transfer.
    return 0;
  }
  return length;
}

size_t onBodyData(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const size_t length = size * count;
  transfer.markActivity();
  try {
    if (transfer.handler) {
      // The handler sees the head before the first piece of the body. With onResponse alone set,
      // the body is dropped.
      transfer.deliverHead();
      if (transfer.handler->onBody) transfer.handler->onBody(std::string_view(data, length));
    } else {
      transfer.response.body.append(data, length);
    }
  } catch (...) {
    transfer.callbackError = std::current_exception();
    return 0;  // libcurl ends the transfer with a write error
  }
  return length;
}

// libcurl calls this again and again even when nothing moves, so only a changed byte count
// restarts the idle clock. A result other than 0 aborts the transfer.
int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& transfer = *static_cast<Transfer*>(context);
  if (transfer.stop.stop_requested()) return 1;
  if (downloaded != transfer.downloaded || uploaded != transfer.uploaded) {
    transfer.downloaded = downloaded;
    transfer.uploaded = uploaded;
    transfer.markActivity();
  }
  return 0;
}

HTTPError cancelledError() { return HTTPError(HTTPError::Kind::cancelled, "The request was cancelled"); }

HTTPError timedOutError(std::chrono::milliseconds timeout) {
  return HTTPError(HTTPError::Kind::timedOut,
                   "The request timed out (no data for " + std::to_string(timeout.count()) + " ms)");
}

HTTPError transferError(CURLcode code, const char* detail) {
  // libcurl's own message for this transfer is more exact, but the buffer stays empty when it
  // wrote none; the general text of the code stands in then.
  std::string message = detail && *detail ? detail : curl_easy_strerror(code);
  const bool badRequest = code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL;
  return HTTPError(badRequest ? HTTPError::Kind::invalidRequest : HTTPError::Kind::transport, message);
}

}  // namespace

// ---- HTTPHeaders

void HTTPHeaders::set(std::string name, std::string value) {
  // The first field of that name is replaced where it stands, so the order is kept, and later
  // duplicates are dropped.
  auto first = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return equalsIgnoringCase(f.first, name); });
  if (first == fields_.end()) {
    fields_.emplace_back(std::move(name), std::move(value));
    return;
  }
  *first = {std::move(name), std::move(value)};
  // `name` has been moved away by now, so the stored copy is compared. Removal starts behind
  // `first`, which leaves that copy in place.
  const std::string& kept = first->first;
  fields_.erase(std::remove_if(first + 1, fields_.end(), [&](const Field& f) { return equalsIgnoringCase(f.first, kept); }),
                fields_.end());
}

void HTTPHeaders::remove(std::string_view name) {
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const Field& f) { return equalsIgnoringCase(f.first, name); }),
                fields_.end());
}

// With several fields of one name, the first one counts.
std::optional<std::string> HTTPHeaders::get(std::string_view name) const {
  for (const auto& [fieldName, value] : fields_)
    if (equalsIgnoringCase(fieldName, name)) return value;
  return std::nullopt;
}

// ---- the handle pool

// A multi handle with one easy handle: the multi handle keeps the connection cache and
// lets a stop request wake a waiting transfer at once.
struct HTTPSession::Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Handles() : multi(curl_multi_init()), easy(curl_easy_init()) {
    if (!multi || !easy) {
      // The destructor does not run when the constructor throws, so whichever handle was made is
      // freed here.
      cleanup();
      throw HTTPError(HTTPError::Kind::transport, "Could not create an HTTP transfer handle");
    }
  }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() { cleanup(); }
  void cleanup() {
    // The easy handle goes before the multi handle, the order libcurl asks for.
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    easy = nullptr;
    multi = nullptr;
  }
};

// Only the idle list is shared and locked; a pair that was taken belongs to one transfer until it
// is given back.
struct HTTPSession::Pool {
  std::mutex mutex;
  std::vector<std::unique_ptr<Handles>> idle;

  std::unique_ptr<Handles> take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        // The pair used last is taken first, as its connection is the most likely to be still
        // open.
        auto handles = std::move(idle.back());
        idle.pop_back();
        return handles;
      }
    }
    // Made outside the lock, so other threads need not wait for it.
    return std::make_unique<Handles>();
  }
  void give(std::unique_ptr<Handles> handles) {
    std::lock_guard lock(mutex);
    // Beyond the limit the pair is not stored and is destroyed, with its connections.
    if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(handles));
  }
};

HTTPSession::HTTPSession() : pool_(std::make_unique<Pool>()) { initialiseCurlOnce(); }
HTTPSession::~HTTPSession() = default;

namespace {

// Sets all options for one request and throws invalidRequest before anything is sent. libcurl
// keeps pointers to the body, the header list, `transfer` and `errorBuffer`, so all of them must
// outlive the transfer.
void configure(CURL* easy, const HTTPRequest& request, HeaderList& headers, Transfer& transfer, char* errorBuffer) {
  if (!isValidMethod(request.method))
    throw HTTPError(HTTPError::Kind::invalidRequest, "Invalid HTTP method \"" + request.method + "\"");
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || name.find(':') != std::string::npos || holdsLineBreakOrNul(name) || holdsLineBreakOrNul(value))
      throw HTTPError(HTTPError::Kind::invalidRequest, "Invalid HTTP header field \"" + name + "\"");
    // "Name;" is libcurl's way to send a field with an empty value.
    headers.append(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl would otherwise add fields the caller never asked for.
  if (!request.headers.contains("Expect")) headers.append("Expect:");

  const std::string& method = request.method;
  // POST, PUT and PATCH send a body even when it is empty, with length 0. Other methods, such as
  // DELETE, send one only when there is one; for HEAD it is ignored.
  const bool sendsBody = !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (sendsBody) {
    if (!request.headers.contains("Content-Type")) headers.append("Content-Type:");
    // With the size given, a body may hold NUL bytes; libcurl would otherwise measure it as a C
    // string.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    // POSTFIELDS turns the request into a POST; this replaces the method word and leaves the body
    // handling as it is.
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time-outs, which would not work with several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // The certificate must lead to a trusted authority, and the 2 below demands that it also names
  // the host.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Redirects are not followed: a 3xx response goes back to the caller with its Location field.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // At least 1, because 0 would select libcurl's own default time-out.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(1, request.timeout.count())));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBodyData);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  // Progress calls are off by default; without them onProgress would neither see a stop request
  // nor note activity.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
}

// Drives the transfer until it ends, is cancelled or stays idle too long. Returns the
// transfer's result code, or throws for cancellation and the idle time-out.
CURLcode drive(CURLM* multi, CURL* easy, Transfer& transfer, std::chrono::milliseconds timeout) {
  // A stop request wakes the poll below at once instead of at its next time-out.
  std::stop_callback wake(transfer.stop, [multi] { curl_multi_wakeup(multi); });
  int running = 1;
  while (true) {
    if (CURLMcode rc = curl_multi_perform(multi, &running); rc != CURLM_OK)
      throw HTTPError(HTTPError::Kind::transport, curl_multi_strerror(rc));
    // Checked before the stop request and the time-out, so a transfer that has just ended is not
    // reported as cancelled or late.
    if (!running) break;
    if (transfer.stop.stop_requested()) throw cancelledError();
    const auto idle = std::chrono::steady_clock::now() - transfer.lastActivity;
    // Time counts from the last activity, not from the start, so a long download may run on as
    // long as data keeps coming.
    if (idle >= timeout) throw timedOutError(timeout);
    // With a time-out of 30000 ms and 29500 ms idle, the poll waits at most 500 ms. A rest below 1
    // ms is cut to 0 and raised to 1, so the loop does not spin.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timeout - idle).count();
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::clamp<long long>(left, 1, 1000)), nullptr);
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued))
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
  return CURLE_OK;
}

}  // namespace

HTTPResponse HTTPSession::send(const HTTPRequest& request, std::stop_token stop) {
  return sendStreaming(request, HTTPStreamHandler{}, std::move(stop));
}

HTTPResponse HTTPSession::sendStreaming(const HTTPRequest& request, const HTTPStreamHandler& handler,
                                        std::stop_token stop) {
  if (stop.stop_requested()) throw cancelledError();
  // One callback is enough to count as streaming; the body of the returned response is then empty.
  const bool streamed = handler.onResponse || handler.onBody;

  auto handles = pool_->take();
  CURL* easy = handles->easy;
  // Also clears the options of the previous request, whose pointers lead to objects that are gone.
  curl_easy_reset(easy);  // keeps the live connections
  Transfer transfer;
  transfer.easy = easy;
  transfer.handler = streamed ? &handler : nullptr;
  transfer.stop = stop;
  HeaderList headers;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  configure(easy, request, headers, transfer, errorBuffer);

  if (CURLMcode rc = curl_multi_add_handle(handles->multi, easy); rc != CURLM_OK)
    throw HTTPError(HTTPError::Kind::transport, curl_multi_strerror(rc));
  CURLcode result = CURLE_OK;
  std::exception_ptr failure;
  try {
    result = drive(handles->multi, easy, transfer, std::max(request.timeout, std::chrono::milliseconds(1)));
  } catch (...) {
    // Held back so that the handles are detached and returned to the pool after a cancellation or
    // time-out too.
    failure = std::current_exception();
  }
  // Has to come before give: the next user adds the same easy handle again. An unfinished transfer
  // ends here.
  curl_multi_remove_handle(handles->multi, easy);
  // The buffer is on this stack frame, and the pooled handle must not keep its address.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  pool_->give(std::move(handles));

  if (failure) std::rethrow_exception(failure);
  // Looked at before the result code, which would only speak of a write error and hide what the
  // handler threw.
  if (transfer.callbackError) std::rethrow_exception(transfer.callbackError);
  if (result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) throw cancelledError();
  // Reached when the connection was not made in time, since drive throws the idle time-out itself.
  if (result == CURLE_OPERATION_TIMEDOUT) throw timedOutError(request.timeout);
  if (result != CURLE_OK) throw transferError(result, errorBuffer);
  // Does nothing when a callback has delivered the head already. An error status such as 404 is
  // returned like any other response, not thrown.
  transfer.deliverHead();
  return std::move(transfer.response);
}

}  // namespace orvel
