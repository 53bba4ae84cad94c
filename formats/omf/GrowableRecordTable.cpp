#include "formats/omf/GrowableRecordTable.h"

#include <cstring>
#include <new>

GrowableRecordTable::GrowableRecordTable(uint32_t recordSize, uint32_t capacity, uint32_t growthStep, bool growable)
    : m_growthStep(growthStep), m_recordSize(recordSize), m_growable(true) {
  Grow(capacity);
  m_growable = growable;
}

bool GrowableRecordTable::Grow(uint32_t newCapacity) {
  if (!m_growable || newCapacity <= m_capacity || m_recordSize == 0) return false;
  const uint64_t bytes = uint64_t(newCapacity) * m_recordSize;
  if (bytes > kMaxBytes) return false;
  std::unique_ptr<uint8_t[]> records(new (std::nothrow) uint8_t[size_t(bytes)]);
  if (!records) return false;
  const size_t old = size_t(m_capacity) * m_recordSize;
  if (old != 0) std::memcpy(records.get(), m_records.get(), old);
  std::memset(records.get() + old, 0, size_t(bytes) - old);
  m_records = std::move(records);
  m_capacity = newCapacity;
  return true;
}

bool GrowableRecordTable::Append(const void* record) {
  if (m_count >= m_capacity) {
    if (uint64_t(m_capacity) + m_growthStep > UINT32_MAX || !Grow(m_capacity + m_growthStep)) return false;
  }
  uint8_t* slot = m_records.get() + size_t(m_count) * m_recordSize;
  if (record != nullptr) {
    std::memcpy(slot, record, m_recordSize);
  } else {
    std::memset(slot, 0, m_recordSize);
  }
  ++m_count;
  return true;
}

bool GrowableRecordTable::SetAt(const void* record, int32_t index) {
  if (index < 0) return false;
  if (uint32_t(index) >= m_capacity) {
    uint64_t target = uint64_t(m_capacity) + m_growthStep;
    if (uint64_t(index) >= target) target = uint64_t(index) + m_growthStep;
    if (target > UINT32_MAX || !Grow(uint32_t(target))) return false;
  }
  uint8_t* slot = m_records.get() + size_t(index) * m_recordSize;
  if (record != nullptr) {
    std::memcpy(slot, record, m_recordSize);
  } else {
    std::memset(slot, 0, m_recordSize);
  }
  if (uint32_t(index) + 1 > m_count) m_count = uint32_t(index) + 1;
  return true;
}

const void* GrowableRecordTable::Record(int32_t index) const {
  if (index < 0 || uint32_t(index) >= m_count || uint32_t(index) >= m_capacity) return nullptr;
  return m_records.get() + size_t(index) * m_recordSize;
}

void* GrowableRecordTable::Record(int32_t index) {
  return const_cast<void*>(static_cast<const GrowableRecordTable*>(this)->Record(index));
}

GrowableRecordTable& OmfImportSearchPrefixes() {
  static GrowableRecordTable table(512, 100, 1000, true);
  return table;
}
