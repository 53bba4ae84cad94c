/*
 * Creates each object's count record, retires it, and keeps process-wide totals of both. The
 * constructor allocates a record whose holder count starts at 1; the destructor gives that hold
 * back, and whichever Release takes the count to 0 deletes the record.
 */
#include "base/VObject.h"

#include <cstring>

namespace {
std::atomic<int64_t> g_liveObjects{0};
std::atomic<int64_t> g_liveRecords{0};
}  // namespace

bool VObjectPointerCount::AddReferenceIfAlive() {
  int32_t current = m_references.load(std::memory_order_acquire);
  // A failed exchange reloads current, so the loop retries until it wins or sees 0. A count of 0
  // is never raised again here.
  while (current > 0) {
    if (m_references.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
      return true;
    }
  }
  return false;
}

void VObjectPointerCount::Release() {
  if (m_holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    g_liveRecords.fetch_sub(1, std::memory_order_relaxed);
    delete this;
  }
}

int64_t VObjectPointerCount::LiveCount() { return g_liveRecords.load(std::memory_order_acquire); }

VObject::VObject() : m_count(new VObjectPointerCount) {
  g_liveRecords.fetch_add(1, std::memory_order_relaxed);
  g_liveObjects.fetch_add(1, std::memory_order_relaxed);
}

// Delegation gives the copy its own record and counts both in the totals.
VObject::VObject(const VObject&) : VObject() {}

VObject::~VObject() {
  g_liveObjects.fetch_sub(1, std::memory_order_relaxed);
  m_count->Release();
}

const char* VObject::GetClassName() const { return "VObject"; }

void VObject::Serialize(VArchive&) {}

int VObject::Compare(const VObject& other) const {
  const int32_t mine = GetReferenceCount();
  const int32_t theirs = other.GetReferenceCount();
  if (mine == theirs) return 0;
  return mine < theirs ? -1 : 1;
}

bool VObject::HasClassName(const char* className) const {
  const char* mine = GetClassName();
  // Null equals only null; strcmp never gets a null pointer.
  if (mine == nullptr || className == nullptr) return mine == className;
  return std::strcmp(mine, className) == 0;
}

int64_t VObject::LiveCount() { return g_liveObjects.load(std::memory_order_acquire); }
