// The object archive on files: round trips, the byte layout of each version, crafted
// files of the version gates, and damaged files.
#include "runtime/FileArchive.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/VException.h"
#include "base/VList.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/TimeDomain.h"
#include "runtime/tests/ArchiveTestObjects.h"
#include "platform/tests/StreamBytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::u16string W(const std::filesystem::path& p) { return plat::Utf8ToUtf16(p.string()); }

// Opens in binary so that offsets and zero bytes stay exact. Tests that compare whole files depend
// on that, as do tests that patch a byte at a computed position.
Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return StreamBytes<Bytes>(in);
}

void WriteFile(const std::filesystem::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies with memcpy because the ids in the class table sit at odd offsets such as 37, where a
// cast pointer would be misaligned. The caller must make sure that `at + 4` lies inside `b`;
// nothing here checks it.
int32_t I32(const Bytes& b, std::size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

/// The message of the NonFatalException that `f` raises ("" when none).
template <typename F>
std::string ErrorOf(F&& f) {
  // Exceptions of other types pass through and fail the test. An exception with an empty message
  // cannot be told apart from no exception at all.
  try {
    f();
  } catch (const NonFatalException& e) {
    return plat::Utf16ToUtf8(e.GetMessage());
  }
  return "";
}

// The seed scales the i32, i64, real and time fields, so nodes made with different seeds differ
// there, while the other fields are the same in every node. Calling it again with the same seed
// gives a fresh node with the expected values, which the round trip test uses for comparison.
Ptr<ArchiveNode> FilledNode(int32_t seed) {
  Ptr<ArchiveNode> n(new ArchiveNode());
  n->i32 = seed;
  n->i64 = -1234567890123LL * seed;
  n->u16 = 0xBEEF;
  n->i16 = -3;
  n->u8 = 0x7D;  // a closing bracket inside a body
  n->flag = true;
  n->real = 2.5 * seed;
  n->single = -0.25f;
  n->pairA = 11;
  n->pairB = -12;
  n->time = SAMPLE64(int64_t(48000) * seed);
  n->origin = SAMPLE64(int64_t(1000));
  n->id.Data1 = 0x12345678;
  n->id.Data4[7] = 0x9A;
  for (int i = 0; i < 16; ++i) n->media[i] = uint8_t(i + 1);
  n->bits.Set(0, true);
  n->bits.Set(195, true);
  // Eight bytes are the four UTF-16 units without a terminator, so the rest of `name` must already
  // be zero for it to be read back as a string.
  std::memcpy(n->name, u"Dlg\u00e9", 8);
  std::strcpy(n->tag, "fx");
  // Brackets also delimit bodies in the file, so these bytes check that a reader does not take
  // data for the end of a body. No terminator is copied, hence the memcmp in the round trip test.
  std::memcpy(n->raw, "{}{}", 4);
  n->added = 99;
  return n;
}

/// One root list: a -> b -> a (a cycle), and both refer to the shared leaf.
struct Graph {
  Ptr<ArchiveNode> a = FilledNode(1);
  Ptr<ArchiveNode> b = FilledNode(2);
  Ptr<ArchiveLeaf> shared{new ArchiveLeaf()};
  // Storing with `a` as the only root gives the list id 0, a id 1, b id 2 and the leaf id 3. The
  // test that redirects a reference relies on this numbering.
  Graph() {
    a->next = b;
    b->next = a;
    shared->value = 42;
    a->other = shared;
    b->other = shared;
  }
  ~Graph() { a->next = Ptr<ArchiveNode>(); }  // frees the cycle
};

// Writes one complete archive. Both version setters come before Create because Create already
// writes the header that holds them. AddObject then registers the objects and StoreAll writes the
// table and bodies. With -1 for both, the file gets version 86 and lowest reader version 80.
// Exceptions are left to the caller, which lets ErrorOf wrap a whole store.
void Store(const std::filesystem::path& path, const std::vector<Ptr<VObject>>& roots, int32_t version = -1,
           int32_t lowest = -1, const char* chunk = nullptr) {
  FileArchive archive;
  archive.SetVersionToWrite(version);
  archive.SetLowestReaderVersionToWrite(lowest);
  archive.Create(true, W(path).c_str(), false, false);
  for (const Ptr<VObject>& r : roots) archive.AddObject(r);
  // The length leaves out the terminator, so "chunk" is stored as 5 bytes and "project info" as
  // 12.
  if (chunk != nullptr) archive.SetDataChunk(chunk, int32_t(std::strlen(chunk)));
  EXPECT_TRUE(archive.StoreAll());
}

class FileArchiveTest : public ::testing::Test {
 protected:
  // Version text and time domain are global, so they are set again before each test. Otherwise the
  // test that changes the sample rate could influence whichever test runs after it.
  void SetUp() override {
    SetVersionString(u"Orvix ZET v1.86");
    SetCompanyName();
    g_pTimeDomain->SetFRC(2);
    g_pTimeDomain->SetSampleRate(48000);
  }
  ScopedTempFolder folder{"orvix-archive"};
};

// ---------------------------------------------------------------------------
// Round trips

TEST_F(FileArchiveTest, GraphWithSharedReferencesAndCycleRoundTrips) {
  // The leaf is reachable in three ways, as a root and through both nodes, while b is reachable
  // only through a. That covers shared objects, a cycle and an object that is not a root in one
  // file.
  Graph g;
  const auto path = folder / "graph.quillon";
  Store(path, {Ptr<VObject>(g.a), Ptr<VObject>(g.shared)}, -1, -1, "chunk");

  FileArchive in;
  ASSERT_TRUE(in.Create(false, W(path).c_str()));
  EXPECT_EQ(in.GetVersion(), 86);
  EXPECT_EQ(in.GetLowestReaderVersion(), 80);
  // Zeroed because the stored chunk has no terminator; the remaining zeros end the string for the
  // comparison below.
  char chunk[16] = {};
  ASSERT_TRUE(in.GetDataChunk(chunk, sizeof chunk));
  EXPECT_STREQ(chunk, "chunk");

  Ptr<ArchiveNode> a = PtrCast<ArchiveNode>(in.GetNextObject());
  Ptr<ArchiveLeaf> shared = PtrCast<ArchiveLeaf>(in.GetNextObject());
  ASSERT_TRUE(a && shared);
  EXPECT_FALSE(in.GetNextObject());
  EXPECT_EQ(in.GetNextObject().get(), a.get()) << "after the end the roots start again";

  ASSERT_TRUE(a->next);
  EXPECT_EQ(a->next->next.get(), a.get()) << "the cycle closes on the same object";
  EXPECT_EQ(a->other.get(), shared.get());
  EXPECT_EQ(a->next->other.get(), shared.get()) << "a shared object is loaded once";
  EXPECT_EQ(shared->value, 42);
  // The root list, a, b and the leaf. The leaf counts once although three references lead to it.
  EXPECT_EQ(in.GetObjectCount(), 4);

  // The fields are checked on b, which was loaded through a reference and not as a root.
  const ArchiveNode& b = *a->next;
  const Ptr<ArchiveNode> want = FilledNode(2);
  EXPECT_EQ(b.i32, 2);
  EXPECT_EQ(b.i64, want->i64);
  EXPECT_EQ(b.u16, 0xBEEF);
  EXPECT_EQ(b.i16, -3);
  EXPECT_EQ(b.u8, 0x7D);
  EXPECT_TRUE(b.flag);
  // Exact comparison works because 2.5 * 2 and -0.25 have exact binary forms.
  EXPECT_EQ(b.real, 5.0);
  EXPECT_EQ(b.single, -0.25f);
  EXPECT_EQ(b.pairA, 11);
  EXPECT_EQ(b.pairB, -12);
  EXPECT_EQ(b.time.GetPtu(), want->time.GetPtu());
  EXPECT_EQ(b.origin.GetPtu(), want->origin.GetPtu());
  EXPECT_TRUE(b.id == want->id);
  EXPECT_EQ(0, std::memcmp(b.media, want->media, 16));
  EXPECT_TRUE(b.bits.Get(0) && b.bits.Get(195) && !b.bits.Get(1));
  EXPECT_EQ(std::u16string(b.name), u"Dlg\u00e9");
  EXPECT_STREQ(b.tag, "fx");
  EXPECT_EQ(0, std::memcmp(b.raw, "{}{}", 4));
  EXPECT_EQ(b.added, 99);
  EXPECT_EQ(a->GetArchiveId(), -1) << "loaded objects keep id -1";
  // The loaded a and b hold each other just as the stored ones do, so without this they would
  // never be freed. It comes last because it cuts links that the checks above follow.
  BreakLoadedCycles(in, in.GetObjectCount());
}

TEST_F(FileArchiveTest, StoringTwiceGivesIdenticalBytesAndResetsIds) {
  Graph g;
  Store(folder / "one", {Ptr<VObject>(g.a)});
  // An id left over from the first store would make the second one treat the object as already
  // registered, so both ids must be back at -1 before storing again.
  EXPECT_EQ(g.a->GetArchiveId(), -1);
  EXPECT_EQ(g.shared->GetArchiveId(), -1);
  Store(folder / "two", {Ptr<VObject>(g.a)});
  const Bytes one = ReadFile(folder / "one"), two = ReadFile(folder / "two");
  // Two empty reads would also be equal, so this keeps the next check meaningful.
  EXPECT_FALSE(one.empty());
  EXPECT_EQ(one, two);
}

TEST_F(FileArchiveTest, HeaderClassTableAndPaddingHaveTheirLayout) {
  Ptr<ArchiveLeaf> leaf(new ArchiveLeaf());
  // Four different bytes, so a wrong byte order would show in the body check: 0x01020304 must
  // appear as 4, 3, 2, 1.
  leaf->value = 0x01020304;
  const auto path = folder / "leaf";
  Store(path, {Ptr<VObject>(leaf)});
  const Bytes f = ReadFile(path);
  // Fatal on failure, because the checks below index the bytes at fixed offsets.
  ASSERT_EQ(f.size(), 1024u) << "padded with zeros to a multiple of 1024";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data())), "Orvix ZET v1.86");
  EXPECT_EQ(f[19], 0);
  EXPECT_EQ(I32(f, 20), 86);
  EXPECT_EQ(I32(f, 24), 80);
  EXPECT_EQ(I32(f, 28), 0) << "no data chunk";
  EXPECT_EQ(I32(f, 32), 2) << "the root list and the root";
  // Class table: "{" id name[15] "}" per object.
  EXPECT_EQ(f[36], '{');
  // Each table entry takes 1 + 4 + 15 + 1 = 21 bytes. The first starts at 36, with its id at 37
  // and name at 41; the second starts at 57, with its id at 58 and name at 62.
  EXPECT_EQ(I32(f, 37), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[41])), "VList");
  EXPECT_EQ(f[56], '}');
  EXPECT_EQ(I32(f, 58), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[62])), "ArchiveLeaf");
  // Bodies: the list (count 1, id 1), then the leaf's value.
  const std::size_t bodies = 36 + 2 * 21;
  // Bodies start at 36 + 42 = 78. The list takes 10 bytes with its brackets and the leaf 6, so the
  // content ends at 94 and the rest up to 1024 is padding.
  const Bytes want = {'{', 1, 0, 0, 0, 1, 0, 0, 0, '}', '{', 4, 3, 2, 1, '}'};
  EXPECT_EQ(Bytes(f.begin() + bodies, f.begin() + bodies + want.size()), want);
  for (std::size_t i = bodies + want.size(); i < f.size(); ++i) ASSERT_EQ(f[i], 0) << i;
}

