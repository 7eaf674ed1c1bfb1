#pragma once
// Rows copied off a connection as the server sent them, a batch at a time.
//
// A driver's reader copies each row, as the client library hands it over, into a batch of
// wire rows and hands full batches on as EncodedRows: the values are made where the rows
// are read (the grid's store makes a batch's values when one of its rows is shown; any
// other consumer when it takes the batch's rows), never on the thread that reads the
// connection, which so keeps up with the server as a plain loop over the library does.
//
// A held result keeps its batches for as long as it is held, so a batch handed on takes
// exactly its bytes: the reader fills one buffer over and over and hands on a copy of
// what it holds. Handing on the buffer itself left the room it had grown ahead of the
// rows (an eighth at least, up to half) in every batch, resident once faulted in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "OrvelDriverKit/RowBatchPace.h"
#include "OrvelPlatform/Memory.h"

namespace orvel {

// A batch of wire rows is handed on when its rows are due (RowBatchPace: the first at
// kRowBatchSize rows, later ones larger, any of them once it has waited a few
// milliseconds) or once it holds this many bytes, whichever comes first, so that a batch
// of rows with large values, made into values when one of them is read, stays small.
inline constexpr std::size_t kWireBatchBytes = std::size_t{1} << 20;

// A batch's wire bytes, appended in small pieces, each piece's room handed out unset for
// the caller to write whole: a vector would zero the room first, and step out of line for
// every piece.
class WireBytes {
 public:
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  const char* data() const { return data_.get(); }
  // Room for `n` bytes in all, so that filling them moves nothing; its fresh pages are
  // faulted in at once, in one call, rather than one trap each as the rows arrive.
  void reserve(std::size_t n) {
    if (n <= capacity_) return;
    grow(n - size_);
    memory::prefault(data_.get(), capacity_);
  }
  // The room for `n` more bytes at the end, now counted in the size.
  char* extend(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    char* at = data_.get() + size_;
    size_ += n;
    return at;
  }
  char* at(std::size_t offset) { return data_.get() + offset; }
  // Empties this, keeping its room.
  void clear() { size_ = 0; }
  // A copy of the bytes, in a block of exactly their size.
  WireBytes fitted() const {
    WireBytes copy;
    if (size_ == 0) return copy;
    copy.data_ = std::make_unique_for_overwrite<char[]>(size_);
    copy.size_ = copy.capacity_ = size_;
    memory::prefault(copy.data_.get(), size_);  // in one call, not a trap per page
    std::memcpy(copy.data_.get(), data_.get(), size_);
    return copy;
  }

 private:
  void grow(std::size_t n) {
    const std::size_t room = std::max({2 * capacity_, size_ + n, std::size_t{4096}});
    auto larger = std::make_unique_for_overwrite<char[]>(room);
    if (size_) std::memcpy(larger.get(), data_.get(), size_);
    data_ = std::move(larger);
    capacity_ = room;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Copies a cell's bytes into a batch; the fixed widths of numbers, dates and instants in
// one move each, which the compiler makes of a memcpy of a known size.
inline void copyWireCell(char* to, const void* from, std::size_t size) {
  switch (size) {
    case 8: std::memcpy(to, from, 8); break;
    case 4: std::memcpy(to, from, 4); break;
    case 2: std::memcpy(to, from, 2); break;
    case 1: std::memcpy(to, from, 1); break;
    default: std::memcpy(to, from, size);
  }
}

// An integer in as few bytes as its value needs: seven bits a byte, the lowest first, the
// top bit of each byte set when another follows. A held result keeps its rows as sent for
// as long as it is held, and most integers of a row (keys, counts) need a few bytes of
// the eight a server sends.
inline std::size_t packedSize(std::uint64_t value) {
  std::size_t bytes = 1;
  for (; value >= 0x80; value >>= 7) ++bytes;
  return bytes;
}
inline void packInteger(char* to, std::uint64_t value) {
  for (; value >= 0x80; value >>= 7) *to++ = static_cast<char>(value | 0x80);
  *to = static_cast<char>(value);
}
inline std::uint64_t unpackInteger(const unsigned char*& at) {
  std::uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const unsigned char byte = *at++;
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}
inline void skipPackedInteger(const unsigned char*& at) {
  while ((*at++ & 0x80) != 0) {
  }
}
// A signed integer as an unsigned one that is small when it is near zero, either side.
inline std::uint64_t zigzag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}
inline std::int64_t unzigzag(std::uint64_t value) {
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// Where a row of a batch starts in its wire bytes, for making its rows a part at a time
// (EncodedRows::Make): the end of the last rows made, so that parts made in order step
// over no row twice.
template <class Byte>
struct WireSpot {
  std::size_t row = 0;
  const Byte* at = nullptr;
  // The spot to step from to reach row `first`: this one when it is not past that row,
  // else the batch's first row, at `start`.
  WireSpot from(std::size_t first, const Byte* start) const {
    return at != nullptr && row <= first ? *this : WireSpot{0, start};
  }
};

// The batch a reader fills and when it is due. A `Wire` has `rows` and `bytes`.
template <class Wire>
class WireBatches {
 public:
  Wire& filling() { return wire_; }
  bool empty() const { return wire_.rows == 0; }
  // Whether the batch, which has just taken a row, is due to be handed on.
  bool due() { return pace_.due(wire_.rows) || wire_.bytes.size() >= kWireBatchBytes; }
  // The batch filled so far, to hand on in a block of its size; the next one fills the
  // same room again.
  std::unique_ptr<const Wire> take() {
    auto full = std::make_unique<Wire>();
    full->bytes = wire_.bytes.fitted();
    full->rows = wire_.rows;
    wire_.bytes.clear();
    wire_.rows = 0;
    pace_.handedOn();
    return full;
  }

 private:
  Wire wire_;
  RowBatchPace pace_;
};

}  // namespace orvel
