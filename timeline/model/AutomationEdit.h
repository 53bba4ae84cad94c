// AutomationEdit: one edit transaction of the automation engine, open for the life of
// the handle. The clipboard operations open one so that the automation under the
// clips is copied or cut with them. Without an engine the handle does nothing.
//
// AutomationPaste opens a paste transaction (kind 3).
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "timeline/model/VAutomationEngine.h"

class AutomationEdit {
 public:
  /// Opens the edit with (d, a, b, c) when there is an engine.
  AutomationEdit(const Ptr<VAutomationEngine>& engine, int32_t a, int32_t b, int32_t c, int64_t d);
  /// Closes the edit.
  virtual ~AutomationEdit();
  AutomationEdit(const AutomationEdit&) = delete;
  AutomationEdit& operator=(const AutomationEdit&) = delete;

  /// Acts within the edit with five values; the engine's answer, 0 without one.
  int32_t Edit(const VAutomationEngine::FiveValues& values);
  /// Acts within the edit with ten values; the engine's answer, 0 without one.
  int32_t EditExtended(const VAutomationEngine::TenValues& values);

  int32_t GetEditId() const { return m_editId; }
  const Ptr<VAutomationEngine>& GetEngine() const { return m_engine; }

 private:
  Ptr<VAutomationEngine> m_engine;
  int32_t m_editId = 0;
};

class AutomationPaste : public AutomationEdit {
 public:
  static constexpr int32_t kPasteKind = 3;
  AutomationPaste(const Ptr<VAutomationEngine>& engine, int32_t b, int32_t c, int64_t d);

  int32_t valueA = -1;
  int32_t valueB = -1;
};