TEST_F(FileArchiveTest, LongClassNameIsStoredInFifteenBytesAndLoadsByFourteen) {
  Ptr<ArchiveLongNamedObject> o(new ArchiveLongNamedObject());
  o->value = 5;
  const auto path = folder / "long";
  Store(path, {Ptr<VObject>(o)});
  const Bytes f = ReadFile(path);
  // The name fills all 15 bytes and leaves no room for a terminator, so the closing bracket
  // follows directly. The string is therefore built with an explicit length of 16.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[62]), 16), std::string("ArchiveLongName") + '}');
  FileArchive in;
  in.Create(false, W(path).c_str());
  Ptr<ArchiveLongNamedObject> back = PtrCast<ArchiveLongNamedObject>(in.GetNextObject());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->value, 5);
}

// Between Create and StoreAll a writing archive only collects objects. Archive calls made in that
// phase must return false and leave their arguments alone, so an object's archiving code can run
// once for registration and again for the real transfer.
TEST_F(FileArchiveTest, RegistrationPassTransfersNothing) {
  FileArchive archive;
  archive.Create(true, W(folder / "reg").c_str());
  EXPECT_TRUE(archive.IsRegistering());
  int32_t v = 7;
  double d = 1.5;
  char16_t text[4] = u"abc";
  EXPECT_FALSE(archive.Archive(v));
  EXPECT_FALSE(archive.Archive(d));
  EXPECT_FALSE(archive.ArchiveString(text, 4));
  EXPECT_EQ(v, 7);
  // Caption 20 bytes, version 4 and lowest reader version 4. The chunk length at offset 28 is
  // still to come, which is why SetDataChunk may be called after Create.
  EXPECT_EQ(archive.GetPosition(), 28) << "only the header has been written";
}

