// TestArchive: an in-memory archive for tests of classes that serialise themselves.
//
// It follows the object-graph rules of the file archive without a file: storing
// numbers every reachable object in a registration pass (object 0 is the root list),
// then writes each object's body once; a handle met inside a body is written as the
// 32-bit id of its object, -1 for an empty handle. Loading creates every object by
// its class name through the class registry (an unknown class gives an empty handle
// wherever it is referenced), then lets each object read its body. Values are stored
// in the machine's byte order; the types of other libraries are refused (false).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/ClassRegistry.h"
#include "base/TBitSet.h"
#include "base/VArchive.h"
#include "base/VList.h"

class TestArchive : public VArchive {
 public:
  struct Image {
    std::vector<std::string> classNames;          // index = object id
    std::vector<std::vector<uint8_t>> bodies;      // index = object id
    int32_t version = 86;
  };

  /// A storing archive with an empty root list as object 0.
  TestArchive() : m_storing(true), m_registering(true) {
    m_roots = new VList<Ptr<VObject>>();
    Ptr<VObject> roots(m_roots);
    Serialize(roots);
  }

  /// A loading archive over a stored image; all objects are created and loaded.
  explicit TestArchive(const Image& image) : m_storing(false), m_registering(false), m_image(image) {
    for (const std::string& name : m_image.classNames) m_table.push_back(CreateObjectByClassName(name.c_str()));
    for (std::size_t i = 0; i < m_table.size(); ++i) {
      m_current = static_cast<int32_t>(i);
      m_read = 0;
      m_inBody = false;
      if (m_table[i]) Serialize(m_table[i]);
    }
    if (!m_table.empty() && m_table[0]) m_roots = PtrCast<VList<Ptr<VObject>>>(m_table[0]);
  }

  using VArchive::Archive;
  using VArchive::Serialize;

  /// Adds a root object to a storing archive.
  void AddObject(const Ptr<VObject>& object) {
    m_roots->AddTail(object);
    Ptr<VObject> handle(object);
    Serialize(handle);
  }

  /// The next root object of a loaded archive; empty after the last.
  Ptr<VObject> GetNextObject() {
    if (!m_roots || m_rootIndex >= m_roots->GetCount()) return Ptr<VObject>();
    return (*m_roots)[m_rootIndex++];
  }

  /// Reads the stored body of object `id` into `object` (an object made by the
  /// caller, as owners do with members they load in place).
  void LoadBodyInto(int32_t id, VObject& object) {
    m_current = id;
    m_read = 0;
    m_inBody = true;
    object.Serialize(*this);
  }

  const Image& GetImage() const { return m_image; }
  /// The 32-bit values of one stored body (for checking body layouts).
  std::vector<int32_t> BodyInts(int32_t id) const {
    const std::vector<uint8_t>& body = m_image.bodies.at(id);
    std::vector<int32_t> values(body.size() / 4);
    if (!values.empty()) std::memcpy(values.data(), body.data(), values.size() * 4);
    return values;
  }
  /// The id an object received while storing (-1 when it was not reached).
  int32_t IdOf(const VObject* object) const {
    for (std::size_t i = 0; i < m_table.size(); ++i) {
      if (m_table[i].get() == object) return static_cast<int32_t>(i);
    }
    return -1;
  }

