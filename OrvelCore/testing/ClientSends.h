#pragma once
// What the engines' own command-line clients send for a script, statement by statement,
// and the splitter's pieces of the same bytes, as words to compare: for tests that hold
// the splitter against the `mariadb` client and psql. Each client is run through a
// loopback proxy that keeps the text of every query it forwards, so that no server-wide
// log is needed and tests may run side by side. Header-only test support.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "OrvelCore/SQLLexer.h"
#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel::testing {

// Runs a command of fixed tools and of paths the test made; the client's exit status
// (errors of the statements included) is not checked.
inline void runClient(const std::string& command) {
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (fread(buffer, 1, sizeof buffer, pipe) > 0) {
    }
    pclose(pipe);
  }
}

// Listens on a loopback port and forwards one connection to the server, keeping the text
// of each query the client sends: MariaDB's COM_QUERY (a packet that starts a command,
// its first byte 3) or PostgreSQL's simple Query message ('Q'). With `harmless`, each is
// sent on as a statement that does nothing, so that scripts which must not run (the
// engines' own catalogue scripts) can be read by their client all the same.
class QueryRecordingProxy {
 public:
  enum class Protocol { mariaDB, postgres };
  QueryRecordingProxy(Protocol protocol, std::string host, int port, bool harmless = false)
      : protocol_(protocol), host_(std::move(host)), port_(port), harmless_(harmless) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    listenPort_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~QueryRecordingProxy() { finish(); }

  int port() const { return listenPort_; }

  // After the client has ended: the queries it sent, in order.
  std::vector<std::string> finish() {
    if (thread_.joinable()) {
      ::shutdown(listener_, SHUT_RDWR);  // a client that never connected: accept returns
      thread_.join();
      ::close(listener_);
    }
    return queries_;
  }

 private:
  void serve() {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    ::inet_pton(AF_INET, host_ == "localhost" ? "127.0.0.1" : host_.c_str(), &address.sin_addr);
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) forward(client, server);
    ::close(server);
    ::close(client);
  }

  static bool sendAll(int to, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t k = ::write(to, bytes.data(), bytes.size());
      if (k <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(k));
    }
    return true;
  }

  void forward(int client, int server) {
    std::string pending;  // client bytes not yet read as whole messages
    char buffer[65536];
    for (;;) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) return;
      for (int side = 0; side < 2; ++side) {
        if (!(fds[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::read(fds[side].fd, buffer, sizeof buffer);
        if (n <= 0) return;
        if (side == 1) {
          if (!sendAll(client, std::string_view(buffer, static_cast<std::size_t>(n)))) return;
          continue;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        if (!sendAll(server, messages(pending))) return;
      }
    }
  }

  // The whole messages at the start of `pending`, taken out of it, as they go on.
  std::string messages(std::string& pending) {
    std::string out;
    const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(pending[i])); };
    for (;;) {
      if (protocol_ == Protocol::mariaDB) {
        if (pending.size() < 4) break;
        const std::size_t length = byte(0) | byte(1) << 8 | byte(2) << 16;
        if (pending.size() < 4 + length) break;
        // A command starts a new exchange (sequence 0); the login's packets count on from 1.
        // The client's own "use" command asks for the database it is in, then sends
        // COM_INIT_DB: that reads as the USE statement it stands for.
        if (byte(3) == 0 && length > 0 && pending[4] == '\x02') {
          if (!queries_.empty() && upperASCII(queries_.back()) == "SELECT DATABASE()") queries_.pop_back();
          queries_.push_back("USE " + pending.substr(5, length - 1));
        } else if (byte(3) == 0 && length > 0 && pending[4] == '\x03') {
          queries_.push_back(pending.substr(5, length - 1));
          if (harmless_) {
            static constexpr std::string_view nothing = "\x03" "DO 0";
            out += std::string{static_cast<char>(nothing.size()), '\0', '\0', '\0'};
            out += nothing;
            pending.erase(0, 4 + length);
            continue;
          }
        }
        out += pending.substr(0, 4 + length);
        pending.erase(0, 4 + length);
      } else {
        // The start-up message has no type byte; every later one has.
        const std::size_t head = started_ ? 1 : 0;
        if (pending.size() < head + 4) break;
        const std::size_t length = byte(head) << 24 | byte(head + 1) << 16 | byte(head + 2) << 8 | byte(head + 3);
        if (pending.size() < head + length) break;
        started_ = true;
        if (head == 1 && pending[0] == 'Q' && length >= 5) {
          queries_.push_back(pending.substr(5, length - 5));  // without its closing NUL
          if (harmless_) {
            static constexpr std::string_view nothing = std::string_view("SELECT 1\0", 9);
            const std::size_t size = 4 + nothing.size();
            out += 'Q';
            for (int shift : {24, 16, 8, 0}) out += static_cast<char>((size >> shift) & 0xff);
            out += nothing;
            pending.erase(0, 1 + length);
            continue;
          }
        }
        out += pending.substr(0, head + length);
        pending.erase(0, head + length);
      }
    }
    return out;
  }

  Protocol protocol_;
  std::string host_;
  int port_ = 0;
  bool harmless_ = false;
  bool started_ = false;  // PostgreSQL: the start-up message has gone by
  int listener_ = -1;
  int listenPort_ = 0;
  std::thread thread_;
  std::vector<std::string> queries_;
};

