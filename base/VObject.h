// VObject: the common base of the program's model objects, and its count record.
//
// Ownership in the program is expressed through reference-counted handles. Each
// VObject owns a separate count record, VObjectPointerCount, created with the object:
//   - the reference count is the number of Ptr<T> handles holding the object; when it
//     falls from 1 to 0 the object deletes itself through its virtual destructor;
//   - the holder count keeps the record alive: 1 for the object itself plus one per
//     WeakPtr<T> observing it. The record outlives the object while weak handles
//     remain, so they can tell that the object has gone.
// An object that no Ptr ever held (on the stack, or embedded in another object) keeps
// reference count 0 and is never deleted by the handles.
//
// Type tests are made by class name (HasClassName), not by run-time type information.
#pragma once

#include <atomic>
#include <cstdint>

class VArchive;

/// The shared count record of one VObject. Both counts change only atomically.
class VObjectPointerCount {
 public:
  VObjectPointerCount() = default;
  virtual ~VObjectPointerCount() = default;
  VObjectPointerCount(const VObjectPointerCount&) = delete;
  VObjectPointerCount& operator=(const VObjectPointerCount&) = delete;

  /// Number of Ptr handles holding the object.
  int32_t GetReferenceCount() const { return m_references.load(std::memory_order_acquire); }
  /// Number of parties keeping this record alive (the object, plus each WeakPtr).
  int32_t GetHolderCount() const { return m_holders.load(std::memory_order_acquire); }

  void AddReference() { m_references.fetch_add(1, std::memory_order_relaxed); }
  /// Drops one reference; returns the count that remains.
  int32_t DropReference() { return m_references.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  /// Takes a reference only while the count is above zero (for WeakPtr::Lock).
  bool AddReferenceIfAlive();

  void AddHolder() { m_holders.fetch_add(1, std::memory_order_relaxed); }
  /// Drops one holder count and deletes the record when it reaches zero.
  void Release();

  /// Live records in the process (for leak checks in tests).
  static int64_t LiveCount();

 private:
  std::atomic<int32_t> m_references{0};
  std::atomic<int32_t> m_holders{1};
};

class VObject {
 public:
  VObject();
  /// A copy is a new object: it gets its own count record and no archive id.
  VObject(const VObject& other);
  /// Assignment copies no identity: the count record and archive id stay.
  VObject& operator=(const VObject&) { return *this; }
  virtual ~VObject();

  /// The class's registered name: the key of the class registry and of archives.
  virtual const char* GetClassName() const;
  /// Writes or reads the persistent fields through the archive. Default: nothing.
  virtual void Serialize(VArchive& archive);
  /// -1, 0 or +1. The default orders by current reference count.
  virtual int Compare(const VObject& other) const;

  int32_t GetReferenceCount() const { return m_count->GetReferenceCount(); }
  VObjectPointerCount* GetPointerCount() const { return m_count; }
  /// True when GetClassName equals the given name byte for byte.
  bool HasClassName(const char* className) const;

  /// The object's number in an archive being stored, -1 otherwise.
  int32_t GetArchiveId() const { return m_archiveId; }
  void SetArchiveId(int32_t id) { m_archiveId = id; }

  /// Live objects in the process (for leak checks in tests).
  static int64_t LiveCount();

 private:
  VObjectPointerCount* const m_count;
  int32_t m_archiveId = -1;
};
