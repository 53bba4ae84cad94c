#include "formats/omf/OmfToolkit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "formats/omf/OmfRecordArena.h"

namespace {

constexpr uint32_t kFileMark = 0x4F4D4646;  // "OMFF"
constexpr uint64_t kMaxHeldValue = 64u << 10;  // larger values stay in the file
// A sequence of more than 16,384 components: its object references are held all the
// same, up to four million of them.
constexpr uint64_t kMaxHeldArray = 16u << 20;
constexpr uint64_t kMaxHeldTotal = 256u << 20;
constexpr const char* kDataValueType = "omfi:DataValue";
constexpr const char* kDataValueType1 = "omfi:VarLenBytes";  // OMF 1.x
constexpr const char* kObjRefType = "omfi:ObjRef";
constexpr const char* kObjRefArrayType = "omfi:ObjRefArray";
constexpr const char* kMobIndexType = "omfi:MobIndex";  // OMF 1.x: (mob id, reference) pairs
constexpr const char* kOmfMobIdProperty = "OMFI:MOBJ:MobID";

// The layout of a value holding object references: a count (UInt16) before the
// elements or none, the bytes of one element and where its reference lies in it.
struct RefLayout {
  bool counted = false;
  size_t element = 4;
  size_t at = 0;
  size_t count = 0;
};

// A property's bytes in container order. Most properties of an OMF file are short (class
// tags, numbers, mob ids, object references), so up to 16 bytes are held in place and
// only longer values take memory of their own: a file of a million clips holds several
// million properties. The place and the pointer to longer bytes share their room. The
// longer bytes of a file being read lie in its record arena and are not freed here.
class OmfPropBytes {
 public:
  OmfPropBytes() = default;
  OmfPropBytes(const OmfPropBytes& other) { assign(other.begin(), other.end()); }
  OmfPropBytes(OmfPropBytes&& other) noexcept { Take(other); }
  OmfPropBytes& operator=(const OmfPropBytes& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  OmfPropBytes& operator=(OmfPropBytes&& other) noexcept {
    if (this != &other) {
      Free();
      Take(other);
    }
    return *this;
  }
  ~OmfPropBytes() { Free(); }

  size_t size() const { return m_size; }
  uint8_t* data() { return m_size > kInPlace ? m_heap : m_inPlace; }
  const uint8_t* data() const { return m_size > kInPlace ? m_heap : m_inPlace; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + m_size; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + m_size; }
  uint8_t& operator[](size_t i) { return data()[i]; }
  const uint8_t& operator[](size_t i) const { return data()[i]; }

  /// `n` zero bytes, longer ones in `arena` (the bytes held before are dropped).
  void resizeIn(size_t n, OmfRecordArena& arena) {
    Free();
    if (n > kInPlace) {
      m_heap = static_cast<uint8_t*>(arena.Take(n));
      std::memset(m_heap, 0, n);
      m_borrowed = true;
    }
    m_size = uint32_t(n);
  }
  /// New bytes are zero; the first min(old, new) bytes are kept.
  void resize(size_t n) {
    if (n <= kInPlace) {
      uint8_t kept[kInPlace] = {};
      std::memcpy(kept, data(), std::min(size_t(m_size), n));
      Free();
      std::memcpy(m_inPlace, kept, kInPlace);
    } else {
      uint8_t* heap = new uint8_t[n]();
      std::memcpy(heap, data(), std::min(size_t(m_size), n));
      Free();
      m_heap = heap;
    }
    m_size = uint32_t(n);
  }
  void assign(const uint8_t* first, const uint8_t* last) {
    const size_t n = size_t(last - first);
    if (n <= kInPlace) {
      uint8_t copy[kInPlace] = {};
      std::memcpy(copy, first, n);
      Free();
      std::memcpy(m_inPlace, copy, kInPlace);
    } else {
      uint8_t* heap = new uint8_t[n];
      std::memcpy(heap, first, n);
      Free();
      m_heap = heap;
    }
    m_size = uint32_t(n);
  }

 private:
  static constexpr size_t kInPlace = 16;
  void Free() {
    if (m_size > kInPlace && !m_borrowed) delete[] m_heap;
    m_size = 0;
    m_borrowed = false;
    std::memset(m_inPlace, 0, kInPlace);
  }
  void Take(OmfPropBytes& other) {
    std::memcpy(m_inPlace, other.m_inPlace, kInPlace);
    m_size = other.m_size;
    m_borrowed = other.m_borrowed;
    other.m_size = 0;
    other.m_borrowed = false;
    std::memset(other.m_inPlace, 0, kInPlace);
  }
  union {
    uint8_t m_inPlace[kInPlace] = {};
    uint8_t* m_heap;
  };
  // Values are at most kMaxHeldArray bytes.
  uint32_t m_size = 0;
  bool m_borrowed = false;  // the longer bytes lie in an arena
};

// A name or type of the file's table of names (held once, in a set whose entries do
// not move): a pointer, where a view would take twice the room in every record.
class OmfNameRef {
 public:
  OmfNameRef() = default;
  explicit OmfNameRef(const std::string* text) : m_text(text) {}
  std::string_view view() const { return m_text != nullptr ? std::string_view(*m_text) : std::string_view(); }
  operator std::string_view() const { return view(); }
  const char* data() const { return m_text != nullptr ? m_text->data() : nullptr; }
  size_t size() const { return m_text != nullptr ? m_text->size() : 0; }
  bool operator==(std::string_view other) const { return view() == other; }

 private:
  const std::string* m_text = nullptr;
};

// A value not held in its record: one left in the file (read mode), or a data value
// written through the writer.
struct OmfValueOutside {
  BentoValue value;        // its segments in the file (read mode)
  uint64_t length = 0;     // its bytes
  size_t writerIndex = 0;  // written through the writer: its index in the property
};

// A property's name and type point into the file's table of names: a file holds few
// distinct names and types among millions of properties. What a read of a held value
// looks at (the name, the value left in the file or written through the writer, the
// bytes) comes first, together.
struct OmfPropRecord {
  OmfNameRef name;
  OmfValueOutside* outside = nullptr;  // a value left in the file, or streamed
  OmfPropBytes bytes;                  // container order
  bool streamed = false;               // a data value written through the writer
  // While a file is read: how many values the property has (the first is the one
  // kept), and the container's ids of the name and of the first value's type.
  uint32_t values = 0;
  uint32_t nameId = 0;
  uint32_t typeId = 0;
  OmfNameRef type;

  /// The value left in the file (read mode); null for a value held or written.
  const BentoValue* data() const { return outside != nullptr && !streamed ? &outside->value : nullptr; }
};
static_assert(sizeof(OmfPropRecord) <= 64, "a file of a million clips holds millions of property records");

using OmfPropList = std::vector<OmfPropRecord, OmfArenaAllocator<OmfPropRecord>>;

struct OmfObjRecord {
  OmfObjRecord() = default;
  explicit OmfObjRecord(OmfRecordArena* arena) : props(OmfArenaAllocator<OmfPropRecord>(arena)) {}
  OmfPropList props;
  OmfPropRecord* Find(const char* name) {
    if (name == nullptr) return nullptr;
    const size_t length = std::strlen(name);
    for (OmfPropRecord& p : props) {
      if (p.name.size() == length && std::memcmp(p.name.data(), name, length) == 0) return &p;
    }
    return nullptr;
  }
  /// The first property of a name held in the file's table of names, found by its
  /// address.
  OmfPropRecord* Find(OmfNameRef name) {
    for (OmfPropRecord& p : props) {
      if (p.name.data() == name.data()) return &p;
    }
    return nullptr;
  }
};

}  // namespace

class OmfFile {
 public:
  uint32_t mark = kFileMark;
  OmfSession* session = nullptr;
  OmfRevision revision = kOmfRev2x;
  bool writing = false;
  bool raw = false;
  std::string path;
  BentoReader reader;
  BentoWriter writer;
  // The records of a file being read; written files take theirs from the heap.
  OmfRecordArena arena;
  using ObjectMap = std::map<omfObject_t, OmfObjRecord, std::less<omfObject_t>,
                             OmfArenaAllocator<std::pair<const omfObject_t, OmfObjRecord>>>;

 private:
  alignas(ObjectMap) unsigned char m_objectStore[sizeof(ObjectMap)];

 public:
  ObjectMap& objects;

  OmfFile() : objects(*new (m_objectStore) ObjectMap(ObjectMap::allocator_type(&arena))) {
    classTag2 = InternRef("OMFI:OOBJ:ObjClass");
    classTag1 = InternRef("OMFI:ObjID");
  }
  // The records of a file read hold nothing outside the arena (nodes, property lists,
  // longer bytes): they go with it, without a walk over millions of them.
  ~OmfFile() {
    if (!arena.active()) objects.~ObjectMap();
  }
  OmfFile(const OmfFile&) = delete;
  OmfFile& operator=(const OmfFile&) = delete;
  // The values left in the file (read mode), taken over from the container's objects.
  std::deque<OmfValueOutside> fileValues;
  omfObject_t head = 0;
  OmfErrorRecord errors;
  bool swap = false;
  // Mobs by their 12-byte id in the file's order (read mode; built on first use).
  std::map<std::string, omfObject_t> mobsById;
  bool mobsIndexed = false;
  // The objects that hold a mob id, in id order (read mode; found as the file is read).
  std::vector<omfObject_t> mobObjects;
  // The property names and types of the file, each held once (set nodes do not move).
  std::set<std::string, std::less<>> names;

