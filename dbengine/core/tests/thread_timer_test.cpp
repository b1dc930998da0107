/*
 * Drives a timer that calls its handler from a worker thread, and checks when that worker starts,
 * is replaced and ends. Thread() is the window on it: null while no worker runs, with a serial
 * number that tells one worker from the next. TCallCounter carries the calls from the worker to
 * the test thread, so tests wait for a count instead of guessing a time; short sleeps serve only
 * to show that no further call comes. The counter is declared before the timer, so a timer on the
 * stack is destroyed first and no handler can reach a dead counter.
 */
#include "dbengine/core/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Counts handler calls and lets the test wait for a number of them.  The
// waits have generous limits that only guard against a hang.
class TCallCounter {
 public:
  void Tick() {
    // Notifies under the lock: the waiting test may end and destroy the
    // counter as soon as it can take the lock again.
    std::lock_guard<std::mutex> Guard(Lock_);
    ++Calls_;
    Changed_.notify_all();
  }
  // The predicate looks at the running total, so calls made before the wait began count too, and a
  // wakeup without enough calls goes back to waiting. False means the limit passed first.
  bool WaitFor(int Calls) {
    std::unique_lock<std::mutex> Guard(Lock_);
    return Changed_.wait_for(Guard, 10s, [&] { return Calls_ >= Calls; });
  }
  int Calls() {
    std::lock_guard<std::mutex> Guard(Lock_);
    return Calls_;
  }

 private:
  std::mutex Lock_;
  std::condition_variable Changed_;
  int Calls_ = 0;
};

TEST(ThreadTimer, StartsIdleWithDefaults) {
  TThreadTimer Timer;
  EXPECT_EQ(Timer.Interval(), 1000);
  EXPECT_FALSE(Timer.Enabled());
  EXPECT_FALSE(Timer.OnTimer());
  EXPECT_EQ(Timer.Thread(), nullptr);
}

TEST(ThreadTimer, FiresRepeatedlyWithTheTimerAsSender) {
  TCallCounter Counter;
  // Written on the worker and read on the test thread, hence atomic.
  std::atomic<const TThreadTimer*> Sender{nullptr};
  TThreadTimer Timer;
  Timer.SetInterval(5);
  Timer.SetOnTimer([&](TThreadTimer& From) {
    Sender = &From;
    Counter.Tick();
  });
  Timer.SetEnabled(true);
  ASSERT_NE(Timer.Thread(), nullptr);
  EXPECT_TRUE(Counter.WaitFor(3));
  EXPECT_EQ(Sender.load(), &Timer);
}

TEST(ThreadTimer, RunsOnlyWithIntervalEnabledAndHandler) {
  TThreadTimer Timer;
  Timer.SetEnabled(true);
  EXPECT_EQ(Timer.Thread(), nullptr) << "no handler yet";
  Timer.SetOnTimer([](TThreadTimer&) {});
  EXPECT_NE(Timer.Thread(), nullptr) << "assigning the handler starts the worker";
  // Enabled stays set while the interval is 0, which is why the next positive interval brings a
  // worker back without another SetEnabled.
  Timer.SetInterval(0);
  EXPECT_EQ(Timer.Thread(), nullptr) << "interval 0 stops it";
  Timer.SetInterval(50);
  EXPECT_NE(Timer.Thread(), nullptr);
  Timer.SetEnabled(false);
  EXPECT_EQ(Timer.Thread(), nullptr);
}

TEST(ThreadTimer, EqualValuesDoNotRestartButTheHandlerAlwaysDoes) {
  TThreadTimer Timer;
  TTimerEvent Handler = [](TThreadTimer&) {};
  Timer.SetOnTimer(Handler);
  Timer.SetEnabled(true);
  ASSERT_NE(Timer.Thread(), nullptr);
  // The number is copied because a restart may end this worker, and a pointer would prove little:
  // a new worker could sit at the old address.
  const auto First = Timer.Thread()->SerialNumber();

  Timer.SetInterval(Timer.Interval());
  Timer.SetEnabled(true);
  EXPECT_EQ(Timer.Thread()->SerialNumber(), First);

  Timer.SetOnTimer(Handler);
  const auto Second = Timer.Thread()->SerialNumber();
  EXPECT_NE(Second, First);

  Timer.SetInterval(250);
  EXPECT_NE(Timer.Thread()->SerialNumber(), Second);
  EXPECT_EQ(Timer.Thread()->Interval(), 250);
}

TEST(ThreadTimer, NegativeIntervalIsRejectedAndChangesNothing) {
  TThreadTimer Timer;
  EXPECT_THROW(Timer.SetInterval(-1), std::invalid_argument);
  EXPECT_EQ(Timer.Interval(), 1000);
}

