/*
 * Drives the toolkit through whole files: a test writes objects with the toolkit, or lays them
 * straight into a container with BentoWriter, then closes, reopens and compares what reads back.
 * Several tests change bytes of a finished file in place to see what opening refuses and what it
 * skips, and some use FindTocEntry to reach the entry they change. Where a test has to find an
 * object again, it often hangs it on the head under a property of its own before closing and
 * starts from there. Statuses and messages are checked as well as values.
 */
#include "formats/omf/OmfToolkit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfSessionHolder.h"
#include "formats/omf/OmfToolkitAdditions.h"
#include "platform/tests/ScopedTempFolder.h"
#include "platform/tests/StreamBytes.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(in);
}

// Replaces the whole file. The callers change bytes without moving any, so the offsets in the
// label stay true.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The place of the 4-byte id of the first entry `op` of a little-endian container's table
// of contents whose id `wanted` takes (0 when there is none), as `probe` read the label.
size_t FindTocEntry(const std::vector<uint8_t>& bytes, const BentoReader& probe, uint8_t op,
                    const std::function<bool(uint32_t)>& wanted) {
  // Offsets are absolute in the file. The walk must step over each entry by its exact size, since
  // one wrong step would take data bytes for the start of an entry.
  const size_t tocStart = size_t(probe.label().tocOffset);
  const size_t tocEnd = tocStart + size_t(probe.label().tocSize);
  // A size of 0 counts as 1 KiB, which also keeps the rounding below from dividing by zero.
  const size_t buffer = size_t(std::max<uint16_t>(probe.label().bufferSizeKiB, 1)) * 1024;
  for (size_t i = tocStart; i < tocEnd && i < bytes.size();) {
    const uint8_t at = bytes[i];
    uint32_t id = 0;
    // The copy takes the id in host order, so the little-endian container also needs a
    // little-endian host.
    if (i + 5 <= tocEnd) std::memcpy(&id, &bytes[i + 1], 4);
    // The id follows the entry's first byte, so a hit is at least 1 and 0 is free to mean none.
    if (at == op && wanted(id)) return i + 1;
    if (at == 0x18) {
      // Goes on at the next buffer boundary, counted from the table's start. With 1,024-byte
      // buffers an entry at 1,000 gives r = 1,001 and leads to 1,024; one at 1,023 gives r = 1,024
      // and leads to 1,024 as well, not to 2,048.
      const size_t r = i + 1 - tocStart;
      i = tocStart + (r + buffer - 1) / buffer * buffer;
    } else {
      // The data of each entry of the coded table.
      const size_t data = at == 0x01 || at == 0x07 || at == 0x08 ? 12
                          : at == 0x02 || at == 0x05 || at == 0x06 ? 8
                          : at == 0x19 || at == 0x1A               ? 16
                          : at == 0x09 || at == 0xFF               ? 0
                                                                   : 4;
      // One byte for the entry itself plus its data: an entry 0x02 takes 9 bytes, an entry 0x01
      // takes 13.
      i += 1 + data;
    }
  }
  return 0;
}

// Holds one folder and one session for a test. Create and Open note a failure with EXPECT and
// still return, so a caller that goes on has to check for null itself.
class OmfToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = TempFolderPattern("omf-kit");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    ASSERT_EQ(omfsBeginSession(&session), OM_ERR_NONE);
  }
  void TearDown() override {
    omfsEndSession(session);
    std::filesystem::remove_all(dir);
  }
  OmfFile* Create(const char* name, OmfRevision rev) {
    OmfFile* file = nullptr;
    EXPECT_EQ(omfsCreateFile(session, dir + "/" + name, rev, &file), OM_ERR_NONE);
    return file;
  }
  OmfFile* Open(const char* name) {
    OmfFile* file = nullptr;
    EXPECT_EQ(omfsOpenFile(session, dir + "/" + name, &file), OM_ERR_NONE) << session->errors.message;
    return file;
  }
  // The mobs of the head's composition list, in order.
  std::vector<omfObject_t> CompositionMobs(OmfFile* file) {
    OmfRevision rev;
    omfsFileGetRev(file, &rev);
    omfObject_t head = 0;
    omfsGetHeadObject(file, &head);
    // The two revisions keep the list under different names on the head.
    const char* list = rev == kOmfRev2x ? kOmfHeadMobs : kOmf1HeadCompositionMobs;
    std::vector<omfObject_t> mobs;
    // Indexes count from 1. Any status other than success ends the list, so a reference to a
    // missing object cuts it short just as the end does; the table that tells of one mob twice
    // relies on that.
    for (int32_t i = 1;; ++i) {
      omfObject_t mob = 0;
      if (omfsGetNthObjRefArray(file, head, list, &mob, i) != OM_ERR_NONE) break;
      mobs.push_back(mob);
    }
    return mobs;
  }

  std::string dir;
  OmfSession* session = nullptr;
};

