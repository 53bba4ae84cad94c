/*
 * Checks when AutoLockCS holds a section, when it refuses one and when it must leave it alone.
 * Refusals are read from the debug output that DebugCapture collects, so each capture is made
 * before the lock it watches.
 */
#include "base/AutoLockCS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>

#include "platform/DebugOutput.h"

namespace {

class DebugCapture {
 public:
  DebugCapture() {
    // The sink holds a pointer to this object; the destructor removes it before the captured
    // string is destroyed.
    plat::SetDebugOutputSink([this](std::string_view text) { captured += text; });
  }
  ~DebugCapture() { plat::SetDebugOutputSink(nullptr); }
  std::string captured;
};

TEST(AutoLockCS, NullSectionSaysSoOncePerLockAndRunsUnlocked) {
  DebugCapture debug;
  {
    AutoLockCS lock(static_cast<KriticalSection*>(nullptr));
    EXPECT_FALSE(lock.IsLocked());
  }
  EXPECT_EQ(debug.captured, " AutoLockCS given a null pointer\n");
  { AutoLockCS again(static_cast<KriticalSection*>(nullptr)); }
  EXPECT_EQ(debug.captured, " AutoLockCS given a null pointer\n AutoLockCS given a null pointer\n");
}

TEST(AutoLockCS, NeverInitialisedSectionIsRefusedWithoutACrash) {
  DebugCapture debug;
  // Zeroed bytes stand in for a section whose constructor has not run.
  alignas(KriticalSection) unsigned char zeroed[sizeof(KriticalSection)] = {};
  auto* never = reinterpret_cast<KriticalSection*>(zeroed);
  {
    AutoLockCS lock(never);
    EXPECT_FALSE(lock.IsLocked());
    lock.Unlock();  // unlocking twice is harmless
  }
  EXPECT_EQ(debug.captured, " AutoLockCS given malformed KriticalSection\n");
}

TEST(AutoLockCS, SectionDestroyedWhileHeldIsNotLeft) {
  DebugCapture debug;
  // Raw storage with placement new lets the test end the section's life by hand while the lock
  // still points at it.
  alignas(KriticalSection) unsigned char storage[sizeof(KriticalSection)];
  auto* section = new (storage) KriticalSection;
  AutoLockCS lock(section);
  EXPECT_TRUE(lock.IsLocked());
  section->Unlock();  // the owner lets go and destroys the section under the lock
  section->~KriticalSection();
  lock.Unlock();  // must not touch the dead section
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_TRUE(debug.captured.empty());
}

TEST(AutoLockCS, TryOnlyOnASectionOwnedElsewhereReturnsAtOnceUnheld) {
  KriticalSection section;
  std::atomic<bool> held{false}, release{false};
  std::thread owner([&] {
    AutoLockCS lock(&section);
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  {
    AutoLockCS attempt(&section, true);
    EXPECT_FALSE(attempt.IsLocked());
  }  // its destructor must not leave the owner's section
  release = true;
  owner.join();
  // The owner has been joined, so a single try must now succeed.
  AutoLockCS after(&section, true);
  EXPECT_TRUE(after.IsLocked());
}

TEST(KriticalSection, IsRecursiveForItsOwner) {
  KriticalSection section(4000);
  AutoLockCS outer(section);
  AutoLockCS inner(section);
  EXPECT_TRUE(outer.IsLocked());
  EXPECT_TRUE(inner.IsLocked());
  // A third entry by the same thread, outside any guard, so it needs its own Unlock.
  EXPECT_TRUE(section.TryLock());
  section.Unlock();
}

}  // namespace
