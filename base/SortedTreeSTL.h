// SortedTreeSTL<Ptr<T>>: a sorted set of handles over the standard library's ordered
// set, with the position-based interface and the archive behaviour of SortedTree, so
// owners can switch between the two. Used where many insertions and removals happen
// in sorted order (an edit list's events, playlists, compositions of an import).
//
// The order comes from the element class (SortOrder<T>); an empty handle sorts
// before every element. The set reports "Sorted TreeSTL" for every element type; the
// class registry creates SortedTreeSTL<Ptr<VObject>>, ordered by VObject::Compare, so
// element classes stored in one give Compare the same order as their own relations.
//
// A position is a small value: the set it belongs to, an iterator and a valid flag.
// It stays usable while the element it designates is in the set; Remove is the only
// operation that moves a position for the caller. A position of another set is
// refused like one whose flag is clear.
//
// Misuse raises NonFatalException with source "SortedTreeSTL" and the lines below.
#pragma once

#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

#include "base/ContainerError.h"
#include "base/Log.h"
#include "base/Ptr.h"
#include "base/SortOrder.h"
#include "base/TypeName.h"
#include "base/VArchive.h"
#include "base/VObject.h"

template <typename P>
struct GenericComparer;

/// The set's less-than on two handles: empty before non-empty, else the element order.
template <typename T>
struct GenericComparer<Ptr<T>> {
  bool operator()(const Ptr<T>& a, const Ptr<T>& b) const {
    if (!a) return static_cast<bool>(b);
    if (!b) return false;
    return SortOrder<T>::Less(*a, *b);
  }
};

template <typename P>
class SortedTreeSTL;

template <typename T>
class SortedTreeSTL<Ptr<T>> : public VObject, public std::set<Ptr<T>, GenericComparer<Ptr<T>>> {
  using Set = std::set<Ptr<T>, GenericComparer<Ptr<T>>>;
  using Iterator = typename Set::iterator;

 public:
  struct Position {
    const SortedTreeSTL* set = nullptr;
    Iterator it{};
    bool valid = false;
  };

  // Error lines of the set (the numbers its exception records carry).
  static constexpr int kErrFindNull = 87;
  static constexpr int kErrInsertNull = 142;
  static constexpr int kErrGetNextEnd = 191;
  static constexpr int kErrGetNextInvalid = 192;
  static constexpr int kErrGetPrevEnd = 213;
  static constexpr int kErrGetPrevInvalid = 214;
  static constexpr int kErrGetNextWrapEnd = 241;
  static constexpr int kErrGetNextWrapInvalid = 242;
  static constexpr int kErrGetPrevWrapEnd = 261;
  static constexpr int kErrGetPrevWrapInvalid = 262;
  static constexpr int kErrRemoveEnd = 283;
  static constexpr int kErrRemoveInvalid = 284;

  SortedTreeSTL() = default;
  SortedTreeSTL(const SortedTreeSTL&) = delete;
  ~SortedTreeSTL() override = default;

  const char* GetClassName() const override { return "Sorted TreeSTL"; }

  /// Error 142 for an empty handle. When an equal element is present the set is
  /// unchanged and the position designates that element.
  Position Insert(const Ptr<T>& item) {
    Settle();
    if (!item) RaiseContainerError(kSource, kErrInsertNull, u"Trying to insert an illegal value");
    const auto result = Set::insert(item);
    return Position{this, result.first, result.first != Set::end()};
  }

  /// Error 87 for an empty handle. True with the position on the equal element;
  /// false with it on the greatest element less than the item, or on the last
  /// element when none is less.
  bool Find(const Ptr<T>& item, Position& position) const {
    Settle();
    if (!item) RaiseContainerError(kSource, kErrFindNull, u"Illegal item used to search");
    position.set = this;
    if (Set::empty()) {
      position.it = Mutable().end();
      position.valid = false;
      return false;
    }
    position.it = Mutable().lower_bound(item);
    position.valid = true;
    if (position.it != Mutable().end() && SortOrder<T>::Equal(**position.it, *item)) return true;
    if (position.it == Mutable().begin()) {
      position.it = std::prev(Mutable().end());
    } else {
      --position.it;
    }
    return false;
  }

  /// The element at a valid position that is not at the end, else an empty handle.
  Ptr<T> GetAt(const Position& position) const {
    Settle();
    if (position.set != this || !position.valid || position.it == Mutable().end()) return Ptr<T>();
    return *position.it;
  }

  /// The first element, or an empty handle with the position at the end.
  Ptr<T> GetHead(Position& position) const {
    Settle();
    position.set = this;
    position.it = Mutable().begin();
    position.valid = position.it != Mutable().end();
    return position.valid ? *position.it : Ptr<T>();
  }

  /// Errors 191 and 192; an empty handle (flag cleared) after the last element.
  Ptr<T> GetNext(Position& position) const {
    Settle();
    if (EndOnEmpty(position)) return Ptr<T>();
    Check(position, kErrGetNextEnd, kErrGetNextInvalid, u"Illegal position used in list");
    ++position.it;
    if (position.it == Mutable().end()) {
      position.valid = false;
      return Ptr<T>();
    }
    return *position.it;
  }

