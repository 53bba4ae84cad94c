// DynamicNames: a static registration of one creatable class in the class registry.
//
// The program defines one static DynamicNames per class that an archive or a by-name
// lookup must be able to create:
//
//   const DynamicNames g_trackRegistration("SimpleTrack", [] { return Ptr<VObject>(new SimpleTrack()); });
//
// The registry is built on first use, so a registration finds it whatever the order
// of static initialisation. Registering a name that is already registered (equal in
// its first 14 characters) raises the sorted tree's identical-item error.
#pragma once

#include "base/ClassInfo.h"
#include "base/VObject.h"

class DynamicNames : public VObject {
 public:
  DynamicNames(const char* className, ClassFactory factory);
  const char* GetClassName() const override;
};