// Checks which mobs count as plain and what kind is reported for them. The cases address mobs by
// their place in the head's list, so the order of creation here and the indexes below belong
// together.
TEST_F(OmfToolkitTest, PlainCompositionRuleInBothRevisions) {
  // OMF 2.x: AppCode absent, 0 and 5.
  OmfFile* file = Create("v2.omf", kOmfRev2x);
  omfObject_t none = 0, zero = 0, five = 0;
  ASSERT_EQ(omfiCompMobNew(file, "none", false, &none), OM_ERR_NONE);
  ASSERT_EQ(omfiCompMobNew(file, "zero", false, &zero), OM_ERR_NONE);
  ASSERT_EQ(omfiCompMobNew(file, "five", false, &five), OM_ERR_NONE);
  ASSERT_EQ(omfsWriteInt32(file, zero, kOmfMobAppCode, 0), OM_ERR_NONE);
  ASSERT_EQ(omfsWriteInt32(file, five, kOmfMobAppCode, 5), OM_ERR_NONE);
  ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
  // OMF 1.x: no usage code, usage 0, usage 2 (the kind switch), a physical-media mark.
  file = Create("v1.omf", kOmfRev1x);
  omfObject_t plain = 0, marked = 0, physical = 0, bare = 0;
  ASSERT_EQ(PemrickomfiCompMobNew(file, "plain", false, false, &plain), OM_ERR_NONE);
  ASSERT_EQ(PemrickomfiCompMobNew(file, "marked", false, true, &marked), OM_ERR_NONE);
  ASSERT_EQ(PemrickomfiCompMobNew(file, "physical", false, false, &physical), OM_ERR_NONE);
  const uint8_t yes = 1;
  ASSERT_EQ(omfsWriteRaw(file, physical, kOmf1PhysicalMedia, kOmfTypeBoolean, &yes, 1), OM_ERR_NONE);
  omfObject_t head = 0;
  omfsGetHeadObject(file, &head);
  // A mob made as a bare object is on no list until it is added by hand. It becomes index 3 of the
  // 1.x file and is given neither a usage code nor a physical-media mark.
  ASSERT_EQ(omfsObjectNew(file, "MOBJ", &bare), OM_ERR_NONE);
  ASSERT_EQ(omfsAppendObjRefArray(file, head, kOmf1HeadCompositionMobs, bare), OM_ERR_NONE);
  ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);

  // An absent code is reported as kind 0 in 2.x but leaves the kind alone in 1.x. AppCode 5 comes
  // out as kind 1, not as 5, and a physical-media mark makes a mob not plain without setting a
  // kind.
  struct Case {
    const char* file;
    size_t index;
    bool plain;
    int32_t kind;  // -1: left as it was
  } cases[] = {{"v2.omf", 0, true, 0},  {"v2.omf", 1, true, 0},   {"v2.omf", 2, false, 1},  {"v1.omf", 0, true, 0},
               {"v1.omf", 1, false, 2}, {"v1.omf", 2, false, -1}, {"v1.omf", 3, true, -1}};
  for (const Case& c : cases) {
    OmfFile* f = Open(c.file);
    ASSERT_NE(f, nullptr);
    const std::vector<omfObject_t> mobs = CompositionMobs(f);
    ASSERT_GT(mobs.size(), c.index) << c.file;
    // The status starts at a value that success must overwrite, while the kind starts at -1 to
    // show whether it was written at all.
    omfErr_t status = -1;
    int32_t kind = -1;
    EXPECT_EQ(PemrickIsAPlainCompositionMob(f, mobs[c.index], &status, &kind), c.plain) << c.file << " " << c.index;
    EXPECT_EQ(status, OM_ERR_NONE);
    EXPECT_EQ(kind, c.kind) << c.file << " " << c.index;
    omfsCloseFile(f);
  }
  omfErr_t status = 0;
  int32_t kind = 7;
  // A null file and a null object give different codes, and neither failure touches the kind,
  // which still holds 7 at the end.
  EXPECT_FALSE(PemrickIsAPlainCompositionMob(nullptr, 1, &status, &kind));
  EXPECT_EQ(status, OM_ERR_BAD_FHDL);
  OmfFile* f = Open("v2.omf");
  EXPECT_FALSE(PemrickIsAPlainCompositionMob(f, 0, &status, &kind));
  EXPECT_EQ(status, OM_ERR_NULLOBJECT);
  EXPECT_EQ(kind, 7);
  omfsCloseFile(f);
}

// With its last switch off the extended maker must give the same mob as the plain one: the same
// properties in the same order, with the same types and bytes.
TEST_F(OmfToolkitTest, KindSwitchOffMakesTheToolkitsMob) {
  OmfFile* file = Create("mobs.omf", kOmfRev2x);
  omfObject_t a = 0, b = 0;
  ASSERT_EQ(PemrickomfiCompMobNew(file, "same", true, false, &a), OM_ERR_NONE);
  ASSERT_EQ(omfiCompMobNew(file, "same", true, &b), OM_ERR_NONE);
  ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
  file = Open("mobs.omf");
  const std::vector<omfObject_t> mobs = CompositionMobs(file);
  ASSERT_EQ(mobs.size(), 2u);
  // Gives one text per property, so that a mismatch names the property. Ids and times differ in
  // their bytes, but their names, types and places still count.
  auto describe = [&](omfObject_t mob) {
    std::vector<std::string> out;
    OmfIterator* it = nullptr;
    omfiIteratorAlloc(file, &it);
    int32_t p = 0;
    while (omfiGetNextProperty(it, mob, &p) == OM_ERR_NONE) {
      char name[64], type[64];
      omfiGetPropertyName(file, mob, p, sizeof(name), name);
      omfiGetPropertyTypename(file, mob, p, sizeof(type), type);
      std::vector<uint8_t> bytes;
      omfsReadRaw(file, mob, name, nullptr, &bytes);
      std::string entry = std::string(name) + " " + type;
      // Ids and times differ from mob to mob; every other value is the same.
      if (std::strcmp(name, kOmfMobId) != 0 && std::strstr(name, "Time") == nullptr &&
          std::strstr(name, "Modified") == nullptr) {
        entry.append(bytes.begin(), bytes.end());
      }
      out.push_back(entry);
    }
    omfiIteratorDispose(file, it);
    return out;
  };
  EXPECT_EQ(describe(mobs[0]), describe(mobs[1]));
  // A class id is four characters without a terminator, hence the explicit length when it becomes
  // a string.
  char cls[4];
  ASSERT_EQ(omfsReadClassID(file, mobs[0], cls), OM_ERR_NONE);
  EXPECT_EQ(std::string(cls, 4), "CMOB");
  omfObject_t head = 0;
  omfsGetHeadObject(file, &head);
  // Both mobs were made with the third argument true, and both stand in the head's primary list.
  EXPECT_EQ(omfsLengthObjRefArray(file, head, kOmfHeadPrimaryMobs), 2);
  omfUID_t ida, idb;
  ASSERT_EQ(omfiMobGetMobID(file, mobs[0], &ida), OM_ERR_NONE);
  ASSERT_EQ(omfiMobGetMobID(file, mobs[1], &idb), OM_ERR_NONE);
  // Equal names do not make equal mobs: each call has to draw a new id.
  EXPECT_FALSE(ida.major == idb.major && ida.minor == idb.minor);
  omfsCloseFile(file);
  EXPECT_EQ(PemrickomfiCompMobNew(nullptr, "x", false, false, &a), OM_ERR_BAD_FHDL);
}

