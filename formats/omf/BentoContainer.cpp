/*
 * Reads and writes Bento containers, whose value bytes come first, then a table of contents, then
 * a label that ends the file. The reader starts from that label, loads the table and walks it
 * twice: once for names and reference lists, once to tell a sink of objects, properties and
 * values, whose bytes stay in the file until ReadValue. The writer puts larger values into a
 * temporary file as they arrive, with m_end as the next free byte, and keeps the objects in
 * memory. Close adds names, table and label and moves the file into place. Reader and writer both
 * keep their first error.
 */
#include "formats/omf/BentoContainer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/ReplaceFile.h"

namespace {

// Entries of the coded table of contents.
enum : uint8_t {
  kOpNewObject = 1,        // object, property, type
  kOpNewProperty = 2,      // property, type
  kOpNewType = 3,          // type
  kOpExplicitGen = 4,      // generation
  kOpOffset4Len4 = 5,      // stored segment
  // The Contd forms carry the same data as their plain forms and say that another segment of the
  // same value follows.
  kOpContdOffset4Len4 = 6,
  kOpOffset8Len4 = 7,      // 8-byte offset
  kOpContdOffset8Len4 = 8,
  kOpImmediate0 = 9,       // 9 to 13: immediate values of 0 to 4 bytes
  kOpImmediate4 = 13,
  kOpContdImmediate4 = 14,
  kOpReferenceListId = 15,
  kOpEndOfBuffer = 24,
  kOpOffset8Len8 = 25,     // 8-byte offset and length
  kOpContdOffset8Len8 = 26,
  // A single byte of filler; the walk steps over it.
  kOpNop = 0xFF,
};

// Flags of a fixed table record.
constexpr uint16_t kRecordImmediate = 0x0001;
// Set on each segment of a value but its last, so a reader knows to join the next record on.
constexpr uint16_t kRecordContinued = 0x0002;
// Object, property and type take 4 bytes each from 0; the offset or the immediate bytes are at 12,
// the length at 16, the generation at 20 and the flags at 22. WalkToc1 and RecordToc both rely on
// these places.
constexpr size_t kRecordSize = 24;
// The label flags of little-endian metadata (they read the same in both orders).
constexpr uint16_t kFlagLittleEndian = 0x0101;
// Close writes this size into the label as 1 KiB, so the two must change together.
constexpr size_t kTocBuffer = 1024;
// Generation the writer gives every entry.
constexpr uint32_t kGeneration = 1;

std::string Hex(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// These helpers put numbers together byte by byte, so they work at any alignment and on a host of
// either order.
uint16_t Get16(const uint8_t* p, bool bigEndian) {
  return bigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                   : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// The whole 8 bytes follow the byte order here, low word first when little-endian. The coded
// table's 8-byte offsets do not: they are two words with the high one first in both orders, and
// WalkToc2 joins them itself.
uint64_t Get64(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (uint64_t(Get32(p, true)) << 32) | Get32(p + 4, true)
                   : (uint64_t(Get32(p + 4, false)) << 32) | Get32(p, false);
}
// Works up from the low byte: 0x0102 stored big-endian puts 02 in p[1], then 01 in p[0].
void Put16(uint8_t* p, uint16_t v, bool bigEndian) {
  for (int i = 0; i < 2; ++i) p[bigEndian ? 1 - i : i] = uint8_t(v >> (8 * i));
}
void Put32(uint8_t* p, uint32_t v, bool bigEndian) {
  for (int i = 0; i < 4; ++i) p[bigEndian ? 3 - i : i] = uint8_t(v >> (8 * i));
}

// Properties of Bento's own that a client of the reader is not told of.
bool IsBentoOwn(uint32_t id) { return id < kBentoFirstFreeId; }

}  // namespace

// The number 1 has its set bit in the first byte in memory only on a little-endian host.
bool OmfHostIsBigEndian() {
  const uint16_t probe = 1;
  uint8_t first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

// Immediate segments count as well as stored ones, and a value with no segments has length 0.
uint64_t BentoValue::Length() const {
  uint64_t total = 0;
  for (const BentoSegment& s : segments) total += s.length;
  return total;
}

// An object's list holds each property id once, since the code that adds to it looks here first.
// The pointer goes into the vector, so it is stale once a property is added to the object.
const BentoProperty* BentoObject::Find(uint32_t property) const {
  for (const BentoProperty& p : properties) {
    if (p.id == property) return &p;
  }
  return nullptr;
}

BentoProperty* BentoObject::Find(uint32_t property) {
  return const_cast<BentoProperty*>(static_cast<const BentoObject*>(this)->Find(property));
}

// Reader ------------------------------------------------------------------------------

bool BentoReader::Fail(const std::string& text) {
  // The first failure is the cause, and later ones tend to follow from it, so they do not replace
  // it. The false lets a caller report and leave in one statement.
  if (m_error.empty()) m_error = text;
  return false;
}

// What a walk of the table tells of: each segment with the object, property and type
// it belongs to, whether it begins a value, and the value's reference list.
struct BentoReader::Walker {
  virtual ~Walker() = default;
  /// False to stop the walk (the walker has failed the reader).
  virtual bool Segment(uint32_t object, uint32_t property, uint32_t type, const BentoSegment& segment, bool first,
                       uint32_t referenceList) = 0;
};

namespace {

// The reader's own records: the container's objects as BentoObjects.
class BentoObjectsSink : public BentoTocSink {
 public:
  explicit BentoObjectsSink(std::map<uint32_t, BentoObject>& objects) : m_objects(objects) {}
  bool BeginObject(uint32_t id) override {
    // A table may come back to an object told of earlier; its new properties then join the ones it
    // has.
    auto found = m_objects.find(id);
    if (found == m_objects.end()) {
      // A false answer here makes ParseToc fail the whole open.
      if (m_objects.size() >= BentoLimits::kMaxObjects) return false;
      found = m_objects.emplace(id, BentoObject{}).first;
      // Objects come in runs of one class (a track's clips, one after the other):
      // room for as many properties as the object before had, and at least four,
      // spares the growth steps of a million objects' lists.
      found->second.properties.reserve(std::max<size_t>(4, m_object != nullptr ? m_object->properties.size() : 0));
    }
    // Nodes of a std::map do not move, so this pointer outlives later insertions. The property and
    // value pointers belonged to the object before and are cleared.
    m_object = &found->second;
    m_object->id = id;
    m_property = nullptr;
    m_value = nullptr;
    return true;
  }
  bool BeginProperty(uint32_t id) override {
    // A property that comes again under the same object gets its further values in the one entry.
    // Adding a new entry may move the others, which is why the pointer is taken afresh after it
    // and the value pointer is dropped.
    m_property = m_object->Find(id);
    if (m_property == nullptr) {
      if (m_object->properties.size() >= BentoLimits::kMaxPropertiesPerObject) return false;
      m_object->properties.push_back(BentoProperty{id, {}});
      m_property = &m_object->properties.back();
    }
    m_value = nullptr;
    return true;
  }
  // Needs a BeginProperty before it. The push may move the values held so far, so the pointer to
  // the current one is taken again after it.
  void AddValue(uint32_t type, const BentoSegment& segment) override {
    m_property->values.push_back(BentoValue{type, {segment}});
    m_value = &m_property->values.back();
  }
  // Goes to the value AddValue made last. ParseToc keeps to that order and does not continue a
  // value it has not told of.
  void ContinueValue(const BentoSegment& segment) override { m_value->segments.push_back(segment); }

 private:
  std::map<uint32_t, BentoObject>& m_objects;
  BentoObject* m_object = nullptr;
  BentoProperty* m_property = nullptr;
  BentoValue* m_value = nullptr;
};

}  // namespace

// Checks the magic bytes, settles the byte order, and only then reads the numbers, since they mean
// nothing until the order is known. On success m_label holds the table's place and m_labelBytes
// what the labels take up.
bool BentoReader::ReadLabel() {
  uint8_t raw[kOmfLabelSize];
  if (m_fileLength < kOmfLabelSize) return Fail("not a Bento container (shorter than its label)");
  m_stream->SetPosStream(m_fileLength - kOmfLabelSize, 0);
  if (m_stream->ReadStream(raw, 1, kOmfLabelSize) != uint64_t(kOmfLabelSize)) return Fail("short read of the label");
  if (std::memcmp(raw, kBentoMagic, 8) != 0) return Fail("not a Bento container (no magic bytes in the label)");
  // The fixed-record table is little-endian (a big-endian writer's major would read
  // 00 01); otherwise the flags say the order, and read the same either way.
  if (raw[12] == 1 && raw[13] == 0) {
    m_bigEndian = false;
  } else if (raw[12] == 0 && raw[13] == 1) {
    m_bigEndian = true;
  } else {
    // Bit 0 of either flag byte means little-endian: flags 01 01 give little, 00 00 give big.
    // Looking at both bytes avoids needing the order to read the flags.
    m_bigEndian = ((raw[8] | raw[9]) & 0x01) == 0;
  }
  std::memcpy(m_label.magic, raw, 8);
  m_label.flags = Get16(raw + 8, m_bigEndian);
  m_label.bufferSizeKiB = Get16(raw + 10, m_bigEndian);
  m_label.major = Get16(raw + 12, m_bigEndian);
  m_label.minor = Get16(raw + 14, m_bigEndian);
  if (m_label.major != 1 && m_label.major != 2) {
    return Fail("unknown Bento format version " + std::to_string(m_label.major));
  }
  // ReadToc takes this off the file's length, so that a table reaching into the label is refused.
  m_labelBytes = kOmfLabelSize;
  if (m_label.minor == 1) {
    // Past 4 GiB the table's place is in an extended label before the label.
    uint8_t extra[kOmfLabelSize];
    if (m_fileLength < 2 * kOmfLabelSize) return Fail("the extended label is missing");
    m_stream->SetPosStream(m_fileLength - 2 * kOmfLabelSize, 0);
    if (m_stream->ReadStream(extra, 1, kOmfLabelSize) != uint64_t(kOmfLabelSize)) {
      return Fail("short read of the extended label");
    }
    if (std::memcmp(extra, kBentoExtendedMagic, 8) != 0) return Fail("the extended label has no magic bytes");
    m_label.tocOffset = Get64(extra + 8, m_bigEndian);
    // The extended label holds two 8-byte numbers in the metadata's order, the offset and then the
    // size. The 4-byte fields of the ordinary label are not looked at in this case.
    m_label.tocSize = Get64(extra + 16, m_bigEndian);
    m_labelBytes = 2 * kOmfLabelSize;
  } else {
    m_label.tocOffset = Get32(raw + 16, m_bigEndian);
    m_label.tocSize = Get32(raw + 20, m_bigEndian);
  }
  // A buffer size of zero or past the table is taken as one buffer for the table.
  if (m_label.bufferSizeKiB == 0 || uint64_t(m_label.bufferSizeKiB) * 1024 > m_label.tocSize + 1024) {
    // A table of 3000 bytes with a buffer size of 0 becomes 3000 / 1024 + 1 = 3 KiB, one buffer
    // that covers it. WalkToc2 divides by this size, so zero must not get through.
    m_label.bufferSizeKiB = uint16_t(std::min<uint64_t>(m_label.tocSize / 1024 + 1, 0xFFFF));
  }
  return true;
}

// Clears what an earlier open left, then finds, checks and loads the table's bytes. It does not
// interpret them: that is for the two walks.
bool BentoReader::ReadToc(const std::string& path, std::vector<uint8_t>& toc) {
  m_error.clear();
  m_warning.clear();
  m_objects.clear();
  m_names.clear();
  m_nameIds.clear();
  m_order.clear();
  m_referenceValues.clear();
  m_referenceLists.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail("cannot open \"" + path + "\": " + std::strerror(errno));
  // The label is found from the end of the file, so the file needs a real length; a pipe or a
  // directory has none to offer.
  if (!S_ISREG(st.st_mode)) return Fail("\"" + path + "\" is not a regular file");
  m_stream = NewOmfStreamRefCon(path, &m_errors, 2);
  if (!m_stream || !m_stream->OpenStream("rb")) return Fail(m_errors.message);
  m_fileLength = m_stream->SizeStream();
  if (!ReadLabel()) return false;
  // The order is known once the label is read. This setting is for the data that Extract converts;
  // the table and label are decoded with Get16, Get32 and Get64.
  m_stream->setByteSwap(m_bigEndian != OmfHostIsBigEndian());
  const uint64_t body = uint64_t(m_fileLength) - m_labelBytes;
  // Sizes are compared by subtraction, since offset plus size from a damaged label could wrap.
  // With 1000 bytes before the label, offset 900 and size 200 fail, as 200 is more than the 100
  // left.
  if (uint64_t(m_fileLength) < m_labelBytes || m_label.tocOffset > body || m_label.tocSize > body - m_label.tocOffset) {
    return Fail("the table of contents (offset " + std::to_string(m_label.tocOffset) + ", " +
                std::to_string(m_label.tocSize) + " bytes) lies outside the file of " + std::to_string(m_fileLength) +
                " bytes");
  }
  // Comes before the allocation, so a wrong size in the label cannot ask for a huge buffer.
  if (m_label.tocSize > BentoLimits::kMaxTocSize) {
    return Fail("the table of contents is too large (" + std::to_string(m_label.tocSize) + " bytes)");
  }
  if (m_label.major == 1 && m_label.tocSize % kRecordSize != 0) {
    return Fail("the table of contents (" + std::to_string(m_label.tocSize) + " bytes) is not made of whole records");
  }
  toc.assign(size_t(m_label.tocSize), 0);
  m_stream->SetPosStream(int64_t(m_label.tocOffset), 0);
  // An empty table is accepted; there is just nothing to read.
  if (!toc.empty() && m_stream->ReadStream(toc.data(), 1, toc.size()) != toc.size()) {
    return Fail("short read of the table of contents");
  }
  return true;
}

bool BentoReader::CheckSegment(const BentoSegment& segment) {
  // Immediate bytes came with the table and have no place in the file to check.
  if (segment.immediate) return true;
  // Values lie in the data before the table.
  const uint64_t data = m_label.tocOffset;
  // Subtracting avoids overflow: with the table at 1000, a segment at 990 of 20 bytes fails
  // because only 10 bytes are left before it.
  if (segment.offset > data || segment.length > data - segment.offset) {
    return Fail("a value segment (offset " + std::to_string(segment.offset) + ", " + std::to_string(segment.length) +
                " bytes) lies outside the file's data");
  }
  return true;
}

// Major 1 has fixed records, major 2 coded entries; ReadLabel has let no other version through.
// Both walks give the walker the same calls, so names and objects are gathered by one piece of
// code for both.
bool BentoReader::WalkToc(const std::vector<uint8_t>& toc, Walker& walker) {
  return m_label.major == 1 ? WalkToc1(toc, walker) : WalkToc2(toc, walker);
}

// Each record names its object, property and type in full, so the only state carried on is the
// last ids and whether that record was marked continued.
bool BentoReader::WalkToc1(const std::vector<uint8_t>& toc, Walker& walker) {
  uint32_t object = 0, property = 0, type = 0;
  bool open = false;  // the last record said more segments follow
  size_t segments = 0;
  for (size_t at = 0; at + kRecordSize <= toc.size(); at += kRecordSize) {
    const uint8_t* r = &toc[at];
    auto bad = [&](const std::string& what) {
      return Fail("table of contents: " + what + " in the record at byte " + std::to_string(at));
    };
    const uint32_t o = Get32(r, m_bigEndian), p = Get32(r + 4, m_bigEndian), t = Get32(r + 8, m_bigEndian);
    const uint16_t flags = Get16(r + 22, m_bigEndian);
    if (o == 0 || p == 0 || t == 0) return bad("a zero id");
    // Only property and type are held to 24 bits; object ids may use all 32.
    if ((p >> 24) != 0 || (t >> 24) != 0) return bad("an id past 24 bits");
    if ((flags & ~(kRecordImmediate | kRecordContinued)) != 0) return bad("unknown flags " + Hex(flags));
    BentoSegment segment;
    if ((flags & kRecordImmediate) != 0) {
      segment.immediate = true;
      segment.length = Get32(r + 16, m_bigEndian);
      // The segment has room for four bytes. Those bytes are copied whole, and the length says how
      // many of them count.
      if (segment.length > 4) return bad("an immediate value of " + std::to_string(segment.length) + " bytes");
      std::memcpy(segment.bytes, r + 12, 4);
    } else {
      segment.offset = Get32(r + 12, m_bigEndian);
      segment.length = Get32(r + 16, m_bigEndian);
    }
    if (++segments > BentoLimits::kMaxSegments) return bad("too many values");
    // A record continues a value only if the one before was marked continued and all three ids
    // match. Two records with equal ids and no mark are two values of one property.
    const bool same = open && o == object && p == property && t == type;
    // A broken chain is a warning, not an error: the value keeps the segments it has, and this
    // record starts a new one.
    if (open && !same) m_warning = "a value of object " + Hex(object) + " ends on a segment marked continued";
    object = o;
    property = p;
    type = t;
    open = (flags & kRecordContinued) != 0;
    // Fixed records have no reference lists, so the list id is 0.
    if (!walker.Segment(o, p, t, segment, !same, 0)) return false;
  }
  if (open) m_warning = "the last value of the table ends on a segment marked continued";
  return true;
}

// Entries state only what changes: a new type keeps the object and property, and a new property
// keeps the object. The walk therefore carries these along, finds each entry's length from its
// code, checks that the entry is whole, and then decodes it.
bool BentoReader::WalkToc2(const std::vector<uint8_t>& toc, Walker& walker) {
  const size_t buffer = size_t(m_label.bufferSizeKiB) * 1024;
  uint32_t object = 0, property = 0, type = 0, referenceList = 0;
  bool current = false;  // an object, property and type are current
  bool open = false;     // the last segment said more follow
  // After a code 1, 2 or 3: what may still come before the first segment.
  enum { kNothing, kGenOrList, kList } header = kNothing;
  size_t segments = 0;
  size_t at = 0;
  while (at < toc.size()) {
    const size_t entryAt = at;
    const uint8_t op = toc[at];
    auto bad = [&](const std::string& what) {
      return Fail("table of contents: " + what + " at byte " + std::to_string(entryAt));
    };
    // Counts the bytes after the code byte, so the next entry begins at 1 + data.
    size_t data = 0;
    switch (op) {
      case kOpNewObject: case kOpOffset8Len4: case kOpContdOffset8Len4: data = 12; break;
      case kOpNewProperty: case kOpOffset4Len4: case kOpContdOffset4Len4: data = 8; break;
      case kOpNewType: case kOpExplicitGen: case kOpReferenceListId: case kOpContdImmediate4: data = 4; break;
      case kOpImmediate0: data = 0; break;
      // Values of one to three bytes still take up four bytes of data, which keeps the words
      // whole.
      case kOpImmediate0 + 1: case kOpImmediate0 + 2: case kOpImmediate0 + 3: case kOpImmediate4: data = 4; break;
      case kOpOffset8Len8: case kOpContdOffset8Len8: data = 16; break;
      case kOpEndOfBuffer: {
        // The rest of this buffer is padding.
        at = std::min(toc.size(), (entryAt / buffer + 1) * buffer);
        continue;
      }
      case kOpNop: ++at; continue;
      default: return bad("unknown entry " + std::to_string(op));
    }
    if (toc.size() - at < 1 + data) return bad("a truncated entry");
    // An entry must end in the buffer it starts in. One at byte 1020 with 8 bytes of data would
    // end at 1028, in the next buffer, and is refused.
    if ((entryAt / buffer) != ((entryAt + data) / buffer)) return bad("an entry across a buffer boundary");
    const uint8_t* d = &toc[at + 1];
    at += 1 + data;
    if (op != kOpNewObject && entryAt == 0) return bad("a table that does not begin with an object");
    switch (op) {
      case kOpNewObject:
      case kOpNewProperty:
      case kOpNewType: {
        if (open) m_warning = "a value of object " + Hex(object) + " ends on a segment marked continued";
        // The entry's words are read in turn: three for a new object, two for a new property, one
        // for a new type. Ids that are not given keep their last value.
        if (op == kOpNewObject) {
          object = Get32(d, m_bigEndian);
          d += 4;
        }
        if (op != kOpNewType) {
          property = Get32(d, m_bigEndian);
          d += 4;
        }
        type = Get32(d, m_bigEndian);
        if (op != kOpNewObject && !current) return bad("a property before any object");
        if (object == 0 || property == 0 || type == 0) return bad("a zero id");
        current = true;
        // Whatever was open ends here, so the next segment begins a value. The reference list goes
        // too, because it belongs to a single value.
        open = false;
        referenceList = 0;
        header = kGenOrList;
        break;
      }
      case kOpExplicitGen:
        // A generation may come only straight after a header, and before any reference list. Its
        // number is not kept.
        if (header != kGenOrList) return bad("a generation out of place");
        header = kList;
        break;
      case kOpReferenceListId:
        // A list is accepted after the header or after its generation, and only once, since the
        // state then falls back to kNothing.
        if (header == kNothing) return bad("a reference list out of place");
        referenceList = Get32(d, m_bigEndian);
        if (referenceList == 0) return bad("a zero reference list id");
        header = kNothing;
        break;
      default: {
        if (!current) return bad("a value before any object");
        header = kNothing;
        BentoSegment segment;
        bool continued = false;
        if (op >= kOpImmediate0 && op <= kOpContdImmediate4) {
          segment.immediate = true;
          segment.length = op == kOpContdImmediate4 ? 4 : uint64_t(op - kOpImmediate0);
          std::memcpy(segment.bytes, d, 4);
          continued = op == kOpContdImmediate4;
        } else if (op == kOpOffset4Len4 || op == kOpContdOffset4Len4) {
          segment.offset = Get32(d, m_bigEndian);
          segment.length = Get32(d + 4, m_bigEndian);
          continued = op == kOpContdOffset4Len4;
        } else if (op == kOpOffset8Len4 || op == kOpContdOffset8Len4) {
          // 8-byte quantities are two words, the high word first.
          segment.offset = (uint64_t(Get32(d, m_bigEndian)) << 32) | Get32(d + 4, m_bigEndian);
          segment.length = Get32(d + 8, m_bigEndian);
          continued = op == kOpContdOffset8Len4;
        } else {
          segment.offset = (uint64_t(Get32(d, m_bigEndian)) << 32) | Get32(d + 4, m_bigEndian);
          segment.length = (uint64_t(Get32(d + 8, m_bigEndian)) << 32) | Get32(d + 12, m_bigEndian);
          continued = op == kOpContdOffset8Len8;
        }
        if (++segments > BentoLimits::kMaxSegments) return bad("too many values");
        // Segments may follow one another without a new header. If the last was not marked
        // continued, the next is a further value with the same object, property and type.
        const bool first = !open;
        open = continued;
        if (!walker.Segment(object, property, type, segment, first, referenceList)) return false;
        // The continued segments of a value are told with the same list id; after the last one it
        // is dropped so that the next value does not inherit it.
        if (!continued) referenceList = 0;
        break;
      }
    }
  }
  if (open) m_warning = "the last value of the table ends on a segment marked continued";
  return true;
}

bool BentoReader::TakeNames(const std::vector<uint8_t>& toc) {
  // The names (and the reference lists) before any object is told of: a name object
  // may come after the objects that use it.
  struct Names : Walker {
    BentoReader& reader;
    struct Definition {
      // Counts all name values of the object, though only the first is kept. DefineName refuses
      // any count but one.
      size_t values = 0;
      BentoValue first;
    };
    std::map<uint32_t, Definition> definitions;
    std::map<uint32_t, size_t> lists;
    // The value that continued segments are added to; null while the value in hand is not wanted,
    // so its later segments are passed over.
    BentoValue* open = nullptr;
    explicit Names(BentoReader& r) : reader(r) {}
    bool Segment(uint32_t object, uint32_t property, uint32_t type, const BentoSegment& segment, bool first,
                 uint32_t) override {
      if (!first) {
        if (open != nullptr) {
          if (open->segments.size() >= BentoLimits::kMaxSegmentsPerValue) {
            return reader.Fail("table of contents: too many segments in a name of object " + Hex(object));
          }
          if (!reader.CheckSegment(segment)) return false;
          open->segments.push_back(segment);
        }
        return true;
      }
      open = nullptr;
      if (property == kBentoTypeNameProperty || property == kBentoPropertyNameProperty) {
        if (!reader.CheckSegment(segment)) return false;
        Definition& d = definitions[object];
        // The count before the increment is 0 for the first name value, and only that one is
        // stored and left open.
        if (d.values++ == 0) {
          d.first = BentoValue{type, {segment}};
          open = &d.first;
        }
      } else if (property == kBentoReferencesProperty && type == kBentoReferenceDataType) {
        if (!reader.CheckSegment(segment)) return false;
        // The first reference value of an object counts and further ones are passed over. It is
        // stored as segments, and its pairs are read when ResolveReference first needs them.
        if (lists[object]++ == 0) {
          reader.m_referenceValues[object] = BentoValue{type, {segment}};
          open = &reader.m_referenceValues[object];
        }
      }
      return true;
    }
  } names(*this);
  if (!WalkToc(toc, names)) return false;
  // Names are read after the walk, because a name may have several segments and is complete only
  // then.
  for (const auto& [id, definition] : names.definitions) {
    if (!DefineName(id, definition.first, definition.values)) return false;
  }
  return true;
}

// Runs after TakeNames, since IsDefined decides what is told. The sink gets BeginObject,
// BeginProperty, then AddValue with any continuations. Sink calls for an object or property are
// made only when it changes.
bool BentoReader::ParseToc(const std::vector<uint8_t>& toc, BentoTocSink& sink) {
  // Tells the sink of the values it may know: Bento's own properties, names, reference
  // lists and values of unnamed properties or types are passed over.
  struct Telling : Walker {
    BentoReader& reader;
    BentoTocSink& sink;
    uint32_t object = 0, property = 0;
    bool objectTold = false, propertyTold = false;
    bool telling = false;  // the value in hand is told
    size_t properties = 0;
    size_t valueSegments = 0;
    Telling(BentoReader& r, BentoTocSink& s) : reader(r), sink(s) {}
    bool Segment(uint32_t o, uint32_t p, uint32_t t, const BentoSegment& segment, bool first,
                 uint32_t referenceList) override {
      auto bad = [&](const std::string& what) {
        return reader.Fail("table of contents: " + what + " (object " + Hex(o) + ")");
      };
      if (!first) {
        // The later segments of a value that was passed over are passed over with it.
        if (!telling) return true;
        if (!reader.CheckSegment(segment)) return false;
        if (++valueSegments > BentoLimits::kMaxSegmentsPerValue) return bad("too many segments");
        sink.ContinueValue(segment);
        return true;
      }
      telling = false;
      // The range check must stay after this line. The table's own extent, which Close records,
      // begins where the data ends and would not pass CheckSegment.
      if (IsBentoOwn(p) || IsBentoOwn(t) || !reader.IsDefined(p) || !reader.IsDefined(t)) return true;
      if (!reader.CheckSegment(segment)) return false;
      // A value that was passed over does not break the run. For object 5 with told property A, a
      // hidden one, then told property B, the sink gets one BeginObject and two BeginProperty
      // calls.
      if (!objectTold || o != object) {
        if (!sink.BeginObject(o)) return bad("too many objects");
        object = o;
        objectTold = true;
        // Without this, an object that starts with the property the last one ended on would get no
        // BeginProperty.
        propertyTold = false;
      }
      if (!propertyTold || p != property) {
        // This limit is over the whole table; the one for a single object is the sink's own, told
        // by its false answer.
        if (++properties > BentoLimits::kMaxProperties) return bad("too many properties");
        if (!sink.BeginProperty(p)) return bad("too many properties in one object");
        property = p;
        propertyTold = true;
      }
      sink.AddValue(t, segment);
      // Comes after AddValue because it speaks of the value just added.
      if (referenceList != 0) sink.ReferenceList(referenceList);
      telling = true;
      valueSegments = 1;
      return true;
    }
  } telling(*this, sink);
  return WalkToc(toc, telling);
}

// The same path as Open, but into the caller's own sink. The reader's object map stays empty, so
// Object finds nothing afterwards, while names and values can still be read.
bool BentoReader::OpenInto(const std::string& path, BentoTocSink& sink) {
  std::vector<uint8_t> toc;
  if (!ReadToc(path, toc)) return false;
  if (!TakeNames(toc)) return false;
  return ParseToc(toc, sink);
}

// A name is one ASCII value that ends in a zero byte and has none before it: three bytes "ab" and
// zero give the name "ab". The length limit is checked before the string is allocated.
bool BentoReader::DefineName(uint32_t id, const BentoValue& first, size_t valueCount) {
  if (valueCount != 1 || first.type != kBentoAsciiType) {
    return Fail("name object " + Hex(id) + " has a malformed name");
  }
  const uint64_t length = first.Length();
  if (length == 0 || length > BentoLimits::kMaxNameLength) {
    return Fail("name object " + Hex(id) + " has a name of " + std::to_string(length) + " bytes");
  }
  std::string name(size_t(length), '\0');
  if (!ReadValue(first, 0, name.data(), length)) return false;
  if (name.back() != 0) return Fail("name object " + Hex(id) + " has an unterminated name");
  name.pop_back();
  if (name.find('\0') != std::string::npos || name.empty()) {
    return Fail("name object " + Hex(id) + " has a malformed name");
  }
  m_names[id] = name;
  // If two objects carry the same name, the entry made first stays. Definitions come in order of
  // id, so NameId gives the lower one, while Name still works for both.
  m_nameIds.emplace(name, id);
  return true;
}

bool BentoReader::FailUndefined(uint32_t object, uint32_t nameId, bool type) {
  return Fail("object " + Hex(object) + (type ? " uses the undefined type " : " uses the undefined property ") +
              Hex(nameId));
}

bool BentoReader::Open(const std::string& path) {
  std::vector<uint8_t> toc;
  if (!ReadToc(path, toc)) return false;
  if (!TakeNames(toc)) return false;
  BentoObjectsSink sink(m_objects);
  if (!ParseToc(toc, sink)) return false;
  // The map gives the ids in ascending order, so m_order follows the ids and not the table's
  // order.
  for (const auto& [id, object] : m_objects) m_order.push_back(id);
  return true;
}

// Turns the key stored in a value into an object id by way of the value's reference list. A key
// not in the list, or a list that does not exist, gives the key itself; a list that cannot be read
// gives 0.
uint32_t BentoReader::ResolveReference(uint32_t recording, uint32_t key) {
  auto list = m_referenceLists.find(recording);
  if (list == m_referenceLists.end()) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    auto value = m_referenceValues.find(recording);
    if (value != m_referenceValues.end()) {
      const uint64_t length = value->second.Length();
      // The list is made of pairs, key and then id, 4 bytes each. A length of 12 leaves half a
      // pair over, so the answer is 0 and nothing is cached.
      if (length % 8 != 0 || length > BentoLimits::kMaxTocSize) return 0;
      std::vector<uint8_t> bytes(static_cast<size_t>(length));
      if (!ReadValue(value->second, 0, bytes.data(), length)) return 0;
      for (size_t i = 0; i < bytes.size(); i += 8) {
        pairs.emplace_back(Get32(&bytes[i], m_bigEndian), Get32(&bytes[i + 4], m_bigEndian));
      }
    }
    // An empty list is cached too, so a missing one is looked for only once.
    list = m_referenceLists.emplace(recording, std::move(pairs)).first;
  }
  for (const auto& [k, id] : list->second) {
    if (k == key) return id;
  }
  return key;
}

// Needs a container opened before, as it uses the stream and the byte order ReadToc set on it.
void BentoReader::Extract(const void* source, int length, void* destination) const {
  m_stream->ExtractData(source, length, destination);
}

// The pointer stays good until the reader is opened again, which clears the map.
const BentoObject* BentoReader::Object(uint32_t id) const {
  auto it = m_objects.find(id);
  return it == m_objects.end() ? nullptr : &it->second;
}

std::string BentoReader::Name(uint32_t id) const {
  auto it = m_names.find(id);
  return it == m_names.end() ? std::string() : it->second;
}

// Zero can stand for "not found" because the walks refuse a table with a zero id.
uint32_t BentoReader::NameId(const std::string& name) const {
  auto it = m_nameIds.find(name);
  return it == m_nameIds.end() ? 0 : it->second;
}

// Gathers a range that may lie over several segments. With segments of 10 and 20 bytes, reading 5
// at 12 passes the first, leaves a skip of 2, and takes all 5 from the second.
bool BentoReader::ReadValue(const BentoValue& value, uint64_t at, void* out, uint64_t n) {
  if (n == 0) return true;
  const uint64_t length = value.Length();
  // Comparing with what is left after `at` avoids a sum that could wrap. A failure here is kept as
  // the reader's error.
  if (at > length || n > length - at) return Fail("a read past the end of a value");
  uint8_t* dest = static_cast<uint8_t*>(out);
  uint64_t skip = at;
  for (const BentoSegment& s : value.segments) {
    if (n == 0) break;
    if (skip >= s.length) {
      skip -= s.length;
      continue;
    }
    const uint64_t take = std::min(n, s.length - skip);
    if (s.immediate) {
      std::memcpy(dest, s.bytes + skip, size_t(take));
    } else {
      m_stream->SetPosStream(int64_t(s.offset + skip), 0);
      if (m_stream->ReadStream(dest, 1, take) != take) return Fail("short read of a value");
    }
    dest += take;
    n -= take;
    // Only the first segment used can start in its middle; those after it are read from their
    // beginning.
    skip = 0;
  }
  return true;
}

// Writer ------------------------------------------------------------------------------

bool BentoWriter::Fail(const std::string& text) {
  if (m_error.empty()) m_error = text;
  // This stays set, so Close will not put the file in place even if the caller did not look at the
  // failed call's result.
  m_failed = true;
  return false;
}

// A name still held in m_temp means the container never took its place, so the partial file is
// removed. The stream is let go first.
BentoWriter::~BentoWriter() {
  if (!m_temp.empty()) {
    m_stream.reset();
    ::unlink(m_temp.c_str());
  }
}

bool BentoWriter::Create(const std::string& path, bool bigEndian, int revisionCode) {
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link is refused rather than followed. A name
  // that does not exist yet is fine.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Fail("\"" + path + "\" is not a regular file; it is not replaced");
  }
  // The container is written beside its name and takes the name only when whole.
  const std::string partial = plat::PartialFileFor(path);
  ::unlink(partial.c_str());
  // O_EXCL makes sure this call creates the file: anything that appeared after the unlink above
  // makes it fail. The stream then opens the file by name.
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Fail("cannot create \"" + path + "\": " + std::strerror(errno));
  ::close(fd);
  // From here on the destructor owns the removal of the file.
  m_temp = partial;
  m_path = path;
  m_bigEndian = bigEndian;
  m_records = revisionCode == 0;
  // The fixed-record table is written little-endian whatever the order of the data, so the two
  // orders are kept apart. Format uses one, FormatMetadata the other.
  m_metaBigEndian = m_records ? false : bigEndian;
  m_stream = NewOmfStreamRefCon(m_temp, &m_errors, revisionCode);
  if (!m_stream || !m_stream->OpenStream("wb+")) return Fail(m_errors.message);
  m_stream->setByteSwap(bigEndian != OmfHostIsBigEndian());
  return true;
}

// Ids only go up, and Close records the next one as the seed, so no object may be made after that
// point.
uint32_t BentoWriter::NewObject() {
  const uint32_t id = m_nextId++;
  m_objects[id].id = id;
  return id;
}

// The table object has a fixed id and does not use up the counter. Properties added to it are
// written after Bento's own ones.
uint32_t BentoWriter::TocObject() {
  m_objects[kBentoTocObject].id = kBentoTocObject;
  return kBentoTocObject;
}

uint32_t BentoWriter::NameId(const std::string& name, bool type) {
  // The kind is part of the key: the same text used as a property and as a type gets two name
  // objects.
  auto it = m_names.find({name, type});
  if (it != m_names.end()) return it->second;
  // The name's bytes are written when the file is closed, before the table.
  const uint32_t id = NewObject();
  m_names.emplace(std::make_pair(name, type), id);
  // Makes an empty property now, as the object's first. Close relies on finding it at
  // properties[0] when it fills in the bytes.
  PropertyOf(id, type ? kBentoTypeNameProperty : kBentoPropertyNameProperty);
  return id;
}

// Makes the object and the property if they are missing. The reference points into the object's
// vector, so it must not be held while another property is added to that object.
BentoProperty& BentoWriter::PropertyOf(uint32_t object, uint32_t property) {
  BentoObject& o = m_objects[object];
  o.id = object;
  BentoProperty* p = o.Find(property);
  if (p == nullptr) {
    o.properties.push_back(BentoProperty{property, {}});
    p = &o.properties.back();
  }
  return *p;
}

bool BentoWriter::WriteBytes(const void* data, uint64_t length, BentoValue& value) {
  // A new value of up to 4 bytes stays in the table and needs no open stream: 3 bytes are held in
  // the segment, 5 go to the file. An empty value also gets a segment, of length 0.
  if (value.segments.empty() && length <= 4) {
    BentoSegment s;
    s.immediate = true;
    s.length = length;
    if (length != 0) std::memcpy(s.bytes, data, size_t(length));
    value.segments.push_back(s);
    return true;
  }
  if (length == 0) return true;
  if (!m_stream) return Fail("no container is open");
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (length != 0) {
    // A segment holds at most 4 GiB - 1 bytes: larger values take several.
    const uint64_t take = std::min<uint64_t>(length, 0xFFFFFFFFu);
    BentoSegment* last = value.segments.empty() ? nullptr : &value.segments.back();
    // Other calls move the stream's position, so each write seeks to m_end first.
    m_stream->SetPosStream(int64_t(m_end), 0);
    if (m_stream->WriteStream(bytes, 1, take) != take) return Fail("write failed: " + std::string(std::strerror(errno)));
    // Bytes that follow directly on the last segment make it longer: a segment at 100 of 50 bytes
    // with m_end at 150 takes 10 more and becomes 60. If another value was written in between, or
    // the length would pass 32 bits, a new segment begins.
    if (last != nullptr && !last->immediate && last->offset + last->length == m_end && last->length + take <= 0xFFFFFFFFu) {
      last->length += take;
    } else {
      BentoSegment s;
      s.offset = m_end;
      s.length = take;
      value.segments.push_back(s);
    }
    m_end += take;
    bytes += take;
    length -= take;
  }
  return true;
}

// Gives back the value's place in its property, which AppendToValue, ReserveInValue and
// OverwriteValue take as `index`.
size_t BentoWriter::AddValue(uint32_t object, const std::string& property, const std::string& type, const void* data,
                             uint64_t length, const std::vector<uint32_t>* references) {
  const uint32_t pid = NameId(property, false);
  const uint32_t tid = NameId(type, true);
  BentoValue value;
  value.type = tid;
  // The result is not looked at here; a failed write is held in m_failed and makes Close fail.
  WriteBytes(data, length, value);
  // Taken only after NameId and the write, so the reference is fresh when the value is pushed.
  BentoProperty& p = PropertyOf(object, pid);
  p.values.push_back(std::move(value));
  const size_t index = p.values.size() - 1;
  // Only noted here. Close turns the list into a recording object when it writes a coded table; a
  // fixed-record table does not use it.
  if (references != nullptr && !references->empty()) m_references[{object, pid, index}] = *references;
  return index;
}

bool BentoWriter::AppendToValue(uint32_t object, const std::string& property, size_t index, const void* data,
                                uint64_t length) {
  BentoProperty& p = PropertyOf(object, NameId(property));
  if (index >= p.values.size()) return Fail("no such value");
  BentoValue& value = p.values[index];
  if (length == 0) return true;
  if (!value.segments.empty() && value.segments.back().immediate) {
    // An immediate value that grows past 4 bytes moves into the file.
    const BentoSegment held = value.segments.back();
    std::vector<uint8_t> joined(held.bytes, held.bytes + held.length);
    joined.insert(joined.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    value.segments.clear();
    return WriteBytes(joined.data(), joined.size(), value);
  }
  return WriteBytes(data, length, value);
}

// Sets space aside by moving m_end on, and writes nothing. OverwriteValue can fill it in later,
// once the bytes are known.
bool BentoWriter::ReserveInValue(uint32_t object, const std::string& property, size_t index, uint64_t length) {
  BentoProperty& p = PropertyOf(object, NameId(property));
  if (index >= p.values.size()) return Fail("no such value");
  BentoValue& value = p.values[index];
  if (!value.segments.empty() && value.segments.back().immediate) {
    // An empty value added beforehand holds one immediate segment of length 0, which can be
    // dropped. Real immediate bytes cannot be joined to reserved space.
    if (value.segments.back().length != 0) return Fail("a reservation after immediate bytes");
    value.segments.clear();
  }
  while (length != 0) {
    const uint64_t take = std::min<uint64_t>(length, 0xFFFFFFFFu);
    BentoSegment* last = value.segments.empty() ? nullptr : &value.segments.back();
    if (last != nullptr && last->offset + last->length == m_end && last->length + take <= 0xFFFFFFFFu) {
      last->length += take;
    } else {
      BentoSegment s;
      s.offset = m_end;
      s.length = take;
      value.segments.push_back(s);
    }
    m_end += take;
    length -= take;
  }
  return true;
}

// Changes bytes in place and cannot make the value longer, so m_end stays as it is. The range is
// checked before anything is written.
bool BentoWriter::OverwriteValue(uint32_t object, const std::string& property, size_t index, uint64_t at,
                                 const void* data, uint64_t length) {
  BentoProperty& p = PropertyOf(object, NameId(property));
  if (index >= p.values.size()) return Fail("no such value");
  BentoValue& value = p.values[index];
  if (at > value.Length() || length > value.Length() - at) return Fail("an overwrite past the end of a value");
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint64_t segmentStart = 0;
  for (BentoSegment& s : value.segments) {
    const uint64_t segmentEnd = segmentStart + s.length;
    // With segments of 10 and 20 bytes, 5 bytes at 8 put 2 at the end of the first. Then `at` is
    // 10, the start of the second, which takes the other 3.
    if (length != 0 && at < segmentEnd) {
      const uint64_t within = at - segmentStart;
      const uint64_t take = std::min(length, s.length - within);
      if (s.immediate) {
        std::memcpy(s.bytes + within, bytes, size_t(take));
      } else {
        m_stream->SetPosStream(int64_t(s.offset + within), 0);
        if (m_stream->WriteStream(bytes, 1, take) != take) {
          return Fail("write failed: " + std::string(std::strerror(errno)));
        }
      }
      at += take;
      bytes += take;
      length -= take;
    }
    segmentStart = segmentEnd;
  }
  return length == 0;
}

void BentoWriter::Format(void* destination, int length, const void* source) const {
  m_stream->FormatData(destination, length, source);
}

void BentoWriter::FormatMetadata(void* destination, int length, const void* source) const {
  // Metadata may have another order than the data, so this does not go through the stream. Only
  // the number sizes 2, 4 and 8 are turned round; other lengths are copied as they are.
  if (m_metaBigEndian != OmfHostIsBigEndian() && (length == 2 || length == 4 || length == 8)) {
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = static_cast<uint8_t*>(destination);
    for (int i = 0; i < length; ++i) d[i] = s[length - 1 - i];
  } else if (length > 0) {
    std::memcpy(destination, source, size_t(length));
  }
}

// Leaves a gap up to `offset` that no segment covers unless one was reserved there. Going back
// would put new bytes over stored values.
bool BentoWriter::SkipTo(uint64_t offset) {
  if (offset < m_end) return Fail("cannot skip backwards");
  m_end = offset;
  return true;
}

namespace {

// The objects of a table in the order written: the table object first, the others by
// id (or in reverse, for tests of readers).
std::vector<const BentoObject*> TocOrder(const std::map<uint32_t, BentoObject>& objects, bool reverse) {
  std::vector<const BentoObject*> order;
  for (const auto& [id, object] : objects) {
    if (id != kBentoTocObject) order.push_back(&object);
  }
  if (reverse) std::reverse(order.begin(), order.end());
  auto toc = objects.find(kBentoTocObject);
  // Put in after the reversal, so the table object leads in both orders.
  if (toc != objects.end()) order.insert(order.begin(), &toc->second);
  return order;
}

}  // namespace

// Writes the entries WalkToc2 reads, leaving out ids that have not changed. The two patch
// arguments receive the places where Close later fills in the extents of the table and of the
// container.
std::vector<uint8_t> BentoWriter::CodedToc(uint64_t tocOffset, size_t* tocPatch, size_t* filePatch) {
  std::vector<uint8_t> toc;
  // Each buffer states the generation again after its first header; this says whether the current
  // one has.
  bool generationInBuffer = false;
  const bool meta = m_metaBigEndian;
  // Starts a new buffer when an entry of `n` bytes would not fit in this one.
  auto room = [&](size_t n) {
    const size_t used = toc.size() % kTocBuffer;
    // An entry may just fill the buffer. With 1018 bytes used, an entry of 9 would reach 1027, so
    // the end mark goes at 1018 and filler up to 1024. A buffer that is not full has at least the
    // one byte the mark needs.
    if (used != 0 && used + n > kTocBuffer) {
      toc.push_back(kOpEndOfBuffer);
      while (toc.size() % kTocBuffer != 0) toc.push_back(kOpNop);
    }
    if (toc.size() % kTocBuffer == 0) generationInBuffer = false;
  };
  auto word = [&](uint32_t v) {
    uint8_t b[4];
    Put32(b, v, meta);
    toc.insert(toc.end(), b, b + 4);
  };
  auto entry = [&](uint8_t code, std::initializer_list<uint32_t> words) {
    // Room is made for the whole entry before its code, as the reader refuses one that crosses a
    // buffer's end.
    room(1 + 4 * words.size());
    toc.push_back(code);
    for (const uint32_t w : words) word(w);
  };
  // The order is header, generation, reference list, the only one WalkToc2 accepts.
  auto header = [&](uint8_t code, std::initializer_list<uint32_t> words, uint32_t recorder) {
    entry(code, words);
    if (!generationInBuffer) {
      entry(kOpExplicitGen, {kGeneration});
      generationInBuffer = true;
    }
    if (recorder != 0) entry(kOpReferenceListId, {recorder});
  };
  auto segment = [&](const BentoSegment& s, bool more, size_t* patch) {
    if (s.immediate) {
      if (more) {
        room(5);
        toc.push_back(kOpContdImmediate4);
      } else {
        room(s.length == 0 ? 1 : 5);
        // The code is 9 plus the length, so 3 bytes give 12. Four bytes follow for any length but
        // 0.
        toc.push_back(uint8_t(kOpImmediate0 + s.length));
      }
      if (more || s.length != 0) toc.insert(toc.end(), s.bytes, s.bytes + 4);
    } else if (s.offset <= 0xFFFFFFFFu && s.length <= 0xFFFFFFFFu) {
      room(9);
      // Taken after room, which may have padded and moved the entry; the 1 steps over the code
      // byte. Only this form is patched, and Close's placeholders have offset and length 0, so
      // they come here.
      if (patch != nullptr) *patch = toc.size() + 1;
      toc.push_back(more ? kOpContdOffset4Len4 : kOpOffset4Len4);
      word(uint32_t(s.offset));
      word(uint32_t(s.length));
    } else if (s.length <= 0xFFFFFFFFu) {
      // The high word goes first in both byte orders, as WalkToc2 expects.
      entry(more ? kOpContdOffset8Len4 : kOpOffset8Len4, {uint32_t(s.offset >> 32), uint32_t(s.offset), uint32_t(s.length)});
    } else {
      entry(more ? kOpContdOffset8Len8 : kOpOffset8Len8,
            {uint32_t(s.offset >> 32), uint32_t(s.offset), uint32_t(s.length >> 32), uint32_t(s.length)});
    }
  };
  for (const BentoObject* object : TocOrder(m_objects, m_reverse)) {
    bool firstOfObject = true;
    for (const BentoProperty& p : object->properties) {
      for (size_t i = 0; i < p.values.size(); ++i) {
        const BentoValue& v = p.values[i];
        auto rec = m_recorders.find({object->id, p.id, i});
        const uint32_t recorder = rec == m_recorders.end() ? 0 : rec->second;
        if (firstOfObject) {
          header(kOpNewObject, {object->id, p.id, v.type}, recorder);
        } else if (i != 0) {
          // Further values of a property need only their type; the object and property are still
          // current.
          header(kOpNewType, {v.type}, recorder);
        } else {
          header(kOpNewProperty, {p.id, v.type}, recorder);
        }
        firstOfObject = false;
        size_t* patch = nullptr;
        if (object->id == kBentoTocObject && p.id == kBentoTocProperty) patch = tocPatch;
        if (object->id == kBentoTocObject && p.id == kBentoContainerProperty) patch = filePatch;
        for (size_t k = 0; k < v.segments.size(); ++k) segment(v.segments[k], k + 1 < v.segments.size(), patch);
      }
    }
  }
  // The last buffer ends on a multiple of 4.
  if (toc.size() % 4 != 0) {
    // A table of 1021 bytes gets the end mark and two filler bytes, which makes 1024.
    toc.push_back(kOpEndOfBuffer);
    while (toc.size() % 4 != 0) toc.push_back(kOpNop);
  }
  (void)tocOffset;
  return toc;
}

// Writes one record for each segment, with all ids repeated and always little-endian.
std::vector<uint8_t> BentoWriter::RecordToc(uint64_t tocOffset, size_t* tocPatch, size_t* filePatch) {
  std::vector<uint8_t> toc;
  for (const BentoObject* object : TocOrder(m_objects, m_reverse)) {
    for (const BentoProperty& p : object->properties) {
      for (const BentoValue& v : p.values) {
        for (size_t k = 0; k < v.segments.size(); ++k) {
          const BentoSegment& s = v.segments[k];
          uint8_t r[kRecordSize] = {};
          Put32(r, object->id, false);
          Put32(r + 4, p.id, false);
          Put32(r + 8, v.type, false);
          uint16_t flags = k + 1 < v.segments.size() ? kRecordContinued : 0;
          if (s.immediate) {
            std::memcpy(r + 12, s.bytes, 4);
            flags |= kRecordImmediate;
          } else {
            // The offset is at byte 12 of the record and the length right after it. For the third
            // record that is 48 + 12 = 60.
            if (object->id == kBentoTocObject && p.id == kBentoTocProperty) *tocPatch = toc.size() + 12;
            if (object->id == kBentoTocObject && p.id == kBentoContainerProperty) *filePatch = toc.size() + 12;
            // Nothing is lost by the cut to 32 bits: Close has refused a container with more data
            // than that.
            Put32(r + 12, uint32_t(s.offset), false);
          }
          Put32(r + 16, uint32_t(s.length), false);
          Put16(r + 20, uint16_t(kGeneration), false);
          Put16(r + 22, flags, false);
          toc.insert(toc.end(), r, r + kRecordSize);
        }
      }
    }
  }
  (void)tocOffset;
  return toc;
}

// Order matters here: reference lists and names may still add bytes and objects, so they come
// before the seed, the seed before the table, and the table before the label that points to it.
// The file takes its final name only after all writes have succeeded.
bool BentoWriter::Close() {
  if (!m_stream) return Fail("no container is open");
  if (m_records && m_end > 0xFFFFFFFFu) return Fail("an OMF 1.x container cannot hold more than 4 GiB");
  // The reference lists of the coded table: one recording object for each value that
  // holds references, listing (key, object) pairs; the key is the object's id.
  if (!m_records) {
    for (const auto& [where, ids] : m_references) {
      // Recording objects take ids from the same counter, so they have to exist before the seed is
      // stored.
      const uint32_t recorder = NewObject();
      m_recorders[where] = recorder;
      std::vector<uint8_t> pairs(ids.size() * 8);
      for (size_t i = 0; i < ids.size(); ++i) {
        Put32(&pairs[8 * i], ids[i], m_metaBigEndian);
        Put32(&pairs[8 * i + 4], ids[i], m_metaBigEndian);
      }
      BentoValue value;
      value.type = kBentoReferenceDataType;
      WriteBytes(pairs.data(), pairs.size(), value);
      PropertyOf(recorder, kBentoReferencesProperty).values.push_back(std::move(value));
    }
  }
  // The names' bytes, in the order the names were made.
  {
    std::vector<std::pair<uint32_t, const std::string*>> names;
    for (const auto& [key, id] : m_names) names.emplace_back(id, &key.first);
    // Ids rise as names are made, so sorting by id gives that order.
    std::sort(names.begin(), names.end());
    for (const auto& [id, name] : names) {
      BentoObject& o = m_objects[id];
      BentoValue value;
      value.type = kBentoAsciiType;
      // The extra byte is the closing zero that DefineName demands. A name of three letters makes
      // four bytes and stays in the table as an immediate value.
      WriteBytes(name->c_str(), name->size() + 1, value);
      o.properties[0].values.clear();
      o.properties[0].values.push_back(std::move(value));
    }
  }
  // The table object's own properties (its other properties, the head's, follow).
  {
    BentoObject& toc = m_objects[kBentoTocObject];
    toc.id = kBentoTocObject;
    std::vector<BentoProperty> own;
    auto immediate = [&](uint32_t property, uint32_t v) {
      BentoSegment s;
      s.immediate = true;
      s.length = 4;
      // These are values and not part of the table's structure, so they use the data's byte order.
      Put32(s.bytes, v, m_bigEndian);
      own.push_back(BentoProperty{property, {BentoValue{kBentoStandardType, {s}}}});
    };
    // The seed is the next free id and is right only because no object is made after this.
    immediate(kBentoSeedProperty, m_nextId);
    immediate(kBentoMinIdProperty, kBentoFirstFreeId);
    BentoSegment placeholder;  // patched once the table is written
    // Not immediate, so that the table gives it an offset and a length that can be overwritten
    // later without changing the table's size.
    placeholder.offset = 0;
    placeholder.length = 0;
    own.push_back(BentoProperty{kBentoTocProperty, {BentoValue{kBentoStandardType, {placeholder}}}});
    own.push_back(BentoProperty{kBentoContainerProperty, {BentoValue{kBentoStandardType, {placeholder}}}});
    immediate(kBentoDeletedProperty, 0);
    for (BentoProperty& p : toc.properties) own.push_back(std::move(p));
    toc.properties = std::move(own);
  }
  // The table starts on a multiple of 4, after 0xFF filler.
  if (m_end % 4 != 0) {
    const uint8_t fill[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // With m_end at 1021, 4 - 1 = 3 bytes of filler bring the table to 1024.
    const size_t n = size_t(4 - m_end % 4);
    m_stream->SetPosStream(int64_t(m_end), 0);
    if (m_stream->WriteStream(fill, 1, n) != n) return Fail("write failed: " + std::string(std::strerror(errno)));
    m_end += n;
  }
  const uint64_t tocOffset = m_end;
  size_t tocPatch = SIZE_MAX, filePatch = SIZE_MAX;
  std::vector<uint8_t> toc =
      m_records ? RecordToc(tocOffset, &tocPatch, &filePatch) : CodedToc(tocOffset, &tocPatch, &filePatch);
  const uint64_t tocSize = toc.size();
  // True once the table ends at 4 GiB or beyond: a sum of 0x100000000 gives 1. The label's 4-byte
  // fields are then left at 0 and an extended label is added.
  const bool far = ((tocOffset + tocSize) >> 32) != 0;
  const uint64_t fileSize = tocOffset + tocSize + kOmfLabelSize * (far ? 2 : 1);
  // The table's own extent and the container's, now known.
  auto patch = [&](size_t at, uint64_t offset, uint64_t length) {
    if (at == SIZE_MAX || at + 8 > toc.size()) return;
    Put32(&toc[at], uint32_t(offset), m_metaBigEndian);
    // The container's length includes the label, so it can pass 32 bits even when the table ends
    // just below 4 GiB; it is then held at the largest value.
    Put32(&toc[at + 4], uint32_t(std::min<uint64_t>(length, 0xFFFFFFFFu)), m_metaBigEndian);
  };
  if (!far) {
    patch(tocPatch, tocOffset, tocSize);
    patch(filePatch, 0, fileSize);
  }
  m_stream->SetPosStream(int64_t(tocOffset), 0);
  if (!toc.empty() && m_stream->WriteStream(toc.data(), 1, toc.size()) != toc.size()) {
    return Fail("writing the table of contents failed");
  }
  m_stream->SetPosStream(int64_t(tocOffset + tocSize), 0);
  uint8_t label[2 * kOmfLabelSize] = {};
  size_t labelBytes = kOmfLabelSize;
  uint8_t* l = label;
  if (far) {
    std::memcpy(label, kBentoExtendedMagic, 8);
    for (int half = 0; half < 2; ++half) {
      const uint64_t v = half == 0 ? tocOffset : tocSize;
      // Get64 reads these back in the metadata's order: the high word comes first when big-endian
      // and second when little-endian.
      Put32(label + 8 + 8 * half + (m_metaBigEndian ? 0 : 4), uint32_t(v >> 32), m_metaBigEndian);
      Put32(label + 8 + 8 * half + (m_metaBigEndian ? 4 : 0), uint32_t(v), m_metaBigEndian);
    }
    // The ordinary label stays last in the file, where ReadLabel looks first.
    l = label + kOmfLabelSize;
    labelBytes = 2 * kOmfLabelSize;
  }
  std::memcpy(l, kBentoMagic, 8);
  Put16(l + 8, m_metaBigEndian ? 0 : (m_records ? 0 : kFlagLittleEndian), m_metaBigEndian);
  Put16(l + 10, 1, m_metaBigEndian);
  Put16(l + 12, m_records ? 1 : 2, m_metaBigEndian);
  // Minor 1 is what sends ReadLabel to the extended label.
  Put16(l + 14, far ? 1 : 0, m_metaBigEndian);
  Put32(l + 16, far ? 0 : uint32_t(tocOffset), m_metaBigEndian);
  Put32(l + 20, far ? 0 : uint32_t(tocSize), m_metaBigEndian);
  if (m_stream->WriteStream(label, 1, labelBytes) != labelBytes) return Fail("writing the label failed");
  // Flushed before closing, so that an error in writing out buffered bytes is still seen and
  // reported.
  if (m_stream->FlushStream() != 0) return Fail("flush failed: " + std::string(std::strerror(errno)));
  m_stream->CloseStream();
  m_stream.reset();
  // An earlier failure ends here. m_temp is still set, so the destructor removes the partial file
  // and whatever stood at the final name is left alone.
  if (m_failed) return false;
  struct stat st {};
  // Looked at again because the name may have changed since Create.
  if (::lstat(m_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Fail("\"" + m_path + "\" is not a regular file; it is not replaced");
  }
  std::string why;
  const bool placed = plat::ReplaceWithFile(m_temp, m_path, &why);
  // Cleared whether or not the move worked, so the destructor will not unlink that name
  // afterwards.
  m_temp.clear();
  if (!placed) return Fail("cannot put the new container in place: " + why);
  return true;
}
