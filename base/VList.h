// VList<T>: the base library's ordered list of handles, a circular doubly linked ring.
//
// T is always a handle Ptr<X> on a VObject class X. Nodes store the item as
// Ptr<VObject>; typed reads convert back by a static downcast, without a run-time
// check. The list is itself a VObject, reports the class name "VList" for every
// element type and stores its contents through the archive: a 32-bit count followed
// by one object reference per item. The class registry creates VList<Ptr<VObject>>
// for that name. Every instantiation has the same layout and node class, but an
// object made as one instantiation is not an object of another: code that receives a
// loaded list uses it as VList<Ptr<VObject>> and converts each item with PtrCast.
//
// Positions are caller-held Ptr<VListNode> handles; a null handle means no position.
// A position keeps its node alive after the node has left the list; such a detached
// node has a null item and null links. The ring keeps its nodes alive by itself (every
// link is counted) until RemoveItem or RemoveAll breaks it.
//
// Iteration: item = GetFirst(pos); while (pos) { ...; item = GetNext(pos); }
//
// Misuse raises NonFatalException with source "VList" and the line numbers below;
// every check is made before the list changes. The list takes no lock: owners that
// share one between threads guard it with their own critical section.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/TypeName.h"
#include "base/VListNode.h"
#include "base/VObject.h"

/// The element-type-neutral part of every VList: the ring, its count, walking,
/// editing and archiving, all on Ptr<VObject>.
class VListBase : public VObject {
 public:
  using Position = Ptr<VListNode>;

  // Error lines of the list (the numbers its exception records carry).
  static constexpr int kErrGetNextNull = 221;
  static constexpr int kErrGetNextCircularNull = 245;
  static constexpr int kErrGetPrevNull = 261;
  static constexpr int kErrAddTailNullItem = 289;
  static constexpr int kErrAddTailNoHead = 295;
  static constexpr int kErrInsertBeforeBad = 330;
  static constexpr int kErrSetAtNull = 356;
  static constexpr int kErrInsertAfterBad = 371;
  static constexpr int kErrRemoveBad = 437;
  static constexpr int kErrRemoveEmpty = 452;
  static constexpr int kErrIndexRange = 512;
  static constexpr int kErrIndexNoHead = 518;
  static constexpr int kErrNthRange = 533;

  VListBase() = default;
  VListBase(const VListBase&) = delete;
  ~VListBase() override;

  const char* GetClassName() const override;
  void Serialize(VArchive& archive) override;

  int32_t GetCount() const { return m_count; }
  /// A new handle on the head node; null when empty.
  Position GetHeadPosition() const { return m_head; }
  /// Empties the list and breaks the ring; items are released in list order.
  void RemoveAll();
  /// Unlinks the node at `position` and moves the position to the node that followed
  /// it (the head again after the last node; null when the list becomes empty).
  /// A position that this list does not hold (already removed, or from another list)
  /// is refused like a null one.
  bool RemoveItem(Position& position);

 protected:
  Ptr<VObject> FirstItem(Position& position) const;
  Ptr<VObject> LastItem(Position& position) const;
  Ptr<VObject> NextItem(Position& position) const;
  Ptr<VObject> NextItemCircular(Position& position) const;
  Ptr<VObject> PrevItem(Position& position) const;
  static Ptr<VObject> ItemAt(const Position& position);
  void SetItemAt(const Position& position, Ptr<VObject> item);
  Position AddTailItem(Ptr<VObject> item);
  Position AddHeadItem(Ptr<VObject> item);
  bool InsertItemBefore(const Position& position, Ptr<VObject> item);
  bool InsertItemAfter(Position& position, Ptr<VObject> item);
  Ptr<VObject> IndexItem(int32_t n) const;
  /// Walks to the n-th item; `typeName` names the element type in the failure line.
  Ptr<VObject> NthItem(int32_t n, Position& position, const char* typeName) const;
  void AppendAll(const VListBase& source);

 private:
  bool Holds(const Position& position) const {
    return position->owner == this && position->next && position->prev;
  }

 protected:
  Ptr<VListNode> m_head;
  int32_t m_count = 0;
};

template <typename T>
class VList : public VListBase {
 public:
  using X = typename T::element_type;

  VList() = default;

  /// Replaces the contents with clones of the source's items (X::Clone gives a new
  /// handle on a deep copy). Every item of the source must be non-null.
  VList& operator=(const VList& source) {
    if (this == &source) return *this;
    RemoveAll();
    Position position;
    for (T item = source.GetFirst(position); position; item = source.GetNext(position)) {
      AddTail(item->Clone());
    }
    return *this;
  }

  T GetFirst(Position& position) const { return Typed(FirstItem(position)); }
  T GetLast(Position& position) const { return Typed(LastItem(position)); }
  /// Error 221 for a null position; null item and null position past the last node.
  T GetNext(Position& position) const { return Typed(NextItem(position)); }
  /// Error 245 for a null position; the head follows the last node.
  T GetNextCircular(Position& position) const { return Typed(NextItemCircular(position)); }
  /// Error 261 for a null position; the last node precedes the head.
  T GetPrev(Position& position) const { return Typed(PrevItem(position)); }
  /// The node's item; null for a null position.
  T GetAt(const Position& position) const { return Typed(ItemAt(position)); }
  /// Error 356 for a null position; a null item is accepted.
  void SetAt(const Position& position, const T& item) { SetItemAt(position, Ptr<VObject>(item)); }
  /// Errors 289 (null item) and 295; returns the new last node.
  Position AddTail(const T& item) { return AddTailItem(Ptr<VObject>(item)); }
  /// Returns the head, which is the new node.
  Position AddHead(const T& item) { return AddHeadItem(Ptr<VObject>(item)); }
  /// Error 330; the position is not moved.
  bool InsertBefore(const Position& position, const T& item) {
    return InsertItemBefore(position, Ptr<VObject>(item));
  }
  /// Error 371; the position moves onto the new node.
  bool InsertAfter(Position& position, const T& item) { return InsertItemAfter(position, Ptr<VObject>(item)); }
  /// Errors 512 and 518.
  T operator[](int32_t n) const { return Typed(IndexItem(n)); }
  /// Error 533; the position rests on the n-th node.
  T GetNthItem(int32_t n, Position& position) const {
    return Typed(NthItem(n, position, TypeNameOf<X>().c_str()));
  }
  /// Appends every item of `source` to `target`, sharing the items.
  static void AppendList(VList& target, const VList& source) { target.AppendAll(source); }

 private:
  static T Typed(const Ptr<VObject>& item) { return PtrCast<X>(item); }
};

