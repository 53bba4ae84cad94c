/*
 * Ties an engine edit to an object's life, so leaving the scope ends it on every path.
 */
#include "timeline/model/AutomationEdit.h"

AutomationEdit::AutomationEdit(const Ptr<VAutomationEngine>& engine, int32_t a, int32_t b, int32_t c, int64_t d)
    : m_engine(engine) {
  // The engine takes d first. Its answer is kept because the later calls name the edit by it.
  if (m_engine) m_editId = m_engine->SetMode(d, a, b, c);
}

AutomationEdit::~AutomationEdit() {
  if (m_engine) m_engine->GetMode(m_editId);
}

int32_t AutomationEdit::Edit(const VAutomationEngine::FiveValues& values) {
  return m_engine ? m_engine->SetMode(m_editId, values) : 0;
}

int32_t AutomationEdit::EditExtended(const VAutomationEngine::TenValues& values) {
  return m_engine ? m_engine->SetMode(m_editId, values) : 0;
}

AutomationPaste::AutomationPaste(const Ptr<VAutomationEngine>& engine, int32_t b, int32_t c, int64_t d)
    : AutomationEdit(engine, kPasteKind, b, c, d) {}
