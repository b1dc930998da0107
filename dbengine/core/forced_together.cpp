#include "dbengine/core/forced_together.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orvane {
namespace {

TForceHook& ForceHook() {
  static TForceHook hook;
  return hook;
}

bool ForceOne(const TEngineFile& File) {
  if (ForceHook() && !ForceHook()(File.FileName)) return false;
  return File.File() == nullptr || File.File()->Flush();
}

// A thread that waits for one file at a time to force; it lives as long as
// the process.
class TForceWorker {
 public:
  TForceWorker() { std::thread([this] { Run(); }).detach(); }

  void Start(const TEngineFile* File) {
    const std::lock_guard<std::mutex> guard(Mutex_);
    File_ = File;
    Done_ = false;
    Wake_.notify_one();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(Mutex_);
    Finished_.wait(lock, [this] { return Done_; });
    return Forced_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(Mutex_);
    for (;;) {
      Wake_.wait(lock, [this] { return File_ != nullptr; });
      const TEngineFile* file = std::exchange(File_, nullptr);
      lock.unlock();
      const bool forced = ForceOne(*file);
      lock.lock();
      Forced_ = forced;
      Done_ = true;
      Finished_.notify_one();
    }
  }

  std::mutex Mutex_;
  std::condition_variable Wake_;
  std::condition_variable Finished_;
  const TEngineFile* File_ = nullptr;
  bool Done_ = true;
  bool Forced_ = true;
};

// The idle workers of one process.  A child made by fork has none of its
// parent's threads: it starts a pool of its own and leaves the copy alone
// (whose lock another thread may have held at the fork).
class TForcePool {
 public:
  static TForcePool& OfThisProcess() {
    static std::atomic<TForcePool*> current{nullptr};
    TForcePool* pool = current.load(std::memory_order_acquire);
    const pid_t self = ::getpid();
    while (pool == nullptr || pool->Owner_ != self) {
      auto fresh = std::make_unique<TForcePool>(self);
      if (current.compare_exchange_strong(pool, fresh.get(), std::memory_order_acq_rel)) {
        pool = fresh.release();  // lives as long as the process
      }
    }
    return *pool;
  }

  explicit TForcePool(pid_t Owner) : Owner_(Owner) {}

  // An idle worker, made when none is; nullptr when no thread can start.
  TForceWorker* Take() {
    {
      const std::lock_guard<std::mutex> guard(Mutex_);
      if (!Idle_.empty()) {
        TForceWorker* worker = Idle_.back();
        Idle_.pop_back();
        return worker;
      }
    }
    try {
      return new TForceWorker();  // lives as long as its thread
    } catch (...) {
      return nullptr;
    }
  }
  void Give(TForceWorker* Worker) {
    const std::lock_guard<std::mutex> guard(Mutex_);
    Idle_.push_back(Worker);
  }

 private:
  const pid_t Owner_;
  std::mutex Mutex_;
  std::vector<TForceWorker*> Idle_;
};

}  // namespace

void SetForceHookForTests(TForceHook Hook) { ForceHook() = std::move(Hook); }

TEngineFile* ForceTogether(std::vector<TEngineFile*> Files) {
  std::sort(Files.begin(), Files.end());
  Files.erase(std::unique(Files.begin(), Files.end()), Files.end());
  if (Files.empty()) return nullptr;
  TForcePool& pool = TForcePool::OfThisProcess();
  std::vector<TForceWorker*> workers(Files.size(), nullptr);
  std::vector<char> forced(Files.size(), 1);
  for (std::size_t i = 1; i < Files.size(); ++i) {
    workers[i] = pool.Take();
    if (workers[i] != nullptr) workers[i]->Start(Files[i]);
  }
  forced[0] = ForceOne(*Files[0]);
  for (std::size_t i = 1; i < Files.size(); ++i) {
    if (workers[i] != nullptr) {
      forced[i] = workers[i]->Wait();
      pool.Give(workers[i]);
    } else {
      forced[i] = ForceOne(*Files[i]);
    }
  }
  for (std::size_t i = 0; i < Files.size(); ++i) {
    if (forced[i] == 0) return Files[i];
  }
  return nullptr;
}

}  // namespace orvane
