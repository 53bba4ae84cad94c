// HashTable<T, N>: a fixed table of N buckets, each a complete SortedTree<T>.
//
// The block caches find a cached block by its identity without searching one large
// tree: the element's own 32-bit hash value (X::GetHashValue) picks a bucket, taken
// as unsigned modulo N, and the bucket's tree orders and identifies the elements that
// share it. The table never grows, rehashes or counts its elements. The hash value of
// an element must not change while it is in the table.
//
// Positions are the trees' positions; a position does not record its bucket, which
// is found again from the element. Misuse raises NonFatalException with source
// "hashtable"; a null item meets the tree's own errors before any hash is asked.
// The table takes no lock; its owner calls it under its own critical section.
#pragma once

#include <cstdint>

#include "base/ContainerError.h"
#include "base/Ptr.h"
#include "base/SortedTree.h"
#include "base/VObject.h"

template <typename T, int N>
class HashTable : public VObject {
  static_assert(N > 0, "a hash table has at least one bucket");

 public:
  using X = typename T::element_type;
  using Position = typename SortedTree<T>::Position;

  static constexpr int kErrIllegalPosition = 66;

  HashTable() = default;
  HashTable(const HashTable&) = delete;

  const char* GetClassName() const override { return "Hash Table"; }

  /// Runs the bucket's Find; true with the position on the equal element.
  bool Find(const T& item, Position& position) const {
    if (!item) return m_buckets[0].Find(item, position);  // raises the tree's error
    return BucketOf(*item).Find(item, position);
  }

  /// Runs the bucket's Insert and answers its result (the bucket's root).
  Position Insert(const T& item) {
    if (!item) return m_buckets[0].Insert(item);  // raises the tree's error
    return BucketOf(*item).Insert(item);
  }

  /// A new handle on the element at the position.
  T GetAt(const Position& position) const {
    if (!position) RaiseContainerError("hashtable", kErrIllegalPosition, u"Illegal position used in Hashtable");
    return PtrCast<X>(position->item);
  }

  /// Removes the element at the position through its bucket, which also moves the
  /// position; false when the node holds no element.
  bool Remove(Position& position) {
    T item = GetAt(position);
    if (!item) return false;
    return BucketOf(*item).Remove(position);
  }

  /// Empties every bucket, bucket 0 first.
  void RemoveAll() {
    for (SortedTree<T>& bucket : m_buckets) bucket.RemoveAll();
  }

  /// The bucket an element with this hash value lives in.
  static int BucketIndex(uint32_t hash) { return static_cast<int>(hash % static_cast<uint32_t>(N)); }
  /// The bucket's tree, for checks and measurements.
  const SortedTree<T>& GetBucket(int index) const { return m_buckets[index]; }

 private:
  SortedTree<T>& BucketOf(const X& element) { return m_buckets[BucketIndex(element.GetHashValue())]; }
  const SortedTree<T>& BucketOf(const X& element) const { return m_buckets[BucketIndex(element.GetHashValue())]; }

  SortedTree<T> m_buckets[N];
};