  // --- Typed operations ---
  bool Archive(GUID&) override { return false; }
  bool ArchiveBytes(void* data, int32_t length) override { return Raw(data, static_cast<std::size_t>(length)); }
  bool ArchiveBitSet(TBitSet<196>& bits) override {
    if (m_registering) return false;
    uint16_t count = 25;
    uint8_t zero = 0;
    if (m_storing) {
      Raw(&count, 2);
      for (int i = 0; i < 25; ++i) {
        uint8_t b = bits.GetAtByte(i);
        Raw(&b, 1);
      }
      return true;
    }
    if (!Raw(&count, 2) || count != 25) return false;
    for (int i = 0; i < 25; ++i) {
      if (!Raw(&zero, 1)) return false;
      bits.SetByte(i, zero);
    }
    return true;
  }
  bool Archive(PtuTime) override { return false; }
  bool Archive(int64_t& v) override { return Raw(&v, sizeof v); }
  bool Archive(MediaGuid&) override { return false; }
  bool Archive(uint32_t& v) override { return Raw(&v, sizeof v); }
  bool Archive(uint16_t& v) override { return Raw(&v, sizeof v); }
  bool Archive(double& v) override { return Raw(&v, sizeof v); }
  bool Archive(float& v) override { return Raw(&v, sizeof v); }
  bool Archive(uint8_t& v) override { return Raw(&v, sizeof v); }
  bool Archive(uint64_t& v) override { return Raw(&v, sizeof v); }
  bool Archive(int32_t& first, int32_t& second) override { return Raw(&first, 4) && Raw(&second, 4); }
  bool Archive(SAMPLE64&) override { return false; }
  bool Archive(int16_t& v) override { return Raw(&v, sizeof v); }
  bool Archive(int32_t& v) override { return Raw(&v, sizeof v); }
  bool ArchiveString(char16_t* text, int32_t length) override { return Raw(text, 2 * static_cast<std::size_t>(length)); }
  bool ArchiveChars(char* text, int32_t length) override { return Raw(text, static_cast<std::size_t>(length)); }

  // --- Object graph ---
  Ptr<VObject> Serialize(Ptr<VObject>& object) override {
    if (m_storing && m_registering) {
      if (object && object->GetArchiveId() == -1) {
        object->SetArchiveId(static_cast<int32_t>(m_table.size()));
        m_table.push_back(object);
        object->Serialize(*this);
      }
      return object;
    }
    if (m_storing) {
      if (m_inBody) {
        int32_t id = object ? object->GetArchiveId() : -1;
        Raw(&id, 4);
        return object;
      }
      m_inBody = true;
      object->Serialize(*this);
      return object;
    }
    if (m_inBody) {
      int32_t id = -1;
      Raw(&id, 4);
      if (id < -1 || id >= static_cast<int32_t>(m_table.size())) return Ptr<VObject>();
      return id == -1 ? Ptr<VObject>() : m_table[id];
    }
    m_inBody = true;
    object->Serialize(*this);
    return object;
  }

  bool StoreAll() override {
    m_registering = false;
    m_image.classNames.clear();
    m_image.bodies.assign(m_table.size(), {});
    for (std::size_t i = 0; i < m_table.size(); ++i) {
      m_image.classNames.push_back(m_table[i]->GetClassName());
      m_current = static_cast<int32_t>(i);
      m_inBody = false;
      Serialize(m_table[i]);
    }
    for (const Ptr<VObject>& object : m_table) object->SetArchiveId(-1);
    return true;
  }
  int32_t GetVersion() override { return m_image.version; }
  bool IsStoring() override { return m_storing; }
  bool IsRegistering() override { return m_registering; }
  int32_t GetOption() override { return 0; }
  void SetDataChunk(const void*, int32_t) override {}
  bool GetDataChunk(void*, int32_t) override { return false; }
  int32_t GetDataChunkLength() override { return 0; }

 private:
  bool Raw(void* data, std::size_t length) {
    if (m_registering) return false;
    if (m_storing) {
      std::vector<uint8_t>& body = m_image.bodies[m_current];
      const uint8_t* bytes = static_cast<const uint8_t*>(data);
      body.insert(body.end(), bytes, bytes + length);
      return true;
    }
    const std::vector<uint8_t>& body = m_image.bodies[m_current];
    if (m_read + length > body.size()) return false;
    std::memcpy(data, body.data() + m_read, length);
    m_read += length;
    return true;
  }

  bool m_storing;
  bool m_registering;
  bool m_inBody = false;
  Image m_image;
  std::vector<Ptr<VObject>> m_table;
  Ptr<VList<Ptr<VObject>>> m_roots;
  int32_t m_rootIndex = 0;
  int32_t m_current = 0;
  std::size_t m_read = 0;
};
