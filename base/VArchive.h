// VArchive: the interface through which persistent objects store and load their fields.
//
// A class is persistent when it overrides VObject::Serialize and is registered under
// its class name in the class registry. Its Serialize calls the typed operations below
// in a fixed order, and the same code runs in both directions: each typed operation
// writes the value when the archive is storing and overwrites it when loading. No
// tags or lengths are added around the values, so a field introduced by a later
// archive version is transferred only when GetVersion() is at least that version;
// older files then load with the field's default.
//
// Handles to other objects go through Serialize(Ptr<VObject>&), and the caller
// assigns the returned handle back to its field: storing writes an object's body
// once and a reference wherever else it is met; loading gives back the object the
// reference names, or an empty handle for a null reference or an object of an
// unknown class.
//
// Storing runs in two passes. In the first (IsRegistering() true) the archive only
// numbers the objects: every typed operation does nothing and returns false, while
// Serialize of a handle still visits the object it refers to. A class's Serialize may
// return early in that pass once it has handed on its object handles.
//
// The file implementation, its byte encodings and its legacy forms belong to the
// runtime library; this header names the value types it needs without requiring
// their definitions.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/Ptr.h"
#include "base/VObject.h"

struct GUID;
class MediaGuid;
class SAMPLE64;
template <int N>
class TBitSet;

namespace varchivedetail {
/// Logs a loaded reference whose object is not of the class its field holds.
void LogWrongClass(const char* className);
}  // namespace varchivedetail

/// A position transferred as its raw count of the time unit, with no legacy forms
/// (unlike Archive(SAMPLE64&)); on loading the value is wrapped into the day of the
/// current time domain. Wraps the caller's field: archive.Archive(PtuTime(origin)).
struct PtuTime {
  explicit PtuTime(SAMPLE64& t) : time(t) {}
  SAMPLE64& time;
};

class VArchive : public VObject {
 public:
  VArchive() = default;
  ~VArchive() override;

  /// "Archive Object".
  const char* GetClassName() const override;
  using VObject::Serialize;

  // --- Typed operations. Each returns true when the value was transferred. ---

  /// A 16-byte identifier (16 bytes; a legacy 8-byte form in old files).
  virtual bool Archive(GUID& id) = 0;
  /// Exactly `length` raw bytes.
  virtual bool ArchiveBytes(void* data, int32_t length) = 0;
  /// A 196-bit set as a 16-bit byte count (25) and its 25 storage bytes.
  virtual bool ArchiveBitSet(TBitSet<196>& bits) = 0;
  /// A position as its raw time-unit count (8 bytes).
  virtual bool Archive(PtuTime time) = 0;
  /// A signed 64-bit integer (8 bytes).
  virtual bool Archive(int64_t& value) = 0;
  /// A media identity (16 bytes; a legacy 8-byte form in old files).
  virtual bool Archive(MediaGuid& guid) = 0;
  /// An unsigned 32-bit value (4 bytes).
  virtual bool Archive(uint32_t& value) = 0;
  /// An unsigned 16-bit value (2 bytes).
  virtual bool Archive(uint16_t& value) = 0;
  virtual bool Archive(double& value) = 0;
  virtual bool Archive(float& value) = 0;
  /// One byte; bool and char fields use the forwarding forms below.
  virtual bool Archive(uint8_t& value) = 0;
  /// An unsigned 64-bit value (8 bytes).
  virtual bool Archive(uint64_t& value) = 0;
  /// A pair of 32-bit integers, first then second (8 bytes).
  virtual bool Archive(int32_t& first, int32_t& second) = 0;
  /// A position (8 bytes; legacy sample-count forms in old files).
  virtual bool Archive(SAMPLE64& time) = 0;
  /// A signed 16-bit value (2 bytes).
  virtual bool Archive(int16_t& value) = 0;
  /// A signed 32-bit integer (4 bytes).
  virtual bool Archive(int32_t& value) = 0;
  /// A wide text field of exactly `length` UTF-16 units.
  virtual bool ArchiveString(char16_t* text, int32_t length) = 0;
  /// A narrow text field of exactly `length` characters.
  virtual bool ArchiveChars(char* text, int32_t length) = 0;

  // --- Object graph and archive state. ---

  /// Stores `object` (its body once, a reference elsewhere) or loads the object the
  /// stored reference names. Returns a new handle; the caller assigns it back.
  virtual Ptr<VObject> Serialize(Ptr<VObject>& object) = 0;
  /// Writes everything registered.
  virtual bool StoreAll() = 0;
  /// The version of the file being written or read.
  virtual int32_t GetVersion() = 0;
  virtual bool IsStoring() = 0;
  /// True during the first pass of a store, which only numbers the objects.
  virtual bool IsRegistering() = 0;
  /// The integer option an opener may set (0 unless set).
  virtual int32_t GetOption() = 0;
  virtual void SetDataChunk(const void* data, int32_t length) = 0;
  /// Copies at most `maximum` bytes of the data chunk; false when there is none.
  virtual bool GetDataChunk(void* destination, int32_t maximum) = 0;
  virtual int32_t GetDataChunkLength() = 0;

  /// False here; true for the file archive.
  virtual bool IsFileArchive();
  /// 0 here; the file archive answers the position of its reader or writer.
  virtual int64_t GetPosition();
  /// Refused here (false); the file archive positions its reader.
  virtual bool Seek(int64_t position);
  /// False here; the file archive answers the flag its opener set.
  virtual bool GetMediaLookupFlag();

  // --- Forwarding forms for field types that share a wire form. ---
  // (An implementation that overrides Archive declares `using VArchive::Archive;`
  // so that these stay visible through it.)

  /// A bool field as one byte (0 or 1 when storing; any non-zero byte loads as true).
  bool Archive(bool& value) {
    uint8_t byte = value ? 1 : 0;
    const bool ok = Archive(byte);
    if (ok && !IsStoring()) value = byte != 0;
    return ok;
  }
  /// A char field as one byte.
  bool Archive(char& value) {
    uint8_t byte = static_cast<uint8_t>(value);
    const bool ok = Archive(byte);
    if (ok && !IsStoring()) value = static_cast<char>(byte);
    return ok;
  }
};

/// A handle of a known class: ArchiveObject(archive, m_child) stores it, or replaces
/// it with the loaded object. A loaded reference to an object that is not a T (a
/// damaged or foreign file) gives an empty handle.
template <typename T>
void ArchiveObject(VArchive& archive, Ptr<T>& field) {
  Ptr<VObject> handle(field);
  Ptr<VObject> result = archive.Serialize(handle);
  if constexpr (std::is_same_v<T, VObject>) {
    field = result;
  } else {
    T* typed = dynamic_cast<T*>(result.get());
    if (result && typed == nullptr) varchivedetail::LogWrongClass(result->GetClassName());
    field = Ptr<T>(typed);
  }
}
