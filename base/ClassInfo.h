// ClassInfo: one record of the class registry, a class name and the factory that
// makes a new, empty object of that class.
//
// The name field holds at most 14 characters and a terminating zero; a longer name
// is cut when the record is built, so the registry identifies a class by the first
// 14 characters of its name.
#pragma once

#include "base/Ptr.h"
#include "base/VObject.h"

/// Makes a new, empty object of one class; the handle holds the only reference.
using ClassFactory = Ptr<VObject> (*)();

class ClassInfo : public VObject {
 public:
  static constexpr int kNameField = 15;

  /// `factory` may be null for a search key.
  ClassInfo(const char* className, ClassFactory factory);
  const char* GetClassName() const override;

  /// The registered name (at most 14 characters).
  const char* GetName() const { return m_name; }
  /// A new object from the factory; empty when the record has none.
  Ptr<VObject> CreateObject() const;

  /// The names agree in their first 15 bytes.
  bool operator==(const ClassInfo& other) const;
  /// This name sorts before the other in a byte-wise comparison of at most 15 bytes.
  bool operator<(const ClassInfo& other) const;

 private:
  char m_name[kNameField];
  ClassFactory m_factory;
};
