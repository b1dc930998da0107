// TThreadTimer: a timer that needs no window or message loop.  Its handler runs
// on a worker thread (TTimerThread) every Interval milliseconds; the next wait
// begins only when the handler returns, so calls never overlap.
//
// Contract:
// - After construction: Interval 1000, Enabled false, no handler, no worker.
// - The timer runs one worker exactly while Interval > 0, Enabled is true and a
//   handler is assigned.  SetEnabled and SetInterval with the current value do
//   nothing; any other change, and every SetOnTimer (even with the same
//   handler), replaces the worker, whose first call comes one full interval
//   later.
// - Stopping a worker signals it and then waits until it has ended, so when a
//   setter or the destructor returns, no handler call of the old worker is
//   running and none will follow.  The one exception is a change made from
//   inside the handler itself (on the worker thread): the worker is then told
//   to stop and left to end on its own as soon as the handler returns, without
//   touching the timer again (no self-join, no deadlock).  Destroying the
//   timer from inside its own handler is therefore allowed.
// - The handler receives the timer as sender.  It runs on the worker thread and
//   must take whatever lock its data needs; the timer's owner must not hold a
//   lock the handler waits for while it stops or destroys the timer.
// - An exception escaping the handler ends that worker (no further calls until
//   the timer is changed); it never leaves the worker thread.
// - The setters are called by the thread that owns the timer, or from inside
//   the handler, never by both at once; the timer itself takes no lock.  The
//   worker waits on a condition variable with a stop flag under one mutex, so
//   a stop is never lost between a time-out and the next handler call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace orvane {

class TThreadTimer;

using TTimerEvent = std::function<void(TThreadTimer& Sender)>;

// The worker of one running period of a timer.  It owns its thread and its own
// copies of the interval and the handler, taken when it was created.
class TTimerThread {
 public:
  // Starts the thread suspended: it makes no call before Resume.
  TTimerThread(TThreadTimer& Timer, std::int32_t Interval, TTimerEvent Handler);
  // Stops the worker and waits for it (see StopAndWait).
  ~TTimerThread();

  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  // Lets the worker begin its first wait.
  void Resume();
  // Asks the worker to end; a stop is never lost, also when it arrives just as
  // a wait times out.  Does not wait.
  void Stop();
  // Stop, then wait until the thread has ended; called on the worker thread
  // itself (from inside the handler) it detaches instead of waiting.
  void StopAndWait();

  // A number that identifies this worker among all workers of the process.
  std::uint64_t SerialNumber() const { return SerialNumber_; }
  std::int32_t Interval() const;

 private:
  struct TState;
  static void Execute(std::shared_ptr<TState> State);

  std::shared_ptr<TState> State_;
  std::thread Thread_;
  std::uint64_t SerialNumber_;
};

class TThreadTimer {
 public:
  TThreadTimer();
  // Disables the timer, stopping and joining its worker.
  ~TThreadTimer();

  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;

  bool Enabled() const { return Enabled_; }
  std::int32_t Interval() const { return Interval_; }
  const TTimerEvent& OnTimer() const { return OnTimer_; }
  // The running worker, or nullptr while the timer is idle.
  const TTimerThread* Thread() const { return Thread_.get(); }

  void SetEnabled(bool Value);
  // Milliseconds; 0 stops the timer.  A negative interval is rejected with
  // std::invalid_argument and changes nothing.
  void SetInterval(std::int32_t Milliseconds);
  void SetOnTimer(TTimerEvent Handler);

 private:
  void UpdateTimer();
  void StopThread();

  std::int32_t Interval_ = 1000;
  bool Enabled_ = false;
  TTimerEvent OnTimer_;
  std::unique_ptr<TTimerThread> Thread_;
};

}  // namespace orvane
