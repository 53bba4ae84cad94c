/*
 * Gives the capture engine a plain list interface over a QComboBox that the page owns. The box is
 * held by a QPointer, which turns null when the page deletes it; the methods test it first and
 * then act as on an empty list. SetupCaptureEngine makes the one engine of the process.
 */
#include "gui/dialogs/CaptureListBox.h"

#include <QComboBox>
#include <algorithm>
#include <memory>

#include "formats/foreign/VCAPT.h"

CaptureListBox::CaptureListBox(QComboBox* box) : m_box(box) {}

void CaptureListBox::ResetContent() {
  if (m_box) m_box->clear();
}

int32_t CaptureListBox::GetCount() { return m_box ? m_box->count() : 0; }

// Entries are appended, so the new index is the last one: 3 in a box that held three.
int32_t CaptureListBox::AddString(const std::u16string& text) {
  if (!m_box) return -1;
  m_box->addItem(QString::fromStdU16String(text));
  return m_box->count() - 1;
}

int32_t CaptureListBox::GetTextLen(int32_t index) {
  if (!m_box || index < 0 || index >= m_box->count()) return -1;
  return static_cast<int32_t>(m_box->itemText(index).size());
}

void CaptureListBox::GetText(int32_t index, std::u16string& text) {
  text.clear();
  if (m_box && index >= 0 && index < m_box->count()) text = m_box->itemText(index).toStdU16String();
}

// Cuts the text to fit and always ends it with a zero: "Left" with a capacity of 3 gives "Le" and
// returns 2. The return value leaves out the zero.
int32_t CaptureListBox::GetTextRaw(int32_t index, char16_t* buffer, size_t capacity) {
  if (!m_box || index < 0 || index >= m_box->count() || buffer == nullptr || capacity == 0) return -1;
  const std::u16string text = m_box->itemText(index).toStdU16String();
  const size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.begin(), n, buffer);
  buffer[n] = 0;
  return static_cast<int32_t>(n);
}

void CaptureListBox::SetCurSel(int32_t index) {
  // An index outside the list clears the selection.
  if (m_box) m_box->setCurrentIndex(index >= 0 && index < m_box->count() ? index : -1);
}

int32_t CaptureListBox::GetCurSel() { return m_box ? m_box->currentIndex() : -1; }

// Looks for the whole text with the same case, beginning at `start` itself; a negative start means
// 0.
int32_t CaptureListBox::FindString(int32_t start, const std::u16string& text) {
  if (!m_box) return -1;
  for (int i = std::max(start, 0); i < m_box->count(); ++i)
    if (m_box->itemText(i).toStdU16String() == text) return i;
  return -1;
}

VCAPT* SetupCaptureEngine() {
  // Kept for the whole run and never deleted: it must not go while the shared devices
  // it binds go at the program's end.
  static VCAPT* const engine = VCAPT::Create(true, false, false, kVcaptVersion).release();
  return engine;
}
