/*
 * Carries the parts of the ordered tree that never compare elements: stepping, rotations, height
 * upkeep, freeing and archiving. SortedTree<T> picks the place of an element and calls the
 * rotations; stepping then relies on parent links, which must lead up to a root whose own parent
 * is null. A rotation leaves the new subtree head's parent link on the old head, and FixNode one
 * level up, or a Release at the root, puts that right. Changes of shape raise m_shapeChanges,
 * which marks the list made by MakeOrder as out of date.
 */
#include "base/SortedTree.h"

#include <algorithm>

#include "base/DynamicNames.h"
#include "base/TempTextBuffer.h"
#include "base/VArchive.h"
#include "platform/WinFormat.h"

namespace {

constexpr const char16_t* kIllegalPosition = u"Illegal position used in list";

// Loaded trees of every element type are created through this name.
const DynamicNames g_treeRegistration("Sorted Tree",
                                      [] { return Ptr<VObject>(new SortedTree<Ptr<VObject>>()); });

// A missing child counts as -1, so a lone node measures 0 and a node with one leaf 1. The stored
// heights are not consulted.
int MeasureHeight(const VTreeNode* node) {
  if (node == nullptr) return -1;
  return 1 + std::max(MeasureHeight(node->left.get()), MeasureHeight(node->right.get()));
}

}  // namespace

const char* const SortedTreeBase::kSource = "SortedTree";

SortedTreeBase::~SortedTreeBase() {
  // Nodes hold counted handles on parent and child alike; without this unlinking the cycles would
  // keep them alive.
  RemoveAll();
  m_root.Release();
}

const char* SortedTreeBase::GetClassName() const { return "Sorted Tree"; }

SortedTreeBase::Position SortedTreeBase::GetFirstPosition() const {
  return Position(Leftmost(m_root.get()));
}

int SortedTreeBase::MeasuredHeight() const { return MeasureHeight(m_root.get()); }

int SortedTreeBase::MaxChildHeight(const VTreeNode* node) {
  const int16_t left = static_cast<int16_t>(Height(node->left.get()));
  const int16_t right = static_cast<int16_t>(Height(node->right.get()));
  return left > right ? left : right;
}

// Needs correct heights in both children, so callers work from the bottom up: child heights 1 and
// -1 give 2. The node's own parent link is left alone.
void SortedTreeBase::FixNode(VTreeNode* node) {
  node->height = static_cast<int16_t>(MaxChildHeight(node) + 1);
  if (node->left && node->left->parent.get() != node) node->left->parent = node;
  if (node->right && node->right->parent.get() != node) node->right->parent = node;
}

VTreeNode* SortedTreeBase::Leftmost(VTreeNode* node) {
  if (node == nullptr) return nullptr;
  while (node->left) node = node->left.get();
  return node;
}

VTreeNode* SortedTreeBase::Rightmost(VTreeNode* node) {
  if (node == nullptr) return nullptr;
  while (node->right) node = node->right.get();
  return node;
}

VTreeNode* SortedTreeBase::Successor(VTreeNode* node) {
  if (node->right) return Leftmost(node->right.get());
  VTreeNode* child = node;
  VTreeNode* parent = node->parent.get();
  // Climbs while coming from a right child. In 2 with children 1 and 3, node 1 stops at 2, while
  // node 3 climbs past 2 to null, the end of the walk.
  while (parent != nullptr && parent->right.get() == child) {
    child = parent;
    parent = parent->parent.get();
  }
  return parent;
}

VTreeNode* SortedTreeBase::Predecessor(VTreeNode* node) {
  if (node->left) return Rightmost(node->left.get());
  VTreeNode* child = node;
  VTreeNode* parent = node->parent.get();
  while (parent != nullptr && parent->left.get() == child) {
    child = parent;
    parent = parent->parent.get();
  }
  return parent;
}

VTreeNode* SortedTreeBase::RotateRight(VTreeNode* node) {
  Ptr<VTreeNode> pivot = node->left;
  if (!pivot) {
    LogMessage("Sorted tree of - error ? no left child");
    RaiseContainerError(kSource, kErrNoLeftChild, u"Sorted tree is corrupt - no left child");
  }
  // The local handle keeps the pivot alive here, as this overwrites the node's link to it.
  node->left = pivot->right;
  pivot->right = node;
  if (node->left) node->left->parent = node;
  node->parent = pivot;
  // The old head comes first, since it is now a child from which the pivot's height is computed.
  node->height = static_cast<int16_t>(MaxChildHeight(node) + 1);
  pivot->height = static_cast<int16_t>(MaxChildHeight(pivot.get()) + 1);
  return pivot.get();  // held by node->parent
}

VTreeNode* SortedTreeBase::RotateLeft(VTreeNode* node) {
  Ptr<VTreeNode> pivot = node->right;
  if (!pivot) {
    LogMessage("Sorted tree of - error ? no right child");
    RaiseContainerError(kSource, kErrNoRightChild, u"Sorted tree is corrupt - no right child");
  }
  node->right = pivot->left;
  pivot->left = node;
  node->parent = pivot;
  if (node->right) node->right->parent = node;
  node->height = static_cast<int16_t>(MaxChildHeight(node) + 1);
  pivot->height = static_cast<int16_t>(MaxChildHeight(pivot.get()) + 1);
  return pivot.get();  // held by node->parent
}

// For a left child that is heavy on its right: with 3 over 1 over 2, the first turn puts 2 above
// 1, and the second puts 2 above both 1 and 3.
VTreeNode* SortedTreeBase::RotateLeftRight(VTreeNode* node) {
  node->left = RotateLeft(node->left.get());
  VTreeNode* left = node->left.get();
  if (left->left) left->left->parent = left;
  if (left->right) left->right->parent = left;
  return RotateRight(node);
}