TEST_F(FileArchiveTest, HeaderOnlyGivesTheChunkAndNoObjects) {
  Graph g;
  const auto path = folder / "hdr";
  Store(path, {Ptr<VObject>(g.a)}, -1, -1, "project info");
  FileArchive in;
  // The third argument stops the load after the header. The object count stays 0 although the file
  // holds four objects.
  ASSERT_TRUE(in.Create(false, W(path).c_str(), true));
  EXPECT_EQ(in.GetVersion(), 86);
  EXPECT_EQ(in.GetDataChunkLength(), 12);
  EXPECT_EQ(in.GetObjectCount(), 0);
  EXPECT_FALSE(in.GetNextObject());
  EXPECT_STREQ(in.GetVersionCaption(), "Orvix ZET v1.86");
}

TEST_F(FileArchiveTest, SecondDataChunkIsRefused) {
  FileArchive archive;
  archive.Create(true, W(folder / "c").c_str());
  archive.SetDataChunk("a", 1);
  EXPECT_EQ(ErrorOf([&] { archive.SetDataChunk("b", 1); }), "Cannot Set the datachunk multiple times for VArchive");
}

// ---------------------------------------------------------------------------
// Versions that the program writes and reads

struct VersionCase {
  int32_t version;
  // In the cases below, this field is present from version 59 on and the chunk field from version
  // 20 on. Each one that is missing moves everything after it forward.
  bool lowestField;
  bool chunkField;
  int stringBytes;  // bytes of the 8-unit wide name
  int guidBytes;
  bool addedField;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VersionCase.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << "version " << c.version; }