// The same calls and the same property names must work on either revision. The sequence is linked
// to the head before closing, and the clip and filler to the sequence, which is how all three are
// found again.
TEST_F(OmfToolkitTest, ValuesReadBackInBothRevisionsAndErrorsKeepTheirCodes) {
  for (const OmfRevision rev : {kOmfRev1x, kOmfRev2x}) {
    OmfFile* file = Create("values.omf", rev);
    omfObject_t seq = 0, clip = 0, fill = 0;
    ASSERT_EQ(omfsObjectNew(file, "SEQU", &seq), OM_ERR_NONE);
    ASSERT_EQ(omfsObjectNew(file, "SCLP", &clip), OM_ERR_NONE);
    ASSERT_EQ(omfsObjectNew(file, "FILL", &fill), OM_ERR_NONE);
    ASSERT_EQ(omfsAppendObjRefArray(file, seq, "OMFI:SEQU:Components", clip), OM_ERR_NONE);
    ASSERT_EQ(omfsAppendObjRefArray(file, seq, "OMFI:SEQU:Components", fill), OM_ERR_NONE);
    // A negative value shows that the sign survives the trip.
    ASSERT_EQ(omfsWriteInt32(file, clip, "OMFI:CPNT:Length", -48000), OM_ERR_NONE);
    ASSERT_EQ(omfsWriteInt16(file, fill, "OMFI:TEST:Short", 0x0102), OM_ERR_NONE);
    ASSERT_EQ(omfsWriteString(file, clip, "OMFI:TEST:Name", "clip one"), OM_ERR_NONE);
    std::vector<uint8_t> media(100000);
    for (size_t i = 0; i < media.size(); ++i) media[i] = uint8_t(i * 13);
    ASSERT_EQ(omfsWriteDataValue(file, fill, "OMFI:TEST:Data", media.data(), 60000), OM_ERR_NONE);
    // A second write to the same property adds to its data and does not replace it: 60,000 +
    // 40,000 = 100,000 bytes.
    ASSERT_EQ(omfsWriteDataValue(file, fill, "OMFI:TEST:Data", media.data() + 60000, 40000), OM_ERR_NONE);
    omfObject_t head = 0;
    omfsGetHeadObject(file, &head);
    ASSERT_EQ(omfsWriteObjRef(file, head, "OMFI:TEST:Root", seq), OM_ERR_NONE);
    ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);

    file = Open("values.omf");
    ASSERT_NE(file, nullptr);
    OmfRevision got;
    omfsFileGetRev(file, &got);
    EXPECT_EQ(got, rev);
    omfsGetHeadObject(file, &head);
    ASSERT_EQ(omfsReadObjRef(file, head, "OMFI:TEST:Root", &seq), OM_ERR_NONE);
    ASSERT_EQ(omfsLengthObjRefArray(file, seq, "OMFI:SEQU:Components"), 2);
    ASSERT_EQ(omfsGetNthObjRefArray(file, seq, "OMFI:SEQU:Components", &clip, 1), OM_ERR_NONE);
    ASSERT_EQ(omfsGetNthObjRefArray(file, seq, "OMFI:SEQU:Components", &fill, 2), OM_ERR_NONE);
    omfObject_t past = 0;
    // The list has two entries, so index 3 is its end, which has a code of its own and is not
    // taken for a bad value.
    EXPECT_EQ(omfsGetNthObjRefArray(file, seq, "OMFI:SEQU:Components", &past, 3), OM_ERR_NO_MORE_OBJECTS);
    int32_t length = 0;
    ASSERT_EQ(omfsReadInt32(file, clip, "OMFI:CPNT:Length", &length), OM_ERR_NONE);
    EXPECT_EQ(length, -48000);
    int16_t s = 0;
    ASSERT_EQ(omfsReadInt16(file, fill, "OMFI:TEST:Short", &s), OM_ERR_NONE);
    EXPECT_EQ(s, 0x0102);
    char text[5];
    // The buffer has room for four characters and the terminator. A longer string is cut to fit,
    // and that still counts as success.
    ASSERT_EQ(omfsReadString(file, clip, "OMFI:TEST:Name", text, sizeof(text)), OM_ERR_NONE);
    EXPECT_STREQ(text, "clip");
    // A missing property, a missing object and a value that is no 32-bit integer each give a
    // different code, so a caller can tell an absent value from a damaged one.
    EXPECT_EQ(omfsReadInt32(file, clip, "OMFI:TEST:Missing", &length), OM_ERR_PROP_NOT_PRESENT);
    EXPECT_EQ(omfsReadInt32(file, 999999, "OMFI:CPNT:Length", &length), OM_ERR_NULLOBJECT);
    EXPECT_EQ(omfsReadInt32(file, clip, "OMFI:TEST:Name", &length), OM_ERR_BAD_VALUE);
    uint64_t dataLength = 0, read = 0, offset = 0, run = 0;
    ASSERT_EQ(omfsLengthDataValue(file, fill, "OMFI:TEST:Data", &dataLength), OM_ERR_NONE);
    EXPECT_EQ(dataLength, 100000u);
    std::vector<uint8_t> back(200);
    // Bytes 59,900 to 60,099 lie across the join of the two writes, so a mistake in placing the
    // second one would show here.
    ASSERT_EQ(omfsReadDataValue(file, fill, "OMFI:TEST:Data", 59900, back.data(), back.size(), &read), OM_ERR_NONE);
    ASSERT_EQ(read, 200u);
    EXPECT_EQ(std::memcmp(back.data(), media.data() + 59900, 200), 0);
    // The value is one unbroken run in the file although it was written in two calls.
    EXPECT_TRUE(omfsDataValueFileRun(file, fill, "OMFI:TEST:Data", &offset, &run));
    EXPECT_EQ(run, 100000u);
    char cls[4];
    // A file opened with omfsOpenFile takes no new objects.
    EXPECT_EQ(omfsObjectNew(file, "CMOB", &past), OM_ERR_READ_ONLY);
    ASSERT_EQ(omfsReadClassID(file, fill, cls), OM_ERR_NONE);
    EXPECT_EQ(std::string(cls, 4), "FILL");
    omfsCloseFile(file);
    std::filesystem::remove(dir + "/values.omf");
  }
  // With no file the call has to fail before it uses the null output.
  EXPECT_EQ(omfsReadClassID(nullptr, 1, nullptr), OM_ERR_BAD_FHDL);
  OmfFile* missing = nullptr;
  EXPECT_EQ(omfsOpenFile(session, dir + "/none.omf", &missing), OM_ERR_NOT_OMF);
  EXPECT_EQ(missing, nullptr);
}

// An opened file makes its records straight from the table of contents and checks the
// names as the container reader does: a file whose objects use a property or type no
// definition object names, or whose name is not terminated, is refused with the
// reader's own words, and the file as written opens.
TEST_F(OmfToolkitTest, AnObjectOfMorePropertiesThanAnObjectMayHaveIsRefused) {
  // The limit is enforced on opening; writing past it goes through. Eight below leaves room for
  // properties the object has of its own, such as its class, while one above is over the limit
  // with the test's properties alone.
  for (const size_t count : {BentoLimits::kMaxPropertiesPerObject - 8, BentoLimits::kMaxPropertiesPerObject + 1}) {
    const std::string name = "many-" + std::to_string(count) + ".omf";
    OmfFile* file = Create(name.c_str(), kOmfRev2x);
    omfObject_t clip = 0, head = 0;
    ASSERT_EQ(omfsObjectNew(file, "SCLP", &clip), OM_ERR_NONE);
    for (size_t i = 0; i < count; ++i) {
      const std::string property = "OMFI:TEST:P" + std::to_string(i);
      ASSERT_EQ(omfsWriteInt32(file, clip, property.c_str(), int32_t(i)), OM_ERR_NONE);
    }
    omfsGetHeadObject(file, &head);
    ASSERT_EQ(omfsWriteObjRef(file, head, "OMFI:TEST:Root", clip), OM_ERR_NONE);
    ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
    OmfFile* opened = nullptr;
    const omfErr_t result = omfsOpenFile(session, dir + "/" + name, &opened);
    if (count < BentoLimits::kMaxPropertiesPerObject) {
      ASSERT_EQ(result, OM_ERR_NONE) << session->errors.message;
      int32_t last = 0;
      omfsGetHeadObject(opened, &head);
      ASSERT_EQ(omfsReadObjRef(opened, head, "OMFI:TEST:Root", &clip), OM_ERR_NONE);
      // Reads the property added last, the one that a reader stopping early would lose.
      const std::string property = "OMFI:TEST:P" + std::to_string(count - 1);
      ASSERT_EQ(omfsReadInt32(opened, clip, property.c_str(), &last), OM_ERR_NONE);
      EXPECT_EQ(size_t(last), count - 1);
      omfsCloseFile(opened);
    } else {
      EXPECT_NE(result, OM_ERR_NONE);
      EXPECT_EQ(opened, nullptr);
      EXPECT_NE(std::string(session->errors.message).find("too many properties in one object"), std::string::npos)
          << session->errors.message;
    }
  }
}

