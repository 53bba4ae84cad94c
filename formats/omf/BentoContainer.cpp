#include "formats/omf/BentoContainer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Table-of-contents opcodes.
enum : uint8_t {
  kOpNewObject = 0x01,
  kOpNewProperty = 0x02,
  kOpNewType = 0x03,
  kOpExplicitGen = 0x04,
  kOpOffset4Len4 = 0x05,
  kOpContdOffset4Len4 = 0x06,
  kOpOffset8Len4 = 0x07,
  kOpContdOffset8Len4 = 0x08,
  kOpImmediate0 = 0x09,  // 0x09 to 0x0D: immediate values of 0 to 4 bytes
  kOpImmediate4 = 0x0D,
  kOpContdImmediate4 = 0x0E,
  kOpReferenceListId = 0x0F,
  kOpEndOfBuffer = 0x18,
  kOpNop = 0xFF,
};

// The label flag that marks a container whose table and values are big-endian. Both
// bytes carry it, so it reads the same in either order.
constexpr uint16_t kFlagBigEndian = 0x0202;
constexpr uint16_t kBentoMajor = 1;
constexpr uint16_t kTocBufferKiB = 8;

std::string Hex(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

bool OmfHostIsBigEndian() {
  const uint16_t probe = 1;
  uint8_t first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

uint64_t BentoValue::Length() const {
  uint64_t total = 0;
  for (const BentoSegment& s : segments) total += s.length;
  return total;
}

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
  if (m_error.empty()) m_error = text;
  return false;
}

namespace {

// The reader's own records: the container's objects as BentoObjects.
class BentoObjectsSink : public BentoTocSink {
 public:
  explicit BentoObjectsSink(std::map<uint32_t, BentoObject>& objects) : m_objects(objects) {}
  bool BeginObject(uint32_t id) override {
    auto found = m_objects.find(id);
    if (found == m_objects.end()) {
      if (m_objects.size() >= BentoLimits::kMaxObjects) return false;
      found = m_objects.emplace(id, BentoObject{}).first;
      // Objects come in runs of one class (a track's clips, one after the other):
      // room for as many properties as the object before had, and at least four,
      // spares the growth steps of a million objects' lists.
      found->second.properties.reserve(std::max<size_t>(4, m_object != nullptr ? m_object->properties.size() : 0));
    }
    m_object = &found->second;
    m_object->id = id;
    m_property = nullptr;
    m_value = nullptr;
    return true;
  }
  bool BeginProperty(uint32_t id) override {
    m_property = m_object->Find(id);
    if (m_property == nullptr) {
      if (m_object->properties.size() >= BentoLimits::kMaxPropertiesPerObject) return false;
      m_object->properties.push_back(BentoProperty{id, {}});
      m_property = &m_object->properties.back();
    }
    m_value = nullptr;
    return true;
  }
  void AddValue(uint32_t type, const BentoSegment& segment) override {
    m_property->values.push_back(BentoValue{type, {segment}});
    m_value = &m_property->values.back();
  }
  void ContinueValue(const BentoSegment& segment) override { m_value->segments.push_back(segment); }

 private:
  std::map<uint32_t, BentoObject>& m_objects;
  BentoObject* m_object = nullptr;
  BentoProperty* m_property = nullptr;
  BentoValue* m_value = nullptr;
};

}  // namespace

bool BentoReader::ReadToc(const std::string& path, std::vector<uint8_t>& toc) {
  m_error.clear();
  m_objects.clear();
  m_names.clear();
  m_nameIds.clear();
  m_order.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail("cannot open \"" + path + "\": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return Fail("\"" + path + "\" is not a regular file");
  m_stream = NewOmfStreamRefCon(path, &m_errors, 2);
  if (!m_stream || !m_stream->OpenStream("rb")) return Fail(m_errors.message);
  m_fileLength = m_stream->SizeStream();
  if (!m_stream->ReadLabel(m_label)) return Fail(m_errors.message);
  if (std::memcmp(m_label.magic, kBentoMagic, 8) != 0) return Fail("not a Bento container (no magic bytes in the label)");
  // The label's own fields were read by its swap rule; the container's order is
  // marked in the flags.
  m_bigEndian = (m_label.flags & kFlagBigEndian) == kFlagBigEndian;
  m_stream->setByteSwap(m_bigEndian != OmfHostIsBigEndian());
  m_labelBytes = (m_label.major == 1 && m_label.minor == 1) ? 2 * kOmfLabelSize : kOmfLabelSize;
  const uint64_t body = uint64_t(m_fileLength) - m_labelBytes;
  if (uint64_t(m_fileLength) < m_labelBytes || m_label.tocOffset > body || m_label.tocSize > body - m_label.tocOffset) {
    return Fail("the table of contents (offset " + std::to_string(m_label.tocOffset) + ", " +
                std::to_string(m_label.tocSize) + " bytes) lies outside the file of " + std::to_string(m_fileLength) +
                " bytes");
  }
  if (m_label.tocSize > BentoLimits::kMaxTocSize) {
    return Fail("the table of contents is too large (" + std::to_string(m_label.tocSize) + " bytes)");
  }
  toc.assign(size_t(m_label.tocSize), 0);
  m_stream->SetPosStream(int64_t(m_label.tocOffset), 0);
  if (!toc.empty() && m_stream->ReadStream(toc.data(), 1, toc.size()) != toc.size()) {
    return Fail("short read of the table of contents");
  }
  return true;
}

namespace {

// The first reading of the table for a client: the values of the global-name property
// of every object, so that the names are known before the client is told of any
// object.
class BentoNamesSink : public BentoTocSink {
 public:
  struct Definition {
    size_t values = 0;
    BentoValue first;
  };
  bool BeginObject(uint32_t id) override {
    m_object = id;
    m_naming = nullptr;
    m_value = nullptr;
    return true;
  }
  bool BeginProperty(uint32_t id) override {
    m_naming = id == kBentoGlobalNameProperty ? &definitions[m_object] : nullptr;
    m_value = nullptr;
    return true;
  }
  void AddValue(uint32_t type, const BentoSegment& segment) override {
    m_value = nullptr;
    if (m_naming == nullptr) return;
    if (m_naming->values++ == 0) {
      m_naming->first = BentoValue{type, {segment}};
      m_value = &m_naming->first;
    }
  }
  void ContinueValue(const BentoSegment& segment) override {
    if (m_value != nullptr) m_value->segments.push_back(segment);
  }
  std::map<uint32_t, Definition> definitions;

 private:
  uint32_t m_object = 0;
  Definition* m_naming = nullptr;
  BentoValue* m_value = nullptr;
};

}  // namespace

bool BentoReader::OpenInto(const std::string& path, BentoTocSink& sink) {
  std::vector<uint8_t> toc;
  if (!ReadToc(path, toc)) return false;
  {
    BentoNamesSink names;
    if (!ParseToc(toc, names)) return false;
    for (const auto& [id, definition] : names.definitions) {
      if (!DefineName(id, definition.first, definition.values)) return false;
    }
  }
  return ParseToc(toc, sink);
}

bool BentoReader::DefineName(uint32_t id, const BentoValue& first, size_t valueCount) {
  if (valueCount != 1 || first.type != kBentoGlobalNameType) {
    return Fail("definition object " + Hex(id) + " has a malformed name");
  }
  const uint64_t length = first.Length();
  if (length == 0 || length > BentoLimits::kMaxNameLength) {
    return Fail("definition object " + Hex(id) + " has a name of " + std::to_string(length) + " bytes");
  }
  std::string name(size_t(length), '\0');
  if (!ReadValue(first, 0, name.data(), length)) return false;
  if (name.back() != 0) return Fail("definition object " + Hex(id) + " has an unterminated name");
  name.pop_back();
  if (name.find('\0') != std::string::npos || name.empty()) {
    return Fail("definition object " + Hex(id) + " has a malformed name");
  }
  m_names[id] = name;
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
  BentoObjectsSink sink(m_objects);
  if (!ParseToc(toc, sink)) return false;
  // Names: every object holding the global-name property defines one.
  for (auto it = m_objects.begin(); it != m_objects.end();) {
    const BentoProperty* p = it->second.Find(kBentoGlobalNameProperty);
    if (p == nullptr) {
      ++it;
      continue;
    }
    if (p->values.empty()) return Fail("definition object " + Hex(it->first) + " has a malformed name");
    if (!DefineName(it->first, p->values[0], p->values.size())) return false;
    it = m_objects.erase(it);
  }
  // The same few property and type ids recur in every object: the ids last found
  // defined are remembered, which spares most of a million objects' look-ups.
  uint32_t known[64] = {};
  auto defined = [&](uint32_t nameId) {
    uint32_t& slot = known[nameId & 63];
    if (nameId != 0 && slot == nameId) return true;
    if (m_names.count(nameId) == 0) return false;
    slot = nameId;
    return true;
  };
  for (const auto& [id, object] : m_objects) {
    for (const BentoProperty& p : object.properties) {
      if (!defined(p.id)) return FailUndefined(id, p.id, false);
      for (const BentoValue& v : p.values) {
        if (!defined(v.type)) return FailUndefined(id, v.type, true);
      }
    }
    m_order.push_back(id);
  }
  return true;
}

bool BentoReader::CheckSegment(const BentoSegment& segment) {
  if (segment.immediate) return true;
  const uint64_t body = uint64_t(m_fileLength) - m_labelBytes;
  if (segment.offset > body || segment.length > body - segment.offset) {
    return Fail("a value segment (offset " + std::to_string(segment.offset) + ", " + std::to_string(segment.length) +
                " bytes) lies outside the file");
  }
  return true;
}

bool BentoReader::ParseToc(const std::vector<uint8_t>& toc, BentoTocSink& sink) {
  size_t at = 0;
  bool object = false;
  size_t properties = 0;
  bool property = false;
  bool value = false;  // a value was made last, for continuations
  size_t valueSegments = 0;
  uint32_t type = 0;
  size_t segments = 0;
  const uint64_t bufferBytes = uint64_t(std::max<uint16_t>(m_label.bufferSizeKiB, 1)) * 1024;
  auto need = [&](size_t n) { return toc.size() - at >= n; };
  // The table's numbers in the container's order (the stream's swap rule, read here
  // without a call for each of millions of entries).
  const bool swap = m_bigEndian != OmfHostIsBigEndian();
  auto u32 = [&]() {
    uint32_t v = 0;
    std::memcpy(&v, &toc[at], 4);
    at += 4;
    return swap ? __builtin_bswap32(v) : v;
  };
  auto u64 = [&]() {
    uint64_t v = 0;
    std::memcpy(&v, &toc[at], 8);
    at += 8;
    return swap ? __builtin_bswap64(v) : v;
  };
  while (at < toc.size()) {
    const size_t entryAt = at;
    const uint8_t op = toc[at++];
    auto bad = [&](const char* what) {
      return Fail(std::string("table of contents: ") + what + " at byte " + std::to_string(entryAt));
    };
    switch (op) {
      case kOpNewObject: {
        if (!need(4)) return bad("truncated object entry");
        const uint32_t id = u32();
        if (id < kBentoGlobalNameType + 1 && id != kBentoTocObject) return bad("reserved object id");
        if (!sink.BeginObject(id)) return bad("too many objects");
        object = true;
        property = false;
        value = false;
        break;
      }
      case kOpNewProperty: {
        if (!need(4)) return bad("truncated property entry");
        const uint32_t id = u32();
        if (!object) return bad("property before any object");
        if (++properties > BentoLimits::kMaxProperties) return bad("too many properties");
        if (!sink.BeginProperty(id)) return bad("too many properties in one object");
        property = true;
        value = false;
        break;
      }
      case kOpNewType:
        if (!need(4)) return bad("truncated type entry");
        type = u32();
        break;
      case kOpExplicitGen:
      case kOpReferenceListId:
        if (!need(4)) return bad("truncated entry");
        at += 4;
        break;
      case kOpOffset4Len4:
      case kOpContdOffset4Len4:
      case kOpOffset8Len4:
      case kOpContdOffset8Len4:
      case kOpContdImmediate4:
      case kOpImmediate0:
      case kOpImmediate0 + 1:
      case kOpImmediate0 + 2:
      case kOpImmediate0 + 3:
      case kOpImmediate4: {
        BentoSegment segment;
        const bool wide = op == kOpOffset8Len4 || op == kOpContdOffset8Len4;
        const bool immediate = op >= kOpImmediate0 && op <= kOpContdImmediate4;
        if (!need(immediate ? 4 : wide ? 12 : 8)) return bad("truncated value entry");
        if (immediate) {
          segment.immediate = true;
          segment.length = op == kOpContdImmediate4 ? 4 : uint64_t(op - kOpImmediate0);
          std::memcpy(segment.bytes, &toc[at], 4);
          at += 4;
        } else {
          segment.offset = wide ? u64() : u32();
          segment.length = u32();
        }
        if (!CheckSegment(segment)) return false;
        const bool continued = op == kOpContdOffset4Len4 || op == kOpContdOffset8Len4 || op == kOpContdImmediate4;
        if (!property) return bad("value before any property");
        if (continued) {
          if (!value) return bad("continuation without a value");
          if (valueSegments >= BentoLimits::kMaxSegmentsPerValue) return bad("too many segments");
          if (++segments > BentoLimits::kMaxSegments) return bad("too many values");
          sink.ContinueValue(segment);
          ++valueSegments;
        } else {
          if (type == 0) return bad("value before any type");
          if (++segments > BentoLimits::kMaxSegments) return bad("too many values");
          sink.AddValue(type, segment);
          value = true;
          valueSegments = 1;
        }
        break;
      }
      case kOpEndOfBuffer: {
        const uint64_t next = ((at + bufferBytes - 1) / bufferBytes) * bufferBytes;
        at = size_t(std::min<uint64_t>(next, toc.size()));
        break;
      }
      case kOpNop:
      case 0x00:
        break;
      default:
        return bad("unknown entry");
    }
  }
  return true;
}

void BentoReader::Extract(const void* source, int length, void* destination) const {
  m_stream->ExtractData(source, length, destination);
}

const BentoObject* BentoReader::Object(uint32_t id) const {
  auto it = m_objects.find(id);
  return it == m_objects.end() ? nullptr : &it->second;
}

std::string BentoReader::Name(uint32_t id) const {
  auto it = m_names.find(id);
  return it == m_names.end() ? std::string() : it->second;
}

uint32_t BentoReader::NameId(const std::string& name) const {
  auto it = m_nameIds.find(name);
  return it == m_nameIds.end() ? 0 : it->second;
}

bool BentoReader::ReadValue(const BentoValue& value, uint64_t at, void* out, uint64_t n) {
  if (n == 0) return true;
  const uint64_t length = value.Length();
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
    skip = 0;
  }
  return true;
}