class FileArchiveVersionTest : public FileArchiveTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(FileArchiveVersionTest, WritesAndReadsTheFormsOfItsVersion) {
  const VersionCase c = GetParam();
  Ptr<ArchiveNode> n = FilledNode(3);
  const auto path = folder / "v";
  // The lowest reader version and the chunk are passed only where the version has a field for
  // them.
  Store(path, {Ptr<VObject>(n)}, c.version, c.version >= 59 ? 59 : -1, c.chunkField ? "x" : nullptr);
  const Bytes f = ReadFile(path);
  EXPECT_EQ(I32(f, 20), c.version);
  // Walks the header field by field. With both optional fields the object count is at 24 + 4 + 5 =
  // 33, where 5 is the chunk length plus its single byte; in version 19 it is at 24.
  std::size_t at = 24;
  if (c.lowestField) {
    EXPECT_EQ(I32(f, at), 59);
    at += 4;
  }
  if (c.chunkField) {
    EXPECT_EQ(I32(f, at), 1);
    at += 5;
  }
  EXPECT_EQ(I32(f, at), 2);
  // The node's body follows the list's body ({ count id }).
  const std::size_t body = at + 4 + 2 * 21 + 10 + 1;
  int64_t start = 0, length = 0;
  FileArchive in;
  ASSERT_TRUE(in.Create(false, W(path).c_str()));
  ASSERT_TRUE(in.GetBodyExtent(1, &start, &length));
  EXPECT_EQ(start, int64_t(body));
  // These parts add up to 93 bytes in every version. Version 86 then gives 93 + 32 + 32 + 4 = 161,
  // version 75 gives 93 + 32 + 16 = 141 and version 19 gives 93 + 16 + 16 = 125.
  const int fixed = 8 + 4 + 8 + 2 + 2 + 1 + 1 + 8 + 4 + 8 + 8 + 8 + 27 + 4;
  EXPECT_EQ(length, fixed + c.guidBytes * 2 + c.stringBytes * 2 + (c.addedField ? 4 : 0));

