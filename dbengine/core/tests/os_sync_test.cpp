/*
 * Tests events and critical sections from creation to release. Events are polled on one thread,
 * then used to release three waiting ones; the section is entered twice by its holder, then guards
 * a counter shared by four threads. Threads are joined before the object they use is closed or
 * freed.
 */
#include "dbengine/core/os_sync.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orvane {
namespace {

TEST(OSEventTest, ManualResetEventStaysSetUntilReset) {
  TEventHandle event = CreateManualEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForEvent(event, 0), kWaitTimeout);  // created non-signalled
  EXPECT_TRUE(SetEventObject(event));
  EXPECT_EQ(WaitForEvent(event, 0), kWaitSignalled);
  EXPECT_EQ(WaitForEvent(event, 0), kWaitSignalled);  // a wait does not reset it
  EXPECT_TRUE(ResetEventObject(event));
  EXPECT_EQ(WaitForEvent(event, 0), kWaitTimeout);
  CloseHandleAndNil(event);
  EXPECT_EQ(event, nullptr);
  CloseHandleAndNil(event);  // a null holder is left alone
}

TEST(OSEventTest, SettingReleasesEveryWaitingThread) {
  TEventHandle event = CreateManualEvent();
  ASSERT_NE(event, nullptr);
  std::vector<int> results(3, -1);
  std::vector<std::thread> waiters;
  for (int& result : results) {
    // The vector has its full size already, so the references stay valid, and each thread writes
    // only its own element.
    waiters.emplace_back([&event, &result] { result = WaitForEvent(event, kInfiniteWait); });
  }
  // A thread that starts waiting after this call still gets through, because the event stays set;
  // no start-up handshake is needed.
  EXPECT_TRUE(SetEventObject(event));
  for (std::thread& waiter : waiters) waiter.join();
  for (int result : results) EXPECT_EQ(result, kWaitSignalled);
  CloseHandleAndNil(event);
}

TEST(OSEventTest, NullEventFails) {
  EXPECT_EQ(WaitForEvent(nullptr, 0), kWaitFailed);
  EXPECT_FALSE(SetEventObject(nullptr));
  EXPECT_FALSE(ResetEventObject(nullptr));
}

TEST(OSSectionTest, SectionIsRecursiveAndExcludesOtherThreads) {
  TCriticalSection* section = AllocSection();
  ASSERT_NE(section, nullptr);
  InitSection(section);
  // The holder may enter again (a plain mutex would deadlock here).
  EnterSection(section);
  EnterSection(section);
  LeaveSection(section);
  LeaveSection(section);

  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  long counter = 0;  // unsynchronised except through the section
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        EnterSection(section);
        EnterSection(section);
        // Read and write are separate statements, so without exclusion updates could be lost and
        // the total fall below 4 * 20000 = 80000.
        const long seen = counter;
        counter = seen + 1;
        // The inner leave must not let another thread in; the section opens at the second one.
        LeaveSection(section);
        LeaveSection(section);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);

  DeleteSection(section);
  FreeSection(section);
  EXPECT_EQ(section, nullptr);
  FreeSection(section);  // a null pointer is left alone
  EnterSection(nullptr);
  LeaveSection(nullptr);
}

}  // namespace
}  // namespace orvane
