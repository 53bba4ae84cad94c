// VCAPT_LISTBOX: a list the capture engine fills and reads while it configures
// capture: a combo box of a setup page (the wrapper lives with the pages), or an
// in-memory list (LISTBOXSIM) when no page is attached, so that configuration runs the
// same way with and without a dialog. Texts are wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class VCAPT_LISTBOX {
 public:
  virtual ~VCAPT_LISTBOX() = default;
  /// Removes all entries.
  virtual void ResetContent() = 0;
  virtual int32_t GetCount() = 0;
  /// Appends an entry; returns its index.
  virtual int32_t AddString(const std::u16string& text) = 0;
  /// The length of an entry's text; -1 for no such entry.
  virtual int32_t GetTextLen(int32_t index) = 0;
  virtual void GetText(int32_t index, std::u16string& text) = 0;
  /// Copies an entry's text into `buffer` (at most `capacity` - 1 characters and a
  /// terminator); returns its length, -1 for no such entry.
  virtual int32_t GetTextRaw(int32_t index, char16_t* buffer, size_t capacity) = 0;
  virtual void SetCurSel(int32_t index) = 0;
  virtual int32_t GetCurSel() = 0;
  /// The index of a matching entry from `start` on, or -1.
  virtual int32_t FindString(int32_t start, const std::u16string& text) = 0;
};