  Ptr<ArchiveNode> back = PtrCast<ArchiveNode>(in.GetNextObject());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->i32, 3);
  EXPECT_EQ(std::u16string(back->name), u"Dlg\u00e9") << "the narrow form keeps a Latin-1 letter";
  EXPECT_STREQ(back->tag, "fx");
  EXPECT_EQ(back->time.GetPtu(), n->time.GetPtu());
  EXPECT_EQ(back->added, c.addedField ? 99 : -7) << "a later field keeps its default in older files";
  if (c.guidBytes == 16) {
    EXPECT_TRUE(back->id == n->id);
    EXPECT_EQ(0, std::memcmp(back->media, n->media, 16));
  } else {
    // The old 64-bit forms: the identity's second half, the identifier's "is set" flag.
    EXPECT_EQ(0, std::memcmp(back->media + 8, n->media + 8, 8));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(back->media[i], 0);
    GUID one{};
    // The stored id was not zero, so its flag is 1 and comes back as a GUID with only this byte
    // set. The values in Data1 and Data4[7] do not survive the old form.
    one.Data4[0] = 1;
    EXPECT_TRUE(back->id == one);
  }
}

// The pairs 76/75, 70/69, 59/58 and 20/19 lie on both sides of a change: string width, GUID width,
// lowest version field and chunk field. The name generator uses letters and digits only, as gtest
// requires, and each version may appear once because names must be unique.
INSTANTIATE_TEST_SUITE_P(Versions, FileArchiveVersionTest,
                         ::testing::Values(VersionCase{86, true, true, 16, 16, true},
                                           VersionCase{80, true, true, 16, 16, true},
                                           VersionCase{76, true, true, 16, 16, false},
                                           VersionCase{75, true, true, 8, 16, false},
                                           VersionCase{70, true, true, 8, 16, false},
                                           VersionCase{69, true, true, 8, 8, false},
                                           VersionCase{60, true, true, 8, 8, false},
                                           VersionCase{59, true, true, 8, 8, false},
                                           VersionCase{58, false, true, 8, 8, false},
                                           VersionCase{57, false, true, 8, 8, false},
                                           VersionCase{20, false, true, 8, 8, false},
                                           VersionCase{19, false, false, 8, 8, false}),
                         [](const auto& info) { return "v" + std::to_string(info.param.version); });

// Undefined is a special value, and a conversion that handled it as an ordinary number would turn
// it into a real position. Both position fields are checked in each version.
TEST_F(FileArchiveTest, UndefinedPositionsStayUndefinedInEveryForm) {
  for (int32_t version : {86, 59, 57}) {
    Ptr<ArchiveNode> n = FilledNode(1);
    n->time = SAMPLE64::Undefined();
    n->origin = SAMPLE64::Undefined();
    const auto path = folder / ("u" + std::to_string(version));
    Store(path, {Ptr<VObject>(n)}, version, version >= 59 ? 59 : -1);
    FileArchive in;
    in.Create(false, W(path).c_str());
    Ptr<ArchiveNode> back = PtrCast<ArchiveNode>(in.GetNextObject());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->time.IsUndefined()) << version;
    EXPECT_TRUE(back->origin.IsUndefined()) << version;
  }
}

TEST_F(FileArchiveTest, SampleCountsOfVersion58AreConvertedFromTheFileRate) {
  // Stored at 44100 Hz: one second is 44100 samples.
  g_pTimeDomain->SetSampleRate(44100);
  // Both this factor and the PTU value of one second must be taken while the rate is still 44100,
  // since the time domain is global and changes below.
  const int64_t ptuPerSample44 = g_pTimeDomain->GetPtuPerSample();
  Ptr<ArchiveNode> n = FilledNode(1);
  n->time = SAMPLE64(int64_t(44100));
  const int64_t oneSecond = n->time.GetPtu();
  const auto path = folder / "v58";
  Store(path, {Ptr<VObject>(n)}, 58);

  g_pTimeDomain->SetSampleRate(48000);
  {
    FileArchive in;
    // Has to precede Create, which already loads the object bodies.
    in.SetSampleConversion(ptuPerSample44);
    in.Create(false, W(path).c_str());
    Ptr<ArchiveNode> back = PtrCast<ArchiveNode>(in.GetNextObject());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->time.GetPtu(), oneSecond) << "the position keeps its time";
  }
  {
    FileArchive in;  // without the conversion the count is taken at the current rate
    in.Create(false, W(path).c_str());
    Ptr<ArchiveNode> back = PtrCast<ArchiveNode>(in.GetNextObject());
    ASSERT_TRUE(back);
    // 44100 samples at 48000 Hz last only 0.91875 seconds, so this result differs from the
    // converted one.
    EXPECT_EQ(back->time.GetPtu(), SAMPLE64(int64_t(44100)).GetPtu());
  }
}

