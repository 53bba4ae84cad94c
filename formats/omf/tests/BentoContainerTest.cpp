/*
 * Writes small containers with BentoWriter, inspects their raw bytes, and opens them again with
 * BentoReader. The sample from WriteSample is checked in both byte orders, both table formats and
 * both table orders. The refusal tests write a good file, change chosen bytes of its table or
 * label in memory, write it back, and expect Open to fail with an error text. Those edits depend
 * on exact positions: the label is the last 24 bytes of the file, with the table's offset and size
 * in its last eight. The remaining tests cover the property limit, a symbolic link as target, and
 * a table past 4 GiB.
 */
#include "formats/omf/BentoContainer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include "platform/tests/ScopedTempFolder.h"
#include "platform/tests/StreamBytes.h"

namespace {

// Gives every test a folder of its own, so the containers of one test cannot be met by another.
class BentoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into the buffer it is given, so the pattern must be a mutable
    // string, and it is copied to dir only once the folder exists.
    std::string pattern = TempFolderPattern("omf-bento");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  static std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return StreamBytes<std::vector<uint8_t>>(in);
  }
  static void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Truncation matters when a damaged copy is shorter than the file already at this path:
    // without it the old label would remain at the end and the file would not be the one meant.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // Writes a small container: two objects, an immediate, a multi-segment value and an
  // interleaved pair.
  // `records`: the fixed-record table of OMF 1.x (little-endian whatever the values).
  void WriteSample(const std::string& path, bool bigEndian, bool reverse, bool records = false) {
    BentoWriter w;
    // The last argument selects the table: 0 gives the fixed records (major version 1 in the
    // label), 2 the coded table (major version 2).
    ASSERT_TRUE(w.Create(path, bigEndian, records ? 0 : 2)) << w.error();
    w.setReverseTocOrder(reverse);
    const uint32_t a = w.NewObject(), b = w.NewObject();
    uint32_t v32 = 0x11223344, raw = 0;
    // Format lays the number out in the container's value order: 0x11223344 becomes 11 22 33 44
    // for big-endian and 44 33 22 11 for little-endian. AddValue is then given those bytes.
    w.Format(&raw, 4, &v32);
    w.AddValue(a, "OMFI:TEST:Int", "omfi:Int32", &raw, 4);
    // An immediate holds at most four bytes, so this text of 30 bytes, terminator included, has to
    // be stored in the data, while the integer above can be an immediate.
    const char text[] = "a name longer than four bytes";
    w.AddValue(a, "OMFI:TEST:Name", "omfi:String", text, sizeof(text));
    std::vector<uint8_t> first(1000), second(1000);
    // One pattern counts up and the other down, so bytes taken from the wrong object or the wrong
    // offset do not match.
    for (int i = 0; i < 1000; ++i) {
      first[i] = uint8_t(i);
      second[i] = uint8_t(255 - i % 256);
    }
    // AddValue returns the handle that AppendToValue needs to find the value again. Writing a, b,
    // a, b puts b's first half between the two halves of a, so a's value cannot be one run of
    // bytes and needs a second segment.
    const size_t da = w.AddValue(a, "OMFI:TEST:Data", "omfi:DataValue", first.data(), 500);
    const size_t db = w.AddValue(b, "OMFI:TEST:Data", "omfi:DataValue", second.data(), 500);
    ASSERT_TRUE(w.AppendToValue(a, "OMFI:TEST:Data", da, first.data() + 500, 500));
    ASSERT_TRUE(w.AppendToValue(b, "OMFI:TEST:Data", db, second.data() + 500, 500));
    // A null pointer is given with length 0: the value must still exist when read back, as an
    // entry without bytes.
    w.AddValue(b, "OMFI:TEST:Empty", "omfi:DataValue", nullptr, 0);
    ASSERT_TRUE(w.Close()) << w.error();
  }

  std::string dir;
};