  std::string_view Intern(std::string_view text) { return InternRef(text); }
  OmfNameRef InternRef(std::string_view text) {
    auto it = names.find(text);
    if (it == names.end()) it = names.emplace(text).first;
    return OmfNameRef(&*it);
  }

  const char* ClassProperty() const { return revision == kOmfRev2x ? "OMFI:OOBJ:ObjClass" : "OMFI:ObjID"; }
  // The class-tag names of the two revisions, in the table of names.
  OmfNameRef classTag2, classTag1;
  OmfNameRef ClassPropertyRef() const { return revision == kOmfRev2x ? classTag2 : classTag1; }
  const char* ClassType() const { return revision == kOmfRev2x ? "omfi:ClassID" : "omfi:ObjectTag"; }
  omfErr_t Fail(omfErr_t code, const std::string& text) {
    errors.Report(code, text);
    return code;
  }
  // The objects by id: a table for the ids up to a few times the object count (an
  // entry is null where no object has the id), the map alone for ids beyond it.
  std::vector<OmfObjRecord*> byId;

  OmfObjRecord* Object(omfObject_t id) {
    if (id < byId.size()) return byId[id];
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : &it->second;
  }
  void Index(omfObject_t id, OmfObjRecord* record) {
    if (id >= byId.size()) {
      if (uint64_t(id) > uint64_t(objects.size()) * 4 + 4096) return;
      const size_t old = byId.size();
      byId.resize(size_t(id) + 1, nullptr);
      for (auto it = objects.lower_bound(omfObject_t(old)); it != objects.end() && it->first <= id; ++it) {
        byId[it->first] = &it->second;
      }
    }
    byId[id] = record;
  }
  void Unindex(omfObject_t id) {
    if (id < byId.size()) byId[id] = nullptr;
  }
  void Extract(const void* source, int length, void* destination) const {
    if (swap && (length == 2 || length == 4 || length == 8)) {
      const uint8_t* s = static_cast<const uint8_t*>(source);
      uint8_t* d = static_cast<uint8_t*>(destination);
      for (int i = 0; i < length; ++i) d[i] = s[length - 1 - i];
    } else {
      std::memcpy(destination, source, size_t(length));
    }
  }
  void Format(void* destination, int length, const void* source) const { Extract(source, length, destination); }
  // References are keys in the container's metadata order, which differs from the
  // values' in OMF 1.x files of big-endian writers.
  bool metaSwap = false;
  bool Rev1() const { return revision != kOmfRev2x; }
  /// How a value of `type` holds its references; false for one that holds none or
  /// whose length does not fit its type and count.
  bool RefLayoutOf(std::string_view type, const uint8_t* bytes, size_t size, RefLayout* layout) const {
    if (type == kObjRefType) {
      if (size != 4 && size != 8) return false;
      *layout = RefLayout{false, size, 0, 1};
      return true;
    }
    if (size < 2 || (type != kMobIndexType && type != kObjRefArrayType)) return false;
    uint16_t count = 0;
    Extract(bytes, 2, &count);
    const size_t body = size - 2;
    if (type == kMobIndexType) {
      if (body != size_t(count) * 20) return false;
      *layout = RefLayout{true, 20, 12, count};
      return true;
    }
    // Four bytes a reference in OMF 2.x, eight (the key, then four zero bytes) in 1.x.
    if (body == size_t(count) * 4) {
      *layout = RefLayout{true, 4, 0, count};
    } else if (body == size_t(count) * 8) {
      *layout = RefLayout{true, 8, 0, count};
    } else {
      return false;
    }
    return true;
  }
  uint32_t RefAt(const uint8_t* bytes, const RefLayout& layout, size_t i) const {
    uint32_t v = 0;
    std::memcpy(&v, bytes + (layout.counted ? 2 : 0) + i * layout.element + layout.at, 4);
    return metaSwap ? __builtin_bswap32(v) : v;
  }
  void PutRef(uint8_t* at, uint32_t id) const {
    const uint32_t v = metaSwap ? __builtin_bswap32(id) : id;
    std::memcpy(at, &v, 4);
  }
  /// The bytes of one reference as this file's revision writes it.
  size_t RefSize() const { return Rev1() ? 8 : 4; }
  /// The type names of OMF 1.x for the 2.x names callers write.
  const char* TypeName(const char* type) const {
    if (!Rev1()) return type;
    static const std::pair<const char*, const char*> k1x[] = {
        {"omfi:Int32", "omfi:Long"},         {"omfi:UInt32", "omfi:Long"},     {"omfi:Length32", "omfi:Long"},
        {"omfi:Position32", "omfi:Long"},    {"omfi:Int16", "omfi:Short"},     {"omfi:UInt16", "omfi:Short"},
        {"omfi:Rational", "omfi:ExactEditRate"}, {"omfi:DataValue", "omfi:VarLenBytes"},
        {"omfi:ClassID", "omfi:ObjectTag"},
    };
    for (const auto& [from, to] : k1x) {
      if (std::strcmp(type, from) == 0) return to;
    }
    return type;
  }
  /// Reads the container at `path` into the file's records.
  omfErr_t Load(const std::string& path);
  omfErr_t Prop(omfObject_t object, const char* name, OmfPropRecord** out) {
    OmfObjRecord* o = Object(object);
    if (o == nullptr) return OM_ERR_NULLOBJECT;
    OmfPropRecord* p = name != nullptr ? o->Find(name) : nullptr;
    if (p == nullptr) return OM_ERR_PROP_NOT_PRESENT;
    *out = p;
    return OM_ERR_NONE;
  }
  omfErr_t Set(omfObject_t object, const char* name, const char* type, const void* bytes, uint64_t length) {
    if (!writing) return OM_ERR_READ_ONLY;
    OmfObjRecord* o = Object(object);
    if (o == nullptr) return OM_ERR_NULLOBJECT;
    if (length > (std::strcmp(type, kObjRefArrayType) == 0 || std::strcmp(type, kMobIndexType) == 0 ? kMaxHeldArray
                                                                                                   : kMaxHeldValue)) {
      return OM_ERR_TOO_LARGE;
    }
    OmfPropRecord* p = o->Find(name);
    if (p == nullptr) {
      o->props.push_back(OmfPropRecord{});
      p = &o->props.back();
      p->name = InternRef(name);
    } else if (p->streamed) {
      return OM_ERR_BAD_VALUE;
    }
    p->type = InternRef(TypeName(type));
    p->bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    return OM_ERR_NONE;
  }
};

namespace {

bool Valid(const OmfFile* file) { return file != nullptr && file->mark == kFileMark; }

// Containers are reached through the file handlers the session's "OMFI" metahandler
// names; a session without them opens and creates nothing.
bool HasFileHandlers(OmfSession* session, bool writing) {
  auto it = session->metahandlers.find(kOmfContainerTypeName);
  if (it == session->metahandlers.end() || it->second == nullptr) return false;
  const OmfFileMetahandlerProc ask = it->second;
  std::string prefix = kBentoVendorPrefix;
  for (const char* op : {"OpenStream", "CloseStream", "SetPosStream", "ReadStream", "SizeStream", "ReadLabel"}) {
    if (ask((prefix + op).c_str()) == OmfFileHandler::kNone) return false;
  }
  return !writing || (ask((prefix + "WriteStream").c_str()) != OmfFileHandler::kNone &&
                      ask((prefix + "WriteLabel").c_str()) != OmfFileHandler::kNone);
}

void Forget(OmfFile* file) {
  if (file->session == nullptr) return;
  auto& files = file->session->openFiles;
  files.erase(std::remove(files.begin(), files.end(), file), files.end());
}

}  // namespace

namespace {

// Makes the opened file's records straight from the container's table of contents, so
// that a file of a million objects is held once, as records, and never first as the
// container's objects. The reader has taken the names before it tells of the objects:
// each value is read into its record as soon as it is complete, or, for a data value or
// a long one, left in the file.
bool IsHeadTag(const OmfPropRecord* c) {
  return c != nullptr && c->bytes.size() == 4 && std::memcmp(c->bytes.data(), "HEAD", 4) == 0;
}

class OmfRecordSink : public BentoTocSink {
 public:
  explicit OmfRecordSink(OmfFile& file)
      : m_file(file),
        m_tag2(file.Intern("OMFI:OOBJ:ObjClass")),
        m_tag1(file.Intern("OMFI:ObjID")),
        m_mobId(file.Intern(kOmfMobIdProperty)) {}

  bool BeginObject(uint32_t id) override {
    Flush();
    Complete();
    auto& objects = m_file.objects;
    auto at = objects.end();
    if (objects.empty() || objects.rbegin()->first < id) {
      if (objects.size() >= BentoLimits::kMaxObjects) return false;
      at = objects.emplace_hint(objects.end(), std::piecewise_construct, std::forward_as_tuple(id),
                                std::forward_as_tuple(&m_file.arena));
      // Objects come in runs of one class: room for as many properties as the object
      // before had.
      at->second.props.reserve(std::max<size_t>(4, m_object != nullptr ? m_object->props.size() : 0));
    } else {
      at = objects.find(id);
      if (at == objects.end()) {
        if (objects.size() >= BentoLimits::kMaxObjects) return false;
        at = objects.emplace(std::piecewise_construct, std::forward_as_tuple(id), std::forward_as_tuple(&m_file.arena))
                 .first;
      } else {
        // An object told of twice: what was made of it so far may change, so the
        // records are completed once the whole table is read.
        reopened = true;
      }
    }
    m_object = &at->second;
    m_objectId = id;
    m_property = kNone;
    m_definition = false;
    return true;
  }