// ---------------------------------------------------------------------------
// Crafted files

/// A file built by hand from the format: header fields, then the objects given as
/// (class name, body bytes).
Bytes Craft(int32_t version, int32_t lowest, const std::vector<std::pair<std::string, Bytes>>& objects,
            int64_t count = INT64_MIN) {
  // The zeroed 20 bytes are the caption field. `count` is 64 bits wide so that INT64_MIN can mean
  // "use the real number of objects" while each 32-bit value, negative ones included, can still be
  // forced into the file.
  Bytes f(20, 0);
  std::memcpy(f.data(), "crafted", 7);
  auto put = [&](int32_t v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    f.insert(f.end(), p, p + 4);
  };
  put(version);
  // Below version 59 the `lowest` argument is ignored. The chunk length is written as 0, so no
  // chunk bytes follow it.
  if (version >= 59) put(lowest);
  if (version >= 20) put(0);
  put(count != INT64_MIN ? int32_t(count) : int32_t(objects.size()));
  for (std::size_t i = 0; i < objects.size(); ++i) {
    f.push_back('{');
    put(int32_t(i));
    char name[15] = {};
    // At most 15 bytes are copied; a shorter name is filled up with zeros and a longer one is cut
    // without a terminator.
    std::memcpy(name, objects[i].first.data(), std::min<std::size_t>(15, objects[i].first.size()));
    f.insert(f.end(), name, name + 15);
    f.push_back('}');
  }
  for (const auto& o : objects) {
    f.push_back('{');
    f.insert(f.end(), o.second.begin(), o.second.end());
    f.push_back('}');
  }
  // Rounds up to a multiple of 1024: 94 bytes become 1024, and a size that is already a multiple
  // stays as it is.
  f.resize((f.size() + 1023) / 1024 * 1024, 0);
  return f;
}

Bytes Ints(std::initializer_list<int32_t> values) {
  Bytes b;
  for (int32_t v : values) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + 4);
  }
  return b;
}

/// A root list naming objects 1..n, then leaves with values.
std::vector<std::pair<std::string, Bytes>> LeafFile(const std::vector<std::string>& classes) {
  // Id 0 is the list itself, so the listed classes get ids from 1. For two classes the list body
  // is 2, 1, 2 and the leaf bodies hold 100 and 101.
  std::vector<std::pair<std::string, Bytes>> objects;
  Bytes list = Ints({int32_t(classes.size())});
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const Bytes id = Ints({int32_t(i + 1)});
    list.insert(list.end(), id.begin(), id.end());
  }
  objects.push_back({"VList", list});
  for (std::size_t i = 0; i < classes.size(); ++i) objects.push_back({classes[i], Ints({int32_t(100 + i)})});
  return objects;
}

// Stops at the first empty object, which marks the end of the roots; a further call would start
// over with the first one. Load errors leave as exceptions for ErrorOf, and an object of another
// class is recorded as -1.
std::vector<int32_t> LoadLeafValues(const std::filesystem::path& path) {
  FileArchive in;
  in.Create(false, W(path).c_str());
  std::vector<int32_t> values;
  for (Ptr<VObject> o = in.GetNextObject(); o; o = in.GetNextObject()) {
    values.push_back(o->HasClassName("ArchiveLeaf") ? PtrCast<ArchiveLeaf>(o)->value : -1);
  }
  return values;
}

