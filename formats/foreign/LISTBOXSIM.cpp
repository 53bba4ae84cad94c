/*
 * Keeps strings in a vector that may be longer than the list: m_count says how many leading slots
 * are real entries, and the rest are blank spares. Lookups therefore test against m_count, not the
 * vector's size.
 */
#include "formats/foreign/LISTBOXSIM.h"

#include <algorithm>

LISTBOXSIM::LISTBOXSIM() : m_entries(10) {}

void LISTBOXSIM::ResetContent() {
  m_entries.assign(10, std::u16string());
  m_count = 0;
}

int32_t LISTBOXSIM::GetCount() { return m_count; }

int32_t LISTBOXSIM::AddString(const std::u16string& text) {
  // With all slots taken ten more are added: the eleventh string grows the vector from 10 to 20
  // and gets index 10.
  if (size_t(m_count) >= m_entries.size()) m_entries.resize(m_entries.size() + 10);
  m_entries[size_t(m_count)] = text;
  return m_count++;
}

int32_t LISTBOXSIM::GetTextLen(int32_t index) {
  return Valid(index) ? int32_t(m_entries[size_t(index)].size()) : -1;
}

void LISTBOXSIM::GetText(int32_t index, std::u16string& text) {
  text = Valid(index) ? m_entries[size_t(index)] : std::u16string();
}

int32_t LISTBOXSIM::GetTextRaw(int32_t index, char16_t* buffer, size_t capacity) {
  if (!Valid(index)) return -1;
  const std::u16string& text = m_entries[size_t(index)];
  if (buffer != nullptr && capacity > 0) {
    // One place is kept for the terminator: "Camera" with capacity 4 is stored as "Cam", yet the
    // answer is the full length 6.
    const size_t n = std::min(text.size(), capacity - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
  }
  return int32_t(text.size());
}

void LISTBOXSIM::SetCurSel(int32_t index) { m_selected = index; }

int32_t LISTBOXSIM::GetCurSel() { return m_selected; }

int32_t LISTBOXSIM::FindString(int32_t, const std::u16string& text) {
  for (int32_t i = 0; i < m_count; ++i)
    if (m_entries[size_t(i)] == text) return i;
  return -1;
}
