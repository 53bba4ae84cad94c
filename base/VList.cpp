/*
 * Implements a circular doubly linked list whose nodes are held by Ptr handles and never deleted
 * by hand. The head's prev is the tail, and an empty head goes with a count of 0. A position is a
 * handle to a node, so it can outlast the node's membership; the owner field ties a node to its
 * list and is cleared on removal. Removal also releases a node's links, because nodes in a ring
 * hold one another. The code after each check relies on RaiseContainerError not returning.
 */
#include "base/VList.h"

#include "base/ContainerError.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VArchive.h"

namespace {

constexpr const char* kSource = "VList";
constexpr const char16_t* kIllegalPosition = u"Illegal position used in list";

// Loaded lists of every element type are created through this name.
const DynamicNames g_listRegistration("VList", [] { return Ptr<VObject>(new VList<Ptr<VObject>>()); });

}  // namespace

VListBase::~VListBase() {
  // Dropping the head alone would leave the nodes holding each other, so the ring is taken apart
  // first.
  RemoveAll();
  m_head.Release();
}

const char* VListBase::GetClassName() const { return "VList"; }

Ptr<VObject> VListBase::FirstItem(Position& position) const {
  position = m_head;
  return position ? position->item : Ptr<VObject>();
}

Ptr<VObject> VListBase::LastItem(Position& position) const {
  if (!m_head) {
    position.Release();
    return Ptr<VObject>();
  }
  position = m_head->prev;
  return position ? position->item : Ptr<VObject>();
}

// Stops at the tail: from C in A, B, C the next node is the head, so the position is emptied and
// loops on it end. One more call with that empty position raises an error.
Ptr<VObject> VListBase::NextItem(Position& position) const {
  if (!position) RaiseContainerError(kSource, kErrGetNextNull, kIllegalPosition);
  Ptr<VListNode> next = position->next;
  if (!next || next == m_head) {
    position.Release();
    return Ptr<VObject>();
  }
  position = next;
  return position->item;
}

// Wraps from tail to head and never empties the position in a ring, so the caller must decide when
// to stop.
Ptr<VObject> VListBase::NextItemCircular(Position& position) const {
  if (!position) RaiseContainerError(kSource, kErrGetNextCircularNull, kIllegalPosition);
  Ptr<VListNode> next = position->next;
  position = next;
  return position ? position->item : Ptr<VObject>();
}

// Unlike NextItem this has no end stop: from the head A of A, B, C it goes to C.
Ptr<VObject> VListBase::PrevItem(Position& position) const {
  if (!position) RaiseContainerError(kSource, kErrGetPrevNull, kIllegalPosition);
  Ptr<VListNode> prev = position->prev;
  position = prev;
  return position ? position->item : Ptr<VObject>();
}

Ptr<VObject> VListBase::ItemAt(const Position& position) {
  return position ? position->item : Ptr<VObject>();
}

void VListBase::SetItemAt(const Position& position, Ptr<VObject> item) {
  if (!position) RaiseContainerError(kSource, kErrSetAtNull, kIllegalPosition);
  position->item = std::move(item);
}

VListBase::Position VListBase::AddTailItem(Ptr<VObject> item) {
  if (!item) RaiseContainerError(kSource, kErrAddTailNullItem, u"Trying to add a NULL item to list");
  // Checked before a node is made, so a refusal leaves the list unchanged.
  if (!m_head && m_count != 0) {
    RaiseContainerError(kSource, kErrAddTailNoHead, u"No head position, but list contains elements.");
  }
  Ptr<VListNode> node(new VListNode(std::move(item)));
  node->owner = this;
  if (!m_head) {
    m_head = node;
    // A lone node is its own neighbour on both sides, which lets the other methods follow links
    // without null tests.
    node->next = node;
    node->prev = node;
  } else {
    // The old tail is read before the head's prev is overwritten. Adding C to A, B links B to C
    // and C to A, and makes C the head's prev.
    Ptr<VListNode> last = m_head->prev;
    last->next = node;
    node->prev = last;
    node->next = m_head;
    m_head->prev = node;
  }
  ++m_count;
  return node;
}

VListBase::Position VListBase::AddHeadItem(Ptr<VObject> item) {
  if (m_count == 0) return AddTailItem(std::move(item));
  // An empty list has no position to insert before, hence the branch above. The copy stays on the
  // old head while InsertItemBefore moves m_head to the new node, whose position is then returned.
  const Position head = m_head;
  InsertItemBefore(head, std::move(item));
  return m_head;
}

bool VListBase::InsertItemBefore(const Position& position, Ptr<VObject> item) {
  if (!position || !Holds(position)) RaiseContainerError(kSource, kErrInsertBeforeBad, kIllegalPosition);
  Ptr<VListNode> node(new VListNode(std::move(item)));
  node->owner = this;
  // The new node takes both its links first; the next step overwrites position's prev, which is
  // still needed to reach the node before it.
  node->next = position;
  node->prev = position->prev;
  node->next->prev = node;
  node->prev->next = node;
  // Before the head and after the tail are the same place in a ring; only moving m_head makes the
  // new node first instead of last.
  if (position == m_head) m_head = node;
  ++m_count;
  return true;
}