// A file newer than the program's version 86 still loads as long as its lowest reader version is
// not above 86. At the lower end, 10 is the oldest version accepted.
TEST_F(FileArchiveTest, VersionGatesOfCraftedFiles) {
  const auto path = folder / "crafted";
  const auto leaves = LeafFile({"ArchiveLeaf"});
  struct Case {
    int32_t version, lowest;
    std::string error;  // "" = loads
  } cases[] = {
      {87, 80, ""},
      {87, 86, ""},
      {87, 87, "is from a newer software version"},
      {86, 80, ""},
      {58, 0, ""},
      {19, 0, ""},
      {10, 0, ""},
      {9, 0, "You should send this project to the museum!"},
      {-1, 0, "not a valid TarvexAU file"},
  };
  for (const Case& c : cases) {
    WriteFile(path, Craft(c.version, c.lowest, leaves));
    // For the refused versions the load throws before the inner comparison is made, so only the
    // message is judged.
    const std::string error = ErrorOf([&] { EXPECT_EQ(LoadLeafValues(path), std::vector<int32_t>{100}); });
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.version << "/" << c.lowest;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.version << "/" << c.lowest << ": " << error;
    }
  }
}

// The class table holds an id and a name but no body length, so only the class itself knows where
// its body ends. After an unknown last body there is nothing left to locate.
TEST_F(FileArchiveTest, UnknownClassIsSkippedOnlyWhereNothingFollows) {
  const auto path = folder / "unknown";
  // Last object unknown: a root of an unknown class is missing, the others load.
  WriteFile(path, Craft(86, 80, LeafFile({"ArchiveLeaf", "NoSuchClass"})));
  EXPECT_EQ(LoadLeafValues(path), std::vector<int32_t>({100}));
  // An unknown body followed by others cannot be passed over: a clear error.
  WriteFile(path, Craft(86, 80, LeafFile({"NoSuchClass", "ArchiveLeaf"})));
  const std::string error = ErrorOf([&] { LoadLeafValues(path); });
  EXPECT_NE(error.find("unknown class NoSuchClass"), std::string::npos) << error;
}

