// An array of fixed-size records that grows in steps: the import search prefixes of
// the OMF import and the source records of the QN edit-list readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class GrowableRecordTable {
 public:
  /// Refuses to grow past this many bytes of records.
  static constexpr uint64_t kMaxBytes = 256u << 20;

  GrowableRecordTable(uint32_t recordSize, uint32_t capacity, uint32_t growthStep, bool growable);

  /// The record count becomes 0; the slots keep their bytes.
  void Reset() { m_count = 0; }
  /// Copies `record` (or zeros) into the slot after the last record; false when the
  /// table is full and cannot grow.
  bool Append(const void* record);
  /// Copies `record` (or zeros) into slot `index`, growing the table when needed.
  bool SetAt(const void* record, int32_t index);
  /// The record at `index`, or null outside the records in use.
  const void* Record(int32_t index) const;
  void* Record(int32_t index);
  /// Grows to `newCapacity` slots; false when not growable, not larger, or no memory.
  bool Grow(uint32_t newCapacity);

  uint32_t count() const { return m_count; }
  uint32_t capacity() const { return m_capacity; }
  uint32_t recordSize() const { return m_recordSize; }

 private:
  uint32_t m_count = 0;
  std::unique_ptr<uint8_t[]> m_records;
  uint32_t m_capacity = 0;
  uint32_t m_growthStep;
  uint32_t m_recordSize;
  bool m_growable;
};

/// The import search prefixes: folder paths the OMF import tries in front of media
/// file names. 512-byte records (a zero-terminated wide path of 256 characters).
GrowableRecordTable& OmfImportSearchPrefixes();