  /// Completes the value and the object being read.
  void Finish() {
    Flush();
    Complete();
    m_object = nullptr;
  }

  /// Whether every object was completed as it was read: each object told of once, and
  /// every property with a value. Otherwise the file completes its records itself.
  bool CompletedAsRead() const { return !reopened && valueless == 0; }

  bool BeginProperty(uint32_t id) override {
    Flush();
    OmfPropList& props = m_object->props;
    m_property = kNone;
    for (size_t i = 0; i < props.size() && m_property == kNone; ++i) {
      if (props[i].nameId == id) m_property = i;
    }
    if (m_property == kNone) {
      if (props.size() >= BentoLimits::kMaxPropertiesPerObject) return false;
      props.emplace_back();
      props.back().nameId = id;
      m_property = props.size() - 1;
      ++valueless;
    }
    if (id == kBentoGlobalNameProperty) {
      definitions.insert(m_objectId);
      m_definition = true;
    }
    return true;
  }

  void AddValue(uint32_t type, const BentoSegment& segment) override {
    Flush();
    m_recording = 0;
    OmfPropRecord& p = m_object->props[m_property];
    if (p.values == 0) --valueless;
    if (p.values < UINT32_MAX) ++p.values;
    if (p.values > 1) {
      // Only the first value of a property is kept; the others' types are checked.
      laterTypes.emplace_back(m_objectId, type);
      return;
    }
    p.typeId = type;
    m_value = BentoValue{type, {segment}};
    m_open = true;
  }

  void ContinueValue(const BentoSegment& segment) override {
    if (m_open) m_value.segments.push_back(segment);
  }

  void ReferenceList(uint32_t recording) override {
    if (m_open) m_recording = recording;
  }

  /// Completes the value being read.
  void Flush() {
    if (!m_open) return;
    m_open = false;
    OmfPropRecord& p = m_object->props[m_property];
    const uint64_t length = m_value.Length();
    const TypeSlot& kind = TypeOf(p.typeId);
    if (kind.data || length > (kind.array ? kMaxHeldArray : kMaxHeldValue)) {
      m_file.fileValues.push_back(OmfValueOutside{std::move(m_value), length, 0});
      p.outside = &m_file.fileValues.back();
      return;
    }
    held += length;
    // Past the bound nothing more is read: the file is refused once the table is read.
    if (held > kMaxHeldTotal || !readError.empty()) return;
    p.bytes.resizeIn(size_t(length), m_file.arena);
    const BentoSegment& first = m_value.segments[0];
    if (m_value.segments.size() == 1 && first.immediate) {
      std::memcpy(p.bytes.data(), first.bytes, size_t(first.length));
    } else if (!m_file.reader.ReadValue(m_value, 0, p.bytes.data(), length)) {
      readError = m_file.reader.error();
    }
    if (m_recording != 0) {
      // The keys of the value's references are resolved through its reference list
      // now: the records hold object ids.
      references.push_back(PendingReferences{m_objectId, p.nameId, p.typeId, m_recording});
      m_recording = 0;
    }
  }

  // The values whose references are keys of a reference list, resolved once the
  // head says the values' byte order.
  struct PendingReferences {
    uint32_t object = 0;
    uint32_t property = 0;  // the name id
    uint32_t type = 0;
    uint32_t recording = 0;
  };
  std::vector<PendingReferences> references;

  // The first object (by id) using an undefined name or type, and that name.
  struct Undefined {
    uint32_t object = 0;
    uint32_t nameId = 0;
    bool type = false;
  };
  std::optional<Undefined> undefined;
  // The class tags the completed objects carry, and the head objects among them.
  size_t tagged2 = 0, tagged1 = 0;
  std::vector<omfObject_t> heads2, heads1;
  bool reopened = false;
  bool mobsInOrder = true;

  // The later values' types, by the object they belong to.
  std::vector<std::pair<uint32_t, uint32_t>> laterTypes;
  // The objects holding the global-name property: definition objects.
  std::set<uint32_t> definitions;
  // How many properties have no value yet.
  size_t valueless = 0;
  uint64_t held = 0;
  std::string readError;

 private:
  static constexpr size_t kNone = ~size_t(0);

  struct TypeSlot {
    uint32_t id = 0;
    bool known = false;
    bool data = false;   // the data value's type
    bool array = false;  // the object-reference array's
  };
  // What a type is, by its name (two definition objects may give one name), the
  // answers for the last types asked of kept.
  const TypeSlot& TypeOf(uint32_t typeId) {
    TypeSlot& slot = m_types[typeId & 63];
    if (!slot.known || slot.id != typeId) {
      const std::string name = m_file.reader.Name(typeId);
      slot = TypeSlot{typeId, true, name == kDataValueType || name == kDataValueType1,
                      name == kObjRefArrayType || name == kMobIndexType};
    }
    return slot;
  }

  // Whether a definition object defines `nameId`, the answers for the last names
  // asked of kept.
  bool Defined(uint32_t nameId) {
    uint32_t& slot = m_known[nameId & 63];
    if (nameId != 0 && slot == nameId) return true;
    if (!m_file.reader.IsDefined(nameId)) return false;
    slot = nameId;
    return true;
  }

  // The file's own text of name `nameId`, each name looked up once.
  OmfNameRef NameOf(uint32_t nameId) {
    NameSlot& slot = m_nameSlots[nameId & 63];
    if (slot.id == nameId && slot.text.data() != nullptr) return slot.text;
    auto it = m_named.find(nameId);
    if (it == m_named.end()) it = m_named.emplace(nameId, m_file.InternRef(m_file.reader.Name(nameId))).first;
    slot = NameSlot{nameId, it->second};
    return it->second;
  }

  // An object is complete once the next begins: its names are checked and given to
  // its properties, and its class tag, head and mob id noted, while its records are
  // at hand (a file of a million objects is not walked again).
  void Complete() {
    if (m_object == nullptr || reopened || m_definition) return;
    OmfPropList& props = m_object->props;
    for (const OmfPropRecord& p : props) {
      const bool nameKnown = Defined(p.nameId);
      if (nameKnown && (p.values == 0 || Defined(p.typeId))) continue;
      if (!undefined || m_objectId < undefined->object) {
        undefined = nameKnown ? Undefined{m_objectId, p.typeId, true} : Undefined{m_objectId, p.nameId, false};
      }
      break;
    }
    const OmfPropRecord* class2 = nullptr;
    const OmfPropRecord* class1 = nullptr;
    bool mob = false;
    for (OmfPropRecord& p : props) {
      p.name = NameOf(p.nameId);
      if (p.values > 0) p.type = NameOf(p.typeId);
      if (class2 == nullptr && p.name.data() == m_tag2.data()) class2 = &p;
      if (class1 == nullptr && p.name.data() == m_tag1.data()) class1 = &p;
      mob = mob || p.name.data() == m_mobId.data();
    }
    if (mob) {
      std::vector<omfObject_t>& mobs = m_file.mobObjects;
      if (!mobs.empty() && mobs.back() > m_objectId) mobsInOrder = false;
      mobs.push_back(m_objectId);
    }
    if (class2 != nullptr) ++tagged2;
    if (class1 != nullptr) ++tagged1;
    if (IsHeadTag(class2)) heads2.push_back(m_objectId);
    if (IsHeadTag(class1)) heads1.push_back(m_objectId);
    Index(m_objectId, m_object);
  }

  // The table of objects by id grows by half again at least, taking in the objects of
  // ids it now covers that were left to the map.
  void Index(uint32_t id, OmfObjRecord* record) {
    std::vector<OmfObjRecord*>& byId = m_file.byId;
    if (id >= byId.size()) {
      auto& objects = m_file.objects;
      if (uint64_t(id) > uint64_t(objects.size()) * 4 + 4096) return;
      const size_t old = byId.size();
      byId.resize(std::max(size_t(id) + 1, old + old / 2), nullptr);
      for (auto it = objects.lower_bound(omfObject_t(old)); it != objects.end() && it->first < byId.size(); ++it) {
        byId[it->first] = &it->second;
      }
    }
    byId[id] = record;
  }

  struct NameSlot {
    uint32_t id = 0;
    OmfNameRef text;
  };