TEST_F(FileArchiveTest, BadReferencesAndCountsGiveClearErrors) {
  const auto path = folder / "bad";
  struct Case {
    const char* what;
    Bytes file;
    const char* error;
  } cases[] = {
      {"reference equal to the count", Craft(86, 80, {{"VList", Ints({1, 1})}}),
       "The file you have attempted to load has incompatible data"},
      {"reference below -1", Craft(86, 80, {{"VList", Ints({1, -2})}}), "incompatible data"},
      {"ids out of order",
       [] {
         Bytes f = Craft(86, 80, LeafFile({"ArchiveLeaf"}));
         // Offset 58 is the low byte of the second table entry's id, which turns from 1 into 7.
         f[36 + 21 + 1] = 7;
         return f;
       }(),
       "Ids are not sequentially ordered"},
      {"object count beyond the file", Craft(86, 80, LeafFile({"ArchiveLeaf"}), 0x7FFFFFFF), "is corrupt"},
      {"negative object count", Craft(86, 80, LeafFile({"ArchiveLeaf"}), -5), "is corrupt"},
      {"list count beyond the file", Craft(86, 80, {{"VList", Ints({0x7FFFFFFF})}}), "incompatible data"},
      {"list count beyond a file of self-references",
       [] {
         Bytes f = Craft(86, 80, {{"VList", Ints({0x7FFFFFFF, 0, 0})}});
         f.resize(f.size() - 1024 + 2);  // cut the padding, keep the closing bracket
         f.back() = 0;
         return f;
       }(),
       "is corrupt"},
      {"root that is not a list", Craft(86, 80, {{"ArchiveLeaf", Ints({1})}}), "incompatible data"},
      {"empty file", Bytes{}, "is corrupt"},
      {"data chunk beyond the file",
       [] {
         Bytes f = Craft(86, 80, LeafFile({"ArchiveLeaf"}));
         const int32_t huge = 0x7FFFFFF0;
         // Offset 28 holds the chunk length, which Craft wrote as 0.
         std::memcpy(&f[28], &huge, 4);
         return f;
       }(),
       "has a corrupt data chunk"},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.file);
    const std::string error = ErrorOf([&] { LoadLeafValues(path); });
    // A load that raises nothing gives "", in which no expected text can be found, so wrongly
    // accepted files fail here too.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

TEST_F(FileArchiveTest, ReferenceToAnObjectOfAnotherClassLoadsEmpty) {
  Graph g;
  const auto path = folder / "wrong";
  Store(path, {Ptr<VObject>(g.a)});
  Bytes f = ReadFile(path);
  // Point a's "next" (its first value) at the leaf, id 3.
  int64_t start = 0, length = 0;
  {
    // This first load only finds where a's body lies and confirms that id 3 is the leaf. The scope
    // closes the archive before the file is rewritten.
    FileArchive in;
    in.Create(false, W(path).c_str());
    ASSERT_TRUE(in.GetBodyExtent(1, &start, &length));
    ASSERT_EQ(std::string(in.GetStoredClassName(3)), "ArchiveLeaf");
    BreakLoadedCycles(in, in.GetObjectCount());
  }
  const int32_t leafId = 3;
  // Replaces the four-byte reference in place, so no offset or length in the file changes.
  std::memcpy(&f[std::size_t(start)], &leafId, 4);
  WriteFile(path, f);
  FileArchive in;
  in.Create(false, W(path).c_str());
  Ptr<ArchiveNode> a = PtrCast<ArchiveNode>(in.GetNextObject());
  ASSERT_TRUE(a);
  // A reference of the wrong class becomes empty while the load goes on. With this link gone the
  // loaded nodes form no cycle, so BreakLoadedCycles is not needed.
  EXPECT_FALSE(a->next);
}

TEST_F(FileArchiveTest, MissingFileAndFolderAreReported) {
  EXPECT_NE(ErrorOf([&] {
              FileArchive in;
              in.Create(false, W(folder / "absent").c_str());
            }).find("doesnt exist"),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] {
              FileArchive out;
              out.Create(true, W(folder / "no-folder" / "x").c_str());
            }).find("for writing"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Saving keeps the old file until the new one is complete

std::vector<std::string> FolderNames(const std::filesystem::path& p) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(p)) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted to allow comparison with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileArchiveTest, FailedStoreLeavesTheOldFileAndReportsFailure) {
  const auto path = folder / "project.quillon";
  Graph g;
  Store(path, {Ptr<VObject>(g.a)});
  const Bytes good = ReadFile(path);

  // A store far larger than the file-size limit: its writes fail.
  std::vector<Ptr<VObject>> many;
  Ptr<VList<Ptr<VObject>>> list(new VList<Ptr<VObject>>());
  // Each node takes 161 bytes of body, 2 brackets and 21 bytes in the class table, about 3.7
  // million bytes for all 20000. That is well over the limit of 1048576 set below.
  for (int i = 0; i < 20000; ++i) list->AddTail(Ptr<VObject>(FilledNode(i)));
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error that the archive can report.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again afterwards without special
  // rights.
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string error = ErrorOf([&] { Store(path, {Ptr<VObject>(list)}); });
  // The limit and signal handler belong to the whole process, so both are put back before the
  // checks and later tests run.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);

  EXPECT_NE(error.find("Error writing file"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(path), good) << "the previous project is untouched";
  EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{"project.quillon"}) << "no temporary file left";
  // The ids are reset after a failure as well, so the same objects can be stored again.
  EXPECT_EQ(list->GetArchiveId(), -1);
}

TEST_F(FileArchiveTest, ArchiveDroppedBeforeStoringLeavesFileAndIds) {
  const auto path = folder / "keep";
  // Three bytes that are no archive at all: opening for writing must neither need valid old
  // content nor truncate it.
  WriteFile(path, Bytes{1, 2, 3});
  Graph g;
  {
    FileArchive archive;
    archive.Create(true, W(path).c_str());
    archive.AddObject(Ptr<VObject>(g.a));
    // AddObject gives out ids at once and follows references, since b was reached only through a.
    EXPECT_NE(g.b->GetArchiveId(), -1);
  }
  // The archive was destroyed without StoreAll. That must discard the pending output, reset each
  // id and lower the writer count.
  EXPECT_EQ(ReadFile(path), Bytes({1, 2, 3}));
  EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{"keep"});
  EXPECT_EQ(g.a->GetArchiveId(), -1);
  EXPECT_EQ(g.b->GetArchiveId(), -1);
  EXPECT_EQ(FileArchive::GetWriterCount(), 0);
}

}  // namespace
