// SortedTree<T>: the base library's ordered set of handles, a height-balanced tree.
//
// T is always a handle Ptr<X> on a VObject class X. The tree keeps its elements in
// ascending order of X's own relations (SortOrder<X>), holds each element at most
// once (an equal element is refused with error 578), and balances on insertion with
// single and double rotations on stored subtree heights. Removal does not rebalance:
// after removals the tree stays ordered but may be less balanced, and heights above a
// removed inner node keep their old values.
//
// The tree is a VObject, reports "Sorted Tree" for every element type and archives
// its contents as a 32-bit count followed by one object reference per element in
// ascending order. Loading appends at the right end without comparing, so a tree of
// plain VObject handles (what the class registry creates for the name) can be filled
// from an archive and comes back balanced. Code that receives a loaded tree uses it
// as SortedTree<Ptr<VObject>> (ordered by the elements' Compare) and converts each
// element with PtrCast; an object made as one instantiation is not another.
//
// Positions are caller-held Ptr<VTreeNode> handles; a null handle means no position.
// A search that misses leaves the position on the element circularly before the item,
// so GetNextCircular from there gives the first element ordered after it.
//
// Iteration: item = GetFirst(pos); while (pos) { ...; item = GetNext(pos); }
// or, where no position has to outlive the loop, ForEach(visit), which steps from node
// to node without taking a reference on each one.
//
// Misuse raises NonFatalException with source "SortedTree" and the line numbers below.
// The tree takes no lock; each owner guards it with its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/ContainerError.h"
#include "base/Log.h"
#include "base/Ptr.h"
#include "base/SortOrder.h"
#include "base/VObject.h"
#include "base/VTreeNode.h"

/// The element-type-neutral part of every SortedTree: nodes, walking, rotations,
/// freeing and archiving, none of which compares elements.
class SortedTreeBase : public VObject {
 public:
  using Position = Ptr<VTreeNode>;

  // Error lines of the tree (the numbers its exception records carry).
  static constexpr int kErrGetNextNull = 289;
  static constexpr int kErrGetNextCircularNull = 332;
  static constexpr int kErrGetPrevCircularNull = 375;
  static constexpr int kErrGetPrevNull = 417;
  static constexpr int kErrFindNull = 473;
  static constexpr int kErrInsertNull = 508;
  static constexpr int kErrIdentical = 578;
  static constexpr int kErrNoRightChild = 631;
  static constexpr int kErrNoLeftChild = 665;
  static constexpr int kErrRemoveNull = 782;

  SortedTreeBase() = default;
  SortedTreeBase(const SortedTreeBase&) = delete;
  ~SortedTreeBase() override;

  const char* GetClassName() const override;
  void Serialize(VArchive& archive) override;

  int32_t GetCount() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }
  /// A new handle on the leftmost node; null when empty.
  Position GetFirstPosition() const;
  /// Empties the tree and frees its nodes.
  void RemoveAll();
  /// Height of the whole tree (-1 when empty), as stored in the root.
  int Height() const { return Height(m_root.get()); }
  /// Height of the whole tree measured by walking it (for benchmarks and checks).
  int MeasuredHeight() const;

 protected:
  static const char* const kSource;

  static int Height(const VTreeNode* node) { return node != nullptr ? node->height : -1; }
  static int MaxChildHeight(const VTreeNode* node);
  static void FixNode(VTreeNode* node);
  static VTreeNode* Leftmost(VTreeNode* node);
  static VTreeNode* Rightmost(VTreeNode* node);
  static VTreeNode* Successor(VTreeNode* node);
  static VTreeNode* Predecessor(VTreeNode* node);
  /// The new head of the subtree (kept alive by the old head's parent link).
  static VTreeNode* RotateRight(VTreeNode* node);
  static VTreeNode* RotateLeft(VTreeNode* node);
  static VTreeNode* RotateLeftRight(VTreeNode* node);
  static VTreeNode* RotateRightLeft(VTreeNode* node);
  /// Recomputes heights from `node` up to the root, re-linking each node's children.
  static void UpdateHeights(VTreeNode* node);
  static void FreeNodes(VTreeNode* node);
  /// Lists the elements in ascending order in m_order.
  void MakeOrder();
  /// Places `item` after every element of the subtree at `link`, without comparing.
  void AppendNode(Ptr<VTreeNode>& link, const Ptr<VObject>& item);
  /// True when `node` is a node of this tree.
  bool Holds(const VTreeNode* node) const;

  Ptr<VObject> FirstItem(Position& position) const;
  Ptr<VObject> LastItem(Position& position) const;
  Ptr<VObject> NextItem(Position& position) const;
  Ptr<VObject> NextItemCircular(Position& position) const;
  Ptr<VObject> PrevItem(Position& position) const;
  Ptr<VObject> PrevItemCircular(Position& position) const;

  /// Logs and raises the identical-item error for an element of class `className`.
  [[noreturn]] static void RaiseIdentical(const char* className);

  Ptr<VTreeNode> m_root;
  int32_t m_count = 0;
  /// Raised by every change of the tree's shape (insertion, removal, emptying, loading).
  uint32_t m_shapeChanges = 0;
  /// The elements in ascending order, as they were when m_shapeChanges was m_orderShape.
  std::vector<VObject*> m_order;
  uint32_t m_orderShape = 0;
};

