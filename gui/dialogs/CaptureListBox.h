// A capture set-up page's drop list as the capture engine fills and reads it. The engine
// owns the wrapper; the list itself belongs to the page, and a list that went is empty.
#pragma once

#include <QPointer>

#include "formats/foreign/VCAPT_LISTBOX.h"

class QComboBox;
class VCAPT;

class CaptureListBox final : public VCAPT_LISTBOX {
 public:
  explicit CaptureListBox(QComboBox* box);
  void ResetContent() override;
  int32_t GetCount() override;
  int32_t AddString(const std::u16string& text) override;
  int32_t GetTextLen(int32_t index) override;
  void GetText(int32_t index, std::u16string& text) override;
  int32_t GetTextRaw(int32_t index, char16_t* buffer, size_t capacity) override;
  void SetCurSel(int32_t index) override;
  int32_t GetCurSel() override;
  int32_t FindString(int32_t start, const std::u16string& text) override;

 private:
  QPointer<QComboBox> m_box;
};

/// The process's capture engine, made on first use and kept for the run.
VCAPT* SetupCaptureEngine();
