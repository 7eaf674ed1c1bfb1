#pragma once
// HTTP requests over libcurl, one session per connection.
//
// - A session is thread-safe: any number of threads may send through it at once. Each
//   transfer takes a curl handle of its own from the session's pool, so connections are
//   reused between requests but never shared by two transfers at the same time.
// - Nothing is persisted: there is no cookie engine, no cache and no credential store.
// - TLS always verifies the server's certificate and host name against the system's
//   trust store; there is no way to turn that off.
// - Only http and https are spoken; redirects are not followed; no request is retried.
// - A transfer fails with HTTPError::Kind::timedOut when nothing moves for the request's
//   time-out (while connecting, while waiting for the reply, between body pieces), and
//   with HTTPError::Kind::cancelled soon after its stop token is triggered.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel {

// Header fields in order. Names compare without regard to ASCII case.
class HTTPHeaders {
 public:
  using Field = std::pair<std::string, std::string>;

  HTTPHeaders() = default;
  HTTPHeaders(std::initializer_list<Field> fields) : fields_(fields) {}

  // Replaces every field of this name by one field at the place of the first (or at the end).
  void set(std::string name, std::string value);
  void add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
  void remove(std::string_view name);
  // The value of the first field of this name.
  std::optional<std::string> get(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const { return fields_.end(); }
  std::size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

struct HTTPRequest {
  std::string method = "GET";
  std::string url;
  HTTPHeaders headers;
  // Sent as it is; no Content-Type is added that the headers do not name.
  std::string body;
  // The longest the transfer may stay idle before it fails as timed out.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

struct HTTPResponse {
  int status = 0;
  HTTPHeaders headers;  // of the final response, in the order received
  std::string body;     // empty for a streamed request
};

class HTTPError : public std::runtime_error {
 public:
  enum class Kind {
    invalidRequest,  // the request itself is unusable (bad URL, line break in a header, ...)
    transport,       // no usable reply: name resolution, connection, TLS, protocol errors
    timedOut,
    cancelled,       // the stop token was triggered
  };
  HTTPError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// What a streamed request hands over while it runs. An exception thrown by either
// callback ends the transfer and leaves sendStreaming() unchanged.
struct HTTPStreamHandler {
  // Once, when the final response's status and headers are in, before any body piece.
  std::function<void(const HTTPResponse& head)> onResponse;
  // Every piece of the body as it arrives, in order (pieces need not match the
  // server's chunks).
  std::function<void(std::string_view piece)> onBody;
};

class HTTPSession {
 public:
  HTTPSession();
  ~HTTPSession();
  HTTPSession(const HTTPSession&) = delete;
  HTTPSession& operator=(const HTTPSession&) = delete;

  // Performs the request and waits for the whole reply. Any HTTP status is a response;
  // only a failed transfer throws HTTPError.
  HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {});

  // As send(), but hands the body to `handler` as it arrives; the returned response has
  // the status and headers and an empty body.
  HTTPResponse sendStreaming(const HTTPRequest& request, const HTTPStreamHandler& handler,
                             std::stop_token stop = {});

 private:
  struct Handles;
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace orvel
