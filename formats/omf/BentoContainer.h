// The Bento container: objects made of properties, each property a list of typed
// values, each value a run of bytes held in one or more segments of the file (or,
// for up to 4 bytes, in the table of contents itself). The table of contents and
// the label at the end of the file describe them; docs/omf-container.md gives the
// byte layout.
//
// Property and type names are global names: each is held by a definition object of
// the container (a value of the global-name property), and properties and values
// name them by that object's id.
//
// A container is outside input: the reader checks the label, every table entry,
// every segment and every name against the file length and fixed bounds before it
// takes memory or seeks, and answers a clear error for a file it cannot trust.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "formats/omf/OmfStreamRefCon.h"

/// A list that holds its first element in place. Nearly every value of a container is
/// one segment and nearly every property one value, and a file of a million objects
/// holds millions of each: in place, they take no memory of their own.
template <class T>
class BentoInlineList {
 public:
  BentoInlineList() = default;
  BentoInlineList(std::initializer_list<T> items) {
    for (const T& item : items) push_back(item);
  }
  BentoInlineList(const BentoInlineList& other) {
    for (const T& item : other) push_back(item);
  }
  BentoInlineList(BentoInlineList&& other) noexcept { Take(other); }
  BentoInlineList& operator=(const BentoInlineList& other) {
    if (this != &other) {
      BentoInlineList copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  BentoInlineList& operator=(BentoInlineList&& other) noexcept {
    if (this != &other) {
      clear();
      Release();
      Take(other);
    }
    return *this;
  }
  ~BentoInlineList() {
    clear();
    Release();
  }

  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  T* data() { return m_heap != nullptr ? m_heap : Inline(); }
  const T* data() const { return m_heap != nullptr ? m_heap : Inline(); }
  T* begin() { return data(); }
  T* end() { return data() + m_size; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + m_size; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T& back() { return data()[m_size - 1]; }
  const T& back() const { return data()[m_size - 1]; }

  /// Takes `item` by value, so that an element of this list may be passed.
  void push_back(T item) {
    if (m_size == Capacity()) Grow();
    new (data() + m_size) T(std::move(item));
    ++m_size;
  }
  void clear() {
    T* items = data();
    for (size_t i = 0; i < m_size; ++i) items[i].~T();
    m_size = 0;
  }

 private:
  size_t Capacity() const { return m_heap != nullptr ? m_capacity : 1; }
  T* Inline() { return std::launder(reinterpret_cast<T*>(m_inline)); }
  const T* Inline() const { return std::launder(reinterpret_cast<const T*>(m_inline)); }
  void Grow() {
    const size_t capacity = std::max<size_t>(2, Capacity() * 2);
    T* heap = static_cast<T*>(::operator new(capacity * sizeof(T), std::align_val_t(alignof(T))));
    T* items = data();
    for (size_t i = 0; i < m_size; ++i) {
      new (heap + i) T(std::move(items[i]));
      items[i].~T();
    }
    Release();
    m_heap = heap;
    m_capacity = capacity;
  }
  void Release() {
    if (m_heap != nullptr) ::operator delete(m_heap, std::align_val_t(alignof(T)));
    m_heap = nullptr;
    m_capacity = 0;
  }
  void Take(BentoInlineList& other) {
    if (other.m_heap != nullptr) {
      m_heap = other.m_heap;
      m_capacity = other.m_capacity;
      m_size = other.m_size;
      other.m_heap = nullptr;
      other.m_capacity = 0;
      other.m_size = 0;
      return;
    }
    for (size_t i = 0; i < other.m_size; ++i) new (Inline() + i) T(std::move(other.Inline()[i]));
    m_size = other.m_size;
    other.clear();
  }

  alignas(T) unsigned char m_inline[sizeof(T)];
  T* m_heap = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

struct BentoSegment {
  bool immediate = false;
  uint8_t bytes[4] = {};  // the bytes of an immediate segment
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct BentoValue {
  uint32_t type = 0;
  BentoInlineList<BentoSegment> segments;
  uint64_t Length() const;
};

struct BentoProperty {
  uint32_t id = 0;
  BentoInlineList<BentoValue> values;
};

struct BentoObject {
  uint32_t id = 0;
  std::vector<BentoProperty> properties;
  const BentoProperty* Find(uint32_t property) const;
  BentoProperty* Find(uint32_t property);
};

/// Bento's standard ids (below 0x10000) that OMF files use.
enum : uint32_t {
  kBentoTocObject = 1,            // the table of contents; in OMF also the head object
  kBentoSeedProperty = 2,         // the next free id
  kBentoMinIdProperty = 3,        // the lowest user id
  kBentoTocProperty = 4,          // the table's own extent
  kBentoContainerProperty = 5,    // the whole container's extent
  kBentoDeletedProperty = 6,      // bytes deleted
  kBentoStandardType = 19,        // the type of properties 2 to 6
  kBentoAsciiType = 21,           // the type of a global name
  kBentoTypeNameProperty = 23,    // gives a type object its name
  kBentoPropertyNameProperty = 24,  // gives a property object its name
  kBentoReferencesProperty = 31,  // a reference-recording object's list
  kBentoReferenceDataType = 32,   // the type of that list
  kBentoFirstFreeId = 0x10000,
  // Names as the OMF layer asks for them.
  kBentoGlobalNameProperty = kBentoPropertyNameProperty,
  kBentoGlobalNameType = kBentoAsciiType,
};

/// Bounds a container must keep to be read.
struct BentoLimits {
  static constexpr uint64_t kMaxTocSize = 256u << 20;
  static constexpr uint64_t kMaxNameLength = 1024;
  static constexpr size_t kMaxSegmentsPerValue = 1u << 20;
  static constexpr size_t kMaxObjects = 2u << 20;
  static constexpr size_t kMaxSegments = 8u << 20;
  // Property entries in all (an entry without a value still makes a record), and the
  // properties one object may have (an object's properties are searched by id).
  static constexpr size_t kMaxProperties = 16u << 20;
  static constexpr size_t kMaxPropertiesPerObject = 4096;
};

/// Told of the table of contents entry by entry, by a reader whose client makes
/// records of its own from it (a container of a million objects is then held once,
/// in the client's form, not first as BentoObjects). The reader checks every entry,
/// segment and bound before it tells of it.
class BentoTocSink {
 public:
  virtual ~BentoTocSink() = default;
  /// Object `id` begins, or begins again. False when the client holds as many objects
  /// as a container may have and this one is new.
  virtual bool BeginObject(uint32_t id) = 0;
  /// Property `id` of the current object begins, or begins again. False when the
  /// object has as many properties as an object may have and this one is new.
  virtual bool BeginProperty(uint32_t id) = 0;
  /// A new value of type `type` of the current property, and its first segment.
  virtual void AddValue(uint32_t type, const BentoSegment& segment) = 0;
  /// One more segment of the value added last.
  virtual void ContinueValue(const BentoSegment& segment) = 0;
  /// The value added last records its object references in object `recording`
  /// (resolve its keys with BentoReader::ResolveReference).
  virtual void ReferenceList(uint32_t recording) { (void)recording; }
};

class BentoReader {
 public:
  /// Opens and reads the table of contents; false with `error()` set.
  bool Open(const std::string& path);
  /// Opens the container, takes the global names and the reference lists it holds
  /// (with the checks Open makes), then tells `sink` its table of contents; false with
  /// `error()` set. Bento's own properties, the name and reference-list objects and
  /// values whose property or type has no name are not told (a reader skips what it
  /// does not know); Object() and objectIds() find nothing.
  bool OpenInto(const std::string& path, BentoTocSink& sink);
  /// Takes the name defined by name object `id` (a value of property 23 or 24):
  /// the checks Open makes of every name. False with `error()` set for a malformed one.
  bool DefineName(uint32_t id, const BentoValue& first, size_t valueCount);
  /// True when a name object defines `nameId`.
  bool IsDefined(uint32_t nameId) const { return m_names.count(nameId) != 0; }
  /// Fails for object `object` using the undefined property (or type) `nameId`.
  bool FailUndefined(uint32_t object, uint32_t nameId, bool type);
  const std::string& error() const { return m_error; }
  /// What was read but not trusted whole (a value whose last segment says more follow).
  const std::string& warning() const { return m_warning; }

  const OmfContainerLabel& label() const { return m_label; }
  /// True when the container's metadata (label, table, reference keys) are big-endian.
  /// The values' own order is the OMF head's.
  bool bigEndian() const { return m_bigEndian; }
  /// 1: fixed 24-byte table records (OMF 1.x); 2: the coded table.
  int tocFormat() const { return m_label.major == 1 ? 1 : 2; }
  int64_t fileLength() const { return m_fileLength; }
  uint64_t labelBytes() const { return m_labelBytes; }

  /// Objects in id order, name and reference-list objects excluded.
  const std::vector<uint32_t>& objectIds() const { return m_order; }
  /// The same objects by id, to walk without a look-up each.
  const std::map<uint32_t, BentoObject>& objects() const { return m_objects; }
  /// Hands the objects over to a caller that makes its own records of them once, so
  /// that a large container is not held twice; Object() finds none afterwards.
  std::map<uint32_t, BentoObject> TakeObjects() { return std::move(m_objects); }
  const BentoObject* Object(uint32_t id) const;
  /// The global name of a name object; empty when `id` defines none.
  std::string Name(uint32_t id) const;
  /// The id of the name object of `name`; 0 when none.
  uint32_t NameId(const std::string& name) const;
  /// The object that `key` names in the reference list of recording object
  /// `recording`; `key` itself when the list does not name it (writers use the
  /// object's id as its key); 0 when the list cannot be read.
  uint32_t ResolveReference(uint32_t recording, uint32_t key);

  /// Reads `n` bytes of `value` from `at`; false (and an error) past its end or on a
  /// short read.
  bool ReadValue(const BentoValue& value, uint64_t at, void* out, uint64_t n);
  /// Container metadata order to memory order for values of 1, 2, 4 and 8 bytes.
  void Extract(const void* source, int length, void* destination) const;

  OmfStreamRefCon* stream() { return m_stream.get(); }

 private:
  struct Walker;
  bool Fail(const std::string& text);
  /// Checks the label and reads the table of contents into `toc`.
  bool ReadToc(const std::string& path, std::vector<uint8_t>& toc);
  bool ReadLabel();
  /// Walks the table, telling `walker` of every segment.
  bool WalkToc(const std::vector<uint8_t>& toc, Walker& walker);
  bool WalkToc1(const std::vector<uint8_t>& toc, Walker& walker);
  bool WalkToc2(const std::vector<uint8_t>& toc, Walker& walker);
  bool ParseToc(const std::vector<uint8_t>& toc, BentoTocSink& sink);
  bool TakeNames(const std::vector<uint8_t>& toc);
  bool CheckSegment(const BentoSegment& segment);

  std::unique_ptr<OmfStreamRefCon> m_stream;
  OmfErrorRecord m_errors;
  OmfContainerLabel m_label;
  std::string m_error;
  std::string m_warning;
  bool m_bigEndian = false;
  int64_t m_fileLength = 0;
  uint64_t m_labelBytes = kOmfLabelSize;
  std::map<uint32_t, BentoObject> m_objects;
  std::map<uint32_t, std::string> m_names;
  std::map<std::string, uint32_t> m_nameIds;
  std::vector<uint32_t> m_order;
  // Reference lists: the value of each recording object, and the lists read so far.
  std::map<uint32_t, BentoValue> m_referenceValues;
  std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> m_referenceLists;
};

class BentoWriter {
 public:
  BentoWriter() = default;
  /// A container not closed is removed.
  ~BentoWriter();
  BentoWriter(const BentoWriter&) = delete;
  BentoWriter& operator=(const BentoWriter&) = delete;

  /// Creates the container at `path` (replacing a regular file only, and only once
  /// it is written whole); `bigEndian` chooses the order of values written through
  /// Format; `revisionCode` is the toolkit file's: 0 (OMF 1.x) writes the fixed-record
  /// table, always little-endian, others the coded table in the values' order.
  bool Create(const std::string& path, bool bigEndian, int revisionCode);
  const std::string& error() const { return m_error; }

  /// A new object's id (from 0x10000, in the order asked for).
  uint32_t NewObject();
  /// The table-of-contents object (id 1), which OMF makes its head.
  uint32_t TocObject();
  /// The id of the name object of a property (or type) name, made on first use.
  uint32_t NameId(const std::string& name, bool type = false);

  /// Adds a value to a property of an object, its bytes written now (or kept in the
  /// table when 4 bytes or fewer). `references`, when given, are the objects the value
  /// refers to (by their ids as keys): the coded table records them in a list of the
  /// value's own. Returns the value's index in the property.
  size_t AddValue(uint32_t object, const std::string& property, const std::string& type, const void* data,
                  uint64_t length, const std::vector<uint32_t>* references = nullptr);
  /// Appends bytes to value `index` of a property (a new segment when they do not
  /// follow its last bytes in the file).
  bool AppendToValue(uint32_t object, const std::string& property, size_t index, const void* data, uint64_t length);
  /// Lengthens value `index` of a property by `length` bytes at the end of the data,
  /// written later with OverwriteValue (until then the file holds a hole there).
  bool ReserveInValue(uint32_t object, const std::string& property, size_t index, uint64_t length);
  /// Rewrites `length` bytes of value `index` from `at` in the value (bytes already
  /// written or reserved only).
  bool OverwriteValue(uint32_t object, const std::string& property, size_t index, uint64_t at, const void* data,
                      uint64_t length);
  /// Memory order to the values' order.
  void Format(void* destination, int length, const void* source) const;
  /// Memory order to the metadata's order (table, label, reference keys).
  void FormatMetadata(void* destination, int length, const void* source) const;
  /// True when the metadata are big-endian.
  bool metadataBigEndian() const { return m_metaBigEndian; }
  /// Leaves a hole: the next value bytes are written at `offset` (not before the end).
  bool SkipTo(uint64_t offset);
  /// Writes the table of contents in reverse object order (tests of readers).
  void setReverseTocOrder(bool on) { m_reverse = on; }

  /// Writes the names, the table of contents and the label and closes the file.
  bool Close();
  uint64_t dataEnd() const { return m_end; }

 private:
  bool Fail(const std::string& text);
  BentoProperty& PropertyOf(uint32_t object, uint32_t property);
  bool WriteBytes(const void* data, uint64_t length, BentoValue& value);
  std::vector<uint8_t> CodedToc(uint64_t tocOffset, size_t* tocPatch, size_t* filePatch);
  std::vector<uint8_t> RecordToc(uint64_t tocOffset, size_t* tocPatch, size_t* filePatch);

  std::unique_ptr<OmfStreamRefCon> m_stream;
  OmfErrorRecord m_errors;
  std::string m_error;
  std::string m_path;
  std::string m_temp;
  bool m_bigEndian = false;
  bool m_metaBigEndian = false;
  bool m_records = false;  // the fixed-record table (OMF 1.x)
  bool m_reverse = false;
  bool m_failed = false;
  uint64_t m_end = 0;
  uint32_t m_nextId = kBentoFirstFreeId;
  std::map<uint32_t, BentoObject> m_objects;
  std::map<std::pair<std::string, bool>, uint32_t> m_names;
  // The values that hold references: (object, property, value index) -> referenced ids.
  std::map<std::tuple<uint32_t, uint32_t, size_t>, std::vector<uint32_t>> m_references;
  // The reference-recording object of each such value, made when the file is closed.
  std::map<std::tuple<uint32_t, uint32_t, size_t>, uint32_t> m_recorders;
};

/// True when the machine stores multi-byte values big-endian.
bool OmfHostIsBigEndian();
