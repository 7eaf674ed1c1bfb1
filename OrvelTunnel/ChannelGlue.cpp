/*
 * Carries bytes both ways between a local socket and an SSH channel without blocking. The owner
 * polls for localPollEvents(), passes the result to localPolled() and then calls step(), which
 * tries to open the channel and afterwards runs the four read and write helpers. A helper returns
 * true when something happened, which includes an end or a failure. They may call finish(), which
 * frees the channel, so the state has to be checked again before channel_ is used.
 */
#include "OrvelTunnel/ChannelGlue.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "OrvelTunnel/TunnelTrace.h"

namespace orvel {

void ByteQueue::append(const char* bytes, size_t count) {
  if (head_ > 0 && head_ == data_.size()) {
    data_.clear();
    head_ = 0;
  }
  data_.append(bytes, count);
}

void ByteQueue::consume(size_t count) {
  head_ += std::min(count, size());
  // Compact once the dead prefix dominates, so the string never grows past twice its live size.
  if (head_ == data_.size()) {
    data_.clear();
    head_ = 0;
  } else if (head_ > data_.size() / 2) {
    // Example: of 100 bytes, consuming 40 leaves them in place, since 40 is not above 50.
    // Consuming 20 more makes the head 60, so 60 bytes are erased and 40 remain. Pointers from
    // data() do not outlive this.
    data_.erase(0, head_);
    head_ = 0;
  }
}

ChannelGlue::ChannelGlue(int localFd, ssh_channel channel, std::string targetHost, int targetPort)
    : localFd_(localFd), channel_(channel), targetHost_(std::move(targetHost)), targetPort_(targetPort) {}

ChannelGlue::~ChannelGlue() { finish(); }

void ChannelGlue::finish() {
  // Helpers, the owner and the destructor may each get here, so a second call must do nothing.
  if (state_ == State::finished) return;
  // This comes first because the session is reached through the channel, which is freed below, and
  // because the flag must be set before the socket closes.
  if (sessionLost_ && !ssh_is_connected(ssh_channel_get_session(channel_))) sessionLost_->store(true);
  // End of stream and close are sent just for a channel that did open; one still opening is simply
  // freed.
  if (state_ == State::open && !ssh_channel_is_closed(channel_)) {
    ssh_channel_send_eof(channel_);
    ssh_channel_close(channel_);
  }
  ssh_channel_free(channel_);
  channel_ = nullptr;
  ::close(localFd_);
  localFd_ = -1;
  state_ = State::finished;
}

short ChannelGlue::localPollEvents() const {
  if (state_ == State::finished) return 0;
  short events = 0;
  // After the local end POLLIN is no longer asked for, or poll would return at once each time for
  // a socket at end of stream.
  if (!localEnded_ && toChannel_.size() < kBufferLimit) events |= POLLIN;
  if (!toLocal_.empty()) events |= POLLOUT;
  return events;
}

// A hang-up that comes with POLLIN is ignored here: unread bytes remain, and readLocal() takes
// them before it meets the end itself.
void ChannelGlue::localPolled(short revents) {
  // A reset or fully closed socket: nothing more can be delivered to it. A channel still
  // opening is closed once the server has answered, so it is not left open there.
  if ((revents & (POLLERR | POLLNVAL)) || ((revents & POLLHUP) && !(revents & POLLIN))) {
    if (state_ == State::opening)
      localEnded_ = true;
    else
      finish();
  }
}

bool ChannelGlue::tryOpen() {
  int rc = ssh_channel_open_forward(channel_, targetHost_.c_str(), targetPort_, "127.0.0.1", 0);
  // The server has not answered yet; a later step() makes the same call again.
  if (rc == SSH_AGAIN) return false;
  if (rc != SSH_OK) {
    tunnelTrace(std::string("direct-tcpip FAILED: ") + ssh_get_error(ssh_channel_get_session(channel_)));
    finish();
    return true;
  }
  state_ = State::open;
  if (writesBeforeOpen_ > 0)
    tunnelTrace("glue[ssh] draining " + std::to_string(writesBeforeOpen_) + " buffered write(s)");
  tunnelTrace("direct-tcpip open, glue complete");
  return true;
}

bool ChannelGlue::readLocal() {
  if (localEnded_ || toChannel_.size() >= kBufferLimit) return false;
  char buffer[kChunk];
  // The read is cut to the room left: with 240 KiB waiting, at most 16 KiB is taken, not a full 64
  // KiB chunk.
  size_t room = std::min(kChunk, kBufferLimit - toChannel_.size());
  ssize_t n = ::recv(localFd_, buffer, room, MSG_DONTWAIT);
  if (n > 0) {
    tunnelTrace("glue[local] read → forward");
    toChannel_.append(buffer, static_cast<size_t>(n));
    // Counts reads, not bytes, and serves just the trace line written once the channel opens.
    if (state_ == State::opening) ++writesBeforeOpen_;
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  localEnded_ = true;  // end of stream, or an error that ends it
  return true;
}

bool ChannelGlue::writeChannel() {
  if (toChannel_.empty()) return false;
  // Never more than the peer's window, so a non-blocking write never stalls in libssh.
  size_t count = std::min<size_t>(toChannel_.size(), ssh_channel_window_size(channel_));
  // A closed window is no error: the bytes wait until the peer makes room.
  if (count == 0) return false;
  int written = ssh_channel_write(channel_, toChannel_.data(), static_cast<uint32_t>(count));
  if (written < 0) {
    finish();
    return true;
  }
  // The write may take fewer bytes than offered; the rest stays queued in order.
  toChannel_.consume(static_cast<size_t>(written));
  return written > 0;
}

bool ChannelGlue::readChannel() {
  if (channelEnded_ || toLocal_.size() >= kBufferLimit) return false;
  char buffer[kChunk];
  size_t room = std::min(kChunk, kBufferLimit - toLocal_.size());
  int n = ssh_channel_read_nonblocking(channel_, buffer, static_cast<uint32_t>(room), 0);
  if (n > 0) {
    tunnelTrace("glue[ssh] read → forward");
    toLocal_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  // Zero bytes can mean "nothing yet" or the end, so the channel's own state decides. A negative
  // count is treated as the end.
  if (n == 0 && !ssh_channel_is_eof(channel_) && !ssh_channel_is_closed(channel_)) return false;
  channelEnded_ = true;
  return true;
}

bool ChannelGlue::writeLocal() {
  if (toLocal_.empty()) return false;
  // MSG_NOSIGNAL turns a write to a closed socket into an error return; otherwise SIGPIPE could
  // end the process.
  ssize_t n = ::send(localFd_, toLocal_.data(), toLocal_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n > 0) {
    toLocal_.consume(static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  finish();  // the local client is gone
  return true;
}

bool ChannelGlue::step() {
  if (state_ == State::finished) return false;
  bool progress = false;
  if (state_ == State::opening) {
    progress |= readLocal();
    progress |= tryOpen();
    // Once open, the same step goes on below, so bytes that waited for the channel leave without
    // another poll round.
    if (state_ != State::open) return progress;
  }
  progress |= readLocal();
  if (state_ == State::open) progress |= writeChannel();
  if (state_ == State::open) progress |= readChannel();
  if (state_ == State::open) progress |= writeLocal();
  if (state_ != State::open) return progress;
  // Either side ending closes both, once what it sent has been passed on.
  if ((localEnded_ && toChannel_.empty()) || (channelEnded_ && toLocal_.empty())) {
    finish();
    progress = true;
  }
  return progress;
}

}  // namespace orvel