// What the `mariadb` client sends for the script in `scriptFile`, on the database of
// `config`, with -f (going on after errors). As by default, it takes /* .. */ comments out
// of what it sends. With `harmless`, nothing of it runs.
inline std::vector<std::string> mariadbClientSends(const ConnectionConfig& config, const std::string& scriptFile,
                                                   bool harmless = false) {
  QueryRecordingProxy proxy(QueryRecordingProxy::Protocol::mariaDB, config.host.value_or("127.0.0.1"),
                            config.port.value_or(3306), harmless);
  runClient("MYSQL_PWD='" + config.password.value_or("") + "' mariadb --no-defaults --skip-ssl -h 127.0.0.1 -P " +
            std::to_string(proxy.port()) + " -u " + config.username.value_or("") + " -f " +
            config.database.value_or("") + " < " + scriptFile + " > /dev/null 2>&1");
  return proxy.finish();
}

// What psql sends for the script in `scriptFile`; `options` are the session's (PGOPTIONS).
// With `harmless`, nothing of it runs.
inline std::vector<std::string> psqlSends(const ConnectionConfig& config, const std::string& scriptFile,
                                          const std::string& options = {}, bool harmless = false) {
  QueryRecordingProxy proxy(QueryRecordingProxy::Protocol::postgres, config.host.value_or("127.0.0.1"),
                            config.port.value_or(5432), harmless);
  // No meta-command may open an editor and wait for it.
  runClient("PSQL_EDITOR=true EDITOR=true VISUAL=true PGSSLMODE=disable PGGSSENCMODE=disable PGPASSWORD='" +
            config.password.value_or("") + "' PGOPTIONS='" + options + "' psql -X -q -h 127.0.0.1 -p " +
            std::to_string(proxy.port()) + " -U " + config.username.value_or("") + " -d " +
            config.database.value_or("") + " -f " + scriptFile + " > /dev/null 2>&1");
  return proxy.finish();
}

// Each piece of the text that holds code, as its words: what a statement is, comments,
// blanks and the ";" aside.
inline std::vector<std::string> pieceWords(std::string_view text, const SQLLexerRules& rules) {
  const auto spans = sqlStatementSpans(text, rules);
  const auto tokens = sqlTokens(text, rules);
  std::vector<std::string> out;
  for (std::size_t index = 0; index < spans.size(); ++index) {
    if (!spans[index].hasCode) continue;
    std::string words;
    for (const auto& token : tokens)
      if (token.statement == index) words += (words.empty() ? "" : " ") + token.text;
    out.push_back(words);
  }
  return out;
}

// The same for what a client sent, statement by statement, as the server reads it: no
// command of the client's own (a DELIMITER line) stands in it any more.
inline std::vector<std::string> sentWords(const std::vector<std::string>& sent, SQLLexerRules rules) {
  rules.delimiterCommand = false;
  std::vector<std::string> out;
  for (const auto& statement : sent)
    for (auto& words : pieceWords(statement, rules)) out.push_back(words);
  return out;
}

}  // namespace orvel::testing