// Runs eight combinations. The label is decoded by hand before the reader is used, so a mistake
// shared by writer and reader still shows.
TEST_F(BentoTest, RoundTripInBothOrdersBothTablesAndTocOrders) {
  for (const bool records : {false, true})
  for (const bool bigEndian : {false, true}) {
    for (const bool reverse : {false, true}) {
      SCOPED_TRACE(std::to_string(records) + std::to_string(bigEndian) + std::to_string(reverse));
      const std::string path = dir + "/sample.bento";
      WriteSample(path, bigEndian, reverse, records);
      const std::vector<uint8_t> bytes = ReadAll(path);
      ASSERT_GE(bytes.size(), 24u);
      EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - 24, kBentoMagic, 8), 0);
      // The label: flags, buffer size, major version, in the metadata's order.
      const uint8_t* label = bytes.data() + bytes.size() - 24;
      // The order of the label and table is not always that of the values: fixed records keep
      // little-endian metadata even when the values are big-endian. The low byte of a 16-bit label
      // field is therefore at the higher address only for a big-endian coded table, for example
      // byte 13 instead of 12 for the major version.
      const bool metaBig = !records && bigEndian;
      EXPECT_EQ(label[metaBig ? 13 : 12], records ? 1 : 2);
      EXPECT_EQ(label[8], records || bigEndian ? 0 : 1);
      EXPECT_EQ(label[metaBig ? 11 : 10], 1) << "1 KiB table buffers";
      uint32_t tocOffset = 0, tocSize = 0;
      // Builds both 32-bit fields from their least significant byte up, whatever the host's order.
      // In a big-endian label i = 0 takes byte 19 of the offset, in a little-endian one byte 16.
      for (int i = 0; i < 4; ++i) {
        tocOffset |= uint32_t(label[16 + (metaBig ? 3 - i : i)]) << (8 * i);
        tocSize |= uint32_t(label[20 + (metaBig ? 3 - i : i)]) << (8 * i);
      }
      EXPECT_EQ(tocOffset % 4, 0u);
      EXPECT_EQ(uint64_t(tocOffset) + tocSize + 24, bytes.size()) << "the label follows the table";
      if (records) {
        // A fixed record takes 24 bytes, so the table must be a whole number of them.
        EXPECT_EQ(tocSize % 24, 0u);
      }
      // 0xFF is the filler between entries. A buffer that began with it would mean padding had
      // spilled over from the one before. The loop looks at full 1,024-byte buffers; a shorter
      // last one is not examined.
      for (uint32_t i = 0; !records && i + 1024 <= tocSize; i += 1024) {
        EXPECT_NE(bytes[tocOffset + i], 0xFF) << "a buffer starts with an entry";
      }
      BentoReader r;
      ASSERT_TRUE(r.Open(path)) << r.error();
      EXPECT_EQ(r.bigEndian(), metaBig);
      EXPECT_EQ(r.tocFormat(), records ? 1 : 2);
      // The names and the table's own entries do not count as objects here. Object a comes first
      // in the list even when the table was written in reverse.
      ASSERT_EQ(r.objectIds().size(), 2u);
      const BentoObject* a = r.Object(r.objectIds()[0]);
      const BentoObject* b = r.Object(r.objectIds()[1]);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      const BentoProperty* ip = a->Find(r.NameId("OMFI:TEST:Int"));
      ASSERT_NE(ip, nullptr);
      EXPECT_EQ(r.Name(ip->values[0].type), "omfi:Int32");
      uint8_t raw[4];
      ASSERT_TRUE(r.ReadValue(ip->values[0], 0, raw, 4));
      EXPECT_EQ(raw[0], bigEndian ? 0x11 : 0x44) << "values keep the writer's order";
      EXPECT_EQ(raw[3], bigEndian ? 0x44 : 0x11);
      const BentoProperty* da = a->Find(r.NameId("OMFI:TEST:Data"));
      const BentoProperty* db = b->Find(r.NameId("OMFI:TEST:Data"));
      ASSERT_TRUE(da != nullptr && db != nullptr);
      EXPECT_EQ(da->values[0].Length(), 1000u);
      EXPECT_EQ(da->values[0].segments.size(), 2u) << "interleaved appends make two segments";
      std::vector<uint8_t> got(1000);
      ASSERT_TRUE(r.ReadValue(da->values[0], 0, got.data(), 1000));
      for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[i], uint8_t(i));
      // Reads across the joint of the two 500-byte segments: offset 499 is the last byte of the
      // first and 500 the first byte of the second. The expected bytes are 255 - 243 = 12 and 255
      // - 244 = 11.
      ASSERT_TRUE(r.ReadValue(db->values[0], 499, got.data(), 2));
      EXPECT_EQ(got[0], uint8_t(255 - 499 % 256));
      EXPECT_EQ(got[1], uint8_t(255 - 500 % 256));
      // Byte 999 exists but 1000 does not: a read that passes the end is refused as a whole, not
      // shortened.
      EXPECT_FALSE(r.ReadValue(db->values[0], 999, got.data(), 2));
      const BentoProperty* empty = b->Find(r.NameId("OMFI:TEST:Empty"));
      ASSERT_NE(empty, nullptr);
      EXPECT_EQ(empty->values[0].Length(), 0u);
      std::filesystem::remove(path);
    }
  }
}

