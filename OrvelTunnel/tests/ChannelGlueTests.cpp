// The glue between local sockets and SSH channels, through real tunnels to targets the
// tests run themselves (behind the test sshd); ByteQueue alone needs nothing.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "OrvelTunnel/ChannelGlue.h"
#include "OrvelTunnel/SSHTunnel.h"
#include "TestSupport.h"
#include "OrvelPlatform/testing/ScopedEnvironment.h"

#if defined(__SANITIZE_ADDRESS__)
// ASan keeps freed blocks in a quarantine of 256 MB by default, which would show as
// growth in the memory test below; a small one keeps the measure about this code.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4"; }
#endif

using namespace orvel;
using namespace orvel::test;

namespace {

SSHConfig sshConfig() {
  SSHConfig c;
  c.host = requiredEnv("DIZUVAD_TEST_SSH_HOST");
  c.port = std::atoi(requiredEnv("DIZUVAD_TEST_SSH_PORT").c_str());
  c.username = requiredEnv("DIZUVAD_TEST_SSH_USER");
  c.password = requiredEnv("DIZUVAD_TEST_SSH_PASSWORD");
  return c;
}

constexpr size_t kVolume = 200u * 1024 * 1024;

// A deterministic byte pattern, so order and completeness are checked byte for byte.
char patternAt(size_t i) { return static_cast<char>((i * 131 + (i >> 16)) & 0xff); }

struct Glue : ::testing::Test {
  TempDir dir;
  KnownHostsStore store{dir.path / "known_hosts"};
};

}  // namespace

TEST(ByteQueue, KeepsOrderAcrossConsumesAndCompaction) {
  ByteQueue q;
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    std::string chunk(static_cast<size_t>(i + 1), static_cast<char>('a' + i % 26));
    q.append(chunk.data(), chunk.size());
    expected += chunk;
    size_t take = static_cast<size_t>(i % 7) * 3;
    ASSERT_EQ(std::string(q.data(), std::min(take, q.size())), expected.substr(0, std::min(take, expected.size())));
    q.consume(take);
    expected.erase(0, std::min(take, expected.size()));
    ASSERT_EQ(std::string(q.data(), q.size()), expected);
  }
  q.consume(q.size() + 10);
  EXPECT_TRUE(q.empty());
}

TEST_F(Glue, IntegrationEarlyBytesArriveInOrder) {
  // An echo target.
  LoopbackServer echo([](int fd) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) sendAll(fd, buffer, static_cast<size_t>(n));
    ::close(fd);
  });
  auto tunnel = SSHTunnel::open(sshConfig(), "127.0.0.1", echo.port(), store);
  std::optional<orvel::test::ScopedEnvironment> tracing;
  tracing.emplace("DIZUVAD_TUNNEL_DEBUG", "1");
  ::testing::internal::CaptureStderr();
  int fd = connectLoopback(tunnel->localPort());
  ASSERT_GE(fd, 0);
  // Sent at once, long before the SSH channel can be open.
  std::string sent;
  for (int i = 0; i < 3; ++i) {
    std::string part = "early-" + std::to_string(i) + ";";
    ASSERT_TRUE(sendAll(fd, part.data(), part.size()));
    sent += part;
  }
  std::string reply = recvSome(fd, sent.size());
  const std::string late = "late;";
  ASSERT_TRUE(sendAll(fd, late.data(), late.size()));
  reply += recvSome(fd, late.size());
  ::close(fd);
  tunnel->close();
  tracing.reset();
  std::string traces = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(reply, sent + late);
  EXPECT_NE(traces.find("[tunnel] glue[ssh] draining "), std::string::npos) << traces;
  EXPECT_NE(traces.find(" buffered write(s)\n[tunnel] direct-tcpip open, glue complete\n"), std::string::npos)
      << traces;
  EXPECT_NE(traces.find("[tunnel] glue[local] read → forward\n"), std::string::npos) << traces;
  EXPECT_NE(traces.find("[tunnel] glue[ssh] read → forward\n"), std::string::npos) << traces;
}