bool VListBase::InsertItemAfter(Position& position, Ptr<VObject> item) {
  if (!position || !Holds(position)) RaiseContainerError(kSource, kErrInsertAfterBad, kIllegalPosition);
  Ptr<VListNode> node(new VListNode(std::move(item)));
  node->owner = this;
  node->next = position->next;
  node->prev = position;
  position->next = node;
  node->next->prev = node;
  ++m_count;
  // Moving on to the new node lets repeated calls keep their order: inserting X and then Y after A
  // gives A, X, Y.
  position = node;
  return true;
}

bool VListBase::RemoveItem(Position& position) {
  if (!position) RaiseContainerError(kSource, kErrRemoveBad, kIllegalPosition);
  if (m_count == 0) {
    RaiseContainerError(kSource, kErrRemoveEmpty,
                        u"List is empty but we have a valid position. VList::RemoveItem");
  }
  // A node that has already left this list, or that belongs to another one, would
  // otherwise unlink through null links or corrupt both lists' counts.
  if (!Holds(position)) RaiseContainerError(kSource, kErrRemoveBad, kIllegalPosition);
  // This handle keeps the node alive while the ring and the position let go of it.
  Ptr<VListNode> node = position;
  if (m_count == 1) {
    m_head.Release();
    node->item.Release();
    // A lone node points to itself, so it would hold itself alive if these links stayed.
    node->next.Release();
    node->prev.Release();
    node->owner = nullptr;
    position.Release();
    m_count = 0;
    return true;
  }
  node->next->prev = node->prev;
  node->prev->next = node->next;
  if (node == m_head) m_head = node->next;
  // Taken before the links are released. The position moves on to this node, and wraps: removing C
  // from A, B, C leaves it at A, not empty, so a removing loop cannot wait for an empty position.
  Ptr<VListNode> following = node->next;
  node->item.Release();
  node->next.Release();
  node->prev.Release();
  node->owner = nullptr;
  position = following;
  --m_count;
  return true;
}

void VListBase::RemoveAll() {
  Ptr<VListNode> start = m_head;
  // The list is made empty before any item is released, so code run by an item's destruction finds
  // no half-cleared ring.
  m_head.Release();
  m_count = 0;
  Ptr<VListNode> current = start;
  while (current) {
    // Held before the links are cut, or the rest of the ring would be out of reach. The walk ends
    // when next is the starting node, which start keeps alive for the comparison.
    Ptr<VListNode> next = current->next;
    current->next.Release();
    current->prev.Release();
    current->item.Release();
    current->owner = nullptr;
    if (!next || next == start) break;
    current = next;
  }
}

Ptr<VObject> VListBase::IndexItem(int32_t n) const {
  if (n < 0 || n >= m_count) RaiseContainerError(kSource, kErrIndexRange, u"Index out of range in VList::operator[]");
  if (!m_head) RaiseContainerError(kSource, kErrIndexNoHead, u"No valid head position exists");
  Ptr<VListNode> node = m_head;
  // Each call walks from the head, so visiting a whole list by index takes quadratic time; the
  // position methods step directly.
  for (int32_t i = 0; i < n && node; ++i) node = node->next;
  return node ? node->item : Ptr<VObject>();
}

Ptr<VObject> VListBase::NthItem(int32_t n, Position& position, const char* typeName) const {
  if (n < 0 || n >= m_count) RaiseContainerError(kSource, kErrNthRange, u"Index out of range in VList::GetNthItem");
  Ptr<VObject> item = FirstItem(position);
  if (!item || !position) return Ptr<VObject>();
  // For n = 2 in A, B, C, FirstItem gives A and two steps give C, with the position left on C. An
  // empty item met on the way counts as a failure.
  for (int32_t i = 0; i < n; ++i) {
    if (!position || !item) {
      LogMessage("VList<class Ptr<class %s> >::GetNthItem: failed to get nth item %d", typeName, n);
      return Ptr<VObject>();
    }
    item = NextItem(position);
  }
  if (!item) {
    LogMessage("VList<class Ptr<class %s> >::GetNthItem: failed to get nth item %d", typeName, n);
    return Ptr<VObject>();
  }
  return item;
}

void VListBase::AppendAll(const VListBase& source) {
  // Appending a list to itself walks only the items it held at the start.
  int32_t remaining = source.m_count;
  Position position;
  Ptr<VObject> item = source.FirstItem(position);
  // For A, B appended to itself the count stops the walk after two additions; the position alone
  // would keep meeting newly added nodes and never reach the head.
  while (position && remaining-- > 0) {
    AddTailItem(item);
    item = source.NextItem(position);
  }
}

void VListBase::Serialize(VArchive& archive) {
  int32_t n = m_count;
  Position position;
  Ptr<VObject> item = FirstItem(position);
  // Loading replaces n with the stored count. In the numbering pass n keeps the list's own count,
  // so every item is still visited.
  archive.Archive(n);
  const bool storing = archive.IsStoring();
  for (int32_t i = 0; i < n; ++i) {
    item = archive.Serialize(item);
    if (storing) {
      item = position ? NextItem(position) : Ptr<VObject>();
    } else if (item) {
      AddTailItem(item);
    }
  }
}