TEST_F(OmfToolkitTest, BrokenNamesAreRefusedAndUnnamedValuesSkipped) {
  OmfFile* file = Create("names.omf", kOmfRev2x);
  omfObject_t clip = 0, head = 0;
  ASSERT_EQ(omfsObjectNew(file, "SCLP", &clip), OM_ERR_NONE);
  ASSERT_EQ(omfsWriteInt32(file, clip, "OMFI:CPNT:Length", 25), OM_ERR_NONE);
  ASSERT_EQ(omfsWriteString(file, clip, "OMFI:TEST:Note", "kept"), OM_ERR_NONE);
  omfsGetHeadObject(file, &head);
  ASSERT_EQ(omfsWriteObjRef(file, head, "OMFI:TEST:Root", clip), OM_ERR_NONE);
  ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
  const std::string path = dir + "/names.omf";
  // Each broken variant starts from this copy, so one change never builds on another.
  const std::vector<uint8_t> good = ReadBytes(path);
  BentoReader probe;
  ASSERT_TRUE(probe.Open(path)) << probe.error();
  // The clip's length: a new-property entry (property, type) of the clip's object.
  const uint32_t lengthName = probe.NameId("OMFI:CPNT:Length");
  ASSERT_NE(lengthName, 0u);
  // An entry 0x02 gives a further property and its type for the object already being told of. The
  // place found is that of the property id; the type id lies four bytes on.
  const size_t property = FindTocEntry(good, probe, 0x02, [&](uint32_t id) { return id == lengthName; });
  ASSERT_NE(property, 0u);
  const std::string tag = "OMFI:OOBJ:ObjClass";
  const auto name = std::search(good.begin(), good.end(), tag.begin(), tag.end());
  ASSERT_NE(name, good.end());
  // The first occurrence of the text is taken as the stored name. The byte after it must be its
  // terminating zero, which is checked before the test relies on it.
  const size_t terminator = size_t(name - good.begin()) + tag.size();
  ASSERT_EQ(good[terminator], 0);
  // Little-endian for 0x7FFFFF00, an id for which this file holds no name.
  const std::vector<uint8_t> unnamed = {0x00, 0xFF, 0xFF, 0x7F};
  // A property or type without a name is another writer's we do not know: skipped.
  for (const size_t at : {property, property + 4}) {
    std::vector<uint8_t> bytes = good;
    std::copy(unnamed.begin(), unnamed.end(), bytes.begin() + std::ptrdiff_t(at));
    WriteBytes(path, bytes);
    OmfFile* read = nullptr;
    ASSERT_EQ(omfsOpenFile(session, path, &read), OM_ERR_NONE) << session->errors.message;
    omfsGetHeadObject(read, &head);
    ASSERT_EQ(omfsReadObjRef(read, head, "OMFI:TEST:Root", &clip), OM_ERR_NONE);
    int32_t length = 0;
    // An unknown type hides the value just as an unknown property does, while the clip's other
    // property stays readable.
    EXPECT_EQ(omfsReadInt32(read, clip, "OMFI:CPNT:Length", &length), OM_ERR_PROP_NOT_PRESENT);
    char note[8] = {};
    EXPECT_EQ(omfsReadString(read, clip, "OMFI:TEST:Note", note, sizeof(note)), OM_ERR_NONE);
    EXPECT_STREQ(note, "kept");
    omfsCloseFile(read);
  }
  // A name that is not a name is damage.
  {
    std::vector<uint8_t> bytes = good;
    // Overwriting the terminator leaves all lengths and offsets as they were, so the name itself
    // is the one thing wrong.
    bytes[terminator] = 'x';
    WriteBytes(path, bytes);
    BentoReader container;
    EXPECT_FALSE(container.Open(path));
    EXPECT_NE(container.error().find("has an unterminated name"), std::string::npos) << container.error();
    OmfFile* broken = nullptr;
    EXPECT_EQ(omfsOpenFile(session, path, &broken), OM_ERR_NOT_OMF);
    EXPECT_EQ(broken, nullptr);
    // The toolkit passes on the container reader's message word for word.
    EXPECT_EQ(std::string(session->errors.message), container.error());
  }
  // The unchanged bytes open again, so the results above came from the changes and not from the
  // file.
  WriteBytes(path, good);
  file = Open("names.omf");
  ASSERT_NE(file, nullptr);
  int32_t length = 0;
  omfsGetHeadObject(file, &head);
  ASSERT_EQ(omfsReadObjRef(file, head, "OMFI:TEST:Root", &clip), OM_ERR_NONE);
  ASSERT_EQ(omfsReadInt32(file, clip, "OMFI:CPNT:Length", &length), OM_ERR_NONE);
  EXPECT_EQ(length, 25);
  omfsCloseFile(file);
}

