#include "OrvelTunnel/SSHTunnel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "OrvelDriverKit/DriverError.h"
#include "OrvelPlatform/NetworkTimeouts.h"
#include "OrvelTunnel/ChannelGlue.h"
#include "OrvelTunnel/PrivateKey.h"
#include "OrvelTunnel/TOFUHostKeyValidator.h"
#include "OrvelTunnel/TunnelTrace.h"

namespace orvel {

namespace {

void requirePort(int port, const char* what) {
  if (port < 1 || port > 65535)
    throw DriverError::connectionFailed(std::string("SSH: ") + what + " " + std::to_string(port) +
                                        " is out of range (1 to 65535)");
}

std::string sshError(ssh_session session, const char* fallback) {
  const char* text = ssh_get_error(session);
  return "SSH: " + std::string(text && *text ? text : fallback);
}

struct SessionCloser {
  void operator()(ssh_session s) const {
    ssh_disconnect(s);
    ssh_free(s);
  }
};
using SessionPtr = std::unique_ptr<ssh_session_struct, SessionCloser>;

// The login method, decided before any network traffic.
struct Credentials {
  std::optional<SSHPrivateKey> key;
  std::optional<std::string> password;
};

Credentials credentialsFor(const SSHConfig& ssh) {
  if (ssh.privateKeyPath && !ssh.privateKeyPath->empty()) {
    std::string text = SSHPrivateKey::readFile(*ssh.privateKeyPath);
    struct Wipe {
      std::string& s;
      ~Wipe() { std::fill(s.begin(), s.end(), '\0'); }
    } wipe{text};
    return {SSHPrivateKey::load(text, ssh.keyPassphrase), std::nullopt};
  }
  if (ssh.password) return {std::nullopt, *ssh.password};
  throw DriverError::connectionFailed("SSH: missing password or private key");
}

SessionPtr connectAndVerify(const SSHConfig& ssh, KnownHostsStore& knownHosts, const NetworkTimeouts& timeouts) {
  static const int initialised = ssh_init();
  (void)initialised;
  SessionPtr session(ssh_new());
  if (!session) throw DriverError::connectionFailed("SSH: cannot create a session");
  unsigned int port = static_cast<unsigned int>(ssh.port);
  long timeout = static_cast<long>(timeouts.connect.count());
  int processConfig = 0;  // the user's ssh_config must not redirect or proxy this connection
  ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
  ssh_options_set(session.get(), SSH_OPTIONS_HOST, ssh.host.c_str());
  ssh_options_set(session.get(), SSH_OPTIONS_PORT, &port);
  ssh_options_set(session.get(), SSH_OPTIONS_USER, ssh.username.c_str());
  ssh_options_set(session.get(), SSH_OPTIONS_TIMEOUT, &timeout);
  if (ssh_connect(session.get()) != SSH_OK) throw DriverError::connectionFailed(sshError(session.get(), "cannot connect"));
  applyKeepAlive(ssh_get_fd(session.get()), timeouts);

  // The host key is settled before any credential is sent.
  TOFUHostKeyValidator validator(knownHosts, ssh.host, ssh.port);
  if (!validator.validate(session.get())) {
    auto mismatch = validator.capturedMismatch();
    throw DriverError::sshHostKeyChanged(ssh.host, ssh.port, mismatch->stored, mismatch->presented);
  }
  return session;
}

void authenticate(ssh_session session, const Credentials& credentials) {
  int rc = credentials.key ? ssh_userauth_publickey(session, nullptr, credentials.key->key())
                           : ssh_userauth_password(session, nullptr, credentials.password->c_str());
  if (rc != SSH_AUTH_SUCCESS) throw DriverError::connectionFailed(sshError(session, "authentication refused"));
}

int bindLoopbackListener(int& port) {
  auto fail = [](int fd) {
    int saved = errno;
    if (fd >= 0) ::close(fd);
    return DriverError::connectionFailed(std::string("SSH tunnel bind failed: ") + std::strerror(saved));
  };
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw fail(fd);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0)
    throw fail(fd);
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ntohs(address.sin_port) == 0) {
    ::close(fd);
    throw DriverError::connectionFailed("SSH tunnel has no local port");
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

// Everything the I/O thread owns. Only close() touches it from outside, through the
// atomic flag and the wake-up eventfd.
struct SSHTunnel::Loop {
  ssh_session session = nullptr;
  ssh_event event = nullptr;
  int listenFd = -1;
  int wakeFd = -1;
  std::string targetHost;
  int targetPort = 0;
  std::atomic<bool> stopping{false};
  bool sessionLost = false;
  std::atomic<bool>* lostFlag = nullptr;  // the tunnel's, told before any forwarded connection ends
  std::vector<std::unique_ptr<ChannelGlue>> glues;

  ~Loop() {
    glues.clear();
    if (event && session) ssh_event_remove_session(event, session);
    if (event) ssh_event_free(event);
    if (session) SessionCloser{}(session);
    if (listenFd >= 0) ::close(listenFd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  void acceptAll() {
    for (;;) {
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // EAGAIN, or a client that gave up before we got to it
      tunnelTrace("accepted local connection, opening direct-tcpip…");
      ssh_channel channel = sessionLost ? nullptr : ssh_channel_new(session);
      if (!channel) {
        tunnelTrace("direct-tcpip FAILED: the SSH connection is closed");
        ::close(fd);
        continue;
      }
      glues.push_back(std::make_unique<ChannelGlue>(fd, channel, targetHost, targetPort));
      glues.back()->reportSessionLossTo(lostFlag);
    }
  }

  void runGlues() {
    // Bounded rounds keep the listener and the wake-up responsive under load.
    for (int round = 0; round < 64; ++round) {
      bool progress = false;
      for (auto& glue : glues) progress |= glue->step();
      if (!progress) break;
    }
    std::erase_if(glues, [](const auto& glue) { return glue->finished(); });
  }

  void run() {
    std::vector<pollfd> fds;
    while (!stopping.load()) {
      runGlues();
      fds.clear();
      fds.push_back({wakeFd, POLLIN, 0});
      fds.push_back({listenFd, POLLIN, 0});
      short sessionEvents = 0;
      if (!sessionLost) sessionEvents = POLLIN | ((ssh_get_poll_flags(session) & SSH_WRITE_PENDING) ? POLLOUT : 0);
      fds.push_back({sessionLost ? -1 : ssh_get_fd(session), sessionEvents, 0});
      for (auto& glue : glues) fds.push_back({glue->localFd(), glue->localPollEvents(), 0});

      if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) break;
      if (fds[0].revents) {
        uint64_t count;
        [[maybe_unused]] ssize_t ignored = ::read(wakeFd, &count, sizeof count);
        continue;
      }
      if (!sessionLost && fds[2].revents) {
        if (ssh_event_dopoll(event, 0) == SSH_ERROR || !ssh_is_connected(session)) {
          sessionLost = true;
          tunnelTrace("the SSH connection ended");
          if (lostFlag) lostFlag->store(true);
          for (auto& glue : glues) glue->finish();
        }
      }
      for (size_t i = 0; i < glues.size(); ++i) glues[i]->localPolled(fds[3 + i].revents);
      if (fds[1].revents & POLLIN) acceptAll();
    }
  }
};

SSHTunnel::SSHTunnel(std::unique_ptr<Loop> loop, int localPort, std::string sshEndpoint)
    : loop_(std::move(loop)), localPort_(localPort), sshEndpoint_(std::move(sshEndpoint)) {}

std::optional<std::string> SSHTunnel::failure() const {
  if (closed_ || !lost_) return std::nullopt;
  return name() + " closed";
}

std::string SSHTunnel::name() const { return "the SSH tunnel to " + sshEndpoint_; }

std::shared_ptr<SSHTunnel> SSHTunnel::open(const SSHConfig& ssh, const std::string& targetHost, int targetPort,
                                           KnownHostsStore& knownHosts, const NetworkTimeouts& timeouts) {
  requirePort(ssh.port, "the SSH port");
  requirePort(targetPort, "the target port");
  Credentials credentials = credentialsFor(ssh);
  SessionPtr session = connectAndVerify(ssh, knownHosts, timeouts);
  authenticate(session.get(), credentials);

  auto loop = std::make_unique<Loop>();
  int port = 0;
  loop->listenFd = bindLoopbackListener(port);  // on failure the session closes with its guard
  loop->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  loop->event = ssh_event_new();
  if (loop->wakeFd < 0 || !loop->event)
    throw DriverError::connectionFailed(std::string("SSH: cannot start the tunnel: ") + std::strerror(errno));
  ssh_set_blocking(session.get(), 0);
  if (ssh_event_add_session(loop->event, session.get()) != SSH_OK)
    throw DriverError::connectionFailed(sshError(session.get(), "cannot start the tunnel"));
  loop->session = session.release();
  loop->targetHost = targetHost;
  loop->targetPort = targetPort;

  std::shared_ptr<SSHTunnel> tunnel(new SSHTunnel(std::move(loop), port, ssh.host + ":" + std::to_string(ssh.port)));
  Loop* raw = tunnel->loop_.get();
  raw->lostFlag = &tunnel->lost_;
  tunnel->thread_ = std::thread([raw] { raw->run(); });
  return tunnel;
}

void SSHTunnel::close() {
  std::call_once(closeOnce_, [this] {
    closed_ = true;
    loop_->stopping.store(true);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(loop_->wakeFd, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    loop_.reset();
  });
}

SSHTunnel::~SSHTunnel() { close(); }

}  // namespace orvel
