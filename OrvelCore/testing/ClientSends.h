#pragma once
// What the engines' own command-line clients send for a script, statement by statement,
// and the splitter's pieces of the same bytes, as words to compare: for tests that hold
// the splitter against the `mariadb` client and psql. The `mariadb` client is run through
// a loopback proxy that keeps the text of every query it forwards; psql writes each query
// it sends to its own log file. Neither needs a server-wide log, so tests may run side by
// side. Header-only test support.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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
// of each COM_QUERY the client sends (a packet that starts a command, its first byte 3).
class QueryRecordingProxy {
 public:
  QueryRecordingProxy(std::string host, int port) : host_(std::move(host)), port_(port) {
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

  void forward(int client, int server) {
    std::string pending;  // client bytes not yet read as whole packets
    char buffer[65536];
    for (;;) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) return;
      for (int side = 0; side < 2; ++side) {
        if (!(fds[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::read(fds[side].fd, buffer, sizeof buffer);
        if (n <= 0) return;
        const int to = side == 0 ? server : client;
        for (ssize_t sent = 0; sent < n;) {
          const ssize_t k = ::write(to, buffer + sent, static_cast<std::size_t>(n - sent));
          if (k <= 0) return;
          sent += k;
        }
        if (side == 0) {
          pending.append(buffer, static_cast<std::size_t>(n));
          readPackets(pending);
        }
      }
    }
  }

  void readPackets(std::string& pending) {
    while (pending.size() >= 4) {
      const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(pending[i])); };
      const std::size_t length = byte(0) | byte(1) << 8 | byte(2) << 16;
      if (pending.size() < 4 + length) return;
      // A command starts a new exchange (sequence 0); the login's packets count on from 1.
      if (byte(3) == 0 && length > 0 && pending[4] == '\x03') queries_.push_back(pending.substr(5, length - 1));
      pending.erase(0, 4 + length);
    }
  }

  std::string host_;
  int port_ = 0;
  int listener_ = -1;
  int listenPort_ = 0;
  std::thread thread_;
  std::vector<std::string> queries_;
};

// What the `mariadb` client sends for the script in `scriptFile`, on the database of
// `config`, with -f (going on after errors). As by default, it takes /* .. */ comments out
// of what it sends.
inline std::vector<std::string> mariadbClientSends(const ConnectionConfig& config, const std::string& scriptFile) {
  QueryRecordingProxy proxy(config.host.value_or("127.0.0.1"), config.port.value_or(3306));
  runClient("MYSQL_PWD='" + config.password.value_or("") + "' mariadb --no-defaults --skip-ssl -h 127.0.0.1 -P " +
            std::to_string(proxy.port()) + " -u " + config.username.value_or("") + " -f " +
            config.database.value_or("") + " < " + scriptFile + " > /dev/null 2>&1");
  return proxy.finish();
}

// What psql sends for the script in `scriptFile`, from its own log of the queries it
// sends; `options` are the session's (PGOPTIONS).
inline std::vector<std::string> psqlSends(const ConnectionConfig& config, const std::string& scriptFile,
                                          const std::string& options = {}) {
  const std::string log = scriptFile + ".psql-log";
  // No meta-command may open an editor and wait for it.
  runClient("PSQL_EDITOR=true EDITOR=true VISUAL=true PGPASSWORD='" + config.password.value_or("") + "' PGOPTIONS='" + options + "' psql -X -q -h " +
            config.host.value_or("") + " -p " + std::to_string(config.port.value_or(5432)) + " -U " +
            config.username.value_or("") + " -d " + config.database.value_or("") + " -L " + log + " -f " +
            scriptFile + " > /dev/null 2>&1");
  std::ifstream in(log, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  // Each query stands between these two lines, with a blank line after.
  static const std::string head = "********* QUERY **********\n", tail = "\n**************************\n\n";
  std::vector<std::string> sent;
  for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at)) {
    at += head.size();
    const std::size_t end = text.find(tail, at);
    if (end == std::string::npos) break;
    sent.push_back(text.substr(at, end - at));
    at = end + tail.size();
  }
  std::filesystem::remove(log);
  return sent;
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