// Each case damages a fresh copy of one good little-endian container with a coded table, so a case
// cannot hide behind the damage of an earlier one.
TEST_F(BentoTest, HostileContainersAreRefused) {
  const std::string path = dir + "/sample.bento";
  WriteSample(path, false, false);
  const std::vector<uint8_t> good = ReadAll(path);
  BentoReader probe;
  ASSERT_TRUE(probe.Open(path));
  // The table's position is taken from the reader while the file is still good; the cases below
  // use it to reach single entries.
  const uint64_t tocOffset = probe.label().tocOffset;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"truncated to the label", [](std::vector<uint8_t>& b) { b.erase(b.begin(), b.end() - 24); }},
      {"shorter than a label", [](std::vector<uint8_t>& b) { b.resize(10); }},
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
      {"bad magic", [](std::vector<uint8_t>& b) { b[b.size() - 24] ^= 0xFF; }},
      {"toc size past the end", [](std::vector<uint8_t>& b) { std::memset(&b[b.size() - 4], 0x7F, 4); }},
      {"toc offset past the end", [](std::vector<uint8_t>& b) { std::memset(&b[b.size() - 8], 0xFF, 4); }},
      {"unknown opcode", [tocOffset](std::vector<uint8_t>& b) { b[tocOffset] = 0x42; }},
      {"segment past the end",
       [tocOffset](std::vector<uint8_t>& b) {
         // Walk the entries to the first file segment and point it past the end.
         // (The table object's own extents aside: the first stored value of a user object.)
         bool user = false;
         // Steps from entry to entry, since a byte equal to an opcode may also occur inside an
         // operand. It stops before the 24 bytes of the label.
         for (size_t i = tocOffset; i < b.size() - 24;) {
           const uint8_t op = b[i];
           // The object id follows the opcode in little-endian order, so b[i + 3] holds its bits
           // 16 to 23. User objects start at 0x10000, which makes that byte nonzero for them and
           // zero for the low ids.
           if (op == 0x01) user = b[i + 3] != 0;
           // A segment entry is the code, a 4-byte offset and a 4-byte length. Filling the offset
           // with 0xFF places the segment near 4 GiB in a file of a few kilobytes.
           if (op == 0x05 && user) {
             std::memset(&b[i + 1], 0xFF, 4);
             break;
           }
           // One byte for the code plus its operands: 12, 8, 0 or 4 bytes. A wrong size here would
           // put the walk out of step with the entries; the filler 0xFF has no operands and is
           // passed one byte at a time.
           i += 1 + (op == 0x01 || op == 0x07 || op == 0x08 ? 12 : op == 0x02 || op == 0x05 || op == 0x06 ? 8
                     : op == 0x09 || op == 0xFF ? 0 : 4);
         }
       }},
      {"toc cut short", [tocOffset](std::vector<uint8_t>& b) {
         // Claim one byte less of table: the last entry is cut.
         uint32_t size = 0;
         std::memcpy(&size, &b[b.size() - 4], 4);
         size -= 6;  // into the last entry, past the padding after it
         std::memcpy(&b[b.size() - 4], &size, 4);
         (void)tocOffset;
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    WriteAll(path, bytes);
    BentoReader r;
    EXPECT_FALSE(r.Open(path)) << c.what;
    EXPECT_FALSE(r.error().empty()) << c.what;
    // A client that makes its own records is refused in the same words.
    struct Ignore : BentoTocSink {
      // The sink accepts every object and property and keeps nothing, so a refusal can only come
      // from the reader's own checks.
      bool BeginObject(uint32_t) override { return true; }
      bool BeginProperty(uint32_t) override { return true; }
      void AddValue(uint32_t, const BentoSegment&) override {}
      void ContinueValue(const BentoSegment&) override {}
    } ignore;
    BentoReader client;
    EXPECT_FALSE(client.OpenInto(path, ignore)) << c.what;
    // Open and OpenInto must agree on the wording too, not just on failing, so callers can report
    // either in the same way.
    EXPECT_EQ(client.error(), r.error()) << c.what;
  }
  EXPECT_FALSE(BentoReader().Open(dir)) << "a folder is not a container";
}

