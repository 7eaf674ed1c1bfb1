#pragma once
// Row batches whose cells a consumer has moved out, reused by the thread that made them.
//
// A batch of rows costs an allocation per row on the thread that makes it (a driver's
// reader, or the consumer that makes an encoded batch's rows), and as much again to free
// each row once the consumer has moved the cells out. A consumer that hands the emptied batch back to the producer's thread
// (Stream::handBack) passes it to recycleRows there: a thread that keeps a SpentRowPool
// fills its next batches with those row vectors, whose blocks it allocated itself; on
// any other thread the batch is freed. Rows a consumer had made from an encoded batch
// (ResultEvent::rowBatch) are its own thread's, and go to its own pool (giveBackRows).
#include <cstddef>
#include <functional>
#include <new>
#include <vector>

#include "OrvelDriverKit/ResultEvent.h"

namespace orvel {

// The pool of the thread that creates it, for as long as it lives (one at a time per
// thread). It keeps at most a few batches; the rest are freed as they come back.
class SpentRowPool {
 public:
  SpentRowPool();
  ~SpentRowPool();
  SpentRowPool(const SpentRowPool&) = delete;
  SpentRowPool& operator=(const SpentRowPool&) = delete;

 private:
  friend void recycleRows(std::vector<Row>&& batch);
  friend std::vector<Row> batchToFill(std::size_t rows);
  static constexpr std::size_t kKept = 4;
  std::vector<std::vector<Row>> batches_;
  SpentRowPool* outer_;
};

// Called on the thread that made `batch`: keeps it for reuse where that thread has a
// pool, frees it otherwise.
void recycleRows(std::vector<Row>&& batch);

// `rows` empty rows to fill, their vectors reused from the calling thread's pool where it
// holds a batch (each row keeps its capacity), new otherwise.
std::vector<Row> batchToFill(std::size_t rows);

// Makes the value `make` returns right in `cell`, which holds a null (nothing to free), for
// code that makes a row's values over nulls: a value pushed back was made in a temporary
// and copied over, and reading that temporary's bytes back as wider words than they were
// written in stalled the making of every cell. Should `make` throw, the cell
// holds a null again.
template <class Make>
void makeInCell(OrvelValue* cell, Make&& make) {
  try {
    ::new (static_cast<void*>(cell)) OrvelValue(make());
  } catch (...) {
    ::new (static_cast<void*>(cell)) OrvelValue();
    throw;
  }
}

// The work that gives `batch` to recycleRows, for a consumer to hand back to the thread
// that made the batch (Stream::handBack). Run anywhere else, or destroyed unrun, it frees
// the batch there.
std::function<void()> recyclingOf(std::vector<Row>&& batch);

// Gives the emptied rows of `event` back to the thread that made them: to this thread's
// pool when rowBatch() made them here (from rows as the engine sent them), else to the
// producer's through `stream` (Stream::handBack); what neither takes is freed here.
template <class EventStream>
void giveBackRows(ResultEvent& event, EventStream& stream) {
  if (event.rowsMadeHere()) return recycleRows(std::move(event.rowBatch()));
  std::function<void()> spent = recyclingOf(std::move(event.rowBatch()));
  stream.handBack(spent);
}

}  // namespace orvel
