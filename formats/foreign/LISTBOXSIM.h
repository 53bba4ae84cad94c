// LISTBOXSIM: the capture engine's in-memory list. The selection is an index kept as
// it was set (it is not checked against the entries, and emptying the list keeps it);
// a search matches only an entry's whole text, case-sensitively.
#pragma once

#include <vector>

#include "formats/foreign/VCAPT_LISTBOX.h"

class LISTBOXSIM final : public VCAPT_LISTBOX {
 public:
  LISTBOXSIM();
  void ResetContent() override;
  int32_t GetCount() override;
  int32_t AddString(const std::u16string& text) override;
  int32_t GetTextLen(int32_t index) override;
  void GetText(int32_t index, std::u16string& text) override;
  int32_t GetTextRaw(int32_t index, char16_t* buffer, size_t capacity) override;
  void SetCurSel(int32_t index) override;
  int32_t GetCurSel() override;
  /// Ignores `start`: the first entry whose text equals `text`, or -1.
  int32_t FindString(int32_t start, const std::u16string& text) override;

 private:
  bool Valid(int32_t index) const { return index >= 0 && index < m_count; }

  int32_t m_selected = 0;
  int32_t m_count = 0;
  std::vector<std::u16string> m_entries;  // grows by 10 entries
};
