#include "gui/draw/CFillerDialog.h"

#include <cmath>
#include <cstdio>

#include "base/DebugFlags.h"
#include "gui/draw/CDDButton.h"
#include "gui/draw/CDDText.h"
#include "platform/WinText.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"

CFillerDialog::CFillerDialog() : SkinnedPanel(u"fillerDialog.gix", "FillerDialog") {}

CFillerDialog::~CFillerDialog() = default;

std::u16string CFillerDialog::FrameRateText(const FrameRate& rate) {
  const double fps =
      rate.GetDenominator() == 0 ? 0.0 : double(rate.GetNumerator()) / double(rate.GetDenominator());
  const char* drop = rate.IsDropFrame() ? "DF" : "";
  char text[64];
  if (fps != std::floor(fps)) {
    std::snprintf(text, sizeof text, "(%.2f %sfps)", fps, drop);
  } else {
    std::snprintf(text, sizeof text, "(%.0f %sfps)", fps, drop);
  }
  return plat::NarrowToUtf16(text);
}

std::u16string CFillerDialog::SampleRateText(const FrameRate& rate) {
  char text[32];
  std::snprintf(text, sizeof text, "(%d)", rate.GetRoundedRate());
  return plat::NarrowToUtf16(text);
}

std::u16string CFillerDialog::NameText(const std::u16string& name, bool readOnly) {
  return readOnly ? name + u" ( READ ONLY )" : name;
}

bool CFillerDialog::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  debugflags::WindowSurfacesCreation.Debug("\n----- Creating filler dialog surfaces -----");
  m_first = m_second = nullptr;
  if (!SkinnedPanel::CreateSurfaces(device, backSurface)) return false;
  UpdateProjectInfo();
  m_first = FindButton(kFirstIndicatorId);
  m_second = FindButton(kSecondIndicatorId);
  if (m_first != nullptr) m_first->ShowWindow(false);
  if (m_second != nullptr) m_second->ShowWindow(false);
  debugflags::WindowSurfacesCreation.Debug("----- Finished creating filler dialog surfaces -----");
  return true;
}

void CFillerDialog::UpdateProjectInfo() {
  if (m_engine == nullptr) return;
  if (CDDText* text = FindText(kFrameRateId)) text->SetText(FrameRateText(m_engine->GetProjectFrameRate()));
  if (CDDText* text = FindText(kSampleRateId)) text->SetText(SampleRateText(m_engine->GetProjectSampleRate()));
  if (CDDText* text = FindText(kNameId)) {
    const Ptr<VProjectInfo> info = m_engine->GetProjectInfo();
    if (info) text->SetText(NameText(info->GetName(), m_engine->IsProjectReadOnly()));
  }
}

void CFillerDialog::ShowIndicators(bool show, bool first, bool second) {
  for (const auto& [button, state] : {std::pair{m_first, first}, std::pair{m_second, second}}) {
    if (button == nullptr) continue;
    if (show && !button->IsWindowVisible()) button->ShowWindow(true);
    button->SetState(state, true);
  }
}