TEST_F(OmfToolkitTest, RecordsReadAlikeWhateverTheOrderOfTheTable) {
  // A head and three composition mobs written straight into a container, its table in
  // object order or reversed; or with the third mob's entries told of as the first's
  // again, whose properties of the same names then keep their first values.
  enum class Table { kInOrder, kReversed, kFirstToldOfTwice };
  const std::string path = dir + "/table.omf";
  uint32_t mobs[3] = {};
  const auto write = [&](bool reverse) {
    BentoWriter w;
    ASSERT_TRUE(w.Create(path, false, 2)) << w.error();
    w.setReverseTocOrder(reverse);
    const uint32_t head = w.TocObject();
    for (uint32_t& mob : mobs) mob = w.NewObject();
    w.AddValue(head, "OMFI:OOBJ:ObjClass", "omfi:ClassID", "HEAD", 4);
    w.AddValue(head, "OMFI:HEAD:ByteOrder", "omfi:Int16", "II", 2);
    std::vector<uint8_t> list = {3, 0};  // the count, then the references
    const char* const names[3] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
      uint8_t raw[4];
      // The list is handed over as raw bytes, so each id has to be put into the file's byte order
      // first.
      w.Format(raw, 4, &mobs[i]);
      list.insert(list.end(), raw, raw + 4);
      w.AddValue(mobs[i], "OMFI:OOBJ:ObjClass", "omfi:ClassID", "CMOB", 4);
      uint8_t id[12] = {};
      // The mob ids differ in their first byte alone: 7, 8 and 9.
      id[0] = uint8_t(7 + i);
      w.AddValue(mobs[i], kOmfMobId, "omfi:UID", id, 12);
      w.AddValue(mobs[i], kOmfMobName, "omfi:String", names[i], std::strlen(names[i]) + 1);
      // The third mob has one property the others lack, so that its merging into the first can be
      // seen.
      if (i == 2) w.AddValue(mobs[i], "OMFI:TEST:Extra", "omfi:String", "more", 5);
    }
    w.AddValue(head, kOmfHeadMobs, "omfi:ObjRefArray", list.data(), list.size());
    ASSERT_TRUE(w.Close()) << w.error();
  };
  // Every object's properties: name, type and bytes, in order.
  const auto listing = [](OmfFile* file) {
    std::string text;
    OmfIterator* it = nullptr;
    EXPECT_EQ(omfiIteratorAlloc(file, &it), OM_ERR_NONE);
    for (const omfObject_t object : omfsAllObjects(file)) {
      text += "object " + std::to_string(object) + "\n";
      int32_t property = 0;
      while (omfiGetNextProperty(it, object, &property) == OM_ERR_NONE) {
        char name[64] = {}, type[64] = {};
        omfiGetPropertyName(file, object, property, sizeof(name), name);
        omfiGetPropertyTypename(file, object, property, sizeof(type), type);
        std::vector<uint8_t> bytes;
        omfsReadRaw(file, object, name, nullptr, &bytes);
        text += std::string(name) + " " + type + " " + std::string(bytes.begin(), bytes.end()) + "\n";
      }
    }
    omfiIteratorDispose(file, it);
    return text;
  };
  std::string inOrder;
  // The table in order has to come first, because its listing is what the reversed one is compared
  // with.
  for (const Table table : {Table::kInOrder, Table::kReversed, Table::kFirstToldOfTwice}) {
    SCOPED_TRACE(int(table));
    write(table == Table::kReversed);
    if (table == Table::kFirstToldOfTwice) {
      std::vector<uint8_t> bytes = ReadBytes(path);
      BentoReader probe;
      ASSERT_TRUE(probe.Open(path)) << probe.error();
      // Changes the object id in the third mob's first entry. The property entries after it carry
      // no object id and go with the object named last, so all of them now fall to the first mob.
      const size_t at = FindTocEntry(bytes, probe, 0x01, [&](uint32_t id) { return id == mobs[2]; });
      ASSERT_NE(at, 0u);
      std::memcpy(&bytes[at], &mobs[0], 4);
      WriteBytes(path, bytes);
    }
    OmfFile* file = Open("table.omf");
    ASSERT_NE(file, nullptr);
    OmfRevision rev = kOmfRev1x;
    omfsFileGetRev(file, &rev);
    EXPECT_EQ(rev, kOmfRev2x);
    const bool merged = table == Table::kFirstToldOfTwice;
    // After the merge the head's list still holds the third id, but no object has it any more, so
    // reading the list ends after two mobs.
    const std::vector<omfObject_t> expected =
        merged ? std::vector<omfObject_t>{mobs[0], mobs[1]} : std::vector<omfObject_t>{mobs[0], mobs[1], mobs[2]};
    EXPECT_EQ(omfsAllMobObjects(file), expected) << "the mobs in the order of their ids";
    std::vector<std::string> names;
    for (const omfObject_t mob : CompositionMobs(file)) {
      char name[16] = {};
      EXPECT_EQ(omfsReadString(file, mob, kOmfMobName, name, sizeof(name)), OM_ERR_NONE);
      names.push_back(name);
      uint8_t id[12] = {};
      size_t size = 0;
      ASSERT_EQ(omfsReadRawInto(file, mob, kOmfMobId, id, sizeof(id), &size), OM_ERR_NONE);
      // Looking a mob up by its stored id has to lead back to it. In the merged table the first
      // mob keeps the id that starts with 7, not the 9 told of later.
      omfObject_t found = 0;
      EXPECT_EQ(omfsFindMobByIDBytes(file, id, &found), OM_ERR_NONE);
      EXPECT_EQ(found, mob);
    }
    const std::vector<std::string> expectedNames =
        merged ? std::vector<std::string>{"one", "two"} : std::vector<std::string>{"one", "two", "three"};
    EXPECT_EQ(names, expectedNames);
    char extra[8] = {};
    // After the merge the first mob has the third one's extra property, as it had no value of that
    // name to keep. In the other two tables the property is absent and the buffer stays empty.
    EXPECT_EQ(omfsReadString(file, mobs[0], "OMFI:TEST:Extra", extra, sizeof(extra)),
              merged ? OM_ERR_NONE : OM_ERR_PROP_NOT_PRESENT);
    EXPECT_STREQ(extra, merged ? "more" : "");
    if (table == Table::kInOrder) inOrder = listing(file);
    if (table == Table::kReversed) {
      EXPECT_EQ(listing(file), inOrder);
    }
    omfsCloseFile(file);
  }
}