TEST(ThreadTimer, DisablingStopsFurtherCalls) {
  TCallCounter Counter;
  TThreadTimer Timer;
  Timer.SetInterval(2);
  Timer.SetOnTimer([&](TThreadTimer&) { Counter.Tick(); });
  Timer.SetEnabled(true);
  ASSERT_TRUE(Counter.WaitFor(2));
  Timer.SetEnabled(false);  // returns only once the worker has ended
  const int AfterStop = Counter.Calls();
  // About fifteen intervals of 2 ms, ample time for a surviving worker to give itself away.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(Counter.Calls(), AfterStop);
}

TEST(ThreadTimer, DestroyingTheOwnerWaitsForARunningHandler) {
  std::promise<void> Entered;
  std::promise<void> Release;
  std::shared_future<void> ReleaseSignal = Release.get_future().share();
  std::atomic<bool> HandlerFinished{false};
  std::atomic<bool> EnteredOnce{false};

  auto Timer = std::make_unique<TThreadTimer>();
  Timer->SetInterval(1);
  Timer->SetOnTimer([&](TThreadTimer&) {
    // With a 1 ms interval the handler may run again, and a second set_value on the same promise
    // would throw.
    if (EnteredOnce.exchange(true)) return;
    Entered.set_value();
    ReleaseSignal.wait();
    HandlerFinished = true;
  });
  Timer->SetEnabled(true);
  Entered.get_future().wait();

  bool FinishedWhenDestroyed = false;
  // The reset blocks until the handler returns, and the handler waits for Release. Both on the
  // test thread would deadlock, so the destruction gets a thread of its own. The plain bool is
  // read only after the join, which orders the two accesses.
  std::thread Destroyer([&] {
    Timer.reset();
    FinishedWhenDestroyed = HandlerFinished.load();
  });
  std::this_thread::sleep_for(20ms);  // let the destroyer reach the stop
  Release.set_value();
  Destroyer.join();
  EXPECT_TRUE(FinishedWhenDestroyed);
}

TEST(ThreadTimer, StopFromInsideTheHandlerDoesNotDeadlock) {
  TCallCounter Counter;
  TThreadTimer Timer;
  Timer.SetInterval(1);
  Timer.SetOnTimer([&](TThreadTimer& Self) {
    // This runs on the worker itself, so a stop that waited for the worker to end would wait for
    // itself. The tick comes afterwards, so once the test wakes the timer is already disabled.
    Self.SetEnabled(false);
    Counter.Tick();
  });
  Timer.SetEnabled(true);
  ASSERT_TRUE(Counter.WaitFor(1));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Counter.Calls(), 1);
  EXPECT_FALSE(Timer.Enabled());
  EXPECT_EQ(Timer.Thread(), nullptr);
}

TEST(ThreadTimer, OwnerMayBeDestroyedFromInsideTheHandler) {
  TCallCounter Counter;
  // A raw pointer, because the handler does the deleting; the test must not touch the timer after
  // the first call.
  auto* Timer = new TThreadTimer;
  Timer->SetInterval(1);
  Timer->SetOnTimer([&](TThreadTimer& Self) {
    // The next line still reads the lambda's capture of Counter, so the running handler has to
    // outlive the timer that held it.
    delete &Self;
    Counter.Tick();
  });
  Timer->SetEnabled(true);
  ASSERT_TRUE(Counter.WaitFor(1));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Counter.Calls(), 1);
}

TEST(ThreadTimer, RestartFromInsideTheHandlerKeepsRunning) {
  TCallCounter Counter;
  TThreadTimer Timer;
  Timer.SetInterval(1);
  Timer.SetOnTimer([&](TThreadTimer& Self) {
    // The first call replaces its own worker; the new one keeps firing.
    if (Self.Interval() == 1) Self.SetInterval(2);
    Counter.Tick();
  });
  Timer.SetEnabled(true);
  EXPECT_TRUE(Counter.WaitFor(4));
  EXPECT_EQ(Timer.Thread()->Interval(), 2);
}

TEST(ThreadTimer, ThrowingHandlerEndsItsWorkerOnly) {
  TCallCounter Counter;
  TThreadTimer Timer;
  Timer.SetInterval(1);
  Timer.SetOnTimer([&](TThreadTimer&) {
    // Counted before the throw, or the test would never see the call.
    Counter.Tick();
    throw std::runtime_error("handler failure");
  });
  Timer.SetEnabled(true);
  ASSERT_TRUE(Counter.WaitFor(1));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Counter.Calls(), 1);
  // A change of the timer starts a fresh worker.
  Timer.SetInterval(2);
  // The count is cumulative: one call from the worker that ended and one from its replacement,
  // which throws as well.
  EXPECT_TRUE(Counter.WaitFor(2));
}

}  // namespace
}  // namespace orvane
