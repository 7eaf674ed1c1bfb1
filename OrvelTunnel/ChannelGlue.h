#pragma once
// Joins one accepted local socket to its SSH "direct-tcpip" channel. Owned and driven by
// the tunnel's I/O thread only, so nothing here is locked; libssh is never entered from
// another thread.
//
// Each direction has a bounded buffer: when it is full the sending side is no longer
// read (the local socket leaves POLLIN, the channel is not read and its window stops
// growing), so a slow reader holds memory at a few hundred KiB per connection.
// Bytes the local client sends before the channel is open wait in the same buffer and
// go out first, in order. When either side ends, what it sent is delivered and then both
// are closed in full.
#include <libssh/libssh.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace orvel {

// A FIFO of bytes that drops its consumed prefix lazily.
class ByteQueue {
 public:
  void append(const char* bytes, size_t count);
  const char* data() const { return data_.data() + head_; }
  size_t size() const { return data_.size() - head_; }
  bool empty() const { return size() == 0; }
  void consume(size_t count);

 private:
  std::string data_;
  size_t head_ = 0;
};

class ChannelGlue {
 public:
  static constexpr size_t kBufferLimit = 256 * 1024;
  static constexpr size_t kChunk = 64 * 1024;

  // Takes ownership of the socket and the (not yet opened) channel.
  ChannelGlue(int localFd, ssh_channel channel, std::string targetHost, int targetPort);
  ~ChannelGlue();
  ChannelGlue(const ChannelGlue&) = delete;
  ChannelGlue& operator=(const ChannelGlue&) = delete;

  int localFd() const { return localFd_; }
  // The events to poll the local socket for.
  short localPollEvents() const;
  // Called with the local socket's poll result (0 when it was not polled).
  void localPolled(short revents);
  // Moves as much data as both sides allow; true when anything happened.
  bool step();
  bool finished() const { return state_ == State::finished; }
  // Closes both sides now (tunnel closing or SSH connection lost).
  void finish();
  // A glue that ends because the SSH connection under it ended sets `flag` before it
  // closes its local socket, so whoever sees that socket close can tell why.
  void reportSessionLossTo(std::atomic<bool>* flag) { sessionLost_ = flag; }

 private:
  enum class State { opening, open, finished };
  bool tryOpen();
  bool readLocal();
  bool writeChannel();
  bool readChannel();
  bool writeLocal();

  int localFd_;
  ssh_channel channel_;
  std::string targetHost_;
  int targetPort_;
  State state_ = State::opening;
  ByteQueue toChannel_;
  ByteQueue toLocal_;
  size_t writesBeforeOpen_ = 0;
  bool localEnded_ = false;
  bool channelEnded_ = false;
  std::atomic<bool>* sessionLost_ = nullptr;
};

}  // namespace orvel