VTreeNode* SortedTreeBase::RotateRightLeft(VTreeNode* node) {
  node->right = RotateRight(node->right.get());
  VTreeNode* right = node->right.get();
  if (right->left) right->left->parent = right;
  if (right->right) right->right->parent = right;
  return RotateLeft(node);
}

void SortedTreeBase::UpdateHeights(VTreeNode* node) {
  while (node != nullptr) {
    FixNode(node);
    node = node->parent.get();
  }
}

// A node that a caller's position still holds survives this with null links and no item.
void SortedTreeBase::FreeNodes(VTreeNode* node) {
  if (node->left) FreeNodes(node->left.get());
  node->left.Release();
  node->parent.Release();
  if (node->right) FreeNodes(node->right.get());
  node->right.Release();
  node->item.Release();
}

void SortedTreeBase::MakeOrder() {
  m_order.clear();
  m_order.reserve(static_cast<std::size_t>(m_count));
  for (VTreeNode* node = Leftmost(m_root.get()); node != nullptr; node = Successor(node)) {
    // Raw pointers, valid only while the tree holds the elements; ForEach therefore compares
    // m_orderShape with m_shapeChanges before reading them.
    m_order.push_back(node->item.get());
  }
  m_orderShape = m_shapeChanges;
}

void SortedTreeBase::RemoveAll() {
  ++m_shapeChanges;
  std::vector<VObject*>().swap(m_order);
  if (m_count > 0 && m_root) FreeNodes(m_root.get());
  m_count = 0;
  m_root.Release();
}

void SortedTreeBase::AppendNode(Ptr<VTreeNode>& link, const Ptr<VObject>& item) {
  ++m_shapeChanges;
  VTreeNode* node = link.get();
  if (node == nullptr) {
    link = new VTreeNode(item);
    ++m_count;
    return;
  }
  AppendNode(node->right, item);
  // Appending grows only the right edge, so a single left rotation restores the balance.
  if (Height(node->right.get()) - Height(node->left.get()) == 2) link = RotateLeft(node);
  FixNode(link.get());
}

// Climbs to the topmost node; a removed node has no parent and is not the root, so it fails the
// test.
bool SortedTreeBase::Holds(const VTreeNode* node) const {
  while (node->parent) node = node->parent.get();
  return node == m_root.get();
}

Ptr<VObject> SortedTreeBase::FirstItem(Position& position) const {
  position = Leftmost(m_root.get());
  return position ? position->item : Ptr<VObject>();
}

Ptr<VObject> SortedTreeBase::LastItem(Position& position) const {
  position = Rightmost(m_root.get());
  return position ? position->item : Ptr<VObject>();
}

Ptr<VObject> SortedTreeBase::NextItem(Position& position) const {
  if (!position) RaiseContainerError(kSource, kErrGetNextNull, kIllegalPosition);
  position = Successor(position.get());
  return position ? position->item : Ptr<VObject>();
}

Ptr<VObject> SortedTreeBase::NextItemCircular(Position& position) const {
  if (!position) RaiseContainerError(kSource, kErrGetNextCircularNull, kIllegalPosition);
  VTreeNode* next = Successor(position.get());
  // With one element this gives the same node again, so a circular walk needs its own stop.
  if (next == nullptr) return FirstItem(position);
  position = next;
  return position->item;
}

Ptr<VObject> SortedTreeBase::PrevItemCircular(Position& position) const {
  if (!position) RaiseContainerError(kSource, kErrGetPrevCircularNull, kIllegalPosition);
  VTreeNode* prev = Predecessor(position.get());
  if (prev == nullptr) return LastItem(position);
  position = prev;
  return position->item;
}

Ptr<VObject> SortedTreeBase::PrevItem(Position& position) const {
  if (!position) RaiseContainerError(kSource, kErrGetPrevNull, kIllegalPosition);
  position = Predecessor(position.get());
  return position ? position->item : Ptr<VObject>();
}

void SortedTreeBase::RaiseIdentical(const char* className) {
  char16_t message[128];
  const char* name = className != nullptr ? className : "";
  std::size_t length = 0;
  while (name[length] != '\0' && length < 80) ++length;
  // The 43 characters of fixed text, at most 79 of the name and the terminator make 123, within
  // the buffer's 128.
  if (length < 80) {
    plat::FormatW(message, 128, u"Sorted Tree - Identical item! Item name is %s", AnsiToTempWide(name));
  } else {
    plat::FormatW(message, 128, u"Sorted Tree - Identical item! Item name is to long to display");
  }
  LogMessageW(u"%s", message);
  RaiseContainerError(kSource, kErrIdentical, message);
}

void SortedTreeBase::Serialize(VArchive& archive) {
  int32_t n = m_count;
  Position position;
  Ptr<VObject> item = FirstItem(position);
  archive.Archive(n);
  if (archive.IsStoring()) {
    for (int32_t i = 0; i < n; ++i) {
      item = archive.Serialize(item);
      item = position ? NextItem(position) : Ptr<VObject>();
    }
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    item = archive.Serialize(item);
    if (!item) {
      LogMessage("SortedTree: Could not read an incompatible object");
      // A skipped object is not counted, so m_count can end below the archived n.
      continue;
    }
    if (m_root) {
      AppendNode(m_root, item);
      // A rotation at the top leaves the new root's parent on the old root, now its child;
      // climbing walks would circle between the two for ever.
      m_root->parent.Release();
    } else {
      ++m_shapeChanges;
      m_root = new VTreeNode(item);
      ++m_count;
    }
  }
}
