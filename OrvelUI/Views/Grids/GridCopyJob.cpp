/*
 * Runs one copy between two threads. build() loops on its own thread, fetching each slice through
 * a blocking call to the main actor, appending it to the text and posting progress back; its last
 * post sets the clipboard and calls end(). stop() ends the job at once on the main actor, and the
 * builder notices through the atomic stopped_ at its next check. The remaining state that changes,
 * ended_ and the callbacks, is touched on the main actor only.
 */
#include "OrvelUI/Views/Grids/GridCopyJob.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QString>

#include "OrvelCore/BackgroundRelease.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Memory.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

GridCopyJob::GridCopyJob(Private, std::size_t total, TakeSlice take, Progress progress, Done done)
    : total_(total), take_(std::move(take)), progress_(std::move(progress)), done_(std::move(done)) {}

std::shared_ptr<GridCopyJob> GridCopyJob::start(std::size_t total, TakeSlice take, GridCopyText text,
                                                Progress progress, Done done) {
  auto job = std::make_shared<GridCopyJob>(Private{}, total, std::move(take), std::move(progress), std::move(done));
  // GridCopyText is move-only because of its unique_ptr member; the shared_ptr around it keeps the
  // closure copyable.
  runDetached([job, text = std::make_shared<GridCopyText>(std::move(text))]() mutable {
    build(std::move(job), std::move(*text));
  });
  return job;
}

// The building thread. It lets go of its hold on the job before the last main-actor job
// is queued, so that the job (and the slice source, which watches the buffer) ends there.
void GridCopyJob::build(std::shared_ptr<GridCopyJob> job, GridCopyText text) {
  std::weak_ptr<GridCopyJob> weak = job;
  // Moves the job out of build's own variable, so job is null after this call and each use is
  // followed by a return or the end of the function.
  auto finish = [&job](Outcome outcome, QString copied = {}) {
    MainActor::post([job = std::move(job), outcome, copied = std::move(copied)] {
      // Checked again here, as a stop may arrive after the text was built but before this runs.
      if (outcome == Outcome::copied && !job->stopped_) putOnClipboard(copied);
      job->end(job->stopped_ ? Outcome::stopped : outcome);
    });
  };
  // With 4500 rows the slices start at 0, 2000 and 4000, the last asks for 500, and progress
  // reports 2000, 4000 and 4500.
  for (std::size_t first = 0; first < job->total_; first += kSliceRows) {
    if (job->stopped_) return finish(Outcome::stopped);
    std::optional<Slice> slice = MainActor::run([&]() -> std::optional<Slice> {
      if (job->stopped_ || !job->take_) return std::nullopt;
      return job->take_(first, std::min(kSliceRows, job->total_ - first));
    });
    if (!slice) return finish(job->stopped_ ? Outcome::stopped : Outcome::failed);
    text.append(slice->gridRows, slice->rows);
    if (first == 0) text.reserveFor(job->total_);
    slice.reset();  // freed here, slice by slice, not all at once at the end
    const std::size_t done = std::min(job->total_, first + kSliceRows);
    // The weak pointer keeps a queued progress report from holding the job alive.
    MainActor::post([weak, done] {
      auto held = weak.lock();
      if (held && !held->ended_ && !held->stopped_ && held->progress_) held->progress_(done, held->total_);
    });
  }
  if (job->stopped_) return finish(Outcome::stopped);
  QString copied;
  {
    const std::string utf8 = text.finish();
    copied = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  }
  text = GridCopyText::selection({}, {});
  // The slices' copies were small blocks, freed here between live ones: give them back.
  memory::handBackFreedMemory();
  finish(Outcome::copied, std::move(copied));
}

void GridCopyJob::stop() {
  if (ended_) return;
  stopped_ = true;
  end(Outcome::stopped);
}

void GridCopyJob::end(Outcome outcome) {
  // Cleared even when the job has already ended, so the slice source is let go here on the main
  // actor.
  take_ = nullptr;
  if (ended_) return;
  ended_ = true;
  progress_ = nullptr;
  // done_ is emptied before the call, so it cannot run a second time.
  if (auto done = std::exchange(done_, nullptr)) done(*this, outcome);
}

std::function<bool()> GridCopyJob::watchForChange(const std::shared_ptr<ResultBuffer>& buffer) {
  struct Watch {
    std::weak_ptr<ResultBuffer> buffer;
    std::size_t heldRows = 0;
    std::vector<ColumnMeta> columns;
    bool changed = false;
    ScopedConnection rows, columnList;
  };
  auto watch = std::make_shared<Watch>();
  watch->buffer = buffer;
  watch->heldRows = buffer->rowCount();
  watch->columns = buffer->columns();
  // The slots take a raw pointer because Watch owns their connections; a shared one would form a
  // cycle and never be freed.
  Watch* raw = watch.get();
  // The flag remembers a drop that later rows would hide: 5000 rows emptied and refilled to 6000
  // still count as changed.
  watch->rows = buffer->rowsChanged.connect([raw] {
    if (auto held = raw->buffer.lock(); held && held->rowCount() < raw->heldRows) raw->changed = true;
  });
  watch->columnList = buffer->columnsChanged.connect([raw] {
    if (auto held = raw->buffer.lock(); held && held->columns() != raw->columns) raw->changed = true;
  });
  return [watch] {
    auto held = watch->buffer.lock();
    return !held || watch->changed || held->rowCount() < watch->heldRows;
  };
}

GridCopyJob::TakeSlice GridCopyJob::bufferRows(const std::shared_ptr<ResultBuffer>& buffer,
                                               std::vector<std::size_t> indexes) {
  return [weak = std::weak_ptr<ResultBuffer>(buffer), changed = watchForChange(buffer),
          indexes = std::move(indexes)](std::size_t first, std::size_t count) -> std::optional<Slice> {
    auto held = weak.lock();
    if (!held || changed()) return std::nullopt;
    const auto from = indexes.begin() + static_cast<std::ptrdiff_t>(std::min(first, indexes.size()));
    const auto to = indexes.begin() + static_cast<std::ptrdiff_t>(std::min(first + count, indexes.size()));
    Slice slice;
    slice.rows = held->rows().copyRows(std::vector<std::size_t>(from, to));
    return slice;
  };
}

void GridCopyJob::putOnClipboard(const QString& text) {
  auto* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
  // Once something else takes the clipboard's place (a copy, a clear), the text is freed:
  // what it and the copy's passing blocks leave in the heap goes back to the system.
  auto watch = std::make_shared<QMetaObject::Connection>();
  *watch = QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [watch] {
    // The watch serves one change only, so connections do not pile up with each copy.
    QObject::disconnect(*watch);
    background::release([] { memory::handBackFreedMemory(); });
  });
}

}  // namespace orvel