  OmfFile& m_file;
  const std::string_view m_tag2, m_tag1, m_mobId;
  TypeSlot m_types[64];
  uint32_t m_known[64] = {};
  NameSlot m_nameSlots[64];
  std::unordered_map<uint32_t, OmfNameRef> m_named;
  bool m_definition = false;
  OmfObjRecord* m_object = nullptr;
  uint32_t m_objectId = 0;
  size_t m_property = kNone;
  BentoValue m_value;
  bool m_open = false;
  uint32_t m_recording = 0;
};

}  // namespace

omfErr_t OmfFile::Load(const std::string& path) {
  arena.Begin();
  OmfRecordSink sink(*this);
  if (!reader.OpenInto(path, sink)) return Fail(OM_ERR_NOT_OMF, reader.error());
  sink.Finish();
  // Until the head says otherwise, values are in the metadata's order.
  swap = reader.bigEndian() != OmfHostIsBigEndian();
  metaSwap = swap;
  uint32_t known[64] = {};
  auto defined = [&](uint32_t nameId) {
    uint32_t& slot = known[nameId & 63];
    if (nameId != 0 && slot == nameId) return true;
    if (!reader.IsDefined(nameId)) return false;
    slot = nameId;
    return true;
  };
  const std::set<uint32_t>& definitions = sink.definitions;
  // What the whole table must satisfy, however its records were completed: every type
  // named later is defined, the data kept stays within its bound, and nothing failed
  // to read.
  const auto tableFault = [&]() -> omfErr_t {
    for (const auto& [id, type] : sink.laterTypes) {
      if (definitions.count(id) != 0 || defined(type)) continue;
      reader.FailUndefined(id, type, true);
      return Fail(OM_ERR_NOT_OMF, reader.error());
    }
    if (sink.held > kMaxHeldTotal) return Fail(OM_ERR_TOO_LARGE, "the file holds more property data than is read");
    if (!sink.readError.empty()) return Fail(OM_ERR_NOT_OMF, sink.readError);
    return OM_ERR_NONE;
  };
  size_t tagged2 = 0, tagged1 = 0;
  std::vector<omfObject_t> heads2, heads1;
  if (sink.CompletedAsRead()) {
    // Each object was checked and completed as it was read.
    if (sink.undefined) {
      reader.FailUndefined(sink.undefined->object, sink.undefined->nameId, sink.undefined->type);
      return Fail(OM_ERR_NOT_OMF, reader.error());
    }
    if (const omfErr_t fault = tableFault(); fault != OM_ERR_NONE) return fault;
    for (const uint32_t id : definitions) {
      objects.erase(id);
      Unindex(id);
    }
    if (!sink.mobsInOrder) std::sort(mobObjects.begin(), mobObjects.end());
    tagged2 = sink.tagged2;
    tagged1 = sink.tagged1;
    heads2 = std::move(sink.heads2);
    heads1 = std::move(sink.heads1);
  } else {
    // An object told of twice, or a property without a value: the records are
    // completed now, from the whole table.
    mobObjects.clear();
    byId.clear();
    // Every object holding the global-name property is a definition object, whose name
    // the reader took: no record of the file's. The others must use defined names only.
    for (auto it = objects.begin(); it != objects.end(); ++it) {
      if (definitions.count(it->first) != 0) continue;
      for (const OmfPropRecord& p : it->second.props) {
        if (!defined(p.nameId)) {
          reader.FailUndefined(it->first, p.nameId, false);
          return Fail(OM_ERR_NOT_OMF, reader.error());
        }
        if (p.values > 0 && !defined(p.typeId)) {
          reader.FailUndefined(it->first, p.typeId, true);
          return Fail(OM_ERR_NOT_OMF, reader.error());
        }
      }
    }
    if (const omfErr_t fault = tableFault(); fault != OM_ERR_NONE) return fault;
    for (const uint32_t id : definitions) objects.erase(id);
    const bool valueless = sink.valueless > 0;
    // Names by their container id, each looked up once.
    std::unordered_map<uint32_t, OmfNameRef> named;
    struct NameSlot {
      uint32_t id = 0;
      OmfNameRef text;
    } slots[64];
    auto name = [&](uint32_t nameId) {
      NameSlot& slot = slots[nameId & 63];
      if (slot.id == nameId && slot.text.data() != nullptr) return slot.text;
      auto it = named.find(nameId);
      if (it == named.end()) it = named.emplace(nameId, InternRef(reader.Name(nameId))).first;
      slot = NameSlot{nameId, it->second};
      return it->second;
    };
    if (!objects.empty() && uint64_t(objects.rbegin()->first) <= uint64_t(objects.size()) * 4 + 4096) {
      byId.assign(size_t(objects.rbegin()->first) + 1, nullptr);
    }
    // The class tags are looked at as each record is completed.
    const std::string_view tag2 = Intern("OMFI:OOBJ:ObjClass");
    const std::string_view tag1 = Intern("OMFI:ObjID");
    const std::string_view mobId = Intern(kOmfMobIdProperty);
    for (auto& [id, record] : objects) {
      OmfPropList& props = record.props;
      // A property without a value is no record's.
      if (valueless) {
        props.erase(std::remove_if(props.begin(), props.end(), [](const OmfPropRecord& p) { return p.values == 0; }),
                    props.end());
      }
      // Names are held once, so the first property of a name is found by its address.
      const OmfPropRecord* class2 = nullptr;
      const OmfPropRecord* class1 = nullptr;
      bool mob = false;
      for (OmfPropRecord& p : props) {
        p.name = name(p.nameId);
        p.type = name(p.typeId);
        if (class2 == nullptr && p.name.data() == tag2.data()) class2 = &p;
        if (class1 == nullptr && p.name.data() == tag1.data()) class1 = &p;
        mob = mob || p.name.data() == mobId.data();
      }
      if (mob) mobObjects.push_back(id);
      if (class2 != nullptr) ++tagged2;
      if (class1 != nullptr) ++tagged1;
      if (IsHeadTag(class2)) heads2.push_back(id);
      if (IsHeadTag(class1)) heads1.push_back(id);
      Index(id, &record);
    }
  }
  // The revision follows from the class tag the objects carry.
  revision = tagged2 >= tagged1 ? kOmfRev2x : kOmfRev1x;
  const std::vector<omfObject_t>& heads = revision == kOmfRev2x ? heads2 : heads1;
  if (heads.size() > 1) return Fail(OM_ERR_NOT_OMF, "the file has two head objects");
  if (heads.empty()) return Fail(OM_ERR_NOT_OMF, "the file has no head object");
  head = heads.front();
  OmfObjRecord* h = Object(head);
  // The values' byte order is the head's ("II" or "MM"); the container's metadata
  // may differ (OMF 1.x tables are little-endian whoever wrote them).
  OmfPropRecord* order = h->Find(revision == kOmfRev2x ? "OMFI:HEAD:ByteOrder" : "OMFI:ByteOrder");
  if (order == nullptr) order = h->Find("OMFI:HEAD:ByteOrder");
  if (order != nullptr && order->data() == nullptr) {
    if (order->bytes.size() != 2 || order->bytes[0] != order->bytes[1] ||
        (order->bytes[0] != 'I' && order->bytes[0] != 'M')) {
      return Fail(OM_ERR_NOT_OMF, "the head's byte order is neither II nor MM");
    }
    swap = (order->bytes[0] == 'M') != OmfHostIsBigEndian();
  }
  if (OmfPropRecord* v = h->Find(revision == kOmfRev2x ? "OMFI:HEAD:Version" : "OMFI:Version");
      v != nullptr && v->data() == nullptr && v->bytes.size() == 2) {
    const int major = v->bytes[0];
    if ((revision == kOmfRev2x && major != 2) || (revision != kOmfRev2x && major != 1)) {
      return Fail(OM_ERR_NOT_OMF, "the file's revision " + std::to_string(major) + "." + std::to_string(v->bytes[1]) +
                                      " is not one of OMF 1.x and 2.x");
    }
  }
  // The 1.x object model in the coded container.
  if (revision == kOmfRev1x && reader.tocFormat() == 2) revision = kOmfRevIMA;
  // References recorded in reference lists: their keys become object ids.
  for (const auto& pending : sink.references) {
    OmfObjRecord* o = Object(pending.object);
    if (o == nullptr) continue;
    OmfPropRecord* p = nullptr;
    for (OmfPropRecord& candidate : o->props) {
      if (candidate.nameId == pending.property) {
        p = &candidate;
        break;
      }
    }
    RefLayout layout;
    if (p == nullptr || p->data() != nullptr ||
        !RefLayoutOf(reader.Name(pending.type), p->bytes.data(), p->bytes.size(), &layout)) {
      continue;
    }
    for (size_t i = 0; i < layout.count; ++i) {
      const uint32_t id = reader.ResolveReference(pending.recording, RefAt(p->bytes.data(), layout, i));
      if (id == 0) return Fail(OM_ERR_NOT_OMF, "object " + std::to_string(pending.object) + " has an unreadable reference list");
      PutRef(p->bytes.data() + (layout.counted ? 2 : 0) + i * layout.element + layout.at, id);
    }
  }
  return OM_ERR_NONE;
}

omfErr_t omfsBeginSession(OmfSession** session) {
  if (session == nullptr) return OM_ERR_NULLOBJECT;
  *session = new (std::nothrow) OmfSession();
  if (*session == nullptr) return OM_ERR_TOO_LARGE;
  (*session)->metahandlers[kOmfContainerTypeName] = &OmfFileMetahandler;
  return OM_ERR_NONE;
}

omfErr_t omfsEndSession(OmfSession* session) {
  if (session == nullptr) return OM_ERR_NULLOBJECT;
  for (OmfFile* file : std::vector<OmfFile*>(session->openFiles)) omfsCloseFile(file);
  delete session;
  return OM_ERR_NONE;
}

omfErr_t omfmInit(OmfSession* session) {
  if (session == nullptr) return OM_ERR_NULLOBJECT;
  session->mediaInitialised = true;
  for (const char* codec : {"WAVE Codec", "AIFC Codec", "TIFF Codec", "CDCI Codec", "JPEG Codec"}) {
    omfmRegisterCodec(session, codec);
  }
  return OM_ERR_NONE;
}

omfErr_t omfmRegisterCodec(OmfSession* session, const char* name) {
  if (session == nullptr || name == nullptr) return OM_ERR_NULLOBJECT;
  if (std::find(session->codecs.begin(), session->codecs.end(), name) == session->codecs.end()) {
    session->codecs.push_back(name);
  }
  return OM_ERR_NONE;
}

omfErr_t omfsOpenFile(OmfSession* session, const std::string& path, OmfFile** out) {
  if (out == nullptr) return OM_ERR_NULLOBJECT;
  *out = nullptr;
  if (session == nullptr) return OM_ERR_BAD_FHDL;
  if (!HasFileHandlers(session, false)) return OM_ERR_BAD_FHDL;
  std::unique_ptr<OmfFile> file(new (std::nothrow) OmfFile());
  if (!file) return OM_ERR_TOO_LARGE;
  file->session = session;
  file->path = path;
  if (const omfErr_t status = file->Load(path); status != OM_ERR_NONE) {
    session->errors.Report(status, file->errors.message);
    return status;
  }
  session->openFiles.push_back(file.get());
  *out = file.release();
  return OM_ERR_NONE;
}

omfErr_t omfsOpenRawFile(OmfSession* session, const std::string& path, OmfFile** out) {
  if (out == nullptr) return OM_ERR_NULLOBJECT;
  *out = nullptr;
  if (session == nullptr) return OM_ERR_BAD_FHDL;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    session->errors.Report(OM_ERR_MEDIA_NOT_FOUND, "cannot open \"" + path + "\" as raw media");
    return OM_ERR_MEDIA_NOT_FOUND;
  }
  std::unique_ptr<OmfFile> file(new (std::nothrow) OmfFile());
  if (!file) return OM_ERR_TOO_LARGE;
  file->session = session;
  file->path = path;
  file->raw = true;
  session->openFiles.push_back(file.get());
  *out = file.release();
  return OM_ERR_NONE;
}