TEST_F(OmfToolkitTest, ObjectsOfFarIdsAreListedAndFoundBesideTheOthers) {
  // Mobs whose ids lie far beyond the others' (past what a table by id covers) are
  // listed in id order with the rest, and found and read like them.
  enum class Ids { kOneFar, kFarFirstInTheTable, kAllFar };
  const std::string path = dir + "/far.omf";
  for (const Ids ids : {Ids::kOneFar, Ids::kFarFirstInTheTable, Ids::kAllFar}) {
    SCOPED_TRACE(int(ids));
    uint32_t mobs[3] = {};
    {
      BentoWriter w;
      ASSERT_TRUE(w.Create(path, false, 2)) << w.error();
      // Reversed, the mob with the highest id is told of before those with small ids, so a reader
      // cannot count on ids that grow.
      w.setReverseTocOrder(ids == Ids::kFarFirstInTheTable);
      const uint32_t head = w.TocObject();
      for (uint32_t& mob : mobs) mob = w.NewObject();
      w.AddValue(head, "OMFI:OOBJ:ObjClass", "omfi:ClassID", "HEAD", 4);
      for (int i = 0; i < 3; ++i) {
        // The head is given no list of mobs, so no reference has to follow when an object id is
        // changed below.
        w.AddValue(mobs[i], "OMFI:OOBJ:ObjClass", "omfi:ClassID", "CMOB", 4);
        uint8_t id[12] = {};
        id[0] = uint8_t(7 + i);
        w.AddValue(mobs[i], kOmfMobId, "omfi:UID", id, 12);
      }
      ASSERT_TRUE(w.Close()) << w.error();
    }
    std::vector<uint8_t> bytes = ReadBytes(path);
    BentoReader probe;
    ASSERT_TRUE(probe.Open(path)) << probe.error();
    const uint32_t far[3] = {0x40000000u, 0x50000000u, 0x60000000u};
    // The head keeps its id in all three variants, so it is expected whatever happens to the mobs.
    std::vector<omfObject_t> expected = {probe.objectIds().front()};
    for (int i = 0; i < 3; ++i) {
      // One far mob in the middle; the last mob far, told of first; or every mob far.
      const bool keep = ids == Ids::kOneFar ? i != 1 : ids == Ids::kFarFirstInTheTable ? i != 2 : false;
      if (keep) {
        expected.push_back(mobs[i]);
        continue;
      }
      const size_t at = FindTocEntry(bytes, probe, 0x01, [&](uint32_t id) { return id == mobs[i]; });
      ASSERT_NE(at, 0u);
      std::memcpy(&bytes[at], &far[i], 4);
      // From here on the array holds the ids as the patched file has them, which the checks after
      // opening use.
      mobs[i] = far[i];
    }
    WriteBytes(path, bytes);
    for (int i = 0; i < 3; ++i) {
      if (mobs[i] == far[i]) expected.push_back(far[i]);
    }
    std::sort(expected.begin(), expected.end());
    OmfFile* file = Open("far.omf");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(omfsAllObjects(file), expected);
    std::vector<omfObject_t> sortedMobs(std::begin(mobs), std::end(mobs));
    std::sort(sortedMobs.begin(), sortedMobs.end());
    EXPECT_EQ(omfsAllMobObjects(file), sortedMobs);
    for (int i = 0; i < 3; ++i) {
      char cls[4] = {};
      EXPECT_EQ(omfsReadClassID(file, mobs[i], cls), OM_ERR_NONE);
      EXPECT_EQ(std::string(cls, 4), "CMOB");
      // The mob's own id bytes are untouched by the patch; what they must lead to is the new
      // object id.
      uint8_t id[12] = {};
      id[0] = uint8_t(7 + i);
      omfObject_t found = 0;
      EXPECT_EQ(omfsFindMobByIDBytes(file, id, &found), OM_ERR_NONE);
      EXPECT_EQ(found, mobs[i]);
    }
    char cls[4] = {};
    // A lookup has to match exactly and not settle for a neighbour: in the last variant 0x45000000
    // lies between 0x40000000 and 0x50000000, which are both in use.
    EXPECT_EQ(omfsReadClassID(file, 0x45000000u, cls), OM_ERR_NULLOBJECT);
    omfsCloseFile(file);
  }
}

TEST_F(OmfToolkitTest, ASequenceOfMoreThan16384ComponentsIsReadWhole) {
  // 20,000 components take 80,000 bytes of references: more than any other held value
  // may take, and still the sequence's, written and read back whole.
  constexpr int32_t kComponents = 20000;
  OmfFile* file = Create("long.omf", kOmfRev2x);
  omfObject_t sequence = 0, head = 0;
  omfsObjectNew(file, "SEQU", &sequence);
  // Starts with two bytes for the count and grows by four per component, to 80,002 in all.
  std::vector<uint8_t> references(2);
  // The count field has 16 bits, and 20,000 still fits below its top of 65,535.
  const uint16_t count = kComponents;
  omfsFormatValue(file, references.data(), 2, &count);
  omfObject_t last = 0;
  for (int32_t i = 0; i < kComponents; ++i) {
    ASSERT_EQ(omfsObjectNew(file, "SCLP", &last), OM_ERR_NONE);
    uint8_t raw[4];
    omfsFormatValue(file, raw, 4, &last);
    references.insert(references.end(), raw, raw + 4);
  }
  // Written in one piece rather than by appending 20,000 times, so count and references must
  // already be in the file's byte order.
  ASSERT_EQ(omfsWriteRaw(file, sequence, "OMFI:SEQU:Components", "omfi:ObjRefArray", references.data(),
                         references.size()),
            OM_ERR_NONE);
  // The same bytes under another property and type are refused, so the larger allowance belongs to
  // the component list and is not a general one.
  EXPECT_EQ(omfsWriteRaw(file, sequence, "OMFI:TEST:Long", "omfi:String", references.data(), references.size()),
            OM_ERR_TOO_LARGE)
      << "other values keep their bound";
  omfsGetHeadObject(file, &head);
  omfsWriteObjRef(file, head, "OMFI:TEST:Root", sequence);
  ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
  file = Open("long.omf");
  ASSERT_NE(file, nullptr);
  omfsGetHeadObject(file, &head);
  ASSERT_EQ(omfsReadObjRef(file, head, "OMFI:TEST:Root", &sequence), OM_ERR_NONE);
  EXPECT_EQ(omfsLengthObjRefArray(file, sequence, "OMFI:SEQU:Components"), kComponents);
  omfObject_t found = 0;
  // As indexes count from 1, the index equal to the count names the last component.
  EXPECT_EQ(omfsGetNthObjRefArray(file, sequence, "OMFI:SEQU:Components", &found, kComponents), OM_ERR_NONE);
  EXPECT_EQ(found, last);
  int32_t clips = 0;
  // Depth -1 sets no limit, and with a null match the callback gets objects of other classes too,
  // such as the sequence itself, so it counts by class.
  EXPECT_EQ(omfiMobMatchAndExecute(file, sequence, -1, nullptr,
                                   [&](OmfFile* f, omfObject_t o, int32_t) {
                                     clips += omfiIsA(f, o, "SCLP") ? 1 : 0;
                                     return OM_ERR_NONE;
                                   }),
            OM_ERR_NONE);
  EXPECT_EQ(clips, kComponents) << "the walk reaches every component";
  omfsCloseFile(file);
}

