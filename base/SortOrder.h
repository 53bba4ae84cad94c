// SortOrder<X>: the three relations by which the sorted containers order elements.
//
// Every sorted container of the base library (SortedTree, SortedTreeSTL, SortedList
// and the buckets of HashTable) asks an element class, and only the element class,
// how its objects are ordered; VObject::Compare is never consulted, except for the
// neutral instantiation over VObject itself. An element class expresses its order in
// one of two ways:
//   - it declares SortKey(), returning an arithmetic value; the three relations then
//     compare those keys as plain numbers. A class ordered by a position of the
//     circular timecode day returns the position's raw count here: the day's circular
//     "ahead of" relation is not a strict weak ordering (a < b < c < a is possible),
//     and an ordered container built on it misplaces and loses elements;
//   - otherwise it declares operator< and operator== (operator> is optional; without
//     it "ordered after" is the mirror of operator<).
// A class may also specialise SortOrder directly.
#pragma once

#include <type_traits>

#include "base/VObject.h"

template <typename X>
struct SortOrder {
  static bool Less(const X& a, const X& b) {
    if constexpr (HasKey()) {
      return a.SortKey() < b.SortKey();
    } else {
      return a < b;
    }
  }
  static bool Greater(const X& a, const X& b) {
    if constexpr (HasKey()) {
      return a.SortKey() > b.SortKey();
    } else if constexpr (requires { a > b; }) {
      return a > b;
    } else {
      return b < a;
    }
  }
  static bool Equal(const X& a, const X& b) {
    if constexpr (HasKey()) {
      return a.SortKey() == b.SortKey();
    } else {
      return a == b;
    }
  }

 private:
  static constexpr bool HasKey() {
    if constexpr (requires(const X& x) { x.SortKey(); }) {
      static_assert(std::is_arithmetic_v<std::remove_cvref_t<decltype(std::declval<const X&>().SortKey())>>,
                    "SortKey() must return a plain number (a raw count), never a value with a circular order");
      return true;
    } else {
      return false;
    }
  }
};

/// The neutral instantiation that the class registry creates for loaded containers
/// orders by VObject::Compare.
template <>
struct SortOrder<VObject> {
  static bool Less(const VObject& a, const VObject& b) { return a.Compare(b) < 0; }
  static bool Greater(const VObject& a, const VObject& b) { return a.Compare(b) > 0; }
  static bool Equal(const VObject& a, const VObject& b) { return a.Compare(b) == 0; }
};
