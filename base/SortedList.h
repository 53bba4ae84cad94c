// SortedList<T>: handles kept in ascending order in a circular doubly linked ring,
// accepting equal elements (unlike SortedTree). Owners fill it by insertion and walk
// it from the smallest element to the largest:
//
//   item = GetFirst(pos); while (item) { ...; item = GetNext(pos); }
//
// Among equal elements the most recently inserted comes first. Insertion walks from
// the smallest element, so it costs time proportional to the number of smaller ones.
// There is no removal of single elements, no search and no copy. The order comes from
// the element class (SortOrder<X>). The list takes no lock.
#pragma once

#include <cstdint>

#include "base/ContainerError.h"
#include "base/Ptr.h"
#include "base/SortOrder.h"
#include "base/SortedListNode.h"
#include "base/VObject.h"

/// The element-type-neutral part of every SortedList: the ring, walking and emptying.
class SortedListBase : public VObject {
 public:
  using Position = Ptr<SortedListNode>;

  static constexpr int kErrIllegalPosition = 150;
  /// Refusal of a null item, which the order cannot look at.
  static constexpr int kErrInsertNull = 120;

  SortedListBase() = default;
  SortedListBase(const SortedListBase&) = delete;
  ~SortedListBase() override;

  const char* GetClassName() const override;
  int32_t GetCount() const { return m_count; }
  /// Releases every item, cuts every link, then empties the list.
  void RemoveAll();

 protected:
  Ptr<VObject> FirstItem(Position& position) const;
  Ptr<VObject> NextItem(Position& position) const;
  /// Links `node` in front of `before` (the head when the list is empty).
  void LinkBefore(const Ptr<SortedListNode>& node, SortedListNode* before, bool becomesHead);

  Ptr<SortedListNode> m_head;
  int32_t m_count = 0;
};

template <typename T>
class SortedList : public SortedListBase {
 public:
  using X = typename T::element_type;

  SortedList() = default;

  /// Places a new node in order and answers its position; a null item is refused
  /// with "Trying to insert an illegal value".
  Position Insert(const T& item) {
    if (!item) RaiseContainerError("SortedList", kErrInsertNull, u"Trying to insert an illegal value");
    Ptr<SortedListNode> node(new SortedListNode(Ptr<VObject>(item)));
    if (!m_head) {
      LinkBefore(node, nullptr, true);
      return node;
    }
    const X& key = *item;
    SortedListNode* at = m_head.get();
    while (SortOrder<X>::Less(Element(at), key)) {
      at = at->next.get();
      if (at == m_head.get()) break;
    }
    const bool becomesHead = at == m_head.get() && !SortOrder<X>::Less(Element(at), key);
    LinkBefore(node, at, becomesHead);
    return node;
  }

  /// The smallest element with the position on it; null (and a null position) when
  /// the list is empty.
  T GetFirst(Position& position) const { return PtrCast<X>(FirstItem(position)); }
  /// Error 150 for a null position. The next element; null with a null position
  /// once the walk has come back to the start.
  T GetNext(Position& position) const { return PtrCast<X>(NextItem(position)); }

 private:
  static const X& Element(const SortedListNode* node) { return *static_cast<const X*>(node->item.get()); }
};
