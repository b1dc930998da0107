/*
 * Wraps the standard library's mutexes and condition variable behind opaque pointers that callers
 * create and free here. Sections pass straight through to a recursive mutex. An event is a flag
 * guarded by its own mutex: setting it wakes the waiters, which recheck the flag under that mutex
 * before they return.
 */
#include "dbengine/core/os_sync.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "dbengine/core/os_files.h"

namespace orvane {

struct TCriticalSection {
  std::recursive_mutex Mutex;
};

struct TEventObject {
  std::mutex Mutex;
  std::condition_variable Signalled;
  bool IsSet = false;
};

TCriticalSection* AllocSection() {
  auto* section = new (std::nothrow) TCriticalSection;
  if (section == nullptr) OSSetLastError(ENOMEM);
  return section;
}

void InitSection(TCriticalSection* /*Section*/) {}

void EnterSection(TCriticalSection* Section) {
  if (Section != nullptr) Section->Mutex.lock();
}

void LeaveSection(TCriticalSection* Section) {
  if (Section != nullptr) Section->Mutex.unlock();
}

void DeleteSection(TCriticalSection* /*Section*/) {}

// Deleting null does nothing, so a second call through the same pointer is harmless; no thread may
// still hold the section.
void FreeSection(TCriticalSection*& Section) {
  delete Section;
  Section = nullptr;
}

TEventHandle CreateManualEvent() {
  auto* event = new (std::nothrow) TEventObject;
  if (event == nullptr) OSSetLastError(ENOMEM);
  return event;
}

bool SetEventObject(TEventHandle Event) {
  if (Event == nullptr) {
    OSSetLastError(EBADF);
    return false;
  }
  {
    // The flag changes under the mutex so that a waiter can't miss it between its check and its
    // sleep. The notify follows the unlock, so woken threads needn't block on this guard.
    std::lock_guard<std::mutex> guard(Event->Mutex);
    Event->IsSet = true;
  }
  Event->Signalled.notify_all();
  return true;
}

bool ResetEventObject(TEventHandle Event) {
  if (Event == nullptr) {
    OSSetLastError(EBADF);
    return false;
  }
  std::lock_guard<std::mutex> guard(Event->Mutex);
  Event->IsSet = false;
  return true;
}

int WaitForEvent(TEventHandle Event, std::uint32_t Timeout) {
  if (Event == nullptr) {
    OSSetLastError(EBADF);
    return kWaitFailed;
  }
  std::unique_lock<std::mutex> lock(Event->Mutex);
  // Checked before sleeping and after each wake-up: an event already set returns at once, and a
  // spurious wake-up goes back to waiting. A Timeout of 0 just polls the flag.
  const auto isSet = [Event] { return Event->IsSet; };
  if (Timeout == kInfiniteWait) {
    Event->Signalled.wait(lock, isSet);
    return kWaitSignalled;
  }
  return Event->Signalled.wait_for(lock, std::chrono::milliseconds(Timeout), isSet) ? kWaitSignalled
                                                                                     : kWaitTimeout;
}

void CloseHandleAndNil(TEventHandle& Event) {
  delete Event;
  Event = nullptr;
}

}  // namespace orvane
