// VListNode: one node of a VList ring. One class serves every list.
#pragma once

#include "base/Ptr.h"
#include "base/VObject.h"

class VListBase;

class VListNode : public VObject {
 public:
  explicit VListNode(Ptr<VObject> item) : item(std::move(item)) {}
  ~VListNode() override;
  const char* GetClassName() const override;

  /// The element; null in a detached node and where a caller stored a null item.
  Ptr<VObject> item;
  Ptr<VListNode> next;
  Ptr<VListNode> prev;
  /// The list whose ring holds this node; null once the node is detached. Lets the
  /// list refuse a position that it does not own.
  const VListBase* owner = nullptr;
};
