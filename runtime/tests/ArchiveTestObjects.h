// Persistent classes for archive tests, the loader fuzz target and the benchmark.
//
// ArchiveNode carries one field of each typed operation and two object handles, so
// graphs with shared references and cycles can be built from it. ArchiveLeaf is a
// small object with one 32-bit value. Both register themselves once per program.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/DynamicNames.h"
#include "base/Ptr.h"
#include "base/SortedTree.h"
#include "base/SortedTreeSTL.h"
#include "base/TBitSet.h"
#include "base/VArchive.h"
#include "base/VList.h"
#include "base/VObject.h"
#include "platform/WinGuid.h"
#include "runtime/Sample64.h"

class ArchiveLeaf : public VObject {
 public:
  const char* GetClassName() const override { return "ArchiveLeaf"; }
  void Serialize(VArchive& archive) override { archive.Archive(value); }
  int32_t value = 0;
};

class ArchiveNode : public VObject {
 public:
  const char* GetClassName() const override { return "ArchiveNode"; }

  void Serialize(VArchive& archive) override {
    ArchiveObject(archive, next);
    ArchiveObject(archive, other);
    if (archive.IsRegistering()) return;
    archive.Archive(i32);
    archive.Archive(i64);
    archive.Archive(u16);
    archive.Archive(i16);
    archive.Archive(u8);
    archive.Archive(flag);
    archive.Archive(real);
    archive.Archive(single);
    archive.Archive(pairA, pairB);
    archive.Archive(time);
    archive.Archive(PtuTime(origin));
    archive.Archive(id);
    archive.Archive(*reinterpret_cast<MediaGuid*>(media));
    archive.ArchiveBitSet(bits);
    archive.ArchiveString(name, 8);
    archive.ArchiveChars(tag, 8);
    archive.ArchiveBytes(raw, 4);
    // A field that later files carry.
    if (archive.GetVersion() >= 80) archive.Archive(added);
  }

  Ptr<ArchiveNode> next;
  Ptr<VObject> other;
  int32_t i32 = 0;
  int64_t i64 = 0;
  uint16_t u16 = 0;
  int16_t i16 = 0;
  uint8_t u8 = 0;
  bool flag = false;
  double real = 0;
  float single = 0;
  int32_t pairA = 0, pairB = 0;
  SAMPLE64 time;
  SAMPLE64 origin;
  GUID id{};
  alignas(8) uint8_t media[16] = {};  // a media identity: two 64-bit halves
  TBitSet<196> bits;
  char16_t name[8] = {};
  char tag[8] = {};
  uint8_t raw[4] = {};
  int32_t added = -7;
};

/// A class whose name is longer than the 15 bytes of a class-table entry.
class ArchiveLongNamedObject : public VObject {
 public:
  const char* GetClassName() const override { return "ArchiveLongNamedObject"; }
  void Serialize(VArchive& archive) override { archive.Archive(value); }
  int32_t value = 0;
};

inline const DynamicNames g_archiveLeafRegistration("ArchiveLeaf", [] { return Ptr<VObject>(new ArchiveLeaf()); });
inline const DynamicNames g_archiveNodeRegistration("ArchiveNode", [] { return Ptr<VObject>(new ArchiveNode()); });
inline const DynamicNames g_archiveLongRegistration("ArchiveLongNamedObject",
                                                     [] { return Ptr<VObject>(new ArchiveLongNamedObject()); });

/// Empties every container and node among `objects`: loaded data (above all a damaged
/// file) may hold reference cycles, which would otherwise outlive the test.
template <typename Table>
void BreakLoadedCycles(Table& table, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    Ptr<VObject> o = table.GetObjectById(i);
    if (!o) continue;
    if (o->HasClassName("VList")) {
      PtrCast<VList<Ptr<VObject>>>(o)->RemoveAll();
    } else if (o->HasClassName("Sorted Tree")) {
      PtrCast<SortedTree<Ptr<VObject>>>(o)->RemoveAll();
    } else if (o->HasClassName("Sorted TreeSTL")) {
      PtrCast<SortedTreeSTL<Ptr<VObject>>>(o)->RemoveAll();
    } else if (o->HasClassName("ArchiveNode")) {
      PtrCast<ArchiveNode>(o)->next = Ptr<ArchiveNode>();
      PtrCast<ArchiveNode>(o)->other = Ptr<VObject>();
    }
  }
}
