/*
 * Drops a ring node's links, then its item, on destruction.
 */
#include "base/SortedListNode.h"

SortedListNode::~SortedListNode() {
  next.Release();
  previous.Release();
  item.Release();
}

const char* SortedListNode::GetClassName() const { return "SortedListNode"; }
