// Synchronisation objects of the operating-system layer: critical sections and
// manual-reset events.
//
// Contract:
// - A critical section is a heap record held by pointer.  It is recursive: the
//   thread that holds it may enter it again and must leave it as often.  Its
//   lock lives from AllocSection to FreeSection; InitSection and DeleteSection
//   mark the span in which callers use it and do nothing else.  Every routine
//   leaves a null record alone.
// - An event is unnamed, manual-reset and created non-signalled: once set it
//   stays set, releasing every waiter, until it is reset.  An event must not be
//   closed while a thread waits on it.  A null event makes every routine fail.
#pragma once

#include <cstdint>

namespace orvane {

struct TCriticalSection;
struct TEventObject;
using TEventHandle = TEventObject*;

// WaitForEvent results.
inline constexpr int kWaitSignalled = 1;
inline constexpr int kWaitAbandoned = 0;  // never answered here: events are not owned
inline constexpr int kWaitTimeout = 2;
inline constexpr int kWaitFailed = 3;
// A timeout that never expires.
inline constexpr std::uint32_t kInfiniteWait = 0xFFFFFFFFu;

// A new critical-section record, or null when memory runs out.
TCriticalSection* AllocSection();
void InitSection(TCriticalSection* Section);
void EnterSection(TCriticalSection* Section);
void LeaveSection(TCriticalSection* Section);
void DeleteSection(TCriticalSection* Section);
// Releases the record and sets the holder's pointer to null.
void FreeSection(TCriticalSection*& Section);

// A new non-signalled manual-reset event, or null when memory runs out.
TEventHandle CreateManualEvent();
bool SetEventObject(TEventHandle Event);
bool ResetEventObject(TEventHandle Event);
// Waits up to Timeout milliseconds (kInfiniteWait: without limit) for the event:
// kWaitSignalled, kWaitTimeout, or kWaitFailed for a null event.
int WaitForEvent(TEventHandle Event, std::uint32_t Timeout);
// Closes the held event and sets the holder to null (a null holder is left alone).
void CloseHandleAndNil(TEventHandle& Event);

}  // namespace orvane
