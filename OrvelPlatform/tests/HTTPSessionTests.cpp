/*
 * Sends requests through HTTPSession to a Python server that TestServer runs as a child process,
 * and checks the response or the kind of HTTPError thrown. The server prints its port as its first
 * line, and TestServer's constructor waits for it, so url() is usable as soon as the object
 * exists. The fixture's tests share one server, while googletest builds a new fixture, and so a
 * new session, for each test. The /echo path answers with the request as JSON, which shows what
 * really went over the wire.
 */
#include "OrvelPlatform/HTTPSession.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

// POSIX leaves it to the program to declare this; passing it to posix_spawnp gives the server this
// process's environment.
extern char** environ;

namespace orvel {
namespace {

// http_test_server.py, started on a free loopback port for the life of the object.
class TestServer {
 public:
  explicit TestServer(std::vector<std::string> extraArgs = {}) {
    const std::filesystem::path script = ORVEL_HTTP_TEST_SERVER;
    std::vector<std::string> args{"python3", script.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must stay unchanged until the spawn; the
    // null after them ends the list.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server's standard output becomes the write end of the pipe, which is how its port gets
    // here.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy of the write end closed, read gives 0 when the server exits early, and the
    // loop below ends at once instead of sitting out its time limit.
    close(out[1]);
    std::string line;
    pollfd fd{out[0], POLLIN, 0};
    // The line may come in pieces, so they are joined until the newline is there. Each poll waits
    // up to 20 s, and a failed spawn skips the loop.
    while (rc == 0 && line.find('\n') == std::string::npos && poll(&fd, 1, 20000) > 0) {
      char buffer[64];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // atoi stops at the newline, so "8123\n" gives 8123; an empty line or one without a number
    // gives 0 and leads to the throw.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the test HTTP server did not start");
  }
  ~TestServer() {
    // The check matters because kill with -1 would signal every process this one is allowed to
    // signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Reaps the child, so that no zombie is left and the server has really ended when the
      // destructor returns.
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class HTTPSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new TestServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  static TestServer* server;
  HTTPSession session;
};
TestServer* HTTPSessionTest::server = nullptr;

HTTPRequest request(std::string method, std::string url, std::string body = {}) {
  HTTPRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = std::move(body);
  return r;
}

// Rebuilds HTTPHeaders from the echoed name and value pairs, so that the lookup ignores case. A
// header that was not sent gives nullopt, one sent empty gives "".
std::optional<std::string> echoedHeader(const nlohmann::json& echo, std::string_view name) {
  HTTPHeaders headers;
  for (const auto& field : echo["headers"]) headers.add(field[0], field[1]);
  return headers.get(name);
}

// Gives the kind of the HTTPError that work throws; any other exception passes through and fails
// the test. When nothing is thrown the failure is already recorded, and the value returned at the
// end only satisfies the return type.
HTTPError::Kind failureKind(const std::function<void()>& work) {
  try {
    work();
  } catch (const HTTPError& error) {
    EXPECT_NE(std::string(error.what()), "");
    return error.kind();
  }
  ADD_FAILURE() << "no HTTPError was thrown";
  return HTTPError::Kind::invalidRequest;
}

TEST(HTTPHeadersTest, SetReplacesEveryFieldOfTheNameWhateverItsCase) {
  HTTPHeaders headers{{"Accept", "a"}, {"X-One", "1"}, {"accept", "b"}};
  // Replaces both "Accept" and "accept" by one field, so the three fields become two.
  headers.set("ACCEPT", "c");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.get("accept"), "c");
  EXPECT_EQ(headers.begin()->first, "ACCEPT");  // at the place of the first
  headers.remove("x-one");
  EXPECT_FALSE(headers.contains("X-One"));
  EXPECT_EQ(headers.get("missing"), std::nullopt);
}

TEST_F(HTTPSessionTest, GetSendsTheHeadersAndReturnsStatusHeadersAndBody) {
  auto r = request("GET", server->url("/echo?x=1"));
  r.headers.add("X-Custom", "two  spaces");
  r.headers.add("X-Empty", "");
  const HTTPResponse response = session.send(r);

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers.get("x-echo"), "yes");
  EXPECT_EQ(response.headers.get("Content-Type"), "application/json");
  int multi = 0;
  // Repeated fields must stay separate; get() returns a single value, so they are counted by
  // walking the fields, where each match adds 1.
  for (const auto& [name, value] : response.headers) multi += name == "X-Multi";
  EXPECT_EQ(multi, 2);
  const auto echo = nlohmann::json::parse(response.body);
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_EQ(echo["path"], "/echo?x=1");
  EXPECT_EQ(echoedHeader(echo, "X-Custom"), "two  spaces");
  EXPECT_EQ(echoedHeader(echo, "X-Empty"), "");
  EXPECT_EQ(echoedHeader(echo, "Content-Type"), std::nullopt);
  EXPECT_EQ(echo["body"], "");
}

TEST_F(HTTPSessionTest, MethodsWithBodiesSendThemUnchanged) {
  struct Case {
    std::string method, body;
    std::optional<std::string> contentType;
  };
  const std::vector<Case> cases{
      {"POST", R"({"a":1})", "application/x-amz-json-1.0"},
      {"POST", "", std::nullopt},
      {"PUT", "text body", "text/plain"},
      {"DELETE", "", std::nullopt},
      {"GET", R"({"query":{}})", "application/json"},  // a search with a body
      {"POST", std::string(200000, 'x'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " with " + std::to_string(c.body.size()) + " bytes");
    auto r = request(c.method, server->url("/echo"), c.body);
    if (c.contentType) r.headers.add("Content-Type", *c.contentType);
    const auto echo = nlohmann::json::parse(session.send(r).body);
    EXPECT_EQ(echo["method"], c.method);
    EXPECT_EQ(echo["body"], c.body);
    // Compares optionals, so a case without a type also checks that the session adds none of its
    // own.
    EXPECT_EQ(echoedHeader(echo, "Content-Type"), c.contentType);
    // With "Expect: 100-continue" a client holds its body back until the server agrees; even the
    // 200000-byte body has to go without it.
    EXPECT_EQ(echoedHeader(echo, "Expect"), std::nullopt);
  }
}

TEST_F(HTTPSessionTest, EveryStatusIsAResponseNotAnError) {
  for (int status : {201, 301, 400, 404, 500, 503}) {
    const auto response = session.send(request("GET", server->url("/status/" + std::to_string(status))));
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, "status " + std::to_string(status));
  }
  // The answer to a HEAD request carries no body, whatever length its headers announce, so the
  // session must not wait for one.
  const auto head = session.send(request("HEAD", server->url("/status/200")));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
}

TEST_F(HTTPSessionTest, StopTokenAbortsASlowResponse) {
  std::stop_source stop;
  // send blocks this thread, so the stop has to come from another one, 200 ms into a response
  // asked to take 30 s.
  std::jthread trigger([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  EXPECT_EQ(failureKind([&] { session.send(request("GET", server->url("/slow?seconds=30")), stop.get_token()); }),
            HTTPError::Kind::cancelled);
}

TEST_F(HTTPSessionTest, AStopRequestedBeforehandSendsNothing) {
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(failureKind([&] { session.send(request("GET", server->url("/echo")), stop.get_token()); }),
            HTTPError::Kind::cancelled);
}

TEST_F(HTTPSessionTest, ARequestIdleLongerThanItsTimeOutFails) {
  auto r = request("GET", server->url("/slow?seconds=30"));
  r.timeout = std::chrono::milliseconds(300);
  EXPECT_EQ(failureKind([&] { session.send(r); }), HTTPError::Kind::timedOut);
  // The session stays usable afterwards.
  EXPECT_EQ(session.send(request("GET", server->url("/status/200"))).status, 200);
}

TEST_F(HTTPSessionTest, StreamingHandsOverEachPieceBeforeTheNextIsSent) {
  // The server sends a part only after the client acknowledged the one before, so this
  // finishes only when each part reaches the handler while the transfer still runs.
  std::vector<std::string> events;
  // A piece need not end at a newline, so the text is gathered here and cut into lines: after
  // "part-0\npa" the event is part-0, and "pa" waits for its rest.
  std::string pending;
  int acknowledged = 0;
  HTTPStreamHandler handler;
  handler.onResponse = [&](const HTTPResponse& head) {
    events.push_back("head " + std::to_string(head.status) + " " + head.headers.get("content-type").value_or(""));
  };
  handler.onBody = [&](std::string_view piece) {
    pending += piece;
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      events.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      // Sent on the same session from inside its handler, so the session must accept a request
      // while another is still running. The part number goes up by one with each line.
      session.send(request("GET", server->url("/ack?id=s1&part=" + std::to_string(acknowledged++))));
    }
  };
  const auto response = session.sendStreaming(request("GET", server->url("/stream?id=s1")), handler);
  EXPECT_EQ(response.status, 200);
  // The body went to the handler piece by piece, so the returned response holds none of it.
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(events, (std::vector<std::string>{"head 200 text/event-stream", "part-0", "part-1", "part-2"}));
}

TEST_F(HTTPSessionTest, AnExceptionFromTheHandlerEndsTheTransfer) {
  HTTPStreamHandler handler;
  // Must come out of sendStreaming with its own type, not turned into an HTTPError.
  handler.onBody = [](std::string_view) { throw std::logic_error("enough"); };
  EXPECT_THROW(session.sendStreaming(request("GET", server->url("/stream?id=s2")), handler), std::logic_error);
}

TEST_F(HTTPSessionTest, ConcurrentSendsThroughOneSession) {
  std::atomic<int> ok = 0;
  {
    // The threads are joined when this scope ends, before ok is read: 6 threads with 5 requests
    // each make 30.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 6; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 5; ++i) ok += session.send(request("GET", server->url("/status/200"))).status == 200;
      });
  }
  EXPECT_EQ(ok, 30);
}

TEST_F(HTTPSessionTest, UnusableRequestsAreRefusedWithoutSending) {
  auto injected = request("GET", server->url("/echo"));
  // Written out as it stands, the line break would end this field and start a second header, so
  // the whole request is refused.
  injected.headers.add("X-Bad", "a\r\nX-Injected: 1");
  EXPECT_EQ(failureKind([&] { session.send(injected); }), HTTPError::Kind::invalidRequest);
  // A space inside the method would break the request line, whose parts are separated by spaces.
  EXPECT_EQ(failureKind([&] { session.send(request("GE T", server->url("/echo"))); }), HTTPError::Kind::invalidRequest);
  EXPECT_EQ(failureKind([&] { session.send(request("GET", "ftp://127.0.0.1/")); }), HTTPError::Kind::invalidRequest);
  EXPECT_EQ(failureKind([&] { session.send(request("GET", "not a url")); }), HTTPError::Kind::invalidRequest);
}

TEST_F(HTTPSessionTest, AClosedPortIsATransportError) {
  // Port 1 on loopback has no listener here.
  try {
    session.send(request("GET", "http://127.0.0.1:1/"));
    ADD_FAILURE() << "the request succeeded";
  } catch (const HTTPError& error) {
    EXPECT_EQ(error.kind(), HTTPError::Kind::transport);
    // The message has to name the host, so that its reader can tell which server was not reached.
    EXPECT_NE(std::string(error.what()).find("127.0.0.1"), std::string::npos) << error.what();
  }
}

TEST(HTTPSessionTLSTest, AnUntrustedCertificateIsRefused) {
  // The process id keeps test runs that share the temporary directory apart.
  const auto dir = std::filesystem::temp_directory_path() / ("orvel-http-tls-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                              "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  {
    // Stopped at the end of this scope, before the directory with its key and certificate is
    // removed.
    TestServer tlsServer({"--tls", cert, key});
    HTTPSession session;
    try {
      session.send(request("GET", tlsServer.url("/status/200", "https")));
      ADD_FAILURE() << "a self-signed certificate was accepted";
    } catch (const HTTPError& error) {
      EXPECT_EQ(error.kind(), HTTPError::Kind::transport);
      // A refused connection is a transport error too, so the kind alone would not show that the
      // certificate was the reason.
      EXPECT_NE(std::string(error.what()).find("certificate"), std::string::npos) << error.what();
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvel
