#include "dbengine/core/safe_object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace orvane {
namespace {

class TCursorLike : public TSafeObject {
 public:
  int Payload = 42;
};

TEST(SafeObject, NullIsNeverValid) {
  EXPECT_FALSE(TSafeObject::IsValid(nullptr));
  EXPECT_FALSE(TSafeObject::IsValidHandle(nullptr));
}

TEST(SafeObject, LiveObjectIsValidThroughBaseAndHandle) {
  auto Cursor = std::make_unique<TCursorLike>();
  const TSafeObject* Base = Cursor.get();
  EXPECT_TRUE(TSafeObject::IsValid(Base));
  EXPECT_TRUE(TSafeObject::IsValidHandle(static_cast<const void*>(Base)));
}

TEST(SafeObject, DestroyedObjectIsInvalidWithoutReadingItsMemory) {
  // The storage stays ours, so the test may look at it after destruction: the
  // signature is wiped, and the registry alone already rejects the address.
  alignas(TCursorLike) unsigned char Storage[sizeof(TCursorLike)];
  auto* Cursor = new (Storage) TCursorLike;
  const TSafeObject* Stale = Cursor;
  ASSERT_TRUE(TSafeObject::IsValid(Stale));
  Cursor->~TCursorLike();
  EXPECT_FALSE(TSafeObject::IsValid(Stale));
}

TEST(SafeObject, FreedHeapObjectIsInvalid) {
  auto* Cursor = new TCursorLike;
  const void* Handle = static_cast<const TSafeObject*>(Cursor);
  delete Cursor;
  // Only the address is looked up; the freed memory is never read.
  EXPECT_FALSE(TSafeObject::IsValidHandle(Handle));
}

TEST(SafeObject, ForeignAndRandomAddressesAreInvalid) {
  int NotAHandle = 7;
  auto Cursor = std::make_unique<TCursorLike>();
  const std::vector<const void*> Foreign = {
      &NotAHandle,
      reinterpret_cast<const void*>(std::uintptr_t{0x10}),          // never mapped
      reinterpret_cast<const void*>(std::uintptr_t{0xdeadbeef0}),  // most likely unmapped
      reinterpret_cast<const unsigned char*>(Cursor.get()) + 1,    // inside a live object
      &Cursor->Payload,
  };
  for (const void* Address : Foreign) EXPECT_FALSE(TSafeObject::IsValidHandle(Address)) << Address;
  EXPECT_TRUE(TSafeObject::IsValid(Cursor.get()));
}

TEST(SafeObject, NewObjectAtReusedAddressIsValidAgain) {
  alignas(TCursorLike) unsigned char Storage[sizeof(TCursorLike)];
  auto* First = new (Storage) TCursorLike;
  First->~TCursorLike();
  ASSERT_FALSE(TSafeObject::IsValidHandle(Storage));
  auto* Second = new (Storage) TCursorLike;
  EXPECT_TRUE(TSafeObject::IsValid(Second));
  Second->~TCursorLike();
  EXPECT_FALSE(TSafeObject::IsValid(Second));
}

TEST(SafeObject, ConcurrentCreationAndChecksKeepTheRegistryConsistent) {
  std::vector<std::thread> Threads;
  std::vector<int> Failures(4, 0);
  for (int T = 0; T < 4; ++T) {
    Threads.emplace_back([T, &Failures] {
      for (int I = 0; I < 2000; ++I) {
        auto* Object = new TCursorLike;
        const void* Handle = static_cast<const TSafeObject*>(Object);
        if (!TSafeObject::IsValidHandle(Handle)) ++Failures[T];
        delete Object;
        // The address may be reused at once by another thread's new object,
        // so only the live case is checked here.
      }
    });
  }
  for (auto& Thread : Threads) Thread.join();
  for (int Count : Failures) EXPECT_EQ(Count, 0);
}

}  // namespace
}  // namespace orvane