TEST_F(Glue, IntegrationClosingEitherSideClosesTheOther) {
  std::promise<bool> targetSawClose;
  LoopbackServer waitsForClose([&](int fd) {
    targetSawClose.set_value(waitForClose(fd));
    ::close(fd);
  });
  auto tunnel = SSHTunnel::open(sshConfig(), "127.0.0.1", waitsForClose.port(), store);
  int fd = connectLoopback(tunnel->localPort());
  ASSERT_TRUE(sendAll(fd, "x", 1));  // the channel exists once this has gone through
  ::close(fd);
  auto result = targetSawClose.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(result.get());

  LoopbackServer closesAtOnce([](int fd) {
    sendAll(fd, "bye", 3);
    ::close(fd);
  });
  auto second = SSHTunnel::open(sshConfig(), "127.0.0.1", closesAtOnce.port(), store);
  fd = connectLoopback(second->localPort());
  EXPECT_EQ(recvSome(fd, 3), "bye");
  EXPECT_TRUE(waitForClose(fd));
  ::close(fd);

  // Closing the tunnel closes the connections it carries.
  LoopbackServer holdsOpen([](int fd) {
    waitForClose(fd);
    ::close(fd);
  });
  auto third = SSHTunnel::open(sshConfig(), "127.0.0.1", holdsOpen.port(), store);
  fd = connectLoopback(third->localPort());
  ASSERT_TRUE(sendAll(fd, "x", 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  third->close();
  EXPECT_TRUE(waitForClose(fd));
  ::close(fd);
}

// 200 MB each way through slow readers: the tunnel must not buffer what they cannot take.
TEST_F(Glue, IntegrationSlowReadersKeepMemoryBounded) {
  auto slowRead = [](int fd, size_t total) {
    std::vector<char> buffer(32 * 1024);
    size_t got = 0;
    bool inOrder = true;
    while (got < total) {
      ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; i += 4093) inOrder &= buffer[static_cast<size_t>(i)] == patternAt(got + static_cast<size_t>(i));
      got += static_cast<size_t>(n);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // about 16 MB/s, slower than the tunnel
    }
    return inOrder ? got : 0;
  };
  auto sendPattern = [](int fd, size_t total) {
    std::vector<char> chunk(256 * 1024);
    for (size_t sent = 0; sent < total; sent += chunk.size()) {
      for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = patternAt(sent + i);
      if (!sendAll(fd, chunk.data(), std::min(chunk.size(), total - sent))) return;
    }
  };
  std::promise<size_t> targetReceived;
  LoopbackServer target([&](int fd) {
    char mode = 0;
    ::recv(fd, &mode, 1, MSG_WAITALL);
    if (mode == 'S') sendPattern(fd, kVolume);                       // target sends, client reads slowly
    if (mode == 'R') targetReceived.set_value(slowRead(fd, kVolume));  // client sends, target reads slowly
    ::close(fd);
  });
  auto tunnel = SSHTunnel::open(sshConfig(), "127.0.0.1", target.port(), store);
  const long before = residentKiB();
  long peak = before;
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      peak = std::max(peak, residentKiB());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  int down = connectLoopback(tunnel->localPort());
  ASSERT_TRUE(sendAll(down, "S", 1));
  EXPECT_EQ(slowRead(down, kVolume), kVolume);
  ::close(down);

  int up = connectLoopback(tunnel->localPort());
  ASSERT_TRUE(sendAll(up, "R", 1));
  sendPattern(up, kVolume);
  auto received = targetReceived.get_future();
  ASSERT_EQ(received.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  EXPECT_EQ(received.get(), kVolume);
  ::close(up);

  sampling = false;
  sampler.join();
  // Well under the 200 MiB moved: the sanitizer's quarantine of freed blocks alone can
  // hold tens of MiB, so the bound only proves nothing buffers the whole stream.
  EXPECT_LT(peak - before, 128 * 1024) << "resident memory grew by " << (peak - before) << " KiB";
}