template <typename T>
class SortedTree : public SortedTreeBase {
 public:
  using X = typename T::element_type;
  using Order = SortOrder<X>;

  SortedTree() = default;

  T GetFirst(Position& position) const { return Typed(FirstItem(position)); }
  T GetLast(Position& position) const { return Typed(LastItem(position)); }
  /// Error 289; null position and null item past the last element.
  T GetNext(Position& position) const { return Typed(NextItem(position)); }
  /// Error 332; the first element follows the last.
  T GetNextCircular(Position& position) const { return Typed(NextItemCircular(position)); }
  /// Error 375; the last element precedes the first.
  T GetPrevCircular(Position& position) const { return Typed(PrevItemCircular(position)); }
  /// Error 417; null position and null item before the first element.
  T GetPrev(Position& position) const { return Typed(PrevItem(position)); }
  /// The node's element; null for a null position.
  static T GetAt(const Position& position) { return position ? Typed(position->item) : T(); }

  /// Calls visit(item) for every element in ascending order until it returns true;
  /// true when it did. The walk reads a list of the elements in order, kept from one
  /// walk to the next and made again after the tree's shape has changed, and holds a
  /// handle on the element being visited only. When the visit changes the tree's shape
  /// (inserts or removes, this element included), the walk goes on from the first
  /// element ordered after the visited one in the tree as it now is. The list makes
  /// the walk a change of the tree: two walks of one tree need the owner's lock as
  /// any other change does. The caller keeps the tree alive.
  template <typename Visit>
  bool ForEach(Visit&& visit) {
    if (m_orderShape != m_shapeChanges) MakeOrder();
    const std::size_t n = m_order.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Taking the handle is an interlocked increment, which waits for the memory
      // accesses before it: the elements ahead and their counts are fetched early so
      // that the walk does not wait on one element at a time.
      if (i + kFetchAhead < n) __builtin_prefetch(m_order[i + kFetchAhead]);
      if (i + kFetchAhead / 2 < n) __builtin_prefetch(m_order[i + kFetchAhead / 2]->GetPointerCount(), 1);
      const T item(static_cast<X*>(m_order[i]));
      const uint32_t shape = m_shapeChanges;
      if (visit(item)) return true;
      if (shape != m_shapeChanges) return ForEachNodeFrom(FirstAfter(*item), visit);
    }
    return false;
  }

  /// Error 473 for a null item. True with the position on the equal element; false
  /// with the position on the greatest element ordered before the item, or, when
  /// none is, on the last element (null for an empty tree).
  bool Find(const T& item, Position& position) const {
    if (!item) RaiseContainerError(kSource, kErrFindNull, u"Illegal item used to search");
    const X& key = *item;
    VTreeNode* node = m_root.get();
    VTreeNode* remembered = nullptr;
    while (node != nullptr) {
      const X& here = Element(node);
      if (Order::Equal(here, key)) {
        position = node;
        return true;
      }
      if (Order::Less(here, key)) {
        remembered = node;
        node = node->right.get();
      } else {
        node = node->left.get();
      }
    }
    if (remembered != nullptr) {
      position = remembered;
    } else {
      LastItem(position);
    }
    return false;
  }

  /// The element whose key equals `key`, or null; found without making an element to
  /// search with. `keyOf(element)` gives an element's key, whose operator< and
  /// operator== must order keys as the elements are ordered. The element stays valid
  /// while the tree holds it.
  template <typename Key, typename KeyOf>
  X* FindKey(const Key& key, KeyOf keyOf) const {
    const VTreeNode* node = m_root.get();
    while (node != nullptr) {
      // Both children are fetched while this element is read, so that the walk waits
      // for one memory access a level rather than two (node, then element).
      __builtin_prefetch(node->left.get());
      __builtin_prefetch(node->right.get());
      const X& here = Element(node);
      const auto& hereKey = keyOf(here);
      if (hereKey == key) return const_cast<X*>(&here);
      node = hereKey < key ? node->right.get() : node->left.get();
    }
    return nullptr;
  }

  /// Fills an empty tree with `items`, which must be in strictly ascending order and
  /// not null, as a balanced tree made without rotations. False, with the tree
  /// unchanged, when the tree is not empty or the items are not so ordered.
  bool FillSorted(const std::vector<T>& items) {
    if (!IsEmpty()) return false;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i] || (i > 0 && !Order::Less(*items[i - 1], *items[i]))) return false;
    }
    ++m_shapeChanges;
    m_root = BuildBalanced(items, 0, items.size());
    m_count = static_cast<int32_t>(items.size());
    return true;
  }

  /// Errors 508 (null item) and 578 (an equal element is present; the tree is then
  /// unchanged). Returns a handle on the root node, not on the new element's node.
  Position Insert(const T& item) {
    if (!item) RaiseContainerError(kSource, kErrInsertNull, u"Trying to insert an illegal value");
    const Ptr<VObject> element(item);
    ++m_shapeChanges;
    if (!m_root) {
      m_root = new VTreeNode(element);
      m_count = 1;
      return m_root;
    }
    InsertNode(m_root, element, *item);
    m_root->parent.Release();
    return m_root;
  }

  /// Error 782 for a null position or one that is not a node of this tree. Removes
  /// the element and moves the position to the element that followed it (the first
  /// element when the last was removed; null when the tree becomes empty).
  bool Remove(Position& position) {
    if (!position || !Holds(position.get())) {
      RaiseContainerError(kSource, kErrRemoveNull, u"Illegal position used in list");
    }
    ++m_shapeChanges;
    Ptr<VTreeNode> node = position;
    Ptr<VObject> following;
    {
      Position copy = position;
      following = NextItemCircular(copy);
    }
    VTreeNode* parent = node->parent.get();
    if (!node->left && !node->right) {
      if (parent == nullptr) {
        m_root.Release();
        m_count = 0;
        node->item.Release();
        position.Release();
        return true;
      }
      if (parent->left.get() == node.get()) {
        parent->left.Release();
      } else {
        parent->right.Release();
      }
      --m_count;
      UpdateHeights(parent);
      node->parent.Release();
    } else if (!node->left || !node->right) {
      Ptr<VTreeNode> child = node->left ? node->left : node->right;
      child->parent = node->parent;
      if (parent == nullptr) {
        m_root = child;
      } else if (parent->left.get() == node.get()) {
        parent->left = child;
      } else {
        parent->right = child;
      }
      --m_count;
      node->left.Release();
      node->right.Release();
      node->parent.Release();
    } else {
      Ptr<VTreeNode> successor(Leftmost(node->right.get()));
      VTreeNode* successorParent = successor->parent.get();
      if (successorParent->left.get() == successor.get()) {
        successorParent->left.Release();
      } else {
        successorParent->right.Release();
      }
      node->item = successor->item;
      --m_count;
      Ptr<VTreeNode> orphans = successor->right;
      successor->right.Release();
      successor->parent.Release();
      if (orphans) {
        orphans->parent.Release();
        m_count -= ReinsertSubtree(orphans.get());
      }
    }
    Find(PtrCast<X>(following), position);
    return true;
  }

  /// A tree holding a copy (X::Clone, a new handle on a deep copy) of every element.
  Ptr<SortedTree> Clone() const {
    Ptr<SortedTree> copy(new SortedTree());
    Position position;
    for (T item = GetFirst(position); position; item = GetNext(position)) copy->Insert(item->Clone());
    return copy;
  }

  /// A tree holding the same element handles, inserted again in ascending order; an
  /// element that cannot be inserted is logged and left out.
  Ptr<SortedTree> ShallowClone() const {
    Ptr<SortedTree> copy(new SortedTree());
    Position position;
    for (T item = GetFirst(position); position; item = GetNext(position)) {
      try {
        copy->Insert(item);
      } catch (...) {
        LogMessage("Exception caught in ShallowClone(). continuing");
      }
    }
    return copy;
  }

  /// Checks the ascending order of a walk; equal neighbours are logged but allowed.
  bool VerifySorted() const {
    Position position;
    T accepted = GetFirst(position);
    if (!position) return true;
    for (T item = GetNext(position); position; item = GetNext(position)) {
      if (Order::Less(*accepted, *item)) {
        accepted = item;
      } else if (Order::Greater(*accepted, *item)) {
        LogMessage("VerifySorted: tree is not sorted");
        return false;
      } else {
        LogMessage("VerifySorted: 2 elements are the same??");
      }
    }
    return true;
  }

 private:
  static constexpr std::size_t kFetchAhead = 16;

  static T Typed(const Ptr<VObject>& item) { return PtrCast<X>(item); }

  // The walk of ForEach once the tree has changed under it: node to node.
  template <typename Visit>
  bool ForEachNodeFrom(const VTreeNode* node, Visit& visit) const {
    while (node != nullptr) {
      const T item = Typed(node->item);
      const uint32_t shape = m_shapeChanges;
      if (visit(item)) return true;
      node = shape == m_shapeChanges ? Successor(const_cast<VTreeNode*>(node)) : FirstAfter(*item);
    }
    return false;
  }

  // The first node whose element is ordered after `key`; null when none is.
  const VTreeNode* FirstAfter(const X& key) const {
    const VTreeNode* found = nullptr;
    for (const VTreeNode* node = m_root.get(); node != nullptr;) {
      if (Order::Less(key, Element(node))) {
        found = node;
        node = node->left.get();
      } else {
        node = node->right.get();
      }
    }
    return found;
  }
  static const X& Element(const VTreeNode* node) { return *static_cast<const X*>(node->item.get()); }

  // Inserts below `link` (a child link or the root). Links are reassigned only as the
  // recursion returns, so a duplicate found on the way down changes nothing.
  void InsertNode(Ptr<VTreeNode>& link, const Ptr<VObject>& item, const X& key) {
    VTreeNode* node = link.get();
    if (node == nullptr) {
      link = new VTreeNode(item);
      ++m_count;
      return;
    }
    const X& here = Element(node);
    if (Order::Greater(here, key)) {
      InsertNode(node->left, item, key);
      if (Height(node->left.get()) - Height(node->right.get()) == 2) {
        link = Order::Greater(Element(node->left.get()), key) ? RotateRight(node) : RotateLeftRight(node);
      }
    } else if (Order::Equal(here, key)) {
      RaiseIdentical(item->GetClassName());
    } else {
      InsertNode(node->right, item, key);
      if (Height(node->right.get()) - Height(node->left.get()) == 2) {
        link = Order::Greater(key, Element(node->right.get())) ? RotateLeft(node) : RotateRightLeft(node);
      }
    }
    FixNode(link.get());
  }

  // The subtree of items [from, to): the middle item at its head.
  static Ptr<VTreeNode> BuildBalanced(const std::vector<T>& items, size_t from, size_t to) {
    if (from >= to) return Ptr<VTreeNode>();
    const size_t middle = from + (to - from) / 2;
    Ptr<VTreeNode> node(new VTreeNode(Ptr<VObject>(items[middle])));
    node->left = BuildBalanced(items, from, middle);
    node->right = BuildBalanced(items, middle + 1, to);
    FixNode(node.get());
    return node;
  }

  // Inserts the elements of a detached subtree again, in order, and frees its links.
  int32_t ReinsertSubtree(VTreeNode* node) {
    if (node == nullptr) return 0;
    int32_t inserted = ReinsertSubtree(node->left.get());
    Insert(Typed(node->item));
    inserted += 1 + ReinsertSubtree(node->right.get());
    node->left.Release();
    node->right.Release();
    node->parent.Release();
    return inserted;
  }
};