// Damage the label does not show: entries of the coded table out of their grammar or
// across their buffers, records of the fixed table that cannot be.
TEST_F(BentoTest, TablesOutOfTheirRulesAreRefused) {
  const std::string path = dir + "/tables.bento";
  // A coded table of several buffers: forty objects of a few values each.
  const auto write = [&](bool records) {
    // Each object gets one value small enough for an immediate and one of 22 bytes that has to be
    // stored, so both kinds of entry are present in either table format.
    BentoWriter w;
    ASSERT_TRUE(w.Create(path, false, records ? 0 : 2)) << w.error();
    for (int i = 0; i < 40; ++i) {
      const uint32_t o = w.NewObject();
      const uint32_t v = uint32_t(i);
      w.AddValue(o, "OMFI:TEST:Int", "omfi:Int32", &v, 4);
      w.AddValue(o, "OMFI:TEST:Name", "omfi:String", "a name of some length", 22);
    }
    ASSERT_TRUE(w.Close()) << w.error();
  };
  // The damage functions test a byte before overwriting it, in the form "old value && (assign,
  // true)". In the coded table an object entry takes 13 bytes and a generation 5, so the entry
  // after both starts at toc + 18. In a fixed record the object id is at 0, the property id at 4,
  // the offset at 12, the length at 16 and the flags at 22.
  struct Case {
    const char* what;
    bool records;
    std::function<bool(std::vector<uint8_t>&, size_t toc, size_t size)> damage;  // false: not applicable
    const char* words;
  } cases[] = {
      {"a table that does not begin with an object", false,
       [](std::vector<uint8_t>& b, size_t toc, size_t) { return b[toc] == 0x01 && (b[toc] = 0x04, true); },
       "does not begin with an object"},
      {"a generation after a segment", false,
       [](std::vector<uint8_t>& b, size_t toc, size_t) {
         // The seed's immediate (after its object and generation) becomes a generation.
         return b[toc + 13] == 0x04 && b[toc + 18] == 0x0D && (b[toc + 18] = 0x04, true);
       },
       "generation out of place"},
      {"a reserved entry", false,
       [](std::vector<uint8_t>& b, size_t toc, size_t) { return b[toc + 18] == 0x0D && (b[toc + 18] = 0x10, true); },
       "unknown entry"},
      {"an entry across a buffer boundary", false,
       [](std::vector<uint8_t>& b, size_t toc, size_t size) {
         // The end of the first buffer: its code 24 becomes the longest entry.
         if (size <= 1024) return false;
         // Searches backwards through offsets 1023 to 1001 of the first buffer, so an entry begun
         // at the byte found has at most 22 bytes left before the boundary. The test on the byte
         // before picks the start of a run of equal bytes.
         for (size_t i = toc + 1023; i > toc + 1000; --i) {
           if (b[i] == 0x18 && b[i - 1] != 0x18) {
             b[i] = 0x19;
             return true;
           }
         }
         return false;
       },
       "across a buffer boundary"},
      {"an immediate of five bytes", true,
       [](std::vector<uint8_t>& b, size_t toc, size_t) {
         // Bit 0 of the flags marks an immediate. The first record must be one, or the changed
         // length would be that of a stored value and a different rule would apply.
         return (b[toc + 22] & 1) != 0 && (b[toc + 16] = 5, true);
       },
       "an immediate value of 5 bytes"},
      {"unknown record flags", true, [](std::vector<uint8_t>& b, size_t toc, size_t) { return b[toc + 22] |= 0x10, true; },
       "unknown flags"},
      {"a record of object 0", true,
       [](std::vector<uint8_t>& b, size_t toc, size_t) { return std::memset(&b[toc], 0, 4), true; }, "a zero id"},
      {"a property id past 24 bits", true, [](std::vector<uint8_t>& b, size_t toc, size_t) { return b[toc + 7] = 1, true; },
       "past 24 bits"},
      {"records not whole", true,
       [](std::vector<uint8_t>& b, size_t, size_t size) {
         // Takes half a record off the size in the label, which leaves a remainder of 12 when
         // divided by 24.
         const uint32_t cut = uint32_t(size - 12);
         std::memcpy(&b[b.size() - 4], &cut, 4);
         return true;
       },
       "whole records"},
      {"a stored record past the data", true,
       [](std::vector<uint8_t>& b, size_t toc, size_t size) {
         for (size_t r = toc; r + 24 <= toc + size; r += 24) {
           uint32_t object = 0;
           std::memcpy(&object, &b[r], 4);
           // Looks for a record of a user object whose immediate bit is clear: only then are the
           // bytes at 12 an offset into the file.
           if (object >= 0x10000 && (b[r + 22] & 1) == 0) {
             // Setting the three low bytes makes the offset at least 0xFFFFFF, about 16 MiB, far
             // past the data of this small file.
             std::memset(&b[r + 12], 0xFF, 3);
             return true;
           }
         }
         return false;
       },
       "outside the file's data"},
  };
  for (const Case& c : cases) {
    write(c.records);
    std::vector<uint8_t> bytes = ReadAll(path);
    uint32_t toc = 0, size = 0;
    std::memcpy(&toc, &bytes[bytes.size() - 8], 4);
    std::memcpy(&size, &bytes[bytes.size() - 4], 4);
    // A false result means the writer laid the table out differently, so the damage was not
    // applied. Stopping here keeps that apart from a reader that accepts bad input.
    ASSERT_TRUE(c.damage(bytes, toc, size)) << c.what << ": the table is not as this test expects";
    WriteAll(path, bytes);
    BentoReader r;
    EXPECT_FALSE(r.Open(path)) << c.what;
    // Failing to open is not enough: the words show that the intended rule refused the table and
    // not some other check.
    EXPECT_NE(r.error().find(c.words), std::string::npos) << c.what << ": " << r.error();
  }
}

