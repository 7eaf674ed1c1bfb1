#pragma once
// A copy of many grid rows, its text built off the main thread. The building thread takes
// the rows slice by slice on the main actor (the result buffer is read only there, where
// its rows are made and let go) and turns each slice into text at once, so that no more
// than a slice of copied rows is held at a time and the main thread is held a slice's copy
// at most. The finished text is put on the clipboard on the main actor; a stopped or
// failed copy leaves the clipboard as it was. The memory the copy used is handed back to
// the system once it ends, and again once the clipboard lets go of the text.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "OrvelCore/ResultBuffer.h"
#include "OrvelUI/Views/Grids/GridCopyText.h"

class QString;

namespace orvel {

class GridCopyJob {
 public:
  static constexpr std::size_t kSliceRows = 2000;

  struct Slice {
    std::vector<int> gridRows;  // the grid rows of `rows`, for the selection text
    std::vector<Row> rows;
  };
  // Main actor: at most `count` rows of the copy from its `first` on; none when what the
  // rows come from was closed or changed.
  using TakeSlice = std::function<std::optional<Slice>(std::size_t first, std::size_t count)>;
  enum class Outcome { copied, stopped, failed };
  // Main actor: rows turned into text so far.
  using Progress = std::function<void(std::size_t rows, std::size_t total)>;
  using Done = std::function<void(const GridCopyJob& job, Outcome)>;

  // Main actor. Copies `total` rows; `done` is called once, on the main actor.
  static std::shared_ptr<GridCopyJob> start(std::size_t total, TakeSlice take, GridCopyText text, Progress progress,
                                            Done done);
  // A slice source over the buffer's rows at `indexes` (every one below its row count),
  // which fails once the buffer is re-run, emptied or closed.
  static TakeSlice bufferRows(const std::shared_ptr<ResultBuffer>& buffer, std::vector<std::size_t> indexes);
  // Main actor: true once the buffer no longer holds the rows it holds now (re-run, emptied,
  // its columns changed, closed). Call and let go of it on the main actor.
  static std::function<bool()> watchForChange(const std::shared_ptr<ResultBuffer>& buffer);
  // Main actor: sets `text` as the clipboard's text, replacing what was there, and hands
  // the freed memory back once the clipboard lets go of it.
  static void putOnClipboard(const QString& text);

  // Main actor: the copy ends without touching the clipboard. Nothing once it ended.
  void stop();
  bool hasEnded() const { return ended_; }
  std::size_t total() const { return total_; }

 private:
  struct Private {};

 public:
  GridCopyJob(Private, std::size_t total, TakeSlice take, Progress progress, Done done);

 private:
  static void build(std::shared_ptr<GridCopyJob> job, GridCopyText text);
  void end(Outcome outcome);

  const std::size_t total_;
  TakeSlice take_;  // made, called and let go on the main actor
  Progress progress_;
  Done done_;
  std::atomic<bool> stopped_{false};
  bool ended_ = false;  // main actor
};

}  // namespace orvel
