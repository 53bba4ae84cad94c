/*
 * Lets go of both ring neighbours before the item they surrounded.
 */
#include "base/VListNode.h"

VListNode::~VListNode() {
  prev.Release();
  next.Release();
  item.Release();
}

const char* VListNode::GetClassName() const { return "VListNode"; }
