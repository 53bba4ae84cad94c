// VTreeNode: one node of a SortedTree. One class serves every tree.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"

class VTreeNode : public VObject {
 public:
  explicit VTreeNode(Ptr<VObject> item) : item(std::move(item)) {}
  ~VTreeNode() override;
  const char* GetClassName() const override;

  /// The element; never null while the node is in a tree.
  Ptr<VObject> item;
  /// Subtree of elements ordered before item.
  Ptr<VTreeNode> left;
  /// Subtree of elements ordered after item.
  Ptr<VTreeNode> right;
  /// The node whose left or right this node is; null at the root.
  Ptr<VTreeNode> parent;
  /// Height of the subtree headed by this node (a leaf has 0).
  int16_t height = 0;
};
