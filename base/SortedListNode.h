// SortedListNode: one node of a SortedList ring. One class serves every list.
#pragma once

#include "base/Ptr.h"
#include "base/VObject.h"

class SortedListNode : public VObject {
 public:
  explicit SortedListNode(Ptr<VObject> item) : item(std::move(item)) {}
  ~SortedListNode() override;
  const char* GetClassName() const override;

  Ptr<VObject> item;
  Ptr<SortedListNode> previous;
  Ptr<SortedListNode> next;
};