TEST_F(OmfToolkitTest, WalkVisitsSharedObjectsAndRefusesCycles) {
  OmfFile* file = Create("graph.omf", kOmfRev2x);
  omfObject_t a = 0, b = 0, shared = 0, c = 0, d = 0;
  omfsObjectNew(file, "SEQU", &a);
  omfsObjectNew(file, "SCLP", &b);
  omfsObjectNew(file, "DDEF", &shared);
  omfsObjectNew(file, "NEST", &c);
  omfsObjectNew(file, "NEST", &d);
  omfsAppendObjRefArray(file, a, "OMFI:SEQU:Components", b);
  // The same definition hangs on the sequence and on the clip, so two separate paths lead to it.
  omfsWriteObjRef(file, a, "OMFI:CPNT:DataKind", shared);
  omfsWriteObjRef(file, b, "OMFI:CPNT:DataKind", shared);
  omfsWriteObjRef(file, c, "OMFI:NEST:Slots", d);
  omfsWriteObjRef(file, d, "OMFI:NEST:Slots", c);  // a cycle
  omfObject_t head = 0;
  omfsGetHeadObject(file, &head);
  omfsWriteObjRef(file, head, "OMFI:TEST:Good", a);
  omfsWriteObjRef(file, head, "OMFI:TEST:Bad", c);
  ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
  file = Open("graph.omf");
  omfsGetHeadObject(file, &head);
  omfsReadObjRef(file, head, "OMFI:TEST:Good", &a);
  omfsReadObjRef(file, head, "OMFI:TEST:Bad", &c);
  // A multiset keeps repeats, so a visit made once too often would show.
  std::multiset<std::string> seen;
  auto record = [&](OmfFile* f, omfObject_t o, int32_t level) {
    char cls[5] = {};
    omfsReadClassID(f, o, cls);
    seen.insert(std::string(cls) + std::to_string(level));
    return OM_ERR_NONE;
  };
  EXPECT_EQ(omfiMobMatchAndExecute(file, a, -1, nullptr, record), OM_ERR_NONE);
  // The level counts steps from the start: the definition is seen at 2 through the clip and at 1
  // from the sequence itself. Reaching an object on two paths is no cycle.
  EXPECT_EQ(seen, (std::multiset<std::string>{"SEQU0", "SCLP1", "DDEF2", "DDEF1"}));
  seen.clear();
  // Depth 0 stops at the starting object.
  EXPECT_EQ(omfiMobMatchAndExecute(file, a, 0, nullptr, record), OM_ERR_NONE);
  EXPECT_EQ(seen.size(), 1u);
  // From c the walk comes to d and from there back to c. It has to end with an error and not run
  // on without end, although no depth limit is set.
  EXPECT_EQ(omfiMobMatchAndExecute(file, c, -1, nullptr, record), OM_ERR_CYCLE);
  omfsCloseFile(file);
}

TEST_F(OmfToolkitTest, HoldersShareOneSessionAndCloseTheirFiles) {
  OmfFile* file = Create("held.omf", kOmfRev2x);
  ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
  Ptr<OmfSessionHolder> shared = SharedOmfSession();
  ASSERT_TRUE(shared);
  ASSERT_NE(shared->session(), nullptr);
  EXPECT_EQ(SharedOmfSession().get(), shared.get());
  // The session is shared and may hold files opened elsewhere, so the count is compared with what
  // it was before, not with 0.
  const size_t before = shared->session()->openFiles.size();
  {
    Ptr<OmfFileHolder> held = OpenOmfFileHolder(dir + "/held.omf");
    ASSERT_TRUE(held);
    EXPECT_NE(held->file(), nullptr);
    EXPECT_EQ(shared->session()->openFiles.size(), before + 1);
  }
  // Leaving the block drops the holder, and that alone closes the file: nothing calls
  // omfsCloseFile for it.
  EXPECT_EQ(shared->session()->openFiles.size(), before);
  omfErr_t status = 0;
  // A failed open gives an empty holder, with the reason in the optional status.
  EXPECT_FALSE(OpenOmfFileHolder(dir + "/absent.omf", &status));
  EXPECT_EQ(status, OM_ERR_NOT_OMF);
  // The locator routines: a raw media file opens; a folder or a missing file does not.
  const std::string held = dir + "/held.omf";
  OmfFile* raw = nullptr;
  // The length passed counts the terminating zero, hence the + 1.
  ASSERT_EQ(OmfOpenRawByLocator(session, held.c_str(), int32_t(held.size() + 1), &raw), OM_ERR_NONE);
  omfObject_t head = 0;
  EXPECT_EQ(omfsGetHeadObject(raw, &head), OM_ERR_BAD_FHDL) << "a raw file has no objects";
  omfsCloseFile(raw);
  EXPECT_EQ(OmfOpenRawByLocator(session, dir.c_str(), int32_t(dir.size() + 1), &raw), OM_ERR_MEDIA_NOT_FOUND);
  OmfFile* opened = nullptr;
  ASSERT_EQ(OmfOpenByLocator(session, held.c_str(), &opened), OM_ERR_NONE);
  omfsCloseFile(opened);
}

}  // namespace

TEST_F(OmfToolkitTest, FilesOfBigEndianWritersReadWithTheirOwnValueOrder) {
  // A coded table of a big-endian writer (table and values big-endian), and fixed-record
  // tables (always little-endian) over values of either order: the head's byte order
  // says how values read, the table's how references do.
  struct Case {
    bool records;
    bool bigEndianValues;
  } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.records ? "1.x" : "2.x") + (c.bigEndianValues ? " MM" : " II"));
    const std::string path = dir + "/order.omf";
    // Fixed-record tables stay little-endian, so in the 1.x MM case the values are big-endian
    // while the references are little-endian. That is the case where using one order for both
    // would fail.
    const bool metaBig = !c.records && c.bigEndianValues;
    // Writes in the order that the head's mark announces: 0x01020304 becomes 01 02 03 04 for MM
    // and 04 03 02 01 for II.
    auto value32 = [&](uint32_t v, uint8_t* out) {
      for (int i = 0; i < 4; ++i) out[c.bigEndianValues ? 3 - i : i] = uint8_t(v >> (8 * i));
    };
    auto key32 = [&](uint32_t v, uint8_t* out) {
      for (int i = 0; i < 4; ++i) out[metaBig ? 3 - i : i] = uint8_t(v >> (8 * i));
    };
    uint32_t mob = 0;
    {
      BentoWriter w;
      // The last argument 0 gives fixed records, 2 gives the coded table.
      ASSERT_TRUE(w.Create(path, c.bigEndianValues, c.records ? 0 : 2)) << w.error();
      const uint32_t head = w.TocObject();
      mob = w.NewObject();
      const char* cls = c.records ? "OMFI:ObjID" : "OMFI:OOBJ:ObjClass";
      const char* clsType = c.records ? "omfi:ObjectTag" : "omfi:ClassID";
      w.AddValue(head, cls, clsType, "HEAD", 4);
      const uint8_t version[2] = {uint8_t(c.records ? 1 : 2), 0};
      w.AddValue(head, c.records ? "OMFI:Version" : "OMFI:HEAD:Version", "omfi:VersionType", version, 2);
      w.AddValue(head, c.records ? "OMFI:ByteOrder" : "OMFI:HEAD:ByteOrder", c.records ? "omfi:Short" : "omfi:Int16",
                 c.bigEndianValues ? "MM" : "II", 2);
      w.AddValue(mob, cls, clsType, c.records ? "MOBJ" : "CMOB", 4);
      uint8_t id[12];
      value32(42, id);
      value32(2000, id + 4);
      value32(1, id + 8);
      w.AddValue(mob, kOmfMobId, "omfi:UID", id, 12);
      uint8_t number[4];
      value32(0x01020304, number);
      w.AddValue(mob, "OMFI:TEST:Number", c.records ? "omfi:Long" : "omfi:Int32", number, 4);
      // The head's list: a count in the values' order, then the reference (a 1.x mob
      // index: the mob's id, then an 8-byte reference).
      std::vector<uint8_t> list(2, 0);
      // A count of 1 in two bytes: 00 01 for MM, 01 00 for II.
      list[c.bigEndianValues ? 1 : 0] = 1;
      // A 1.x entry takes 12 + 8 = 20 bytes, so its list has 22, while a 2.x list has 2 + 4 = 6.
      // The upper half of the 8-byte reference stays zero.
      if (c.records) list.insert(list.end(), id, id + 12);
      uint8_t key[8] = {};
      key32(mob, key);
      list.insert(list.end(), key, key + (c.records ? 8 : 4));
      const std::vector<uint32_t> refs = {mob};
      w.AddValue(head, c.records ? "OMFI:CompositionMobs" : "OMFI:HEAD:Mobs",
                 c.records ? "omfi:MobIndex" : "omfi:ObjRefArray", list.data(), list.size(), &refs);
      ASSERT_TRUE(w.Close()) << w.error();
    }
    OmfFile* file = Open("order.omf");
    ASSERT_NE(file, nullptr);
    OmfRevision rev = kOmfRev2x;
    omfsFileGetRev(file, &rev);
    EXPECT_EQ(rev, c.records ? kOmfRev1x : kOmfRev2x);
    omfObject_t head = 0, found = 0;
    omfsGetHeadObject(file, &head);
    EXPECT_EQ(head, 1u);
    const char* list = c.records ? "OMFI:CompositionMobs" : "OMFI:HEAD:Mobs";
    EXPECT_EQ(omfsLengthObjRefArray(file, head, list), 1);
    ASSERT_EQ(omfsGetNthObjRefArray(file, head, list, &found, 1), OM_ERR_NONE);
    EXPECT_EQ(found, mob);
    omfUID_t id{};
    ASSERT_EQ(omfiMobGetMobID(file, found, &id), OM_ERR_NONE);
    // Read in the wrong order, 42 would come out as 0x2A000000.
    EXPECT_EQ(id.prefix, 42);
    EXPECT_EQ(id.major, 2000u);
    EXPECT_EQ(id.minor, 1u);
    int32_t number = 0;
    ASSERT_EQ(omfsReadInt32(file, found, "OMFI:TEST:Number", &number), OM_ERR_NONE);
    EXPECT_EQ(number, 0x01020304);
    omfsCloseFile(file);
  }
}