  /// Errors 213 and 214; an empty handle (position at the end, flag cleared) before
  /// the first element.
  Ptr<T> GetPrev(Position& position) const {
    Settle();
    if (EndOnEmpty(position)) return Ptr<T>();
    Check(position, kErrGetPrevEnd, kErrGetPrevInvalid, u"Illegal position used in list");
    if (position.it == Mutable().begin()) {
      position.it = Mutable().end();
      position.valid = false;
      return Ptr<T>();
    }
    --position.it;
    return *position.it;
  }

  /// Errors 241 and 242; the first element follows the last.
  Ptr<T> GetNextWrap(Position& position) const {
    Settle();
    if (EndOnEmpty(position)) return Ptr<T>();
    Check(position, kErrGetNextWrapEnd, kErrGetNextWrapInvalid, u"Illegal position used in list");
    ++position.it;
    if (position.it == Mutable().end()) position.it = Mutable().begin();
    return *position.it;
  }

  /// Errors 261 and 262; the last element precedes the first.
  Ptr<T> GetPrevWrap(Position& position) const {
    Settle();
    if (EndOnEmpty(position)) return Ptr<T>();
    Check(position, kErrGetPrevWrapEnd, kErrGetPrevWrapInvalid, u"Illegal position used in list");
    if (position.it == Mutable().begin()) position.it = Mutable().end();
    --position.it;
    return *position.it;
  }

  /// Errors 283 and 284. Removes the element and moves the position to the element
  /// that followed it (the first after the last); with the only element removed the
  /// position is at the end with its flag cleared.
  bool Remove(Position& position) {
    Settle();
    if (position.set != this) RaiseContainerError(kSource, kErrRemoveInvalid, u"Illegal position used in tree");
    if (position.it == Set::end()) RaiseContainerError(kSource, kErrRemoveEnd, u"Illegal position used in tree");
    if (!position.valid) RaiseContainerError(kSource, kErrRemoveInvalid, u"Illegal position used in tree");
    if (Set::size() > 1) {
      Position copy = position;
      Ptr<T> following = GetNextWrap(copy);
      Set::erase(position.it);
      Find(following, position);
    } else {
      RemoveAll();
      position.set = this;
      position.it = Set::end();
      position.valid = false;
    }
    return true;
  }

  void RemoveAll() {
    m_loaded.clear();
    Set::clear();
  }
  bool IsEmpty() const {
    Settle();
    return Set::empty();
  }
  int32_t GetCount() const {
    Settle();
    return static_cast<int32_t>(Set::size());
  }

  /// A 32-bit count, then one object reference per element in ascending order.
  /// Loading adds to the current contents; a reference that yields no object is
  /// logged and skipped.
  ///
  /// An archive loads the bodies of objects in the order it numbered them, and it
  /// numbers a set before its elements, so the elements a set receives have not read
  /// their own fields yet and cannot be compared: loaded elements are kept aside and
  /// placed in order by the first operation that uses the set.
  void Serialize(VArchive& archive) override {
    Settle();
    int32_t n = GetCount();
    archive.Archive(n);
    Position position;
    Ptr<VObject> current(GetHead(position));
    const bool storing = archive.IsStoring();
    for (int32_t i = 0; i < n; ++i) {
      current = archive.Serialize(current);
      if (storing) {
        current = (position.valid && position.it != Set::end()) ? Ptr<VObject>(GetNext(position)) : Ptr<VObject>();
        continue;
      }
      if (!current) {
        LogMessage("SortedTreeSTL<class Ptr<class %s> >::Serialize: Could not read an incompatible object",
                   TypeNameOf<T>().c_str());
        continue;
      }
      m_loaded.push_back(current);
    }
  }

 private:
  static constexpr const char* kSource = "SortedTreeSTL";

  // Places the elements loaded since the last operation, each at the end of the set
  // when it follows every element (the stored order), else where it belongs.
  void Settle() const {
    if (m_loaded.empty()) return;
    Set& set = Mutable();
    for (const Ptr<VObject>& loaded : m_loaded) {
      const Ptr<T> element = PtrCast<T>(loaded);
      if (set.empty()) {
        set.insert(element);
      } else {
        set.insert(set.end(), element);
      }
    }
    m_loaded.clear();
  }

  Set& Mutable() const { return const_cast<SortedTreeSTL&>(*this); }

  // On an empty set a step leaves the position at the end without an error.
  bool EndOnEmpty(Position& position) const {
    if (!Set::empty()) return false;
    position.set = this;
    position.it = Mutable().end();
    position.valid = false;
    return true;
  }
  void Check(const Position& position, int endLine, int invalidLine, const char16_t* endMessage) const {
    if (position.set != this) RaiseContainerError(kSource, invalidLine, u"Illegal position used in tree");
    if (position.it == Mutable().end()) RaiseContainerError(kSource, endLine, endMessage);
    if (!position.valid) RaiseContainerError(kSource, invalidLine, u"Illegal position used in tree");
  }

  /// Elements read by Serialize and not yet placed (see Settle).
  mutable std::vector<Ptr<VObject>> m_loaded;
};
