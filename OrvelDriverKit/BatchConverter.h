#pragma once
// Rows read off a connection, turned into values on a thread of their own.
//
// Making the values of a row and the row's memory (allocation, the first touch of fresh
// pages for a result that is kept) costs about as much as reading the row from the
// client library. Done on the thread that reads the connection, it made that thread
// slower than the server, and the whole read slower than a plain loop over the library.
// So the reader only copies each row, as the library handed it over, into a batch of
// wire rows (`Wire`, with a clear()), and hands full batches to this converter, which
// makes the rows and yields them. Emptied batches come back to the reader, which reuses
// them; the reader runs at most kAhead batches ahead, so a consumer that slows the stream
// slows the reader too.
//
// Waking the converter costs the thread that wakes it (the reader) about as much as
// copying a few dozen rows, and a converter that keeps up sleeps after every batch. So
// once the first batch (which goes at once) is out, the reader wakes it only when a few
// batches wait; a converter asleep looks again after kHeldAtMost by itself, so a batch
// of a slow stream waits no longer than that. A `Wire` has `rows`, `bytes` and clear().
//
// The converter's thread keeps a SpentRowPool: the batches a consumer empties and hands
// back come to it at its next yields, and `convert` fills its next batches with their
// rows (batchToFill) rather than allocating a vector per row.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelDriverKit/RowBatchPace.h"
#include "OrvelDriverKit/SpentRows.h"
#include "OrvelPlatform/Stream.h"

namespace orvel {

// A batch of wire rows goes to the converter when its rows are due (RowBatchPace: the
// first at kRowBatchSize rows, later ones larger, any of them once it has waited a few
// milliseconds) or once it holds this many bytes, whichever comes first, so that rows of
// large values are not held twice over (as wire rows and as values) for a whole batch; a
// batch's bytes beyond twice this are given back when it is emptied.
inline constexpr std::size_t kWireBatchBytes = std::size_t{1} << 20;

// A batch's wire bytes, appended in small pieces, each piece's room handed out unset for
// the caller to write whole: a vector would zero the room first, and step out of line for
// every piece.
class WireBytes {
 public:
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  const char* data() const { return data_.get(); }
  void clear() { size_ = 0; }
  // Room for `n` bytes in all, so that filling them moves nothing.
  void reserve(std::size_t n) {
    if (n > capacity_) grow(n - size_);
  }
  // The room for `n` more bytes at the end, now counted in the size.
  char* extend(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    char* at = data_.get() + size_;
    size_ += n;
    return at;
  }
  void shrink_to_fit() {
    if (capacity_ == size_) return;
    std::unique_ptr<char[]> exact;
    if (size_) {
      exact = std::make_unique_for_overwrite<char[]>(size_);
      std::memcpy(exact.get(), data_.get(), size_);
    }
    data_ = std::move(exact);
    capacity_ = size_;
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

template <class Wire>
class BatchConverter {
 public:
  using Convert = std::function<std::vector<Row>(const Wire&)>;

  // `convert` runs on the converter's thread; what it reads must stay unchanged until
  // finish() returns.
  BatchConverter(const Stream<ResultEvent>::Continuation& out, Convert convert)
      : out_(out), convert_(std::move(convert)) {}
  BatchConverter(const BatchConverter&) = delete;
  BatchConverter& operator=(const BatchConverter&) = delete;
  ~BatchConverter() { finish(); }

  // False once the consumer has gone (or converting failed): the reader then only drains.
  bool delivering() const { return !stopped_.load(std::memory_order_relaxed); }

  // Whether `wire`, which has just taken a row, is due to be handed over. Asked once for
  // every row a batch takes.
  bool isDue(const Wire& wire) { return pace_.due(wire.rows) || wire.bytes.size() >= kWireBatchBytes; }

  // Hands `wire` over (the thread starts with the first batch) and puts an emptied batch
  // in its place.
  void put(std::unique_ptr<Wire>& wire) {
    if (!thread_.joinable()) thread_ = std::thread([this] { convertAll(); });
    std::unique_ptr<Wire> spare;
    bool wake = false;
    {
      std::unique_lock lock(mutex_);
      taken_.wait(lock, [&] { return full_.size() < kAhead; });
      full_.push_back(std::move(wire));
      wake = !handedOver_ || full_.size() >= kWakeAt;
      handedOver_ = true;
      if (!spare_.empty()) {
        spare = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (wake) filled_.notify_one();
    pace_.handedOn();
    wire = spare ? std::move(spare) : std::make_unique<Wire>();
  }

  // Waits until every batch handed over has been delivered (or dropped, once the
  // consumer has gone).
  void finish() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    filled_.notify_one();
    thread_.join();
  }

  // What converting threw, if anything; read after finish().
  std::exception_ptr failure() const { return failure_; }

 private:
  static constexpr std::size_t kAhead = 4;
  static constexpr std::size_t kWakeAt = 3;
  static constexpr std::chrono::milliseconds kHeldAtMost{10};

  void convertAll() {
    SpentRowPool pool;
    for (;;) {
      std::unique_ptr<Wire> wire;
      {
        std::unique_lock lock(mutex_);
        while (full_.empty() && !closed_) filled_.wait_for(lock, kHeldAtMost);
        if (full_.empty()) return;
        wire = std::move(full_.front());
        full_.pop_front();
      }
      taken_.notify_one();
      if (delivering()) {
        try {
          if (!out_.yield(ResultEvent::rows(convert_(*wire)))) stopped_.store(true, std::memory_order_relaxed);
        } catch (...) {
          failure_ = std::current_exception();
          stopped_.store(true, std::memory_order_relaxed);
        }
      }
      wire->clear();
      if (wire->bytes.capacity() > 2 * kWireBatchBytes) wire->bytes.shrink_to_fit();
      std::lock_guard lock(mutex_);
      spare_.push_back(std::move(wire));
    }
  }

  const Stream<ResultEvent>::Continuation& out_;
  const Convert convert_;
  RowBatchPace pace_;  // used by the reader only
  std::mutex mutex_;
  std::condition_variable filled_;  // a batch was handed over, or the reader is done
  std::condition_variable taken_;   // the converter took a batch
  std::deque<std::unique_ptr<Wire>> full_;
  std::vector<std::unique_ptr<Wire>> spare_;
  bool handedOver_ = false;  // the first batch has gone
  bool closed_ = false;
  std::atomic<bool> stopped_{false};
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace orvel
