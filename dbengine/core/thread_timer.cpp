#include "dbengine/core/thread_timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace orvane {

namespace {
std::atomic<std::uint64_t> NextSerialNumber{1};
}  // namespace

// Shared by the worker object and its thread, so that the thread may outlive a
// worker object that detached it.
struct TTimerThread::TState {
  std::mutex Lock;
  std::condition_variable Wake;
  bool Resumed = false;
  bool StopRequested = false;
  TThreadTimer* Timer = nullptr;
  std::int32_t Interval = 0;
  TTimerEvent Handler;
};

TTimerThread::TTimerThread(TThreadTimer& Timer, std::int32_t Interval, TTimerEvent Handler)
    : State_(std::make_shared<TState>()),
      SerialNumber_(NextSerialNumber.fetch_add(1, std::memory_order_relaxed)) {
  State_->Timer = &Timer;
  State_->Interval = Interval;
  State_->Handler = std::move(Handler);
  // Everything the worker reads is set before it starts; it waits for Resume.
  Thread_ = std::thread(&TTimerThread::Execute, State_);
}

TTimerThread::~TTimerThread() { StopAndWait(); }

std::int32_t TTimerThread::Interval() const { return State_->Interval; }

void TTimerThread::Resume() {
  // Once resumed, the handler may destroy this object (by changing or freeing
  // its timer), so only the shared state is touched from here on.
  const std::shared_ptr<TState> State = State_;
  {
    std::lock_guard<std::mutex> Guard(State->Lock);
    State->Resumed = true;
  }
  State->Wake.notify_all();
}

void TTimerThread::Stop() {
  const std::shared_ptr<TState> State = State_;
  {
    std::lock_guard<std::mutex> Guard(State->Lock);
    State->StopRequested = true;
  }
  State->Wake.notify_all();
}

void TTimerThread::StopAndWait() {
  Stop();
  if (!Thread_.joinable()) return;
  if (Thread_.get_id() == std::this_thread::get_id()) {
    // Called from inside the handler: the worker sees the stop as soon as the
    // handler returns and ends without touching the timer.
    Thread_.detach();
  } else {
    Thread_.join();
  }
}

void TTimerThread::Execute(std::shared_ptr<TState> State) {
  const auto Period = std::chrono::milliseconds(State->Interval);
  std::unique_lock<std::mutex> Guard(State->Lock);
  // Created suspended: nothing runs until the timer has published the worker.
  State->Wake.wait(Guard, [&State] { return State->Resumed || State->StopRequested; });
  for (;;) {
    // The stop flag is tested after every wait, under the lock, so a stop that
    // arrives as the wait times out still ends the worker before the next call.
    if (State->Wake.wait_for(Guard, Period, [&State] { return State->StopRequested; })) break;
    Guard.unlock();
    try {
      State->Handler(*State->Timer);
    } catch (...) {
      // An exception ends the worker; it must not leave the thread.
      return;
    }
    Guard.lock();
    if (State->StopRequested) break;
  }
}

TThreadTimer::TThreadTimer() = default;

TThreadTimer::~TThreadTimer() {
  Enabled_ = false;
  UpdateTimer();
}

void TThreadTimer::SetEnabled(bool Value) {
  if (Value == Enabled_) return;
  Enabled_ = Value;
  UpdateTimer();
}

void TThreadTimer::SetInterval(std::int32_t Milliseconds) {
  if (Milliseconds < 0) throw std::invalid_argument("timer interval must not be negative");
  if (Milliseconds == Interval_) return;
  Interval_ = Milliseconds;
  UpdateTimer();
}

void TThreadTimer::SetOnTimer(TTimerEvent Handler) {
  OnTimer_ = std::move(Handler);
  UpdateTimer();
}

void TThreadTimer::StopThread() {
  // Taken out of the field first, so that a handler that changes the timer
  // while this worker is being stopped finds no worker to stop.
  std::unique_ptr<TTimerThread> Old = std::move(Thread_);
  if (Old) Old->StopAndWait();
}

void TThreadTimer::UpdateTimer() {
  StopThread();
  if (Interval_ != 0 && Enabled_ && OnTimer_) {
    Thread_ = std::make_unique<TTimerThread>(*this, Interval_, OnTimer_);
    Thread_->Resume();
  }
}

}  // namespace orvane