TEST_F(BentoTest, AnObjectWithMorePropertiesThanAnObjectMayHaveIsRefused) {
  // An object's properties are looked up by id, so an object of millions of them would
  // take the square of that to read: the reader takes as many as an object may have.
  for (const size_t count : {BentoLimits::kMaxPropertiesPerObject, BentoLimits::kMaxPropertiesPerObject + 1}) {
    const std::string path = dir + "/many-" + std::to_string(count) + ".bento";
    BentoWriter w;
    ASSERT_TRUE(w.Create(path, false, 2));
    const uint32_t a = w.NewObject();
    for (size_t i = 0; i < count; ++i) {
      // A new name for each value gives a new property; repeating a name would not raise the
      // number of properties.
      const std::string name = "OMFI:TEST:P" + std::to_string(i);
      w.AddValue(a, name.c_str(), "omfi:UInt8", "x", 1);
    }
    // The writer closes both files without complaint, so the limit under test is the reader's.
    // Exactly the limit must open, one more must not.
    ASSERT_TRUE(w.Close()) << w.error();
    BentoReader r;
    if (count == BentoLimits::kMaxPropertiesPerObject) {
      ASSERT_TRUE(r.Open(path)) << r.error();
      EXPECT_EQ(r.Object(a)->properties.size(), count);
    } else {
      EXPECT_FALSE(r.Open(path));
      EXPECT_NE(r.error().find("too many properties in one object"), std::string::npos) << r.error();
    }
  }
}