// Writer ------------------------------------------------------------------------------

bool BentoWriter::Fail(const std::string& text) {
  if (m_error.empty()) m_error = text;
  m_failed = true;
  return false;
}

BentoWriter::~BentoWriter() {
  if (!m_temp.empty()) {
    m_stream.reset();
    ::unlink(m_temp.c_str());
  }
}

bool BentoWriter::Create(const std::string& path, bool bigEndian, int revisionCode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Fail("\"" + path + "\" is not a regular file; it is not replaced");
  }
  // The container is written beside its name and takes the name only when whole.
  std::string pattern = path + ".partial-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return Fail("cannot create \"" + path + "\": " + std::strerror(errno));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  m_temp = pattern;
  m_path = path;
  m_bigEndian = bigEndian;
  m_stream = NewOmfStreamRefCon(m_temp, &m_errors, revisionCode);
  if (!m_stream || !m_stream->OpenStream("wb+")) return Fail(m_errors.message);
  m_stream->setByteSwap(bigEndian != OmfHostIsBigEndian());
  return true;
}

uint32_t BentoWriter::NewObject() {
  const uint32_t id = m_nextId++;
  m_objects[id].id = id;
  return id;
}

uint32_t BentoWriter::NameId(const std::string& name) {
  auto it = m_names.find(name);
  if (it != m_names.end()) return it->second;
  const uint32_t id = NewObject();
  m_names.emplace(name, id);
  BentoValue value;
  value.type = kBentoGlobalNameType;
  WriteBytes(name.c_str(), name.size() + 1, value);
  PropertyOf(id, kBentoGlobalNameProperty).values.push_back(value);
  return id;
}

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
    m_stream->SetPosStream(int64_t(m_end), 0);
    if (m_stream->WriteStream(bytes, 1, take) != take) return Fail("write failed: " + std::string(std::strerror(errno)));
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