omfErr_t omfsCreateFile(OmfSession* session, const std::string& path, OmfRevision revision, OmfFile** out) {
  if (out == nullptr) return OM_ERR_NULLOBJECT;
  *out = nullptr;
  if (session == nullptr) return OM_ERR_BAD_FHDL;
  if (!HasFileHandlers(session, true)) return OM_ERR_BAD_FHDL;
  std::unique_ptr<OmfFile> file(new (std::nothrow) OmfFile());
  if (!file) return OM_ERR_TOO_LARGE;
  file->session = session;
  file->path = path;
  file->writing = true;
  file->revision = revision == kOmfRev2x ? kOmfRev2x : kOmfRev1x;
  // Values in the machine's own order, as the head says; the 1.x table is
  // little-endian whatever the machine.
  const bool bigEndian = OmfHostIsBigEndian();
  if (!file->writer.Create(path, bigEndian, file->revision == kOmfRev2x ? 2 : 0)) {
    session->errors.Report(OM_ERR_WRITE, file->writer.error());
    return OM_ERR_WRITE;
  }
  file->swap = false;
  file->metaSwap = file->writer.metadataBigEndian() != OmfHostIsBigEndian();
  // The head is the table-of-contents object.
  const omfObject_t head = file->writer.TocObject();
  file->Index(head, &file->objects[head]);
  file->Set(head, file->ClassProperty(), file->ClassType(), "HEAD", 4);
  file->head = head;
  const bool v2 = file->revision == kOmfRev2x;
  const uint8_t version[2] = {uint8_t(v2 ? 2 : 1), 0};
  file->Set(head, v2 ? "OMFI:HEAD:Version" : "OMFI:Version", "omfi:VersionType", version, 2);
  const char order[2] = {bigEndian ? 'M' : 'I', bigEndian ? 'M' : 'I'};
  file->Set(head, v2 ? "OMFI:HEAD:ByteOrder" : "OMFI:ByteOrder", "omfi:Int16", order, 2);
  session->openFiles.push_back(file.get());
  *out = file.release();
  return OM_ERR_NONE;
}

namespace {

// What a toolkit's head holds besides the lists its callers fill: the time of writing,
// the toolkit version, who wrote the file, the definition objects (2.x) and the class
// dictionary (none of our own).
void FinishHead(OmfFile* file) {
  const bool v2 = !file->Rev1();
  const omfObject_t head = file->head;
  OmfObjRecord* h = file->Object(head);
  if (h == nullptr) return;
  auto absent = [&](const char* name) { return h->Find(name) == nullptr; };
  const uint32_t now = uint32_t(std::time(nullptr));
  uint8_t stamp[5] = {};
  file->Format(stamp, 4, &now);
  stamp[4] = 1;
  auto put16 = [&](uint8_t* at, uint16_t v) { file->Format(at, 2, &v); };
  auto put32 = [&](uint8_t* at, uint32_t v) { file->Format(at, 4, &v); };
  const char* lastModified = v2 ? "OMFI:HEAD:LastModified" : "OMFI:LastModified";
  if (absent(lastModified)) file->Set(head, lastModified, "omfi:TimeStamp", stamp, 5);
  const char* toolkitVersion = v2 ? "OMFI:HEAD:ToolkitVersion" : "OMFI:ToolkitVersion";
  if (absent(toolkitVersion)) {
    if (v2) {
      uint8_t version[12];
      put32(version, 2);
      put32(version + 4, 1);
      put32(version + 8, 2);
      file->Set(head, toolkitVersion, "omfi:Int32Array", version, 12);
    } else {
      const uint8_t version[2] = {1, 0};
      file->Set(head, toolkitVersion, "omfi:VersionType", version, 2);
    }
  }
  if (absent("OMFI:HEAD:IdentificationList")) {
    omfObject_t id = 0;
    if (omfsObjectNew(file, "IDNT", &id) == OM_ERR_NONE) {
      omfsWriteString(file, id, "OMFI:IDNT:CompanyName", "Orvix");
      omfsWriteString(file, id, "OMFI:IDNT:ProductName", "Orvix ZET");
      uint8_t version[10];
      const uint16_t parts[5] = {1, 0, 0, 0, 1};  // 1.0.0, released
      for (int i = 0; i < 5; ++i) put16(version + 2 * i, parts[i]);
      file->Set(id, "OMFI:IDNT:ProductVersion", "omfi:ProductVersion", version, 10);
      omfsWriteString(file, id, "OMFI:IDNT:ProductVersionString", "1.0");
      omfsWriteInt32(file, id, "OMFI:IDNT:ProductID", 1);
      file->Set(id, "OMFI:IDNT:Date", "omfi:TimeStamp", stamp, 5);
      const uint16_t kit[5] = {2, 1, 2, 0, 1};
      for (int i = 0; i < 5; ++i) put16(version + 2 * i, kit[i]);
      file->Set(id, "OMFI:IDNT:ToolkitVersion", "omfi:ProductVersion", version, 10);
      omfsWriteString(file, id, "OMFI:IDNT:Platform", "Linux");
      const char order[2] = {OmfHostIsBigEndian() ? 'M' : 'I', OmfHostIsBigEndian() ? 'M' : 'I'};
      file->Set(id, "OMFI:IDNT:IDByteOrder", "omfi:Int16", order, 2);
      omfsAppendObjRefArray(file, head, "OMFI:HEAD:IdentificationList", id);
    }
  }
  if (v2 && absent("OMFI:HEAD:DefinitionObjects")) {
    for (auto& [id, o] : file->objects) {
      const OmfPropRecord* c = o.Find(file->ClassProperty());
      if (c != nullptr && c->bytes.size() == 4 &&
          (std::memcmp(c->bytes.data(), "DDEF", 4) == 0 || std::memcmp(c->bytes.data(), "EDEF", 4) == 0)) {
        omfsAppendObjRefArray(file, head, "OMFI:HEAD:DefinitionObjects", id);
      }
    }
  }
  const char* dictionary = v2 ? "OMFI:HEAD:ClassDictionary" : "OMFI:ClassDictionary";
  if (absent(dictionary)) {
    const uint8_t none[2] = {0, 0};
    file->Set(head, dictionary, kObjRefArrayType, none, 2);
  }
}

}  // namespace

omfErr_t omfsCloseFile(OmfFile* file) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  omfErr_t status = OM_ERR_NONE;
  if (file->writing) {
    FinishHead(file);
    for (auto& [id, o] : file->objects) {
      // The class tag first, then the properties in the order they were set.
      std::stable_partition(o.props.begin(), o.props.end(),
                            [&](const OmfPropRecord& p) { return p.name == file->ClassProperty(); });
      for (const OmfPropRecord& p : o.props) {
        if (p.streamed) continue;
        // The coded table lists the objects a value refers to.
        std::vector<uint32_t> references;
        RefLayout layout;
        if (file->RefLayoutOf(p.type, p.bytes.data(), p.bytes.size(), &layout)) {
          for (size_t i = 0; i < layout.count; ++i) references.push_back(file->RefAt(p.bytes.data(), layout, i));
        }
        file->writer.AddValue(id, std::string(p.name), std::string(p.type), p.bytes.data(), p.bytes.size(),
                              &references);
      }
    }
    if (!file->writer.Close()) status = file->Fail(OM_ERR_WRITE, file->writer.error());
  }
  Forget(file);
  file->mark = 0;
  delete file;
  return status;
}