// The link points to a regular file, yet Create must still refuse it. The four bytes of "keep"
// show that the target was not truncated through the link.
TEST_F(BentoTest, WriterRefusesToReplaceWhatIsNotARegularFile) {
  const std::string target = dir + "/target";
  const std::string link = dir + "/link.omf";
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, link);
  BentoWriter w;
  EXPECT_FALSE(w.Create(link, false, 2));
  EXPECT_EQ(ReadAll(target).size(), 4u);
}

TEST_F(BentoTest, TableBeyond4GiBTakesTheExtendedLabel) {
  const std::string path = dir + "/far.bento";
  BentoWriter w;
  ASSERT_TRUE(w.Create(path, false, 2));
  const uint32_t a = w.NewObject();
  const char text[] = "before the hole";
  w.AddValue(a, "OMFI:TEST:Name", "omfi:String", text, sizeof(text));
  // Moves the write position past 4 GiB without writing the bytes between, so the next value and
  // the table get offsets that do not fit in 32 bits. File systems with sparse files need little
  // space for this.
  ASSERT_TRUE(w.SkipTo((uint64_t(4) << 30) + 100));
  const char tail[] = "after the hole, past 4 GiB";
  w.AddValue(a, "OMFI:TEST:Tail", "omfi:String", tail, sizeof(tail));
  ASSERT_TRUE(w.Close()) << w.error();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  uint8_t last[48];
  ::fseeko(f, -48, SEEK_END);
  // The last 48 bytes are two labels of 24: the extended one first, then the ordinary one at the
  // very end, where a reader looks for it.
  ASSERT_EQ(std::fread(last, 1, 48, f), 48u);
  std::fclose(f);
  EXPECT_EQ(std::memcmp(last, kBentoExtendedMagic, 8), 0);
  EXPECT_EQ(std::memcmp(last + 24, kBentoMagic, 8), 0);
  const uint8_t zeros[8] = {};
  EXPECT_EQ(std::memcmp(last + 24 + 16, zeros, 8), 0) << "the 32-bit table fields are zero";
  BentoReader r;
  ASSERT_TRUE(r.Open(path)) << r.error();
  EXPECT_EQ(r.label().minor, 1);
  EXPECT_GT(r.label().tocOffset, uint64_t(4) << 30);
  // This value was written after the hole, so reading it back shows that segment offsets above 32
  // bits survive, not only the table's own offset.
  const BentoProperty* p = r.Object(r.objectIds()[0])->Find(r.NameId("OMFI:TEST:Tail"));
  ASSERT_NE(p, nullptr);
  char got[sizeof(tail)] = {};
  ASSERT_TRUE(r.ReadValue(p->values[0], 0, got, sizeof(tail)));
  EXPECT_STREQ(got, tail);
}

}  // namespace
