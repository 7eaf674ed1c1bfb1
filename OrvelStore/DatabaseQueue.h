#pragma once
// The store's serial database queue: one SQLite connection and the one thread on which
// every statement of that connection runs, each operation in its own transaction.
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "OrvelPlatform/SerialExecutor.h"
#include "OrvelStore/StoreDatabase.h"

namespace orvel {

class DatabaseQueue {
 public:
  // Opens the connection on the queue's thread and prepares it (see the .cpp); throws
  // StoreError when the file cannot be opened or prepared.
  explicit DatabaseQueue(const std::string& path);
  ~DatabaseQueue();
  DatabaseQueue(const DatabaseQueue&) = delete;
  DatabaseQueue& operator=(const DatabaseQueue&) = delete;

  // Runs `work(db)` in a read transaction in which writing is refused.
  template <class F>
  auto read(F&& work) -> std::invoke_result_t<F, StoreDatabase&> {
    return executor_.sync([&] {
      ReadScope scope(*db_);
      return committed(scope, work);
    });
  }

  // Runs `work(db)` in one write transaction: committed when it returns, rolled back
  // when it throws.
  template <class F>
  auto write(F&& work) -> std::invoke_result_t<F, StoreDatabase&> {
    return executor_.sync([&] {
      WriteScope scope(*db_);
      return committed(scope, work);
    });
  }

  // `write` for data the store can make again (the schema graph): the commit does not wait
  // for the disk, so a power cut may undo it but never corrupts the file (write-ahead log),
  // and its log pages are copied into the file afterwards by a connection of its own on
  // another thread, so the caller does not wait for that either.
  template <class F>
  auto writeRemakeable(F&& work) -> std::invoke_result_t<F, StoreDatabase&> {
    return executor_.sync([&] {
      RemakeableScope remakeable(*this);
      WriteScope scope(*db_);
      return committed(scope, work);
    });
  }

  // The same two accesses without blocking the caller: `work` is queued and the future
  // becomes ready with its result (or its exception) once the queue has run it. Jobs queued
  // before the queue is destroyed still run.
  template <class F>
  auto readAsync(F work) -> std::future<std::invoke_result_t<F, StoreDatabase&>> {
    return enqueue([this, work = std::move(work)]() mutable { return read(work); });
  }
  template <class F>
  auto writeAsync(F work) -> std::future<std::invoke_result_t<F, StoreDatabase&>> {
    return enqueue([this, work = std::move(work)]() mutable { return write(work); });
  }

  // Runs `work(db)` on the queue outside any transaction (migrations manage their own).
  template <class F>
  auto withoutTransaction(F&& work) -> std::invoke_result_t<F, StoreDatabase&> {
    return executor_.sync([&] { return work(*db_); });
  }

 private:
  // `work(db)`, then the scope's commit; a throw leaves the scope to roll back.
  template <class Scope, class F>
  auto committed(Scope& scope, F& work) -> std::invoke_result_t<F&, StoreDatabase&> {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, StoreDatabase&>>) {
      work(*db_);
      scope.commit();
    } else {
      auto result = work(*db_);
      scope.commit();
      return result;
    }
  }

  template <class Job>
  auto enqueue(Job job) -> std::future<std::invoke_result_t<Job&>> {
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Job&>()>>(std::move(job));
    auto result = task->get_future();
    executor_.post([task] { (*task)(); });
    return result;
  }

  class ReadScope {
   public:
    explicit ReadScope(StoreDatabase& db);
    ~ReadScope();
    void commit();

   private:
    StoreDatabase& db_;
    bool open_ = true;
  };
  class WriteScope {
   public:
    explicit WriteScope(StoreDatabase& db);
    ~WriteScope();
    void commit();

   private:
    StoreDatabase& db_;
    bool open_ = true;
  };

  // Around a remakeable write: no sync at its commit and no checkpoint in it, the
  // connection's own settings back afterwards and the checkpoint queued.
  class RemakeableScope {
   public:
    explicit RemakeableScope(DatabaseQueue& queue);
    ~RemakeableScope();

   private:
    DatabaseQueue& queue_;
  };
  // Queues a passive checkpoint on the checkpointer's connection; one waiting is enough.
  void checkpointLater();

  std::string path_;
  SerialExecutor executor_;
  std::unique_ptr<StoreDatabase> db_;
  // Read when the connection is opened, restored after each remakeable write.
  bool writeAheadLog_ = false;
  std::string synchronous_;
  std::string autoCheckpoint_;
  // Made on the first remakeable write (on the queue's thread); its connection lives on
  // its own thread.
  std::unique_ptr<SerialExecutor> checkpointer_;
  struct ConnectionCloser {
    void operator()(sqlite3* db) const;
  };
  std::unique_ptr<sqlite3, ConnectionCloser> checkpointDb_;
  std::shared_ptr<std::atomic<bool>> checkpointQueued_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace orvel