omfErr_t omfsFileGetRev(OmfFile* file, OmfRevision* revision) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (revision == nullptr) return OM_ERR_NULLOBJECT;
  *revision = file->revision;
  return OM_ERR_NONE;
}

omfErr_t omfsGetHeadObject(OmfFile* file, omfObject_t* head) {
  if (!Valid(file) || file->raw) return OM_ERR_BAD_FHDL;
  if (head == nullptr) return OM_ERR_NULLOBJECT;
  *head = file->head;
  return OM_ERR_NONE;
}

omfErr_t omfsObjectNew(OmfFile* file, const char* classID, omfObject_t* object) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (!file->writing) return OM_ERR_READ_ONLY;
  if (classID == nullptr || object == nullptr || std::strlen(classID) != 4) return OM_ERR_NULLOBJECT;
  const omfObject_t id = file->writer.NewObject();
  file->Index(id, &file->objects[id]);
  file->Set(id, file->ClassProperty(), file->ClassType(), classID, 4);
  *object = id;
  return OM_ERR_NONE;
}

omfErr_t omfsObjectDelete(OmfFile* file, omfObject_t object) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (!file->writing) return OM_ERR_READ_ONLY;
  if (object == file->head || file->objects.erase(object) == 0) return OM_ERR_NULLOBJECT;
  file->Unindex(object);
  return OM_ERR_NONE;
}

omfErr_t omfsReadClassID(OmfFile* file, omfObject_t object, char classID[4]) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  OmfObjRecord* o = file->Object(object);
  if (o == nullptr) return OM_ERR_NULLOBJECT;
  const OmfPropRecord* p = o->Find(file->ClassPropertyRef());
  if (p == nullptr) return OM_ERR_PROP_NOT_PRESENT;
  if (p->bytes.size() != 4) return OM_ERR_BAD_VALUE;
  std::memcpy(classID, p->bytes.data(), 4);
  return OM_ERR_NONE;
}

bool omfsIsPropPresent(OmfFile* file, omfObject_t object, const char* property, const char* type) {
  if (!Valid(file)) return false;
  OmfPropRecord* p = nullptr;
  if (file->Prop(object, property, &p) != OM_ERR_NONE) return false;
  return type == nullptr || p->type == type;
}

namespace {

template <typename T>
omfErr_t ReadScalar(OmfFile* file, omfObject_t object, const char* property, T* value) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (value == nullptr) return OM_ERR_NULLOBJECT;
  OmfPropRecord* p = nullptr;
  if (const omfErr_t s = file->Prop(object, property, &p); s != OM_ERR_NONE) return s;
  if (p->data() != nullptr || p->bytes.size() != sizeof(T)) return OM_ERR_BAD_VALUE;
  file->Extract(p->bytes.data(), int(sizeof(T)), value);
  return OM_ERR_NONE;
}

template <typename T>
omfErr_t WriteScalar(OmfFile* file, omfObject_t object, const char* property, const char* type, T value) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  uint8_t bytes[sizeof(T)];
  file->Format(bytes, int(sizeof(T)), &value);
  return file->Set(object, property, type, bytes, sizeof(T));
}

}  // namespace

omfErr_t omfsReadInt32(OmfFile* file, omfObject_t object, const char* property, int32_t* value) {
  return ReadScalar(file, object, property, value);
}
omfErr_t omfsWriteInt32(OmfFile* file, omfObject_t object, const char* property, int32_t value) {
  return WriteScalar(file, object, property, "omfi:Int32", value);
}
omfErr_t omfsReadInt16(OmfFile* file, omfObject_t object, const char* property, int16_t* value) {
  return ReadScalar(file, object, property, value);
}
omfErr_t omfsWriteInt16(OmfFile* file, omfObject_t object, const char* property, int16_t value) {
  return WriteScalar(file, object, property, "omfi:Int16", value);
}

omfErr_t omfsReadUsageCodeType(OmfFile* file, omfObject_t object, const char* property, int32_t* usage) {
  return ReadScalar(file, object, property, usage);
}

omfErr_t omfsReadString(OmfFile* file, omfObject_t object, const char* property, char* text, int32_t capacity) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (text == nullptr || capacity <= 0) return OM_ERR_NULLOBJECT;
  text[0] = 0;
  OmfPropRecord* p = nullptr;
  if (const omfErr_t s = file->Prop(object, property, &p); s != OM_ERR_NONE) return s;
  if (p->data() != nullptr) return OM_ERR_BAD_VALUE;
  size_t n = std::find(p->bytes.begin(), p->bytes.end(), uint8_t(0)) - p->bytes.begin();
  n = std::min(n, size_t(capacity - 1));
  std::memcpy(text, p->bytes.data(), n);
  text[n] = 0;
  return OM_ERR_NONE;
}

omfErr_t omfsWriteString(OmfFile* file, omfObject_t object, const char* property, const char* text) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (text == nullptr) return OM_ERR_NULLOBJECT;
  return file->Set(object, property, "omfi:String", text, std::strlen(text) + 1);
}

omfErr_t omfsReadObjRef(OmfFile* file, omfObject_t object, const char* property, omfObject_t* target) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (target == nullptr) return OM_ERR_NULLOBJECT;
  OmfPropRecord* p = nullptr;
  if (const omfErr_t s = file->Prop(object, property, &p); s != OM_ERR_NONE) return s;
  RefLayout layout;
  if (p->data() != nullptr || p->type != kObjRefType || !file->RefLayoutOf(p->type, p->bytes.data(), p->bytes.size(), &layout)) {
    return OM_ERR_BAD_VALUE;
  }
  const uint32_t id = file->RefAt(p->bytes.data(), layout, 0);
  if (file->Object(id) == nullptr) return OM_ERR_NULLOBJECT;
  *target = id;
  return OM_ERR_NONE;
}

omfErr_t omfsWriteObjRef(OmfFile* file, omfObject_t object, const char* property, omfObject_t target) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (file->Object(target) == nullptr) return OM_ERR_NULLOBJECT;
  uint8_t bytes[8] = {};
  file->PutRef(bytes, target);
  return file->Set(object, property, kObjRefType, bytes, file->RefSize());
}

namespace {

// The references of an array property (an object-reference array or a 1.x mob index).
omfErr_t ArrayOf(OmfFile* file, omfObject_t object, const char* property, OmfPropRecord** out, RefLayout* layout) {
  OmfPropRecord* p = nullptr;
  if (const omfErr_t s = file->Prop(object, property, &p); s != OM_ERR_NONE) return s;
  if (p->data() != nullptr || p->streamed || p->type == kObjRefType ||
      !file->RefLayoutOf(p->type, p->bytes.data(), p->bytes.size(), layout)) {
    return OM_ERR_BAD_VALUE;
  }
  *out = p;
  return OM_ERR_NONE;
}

}  // namespace

int32_t omfsLengthObjRefArray(OmfFile* file, omfObject_t object, const char* property) {
  if (!Valid(file)) return 0;
  OmfPropRecord* p = nullptr;
  RefLayout layout;
  if (ArrayOf(file, object, property, &p, &layout) != OM_ERR_NONE) return 0;
  return int32_t(layout.count);
}

omfErr_t omfsGetNthObjRefArray(OmfFile* file, omfObject_t object, const char* property, omfObject_t* element,
                               int32_t index) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (element == nullptr) return OM_ERR_NULLOBJECT;
  OmfPropRecord* p = nullptr;
  RefLayout layout;
  if (const omfErr_t s = ArrayOf(file, object, property, &p, &layout); s != OM_ERR_NONE) return s;
  if (index < 1 || size_t(index) > layout.count) return OM_ERR_NO_MORE_OBJECTS;
  const uint32_t id = file->RefAt(p->bytes.data(), layout, size_t(index - 1));
  if (file->Object(id) == nullptr) return OM_ERR_NULLOBJECT;
  *element = id;
  return OM_ERR_NONE;
}