size_t BentoWriter::AddValue(uint32_t object, const std::string& property, const std::string& type, const void* data,
                             uint64_t length) {
  const uint32_t pid = NameId(property);
  const uint32_t tid = NameId(type);
  BentoValue value;
  value.type = tid;
  WriteBytes(data, length, value);
  BentoProperty& p = PropertyOf(object, pid);
  p.values.push_back(std::move(value));
  return p.values.size() - 1;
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

bool BentoWriter::ReserveInValue(uint32_t object, const std::string& property, size_t index, uint64_t length) {
  BentoProperty& p = PropertyOf(object, NameId(property));
  if (index >= p.values.size()) return Fail("no such value");
  BentoValue& value = p.values[index];
  if (!value.segments.empty() && value.segments.back().immediate) return Fail("a reservation after immediate bytes");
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

bool BentoWriter::SkipTo(uint64_t offset) {
  if (offset < m_end) return Fail("cannot skip backwards");
  m_end = offset;
  return true;
}

bool BentoWriter::Close() {
  if (!m_stream) return Fail("no container is open");
  std::vector<uint8_t> toc;
  auto put8 = [&](uint8_t v) { toc.push_back(v); };
  auto put32 = [&](uint32_t v) {
    uint8_t b[4];
    m_stream->FormatData(b, 4, &v);
    toc.insert(toc.end(), b, b + 4);
  };
  auto put64 = [&](uint64_t v) {
    uint8_t b[8];
    m_stream->FormatData(b, 8, &v);
    toc.insert(toc.end(), b, b + 8);
  };
  std::vector<const BentoObject*> order;
  for (const auto& [id, object] : m_objects) order.push_back(&object);
  if (m_reverse) std::reverse(order.begin(), order.end());
  for (const BentoObject* object : order) {
    if (object->properties.empty()) continue;
    put8(kOpNewObject);
    put32(object->id);
    for (const BentoProperty& p : object->properties) {
      put8(kOpNewProperty);
      put32(p.id);
      uint32_t type = 0;
      for (const BentoValue& v : p.values) {
        if (v.type != type) {
          put8(kOpNewType);
          put32(v.type);
          type = v.type;
        }
        bool first = true;
        for (const BentoSegment& s : v.segments) {
          if (s.immediate) {
            put8(first ? uint8_t(kOpImmediate0 + s.length) : uint8_t(kOpContdImmediate4));
            toc.insert(toc.end(), s.bytes, s.bytes + 4);
          } else if (s.offset > 0xFFFFFFFFu) {
            put8(first ? kOpOffset8Len4 : kOpContdOffset8Len4);
            put64(s.offset);
            put32(uint32_t(s.length));
          } else {
            put8(first ? kOpOffset4Len4 : kOpContdOffset4Len4);
            put32(uint32_t(s.offset));
            put32(uint32_t(s.length));
          }
          first = false;
        }
      }
    }
  }
  OmfContainerLabel label;
  std::memcpy(label.magic, kBentoMagic, 8);
  label.flags = m_bigEndian ? kFlagBigEndian : 0;
  label.bufferSizeKiB = kTocBufferKiB;
  label.major = kBentoMajor;
  label.minor = 0;
  label.tocOffset = m_end;
  label.tocSize = toc.size();
  m_stream->SetPosStream(int64_t(m_end), 0);
  if (!toc.empty() && m_stream->WriteStream(toc.data(), 1, toc.size()) != toc.size()) {
    return Fail("writing the table of contents failed");
  }
  m_stream->FlushStream();
  // The label is written in the machine's own order (its swap rule finds it); a hole
  // left by SkipTo stays sparse.
  m_stream->setByteSwap(false);
  if (!m_stream->WriteLabel(label)) return Fail(m_errors.message);
  if (m_stream->FlushStream() != 0) return Fail("flush failed: " + std::string(std::strerror(errno)));
  m_stream->CloseStream();
  m_stream.reset();
  if (m_failed) return false;
  struct stat st {};
  if (::lstat(m_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Fail("\"" + m_path + "\" is not a regular file; it is not replaced");
  }
  if (::rename(m_temp.c_str(), m_path.c_str()) != 0) return Fail("cannot rename the new container: " + std::string(std::strerror(errno)));
  m_temp.clear();
  return true;
}
