/*
 * Runs the Python fixture script as a child process and talks to it over loopback. The constructor
 * connects two pipes to the child, reads its port from the first output line and keeps the write
 * end of its input open as a lifeline. Seeding, log reading and resetting all pass through
 * observe(), which opens a separate client on first use, so they stay apart from the connection
 * under test. The free functions at the end help tests collect a stream's outcome and find an
 * unused port.
 */
#include "MongoFixture.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "OrvelDriverMongo/MongoSocketTransport.h"

extern char** environ;

namespace orvel::test {

MongoFixtureServer::MongoFixtureServer(std::vector<std::string> arguments) {
  int output[2], input[2];
  // Close-on-exec keeps the parent's pipe ends out of spawned processes. If another child
  // inherited a lifeline's write end, closing it here would no longer end the fixture's input. The
  // copies made by adddup2 below do not carry the flag, so the child keeps its standard streams.
  if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  lifeline_ = input[1];  // closing it (also by dying) ends the fixture
  std::vector<std::string> argv{"python3", ORVEL_MONGO_FIXTURE, "--exit-with-stdin"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> raw;
  // These pointers refer into the strings of argv, so argv must stay unchanged until the spawn
  // call returns.
  for (auto& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, raw.data(), environ);
  // The parent then closes its copies of the child's ends. With output[1] still open here, the
  // fgets below would never see end of file if the script died before printing.
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  ::close(input[0]);
  if (rc != 0) {
    ::close(output[0]);
    ::close(lifeline_);
    throw std::runtime_error("could not start the MongoDB fixture");
  }
  FILE* stream = fdopen(output[0], "r");
  char line[64] = {};
  // Blocks until the script prints a line or exits. A line "PORT 40123" sets port_ to 40123;
  // anything else counts as a failed start.
  const bool ready = stream && fgets(line, sizeof line, stream) && std::sscanf(line, "PORT %d", &port_) == 1;
  if (stream) fclose(stream);
  if (!ready) {
    // A constructor that throws gets no destructor call, so the child is stopped and reaped here.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    ::close(lifeline_);
    throw std::runtime_error("the MongoDB fixture did not report its port");
  }
}

MongoFixtureServer::~MongoFixtureServer() {
  if (observer_) observer_->close();
  observer_.reset();
  if (pid_ > 0) {
    // The signal comes before the wait, which would otherwise block on a running fixture; waiting
    // also reaps the child so that no zombie remains.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (lifeline_ >= 0) ::close(lifeline_);
}

ConnectionConfig MongoFixtureServer::config(std::optional<std::string> database) const {
  ConnectionConfig config;
  config.driver = DriverID::mongodb;
  config.name = "fixture";
  config.host = "127.0.0.1";
  config.port = port_;
  config.database = std::move(database);
  config.tlsMode = TLSMode::disable;
  return config;
}

OrvelDocument MongoFixtureServer::observe(const OrvelDocument& command, const std::string& database) {
  if (!observer_) {
    auto transport = std::make_shared<MongoSocketTransport>("127.0.0.1", port_, false);
    transport->connect();
    observer_ = std::make_unique<MongoWireClient>(config(), transport);
  }
  return observer_->runCommand(command, database);
}

std::vector<OrvelDocument> MongoFixtureServer::commands() {
  const OrvelDocument reply = observe(OrvelDocument::object({{"fixtureLog", OrvelDocument::fromInt(1)}}));
  return reply["commands"]->arrayValue();
}

std::vector<OrvelDocument> MongoFixtureServer::commandsNamed(const std::string& name) {
  std::vector<OrvelDocument> found;
  for (auto& command : commands())
    if (commandName(command) == name) found.push_back(command);
  return found;
}

void MongoFixtureServer::resetLog() { observe(OrvelDocument::object({{"fixtureReset", OrvelDocument::fromInt(1)}})); }

void MongoFixtureServer::seed(const std::string& database, const std::string& collection, int count) {
  observe(OrvelDocument::object({{"fixtureSeed", OrvelDocument::string(collection)}, {"count", OrvelDocument::fromInt(count)}}),
          database);
}

std::string commandName(const OrvelDocument& command) {
  // A command's name is its first field, so field order matters. Anything that is not an object,
  // or has no fields, yields an empty name.
  if (command.kind() != OrvelDocument::Kind::object || command.objectValue().empty()) return {};
  return command.objectValue().front().first;
}

std::size_t StreamOutcome::itemCount() const {
  std::size_t count = 0;
  for (const auto& batch : batches) count += batch.size();
  return count;
}

StreamOutcome drain(Stream<DataSourceEvent>& stream) {
  StreamOutcome outcome;
  try {
    // An empty result from next() marks the normal end. Batches received before a DataSourceError
    // stay in the outcome beside the error, while other exceptions pass through to the test.
    while (auto event = stream.next()) {
      if (event->kind() == DataSourceEvent::Kind::items)
        outcome.batches.push_back(event->itemBatch());
      else
        outcome.stats = event->stats();
    }
  } catch (const DataSourceError& error) {
    outcome.error = error;
  }
  return outcome;
}

int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 lets the kernel choose, and getsockname reveals the choice. The socket never
  // listens, so a connection to that port is refused.
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace orvel::test