omfErr_t omfsAppendObjRefArray(OmfFile* file, omfObject_t object, const char* property, omfObject_t element) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (!file->writing) return OM_ERR_READ_ONLY;
  if (file->Object(element) == nullptr) return OM_ERR_NULLOBJECT;
  OmfPropRecord* p = nullptr;
  std::vector<uint8_t> bytes(2, 0);
  uint16_t count = 0;
  const char* type = kObjRefArrayType;
  if (file->Prop(object, property, &p) == OM_ERR_NONE) {
    RefLayout layout;
    if (p->streamed || !file->RefLayoutOf(p->type, p->bytes.data(), p->bytes.size(), &layout) || !layout.counted) {
      return OM_ERR_BAD_VALUE;
    }
    if (layout.count >= 0xFFFF) return OM_ERR_TOO_LARGE;
    bytes.assign(p->bytes.begin(), p->bytes.end());
    count = uint16_t(layout.count);
    if (p->type == kMobIndexType) {
      // A 1.x mob index: the mob's id, then the reference.
      type = kMobIndexType;
    }
  } else if (file->Rev1() && (std::strcmp(property, "OMFI:CompositionMobs") == 0 ||
                              std::strcmp(property, "OMFI:SourceMobs") == 0 ||
                              std::strcmp(property, "OMFI:MediaData") == 0)) {
    type = kMobIndexType;
  }
  uint8_t element8[20] = {};
  size_t size = file->RefSize();
  if (std::strcmp(type, kMobIndexType) == 0) {
    // The mob index names each mob (or media data object) by its mob id.
    OmfObjRecord* o = file->Object(element);
    const OmfPropRecord* id = o->Find(kOmfMobIdProperty);
    if (id == nullptr) id = o->Find("OMFI:WAVE:MobID");
    if (id == nullptr) id = o->Find("OMFI:AIFC:MobID");
    if (id == nullptr) id = o->Find("OMFI:MDAT:MobID");
    // An object without a mob id is listed under the null id.
    if (id != nullptr && id->bytes.size() == 12) std::memcpy(element8, id->bytes.data(), 12);
    file->PutRef(element8 + 12, element);
    size = 20;
  } else {
    file->PutRef(element8, element);
  }
  bytes.insert(bytes.end(), element8, element8 + size);
  ++count;
  file->Format(bytes.data(), 2, &count);
  return file->Set(object, property, type, bytes.data(), bytes.size());
}

omfErr_t omfsReadRaw(OmfFile* file, omfObject_t object, const char* property, std::string* type,
                     std::vector<uint8_t>* bytes) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  OmfPropRecord* p = nullptr;
  if (const omfErr_t s = file->Prop(object, property, &p); s != OM_ERR_NONE) return s;
  if (p->data() != nullptr || p->streamed) return OM_ERR_BAD_VALUE;
  if (type != nullptr) *type = p->type;
  if (bytes != nullptr) bytes->assign(p->bytes.begin(), p->bytes.end());
  return OM_ERR_NONE;
}

omfErr_t omfsReadRawInto(OmfFile* file, omfObject_t object, const char* property, void* out, size_t capacity,
                         size_t* size) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  OmfPropRecord* p = nullptr;
  if (const omfErr_t s = file->Prop(object, property, &p); s != OM_ERR_NONE) return s;
  if (p->data() != nullptr || p->streamed) return OM_ERR_BAD_VALUE;
  if (size != nullptr) *size = p->bytes.size();
  if (out != nullptr && p->bytes.size() <= capacity) std::memcpy(out, p->bytes.data(), p->bytes.size());
  return OM_ERR_NONE;
}

omfErr_t omfsWriteRaw(OmfFile* file, omfObject_t object, const char* property, const char* type, const void* bytes,
                      uint64_t length) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (property == nullptr || type == nullptr) return OM_ERR_NULLOBJECT;
  return file->Set(object, property, type, bytes, length);
}

omfErr_t omfsWriteDataValue(OmfFile* file, omfObject_t object, const char* property, const void* bytes,
                            uint64_t length) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (!file->writing) return OM_ERR_READ_ONLY;
  OmfObjRecord* o = file->Object(object);
  if (o == nullptr || property == nullptr) return OM_ERR_NULLOBJECT;
  OmfPropRecord* p = o->Find(property);
  if (p == nullptr) {
    o->props.push_back(OmfPropRecord{});
    p = &o->props.back();
    p->name = file->InternRef(property);
    p->type = file->InternRef(kDataValueType);
    p->streamed = true;
    file->fileValues.emplace_back();
    p->outside = &file->fileValues.back();
    p->type = file->InternRef(file->TypeName(kDataValueType));
    p->outside->writerIndex = file->writer.AddValue(object, property, file->TypeName(kDataValueType), bytes, length);
  } else if (!p->streamed) {
    return OM_ERR_BAD_VALUE;
  } else if (!file->writer.AppendToValue(object, property, p->outside->writerIndex, bytes, length)) {
    return file->Fail(OM_ERR_WRITE, file->writer.error());
  }
  p->outside->length += length;
  return file->writer.error().empty() ? OM_ERR_NONE : file->Fail(OM_ERR_WRITE, file->writer.error());
}

omfErr_t omfsReserveDataValue(OmfFile* file, omfObject_t object, const char* property, uint64_t length) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (!file->writing) return OM_ERR_READ_ONLY;
  OmfPropRecord* p = nullptr;
  if (const omfErr_t s = file->Prop(object, property, &p); s != OM_ERR_NONE) return s;
  if (!p->streamed) return OM_ERR_BAD_VALUE;
  if (!file->writer.ReserveInValue(object, property, p->outside->writerIndex, length)) {
    return file->Fail(OM_ERR_WRITE, file->writer.error());
  }
  p->outside->length += length;
  return OM_ERR_NONE;
}

omfErr_t omfsOverwriteDataValue(OmfFile* file, omfObject_t object, const char* property, uint64_t offset,
                                const void* bytes, uint64_t length) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (!file->writing) return OM_ERR_READ_ONLY;
  OmfPropRecord* p = nullptr;
  if (const omfErr_t s = file->Prop(object, property, &p); s != OM_ERR_NONE) return s;
  if (!p->streamed) return OM_ERR_BAD_VALUE;
  if (offset > p->outside->length || length > p->outside->length - offset) return OM_ERR_BAD_VALUE;
  if (!file->writer.OverwriteValue(object, property, p->outside->writerIndex, offset, bytes, length)) {
    return file->Fail(OM_ERR_WRITE, file->writer.error());
  }
  return OM_ERR_NONE;
}

omfErr_t omfsLengthDataValue(OmfFile* file, omfObject_t object, const char* property, uint64_t* length) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  OmfPropRecord* p = nullptr;
  if (const omfErr_t s = file->Prop(object, property, &p); s != OM_ERR_NONE) return s;
  *length = p->outside != nullptr ? p->outside->length : p->bytes.size();
  return OM_ERR_NONE;
}

omfErr_t omfsReadDataValue(OmfFile* file, omfObject_t object, const char* property, uint64_t offset, void* bytes,
                           uint64_t length, uint64_t* read) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (read != nullptr) *read = 0;
  OmfPropRecord* p = nullptr;
  if (const omfErr_t s = file->Prop(object, property, &p); s != OM_ERR_NONE) return s;
  if (p->streamed) return OM_ERR_READ_ONLY;
  const uint64_t total = p->data() != nullptr ? p->outside->length : p->bytes.size();
  if (offset >= total) return OM_ERR_NO_MORE_OBJECTS;
  const uint64_t n = std::min(length, total - offset);
  if (p->data() != nullptr) {
    if (!file->reader.ReadValue(*p->data(), offset, bytes, n)) return file->Fail(OM_ERR_NOT_OMF, file->reader.error());
  } else {
    std::memcpy(bytes, p->bytes.data() + offset, size_t(n));
  }
  if (read != nullptr) *read = n;
  return OM_ERR_NONE;
}

bool omfsDataValueFileRun(OmfFile* file, omfObject_t object, const char* property, uint64_t* offset,
                          uint64_t* length) {
  if (!Valid(file)) return false;
  OmfPropRecord* p = nullptr;
  if (file->Prop(object, property, &p) != OM_ERR_NONE || p->data() == nullptr) return false;
  const BentoInlineList<BentoSegment>& s = p->data()->segments;
  if (s.empty() || s[0].immediate) return false;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i].immediate || s[i].offset != s[i - 1].offset + s[i - 1].length) return false;
  }
  *offset = s[0].offset;
  *length = p->outside->length;
  return true;
}

bool omfsDataValueFileSegments(OmfFile* file, omfObject_t object, const char* property, uint64_t offset,
                               uint64_t length, std::vector<std::pair<uint64_t, uint64_t>>* runs) {
  if (!Valid(file) || runs == nullptr) return false;
  runs->clear();
  OmfPropRecord* p = nullptr;
  if (file->Prop(object, property, &p) != OM_ERR_NONE || p->data() == nullptr) return false;
  if (offset > p->outside->length || length > p->outside->length - offset) return false;
  uint64_t at = 0;  // the value offset of the segment in hand
  for (const BentoSegment& s : p->data()->segments) {
    if (length == 0) break;
    const uint64_t end = at + s.length;
    if (offset < end) {
      if (s.immediate) return false;
      const uint64_t skip = offset - at;
      const uint64_t n = std::min<uint64_t>(s.length - skip, length);
      if (!runs->empty() && runs->back().first + runs->back().second == s.offset + skip) {
        runs->back().second += n;
      } else {
        runs->emplace_back(s.offset + skip, n);
      }
      offset += n;
      length -= n;
    }
    at = end;
  }
  return length == 0;
}

omfErr_t omfiIteratorAlloc(OmfFile* file, OmfIterator** iterator) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (iterator == nullptr) return OM_ERR_NULLOBJECT;
  *iterator = new (std::nothrow) OmfIterator();
  if (*iterator == nullptr) return OM_ERR_TOO_LARGE;
  (*iterator)->file = file;
  return OM_ERR_NONE;
}

omfErr_t omfiIteratorDispose(OmfFile* file, OmfIterator* iterator) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  delete iterator;
  return OM_ERR_NONE;
}

