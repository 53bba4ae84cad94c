/*
 * Gives up the parent link first, then the subtrees and item.
 */
#include "base/VTreeNode.h"

VTreeNode::~VTreeNode() {
  parent.Release();
  right.Release();
  left.Release();
  item.Release();
}

const char* VTreeNode::GetClassName() const { return "VTreeNode"; }
