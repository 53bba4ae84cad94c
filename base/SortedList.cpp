/*
 * Keeps the ring behind SortedList, in which the last node links back to the head. Insert picks
 * the place and LinkBefore joins the node there; walks end on return to the head.
 */
#include "base/SortedList.h"

SortedListBase::~SortedListBase() { RemoveAll(); }

const char* SortedListBase::GetClassName() const { return "Sorted List"; }

// Neighbours hold counted handles on each other, so dropping the head alone would free nothing.
void SortedListBase::RemoveAll() {
  Ptr<SortedListNode> start = m_head;
  m_head.Release();
  m_count = 0;
  Ptr<SortedListNode> current = start;
  while (current) {
    Ptr<SortedListNode> next = current->next;
    current->item.Release();
    current->previous.Release();
    current->next.Release();
    if (!next || next == start) break;
    current = next;
  }
}

Ptr<VObject> SortedListBase::FirstItem(Position& position) const {
  position = m_head;
  return position ? position->item : Ptr<VObject>();
}

Ptr<VObject> SortedListBase::NextItem(Position& position) const {
  if (!position) RaiseContainerError("SortedList", kErrIllegalPosition, u"Illegal position used in list");
  Ptr<SortedListNode> next = position->next;
  if (!next || next == m_head) {
    position.Release();
    return Ptr<VObject>();
  }
  position = next;
  return position->item;
}

void SortedListBase::LinkBefore(const Ptr<SortedListNode>& node, SortedListNode* before, bool becomesHead) {
  if (before == nullptr) {
    node->next = node;
    node->previous = node;
    m_head = node;
  } else {
    Ptr<SortedListNode> previous = before->previous;
    node->previous = previous;
    node->next = before;
    previous->next = node;
    before->previous = node;
    // The place before the head is both the front and the end of the ring: adding 1 to {3, 5}
    // moves the head, adding 9 does not.
    if (becomesHead) m_head = node;
  }
  ++m_count;
}