TEST_F(OmfToolkitTest, ReferencesThatDoNotFitTheirValueOrTheirListAreRefused) {
  // A reference array whose count disagrees with its length, a reference to no object,
  // and a reference list of a length that is no list.
  const std::string path = dir + "/refs.omf";
  // A head listing the one mob (id 0x10000) in the bytes `array`.
  const auto write = [&](const std::vector<uint8_t>& array) {
    BentoWriter w;
    ASSERT_TRUE(w.Create(path, false, 2)) << w.error();
    const uint32_t head = w.TocObject();
    const uint32_t mob = w.NewObject();
    w.AddValue(head, "OMFI:OOBJ:ObjClass", "omfi:ClassID", "HEAD", 4);
    w.AddValue(mob, "OMFI:OOBJ:ObjClass", "omfi:ClassID", "CMOB", 4);
    const std::vector<uint32_t> refs = {mob};
    w.AddValue(head, "OMFI:HEAD:Mobs", "omfi:ObjRefArray", array.data(), array.size(), &refs);
    ASSERT_TRUE(w.Close()) << w.error();
  };
  // Builds a little-endian array, count first. The count is given apart from the ids so that the
  // two can disagree.
  auto array = [&](uint16_t count, std::vector<uint32_t> ids) {
    std::vector<uint8_t> bytes = {uint8_t(count), uint8_t(count >> 8)};
    for (const uint32_t id : ids) {
      for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(id >> (8 * i)));
    }
    return bytes;
  };
  // A count that does not fit the bytes gives length 0 and a bad value for the first entry. A
  // reference to no object leaves the length at 1 and fails when that entry is asked for.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t length;
    omfErr_t nth;
  } cases[] = {
      {"one reference", array(1, {0x10000}), 1, OM_ERR_NONE},
      {"a count past the references", array(2, {0x10000}), 0, OM_ERR_BAD_VALUE},
      {"a count short of them", array(0, {0x10000}), 0, OM_ERR_BAD_VALUE},
      {"a reference to no object", array(1, {0x7777}), 1, OM_ERR_NULLOBJECT},
      {"half a reference", {1, 0, 0, 0}, 0, OM_ERR_BAD_VALUE},
  };
  for (const Case& c : cases) {
    write(c.bytes);
    // All of these files open: a bad array is noticed when it is read, not when the file is
    // opened.
    OmfFile* file = Open("refs.omf");
    ASSERT_NE(file, nullptr) << c.what;
    omfObject_t head = 0, found = 0;
    omfsGetHeadObject(file, &head);
    EXPECT_EQ(omfsLengthObjRefArray(file, head, "OMFI:HEAD:Mobs"), c.length) << c.what;
    EXPECT_EQ(omfsGetNthObjRefArray(file, head, "OMFI:HEAD:Mobs", &found, 1), c.nth) << c.what;
    omfsCloseFile(file);
  }
  // A reference list whose value is not made of (key, object) pairs.
  write(array(1, {0x10000}));
  std::vector<uint8_t> bytes = ReadBytes(path);
  BentoReader probe;
  ASSERT_TRUE(probe.Open(path)) << probe.error();
  // The recording object's value: 8 bytes stored; its length made 7.
  const size_t tocStart = size_t(probe.label().tocOffset);
  bool patched = false;
  // Goes byte by byte and not entry by entry, so the entry is known by its pattern: 0x01, four
  // bytes of object id, then property 31 and type 32.
  for (size_t i = tocStart; i + 22 < bytes.size() && !patched; ++i) {
    // new object (recorder), property 31, type 32 ... then its stored segment.
    if (bytes[i] == 0x01 && bytes[i + 5] == 31 && bytes[i + 6] == 0 && bytes[i + 9] == 32) {
      size_t j = i + 13;
      // An entry 0x04 of five bytes may stand in between. The entry 0x05 then holds a 4-byte
      // offset and a 4-byte length, so the low byte of the length is at j + 5.
      if (bytes[j] == 0x04) j += 5;
      if (bytes[j] == 0x05) {
        bytes[j + 5] = 7;
        patched = true;
      }
    }
  }
  ASSERT_TRUE(patched);
  WriteBytes(path, bytes);
  OmfFile* broken = nullptr;
  // A pair takes 8 bytes, so a list of 7 cannot be made of pairs. Unlike a bad array, a bad
  // reference list stops the whole file from opening.
  EXPECT_EQ(omfsOpenFile(session, path, &broken), OM_ERR_NOT_OMF);
  EXPECT_EQ(broken, nullptr);
  EXPECT_NE(std::string(session->errors.message).find("reference list"), std::string::npos) << session->errors.message;
}