omfErr_t omfiGetNextProperty(OmfIterator* iterator, omfObject_t object, int32_t* property) {
  if (iterator == nullptr || !Valid(iterator->file)) return OM_ERR_BAD_FHDL;
  if (iterator->object != object) {
    iterator->object = object;
    iterator->next = 0;
  }
  OmfObjRecord* o = iterator->file->Object(object);
  if (o == nullptr) return OM_ERR_NULLOBJECT;
  if (iterator->next >= o->props.size()) return OM_ERR_NO_MORE_OBJECTS;
  *property = int32_t(iterator->next++);
  return OM_ERR_NONE;
}

namespace {

omfErr_t PropertyText(OmfFile* file, omfObject_t object, int32_t property, int32_t capacity, char* out, bool type) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (out == nullptr || capacity <= 0) return OM_ERR_NULLOBJECT;
  OmfObjRecord* o = file->Object(object);
  if (o == nullptr) return OM_ERR_NULLOBJECT;
  if (property < 0 || size_t(property) >= o->props.size()) return OM_ERR_PROP_NOT_PRESENT;
  const std::string_view text = type ? o->props[size_t(property)].type : o->props[size_t(property)].name;
  const size_t n = std::min(text.size(), size_t(capacity - 1));
  std::memcpy(out, text.data(), n);
  out[n] = 0;
  return OM_ERR_NONE;
}

}  // namespace

omfErr_t omfiGetPropertyName(OmfFile* file, omfObject_t object, int32_t property, int32_t capacity, char* name) {
  return PropertyText(file, object, property, capacity, name, false);
}

omfErr_t omfiGetPropertyTypename(OmfFile* file, omfObject_t object, int32_t property, int32_t capacity, char* type) {
  return PropertyText(file, object, property, capacity, type, true);
}

omfErr_t omfiMobMatchAndExecute(OmfFile* file, omfObject_t root, int32_t maxDepth, const OmfMatchFunc& match,
                                const OmfExecuteFunc& execute) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (file->Object(root) == nullptr) return OM_ERR_NULLOBJECT;
  // An explicit stack: a deep or hostile graph cannot exhaust the thread's stack, a
  // reference back onto the path is refused, and shared objects reached again and
  // again cannot make the walk endless.
  // The children of every frame on the path stand in one list, each frame's after its
  // parent's: a frame's are dropped when it leaves the path. The path is a few objects
  // deep, so it is searched in place.
  constexpr size_t kAheadNode = 16;
  constexpr size_t kAheadProps = 8;
  struct Frame {
    omfObject_t object;
    int32_t level;
    size_t begin;
    size_t end;
    size_t next;
  };
  const uint64_t maxVisits = uint64_t(file->objects.size()) * 16 + 100000;
  // Types are held once, so a reference's type is known by its address (a data value
  // written through the writer, the one type not held so, is passed over anyway).
  const std::string_view refType = file->Intern(kObjRefType);
  const std::string_view refArrayType = file->Intern(kObjRefArrayType);
  const std::string_view mobIndexType = file->Intern(kMobIndexType);
  uint64_t visits = 0;
  std::vector<omfObject_t> onPath;
  std::vector<omfObject_t> children;
  std::vector<Frame> stack;
  auto enter = [&](omfObject_t object, int32_t level) -> omfErr_t {
    if (std::find(onPath.begin(), onPath.end(), object) != onPath.end()) {
      return file->Fail(OM_ERR_CYCLE, "the object graph refers back to itself");
    }
    if (++visits > maxVisits) return file->Fail(OM_ERR_TOO_LARGE, "the object graph is too large to walk");
    if (!match || match(file, object)) {
      if (const omfErr_t s = execute ? execute(file, object, level) : OM_ERR_NONE; s != OM_ERR_NONE) return s;
    }
    const size_t begin = children.size();
    if (maxDepth < 0 || level < maxDepth) {
      OmfObjRecord* o = file->Object(object);
      for (const OmfPropRecord& p : o->props) {
        if (p.data() != nullptr || p.streamed) continue;
        if (p.type.data() == refType.data() || p.type.data() == refArrayType.data() ||
            p.type.data() == mobIndexType.data()) {
          RefLayout layout;
          if (!file->RefLayoutOf(p.type, p.bytes.data(), p.bytes.size(), &layout)) continue;
          for (size_t i = 0; i < layout.count; ++i) {
            const uint32_t id = file->RefAt(p.bytes.data(), layout, i);
            if (file->Object(id) != nullptr) children.push_back(id);
          }
        }
      }
    }
    onPath.push_back(object);
    stack.push_back(Frame{object, level, begin, children.size(), begin});
    return OM_ERR_NONE;
  };
  if (const omfErr_t s = enter(root, 0); s != OM_ERR_NONE) return s;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.end) {
      children.resize(top.begin);
      onPath.pop_back();
      stack.pop_back();
      continue;
    }
    // The children of a long sequence lie apart in memory: the record of the child a
    // few steps on is asked for now, so that it is at hand when its turn comes.
    if (top.next + kAheadNode < top.end) {
      if (const OmfObjRecord* ahead = file->Object(children[top.next + kAheadNode])) __builtin_prefetch(ahead);
    }
    if (top.next + kAheadProps < top.end) {
      if (const OmfObjRecord* ahead = file->Object(children[top.next + kAheadProps])) {
        const char* first = reinterpret_cast<const char*>(ahead->props.data());
        const size_t bytes = ahead->props.size() * sizeof(OmfPropRecord);
        for (size_t at = 0; at < bytes && at < 1024; at += 64) __builtin_prefetch(first + at);
      }
    }
    const omfObject_t child = children[top.next++];
    const int32_t level = top.level + 1;
    if (const omfErr_t s = enter(child, level); s != OM_ERR_NONE) return s;
  }
  return OM_ERR_NONE;
}

omfErr_t omfsFormatValue(OmfFile* file, void* destination, int length, const void* source) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  file->Format(destination, length, source);
  return OM_ERR_NONE;
}

omfErr_t omfsExtractValue(OmfFile* file, const void* source, int length, void* destination) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  file->Extract(source, length, destination);
  return OM_ERR_NONE;
}

omfErr_t omfsWriteInt32As(OmfFile* file, omfObject_t object, const char* property, const char* type, int32_t value) {
  if (type == nullptr) return OM_ERR_NULLOBJECT;
  return WriteScalar(file, object, property, type, value);
}

omfErr_t omfsContainerWriterSkipTo(OmfFile* file, uint64_t offset) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (!file->writing) return OM_ERR_READ_ONLY;
  return file->writer.SkipTo(offset) ? OM_ERR_NONE : OM_ERR_WRITE;
}

omfErr_t omfsFindMobByIDBytes(OmfFile* file, const uint8_t id[12], omfObject_t* mob) {
  if (!Valid(file)) return OM_ERR_BAD_FHDL;
  if (mob == nullptr) return OM_ERR_NULLOBJECT;
  *mob = 0;
  const std::string key(reinterpret_cast<const char*>(id), 12);
  auto matches = [&](OmfObjRecord& o) {
    const OmfPropRecord* p = o.Find("OMFI:MOBJ:MobID");
    return p != nullptr && p->bytes.size() == 12 && std::memcmp(p->bytes.data(), id, 12) == 0;
  };
  if (file->writing) {
    for (auto& [oid, o] : file->objects) {
      if (matches(o)) return *mob = oid, OM_ERR_NONE;
    }
    return OM_ERR_NULLOBJECT;
  }
  if (!file->mobsIndexed) {
    for (const omfObject_t oid : file->mobObjects) {
      const OmfPropRecord* p = file->Object(oid)->Find(kOmfMobIdProperty);
      if (p != nullptr && p->bytes.size() == 12) {
        // The first mob of an id wins, as a toolkit's lookup finds it first.
        file->mobsById.emplace(std::string(reinterpret_cast<const char*>(p->bytes.data()), 12), oid);
      }
    }
    file->mobsIndexed = true;
  }
  auto it = file->mobsById.find(key);
  if (it == file->mobsById.end()) return OM_ERR_NULLOBJECT;
  *mob = it->second;
  return OM_ERR_NONE;
}

std::vector<omfObject_t> omfsAllObjects(OmfFile* file) {
  std::vector<omfObject_t> ids;
  if (!Valid(file)) return ids;
  ids.reserve(file->objects.size());
  // The table by id holds every object of the ids it covers: read in order, it spares
  // a walk over a million nodes of the map. The map gives the objects beyond it.
  const std::vector<OmfObjRecord*>& byId = file->byId;
  for (size_t id = 0; id < byId.size(); ++id) {
    if (byId[id] != nullptr) ids.push_back(omfObject_t(id));
  }
  for (auto it = file->objects.lower_bound(omfObject_t(byId.size())); it != file->objects.end(); ++it) {
    ids.push_back(it->first);
  }
  return ids;
}

std::vector<omfObject_t> omfsAllMobObjects(OmfFile* file) {
  if (!Valid(file)) return {};
  if (!file->writing) return file->mobObjects;
  std::vector<omfObject_t> ids;
  for (auto& [id, o] : file->objects) {
    if (o.Find(kOmfMobIdProperty) != nullptr) ids.push_back(id);
  }
  return ids;
}

std::string omfsGetErrorString(OmfFile* file) { return Valid(file) ? std::string(file->errors.message) : std::string(); }

std::string omfsFilePath(OmfFile* file) { return Valid(file) ? file->path : std::string(); }

BentoReader* omfsContainerReader(OmfFile* file) { return Valid(file) && !file->writing ? &file->reader : nullptr; }
