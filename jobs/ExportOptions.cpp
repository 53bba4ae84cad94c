/*
 * Keeps the user's range, format, audio and colour choices consistent with one another and turns
 * them into a configured sink. ShowFormat swaps the panel, and the panel in turn decides which
 * ranges can be chosen, so each swap ends by correcting the selection. OnOK lets the panel
 * configure its sink and then adds the choices that do not depend on the format.
 * RunExportOptionsDialog wraps this in one run: settings in, window or immediate OK, settings out.
 * SetSourceInfo must come before OnInitDialog, because opening a panel uses the frame size and the
 * clip range.
 */
#include "jobs/ExportOptions.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "base/Log.h"
#include "formats/foreign/VAVExportDataSink.h"
#include "jobs/CExportQuickTimeOptions.h"
#include "jobs/CExportSequentialBitmapsOptions.h"
#include "jobs/ExportAVIOptions.h"
#include "jobs/ExportMpegOptions.h"
#include "jobs/ExportVmuOptions.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "runtime/VUI.h"
#include "timeline/model/VClip.h"

namespace {

std::atomic<ExportOptionsWindow> g_exportOptionsWindow{nullptr};

}  // namespace

int32_t ExportRange::GetFrameCount() const { return valid ? (end - first).GetValue() : 0; }

// Constructor and destructor are defined here because the header only forward-declares the panel
// class, and unique_ptr needs the complete type to delete it.
ExportOptions::ExportOptions() = default;
ExportOptions::~ExportOptions() = default;

void ExportOptions::SetSourceInfo(int32_t width, int32_t height, const ExportRange& project, const ExportRange& clip,
                                  const ExportRange& inOut) {
  m_width = std::clamp(width, 0, 10000);
  m_height = std::clamp(height, 0, 10000);
  m_project = project;
  m_clip = clip;
  m_inOut = inOut;
}

const ExportRange& ExportOptions::GetRange(int32_t kind) const {
  return kind == kClipRange ? m_clip : kind == kInOutRange ? m_inOut : m_project;
}

const char16_t* ExportOptions::GetRangeLabel(int32_t kind) const {
  switch (kind) {
    case kProjectRange: return m_project.valid ? u"Project" : u"Project is too big";
    case kClipRange: return m_clip.valid ? u"Current Clip" : u"Clip - not available";
    default: return m_inOut.valid ? u"Between In and Out Points" : u"In to Out - not set";
  }
}

void ExportOptions::OnInitDialog() {
  colourConversion = std::clamp(colourConversion, 0, 3);
  // No panel exists yet on a first opening, so this pass goes by the ranges' validity alone;
  // ShowFormat repeats it with the panel's own rule.
  UpdateRangeButtons();
  ShowFormat(format < 0 || format > kLongGop || format == kNative ? kNative : format);
}

void ExportOptions::ShowFormat(int32_t code) {
  if (code < 0 || code >= kFormatCount) code = kNative;
  format = code;
  // Pressing the button of the format already shown keeps the panel, and with it the values
  // entered there.
  if (m_panel && m_format == code) return;
  m_panel.reset();
  switch (code) {
    case kQuickTime: m_panel = std::make_unique<CExportQuickTimeOptions>(); break;
    case kAvi: m_panel = std::make_unique<ExportAVIOptions>(); break;
    case kBitmap: m_panel = std::make_unique<CExportSequentialBitmapsOptions>(); break;
    case kMpeg: m_panel = std::make_unique<ExportMpegOptions>(this); break;
    case kD10: m_panel = std::make_unique<ExportD10Options>(this); break;
    case kLongGop: m_panel = std::make_unique<ExportLongGopMpegOptions>(this); break;
    default: m_panel = std::make_unique<ExportVmuOptions>(); break;
  }
  m_format = code;
  // Settings are loaded before the frame size is told: the base SetProjectFrameSize leaves the new
  // size alone when Resize is on, so Resize must have its stored value by then.
  m_panel->LoadSettings();
  m_panel->SetProjectFrameSize(m_width, m_height);
  if (auto* mpeg = dynamic_cast<ExportMpegOptions*>(m_panel.get())) mpeg->OnInitDialog();
  // Repeated now that the panel can refuse ranges: the MPEG panels allow kind 1 alone, so a
  // project selection moves to the clip if there is one.
  UpdateRangeButtons();
}

bool ExportOptions::GetRangeAvailability(int32_t kind) const {
  if (!GetRange(kind).valid) return false;
  return !m_panel || m_panel->IsRangeAllowed(kind);
}

bool ExportOptions::IsOkEnabled() const {
  for (int32_t k = kProjectRange; k <= kInOutRange; ++k) {
    if (GetRangeAvailability(k)) return true;
  }
  return false;
}

void ExportOptions::UpdateRangeButtons() {
  if (rangeKind < kProjectRange || rangeKind > kInOutRange) rangeKind = kProjectRange;
  if (IsOkEnabled() && !GetRangeAvailability(rangeKind)) {
    // Searches onward from the present choice and wraps: from 2 with just 1 available, step 1
    // tries 0 and step 2 finds 1. When no range is available the selection stays where it is and
    // OK is disabled.
    for (int32_t step = 1; step <= 3; ++step) {
      const int32_t next = (rangeKind + step) % 3;
      if (GetRangeAvailability(next)) {
        rangeKind = next;
        break;
      }
    }
  }
  SelectRange(rangeKind);
}

void ExportOptions::SelectRange(int32_t kind) {
  if (kind < kProjectRange || kind > kInOutRange) kind = kProjectRange;
  rangeKind = kind;
  const ExportRange& r = GetRange(kind);
  // The end shown is exclusive: frames 10 to 20 are a duration of 10, and frame 20 itself is not
  // exported.
  const std::u16string first = r.first.ToString(), end = r.end.ToString(),
                       length = FRAME(r.GetFrameCount()).ToString();
  char count[32];
  std::snprintf(count, sizeof count, "%d", int(r.GetFrameCount()));
  m_rangeText = first + u" - " + end + u"\n\rDur:  " + length + u" \r\n= " + plat::Utf8ToUtf16(count) + u" frames";
}

std::u16string ExportOptions::GetAudioText() const {
  const int32_t n = m_panel ? m_panel->GetAudioTrackLimit() : 2;
  if (n == 0) return u"Audio cannot be exported";
  char text[64];
  std::snprintf(text, sizeof text, "Export first %d selected audio tracks", int(n));
  return plat::Utf8ToUtf16(text);
}

bool ExportOptions::IsAudioEnabled() const { return !m_panel || m_panel->GetAudioTrackLimit() != 0; }

bool ExportOptions::AreColourChoicesEnabled() const { return m_panel && m_panel->OffersColourConversionChoice(); }

VAVExportDataSink* ExportOptions::OnOK() {
  if (!m_panel || !GetRangeAvailability(rangeKind)) return nullptr;
  // The panel's settings are stored after its sink is accepted, so a refused OK leaves the stored
  // text unchanged.
  VAVExportDataSink* sink = m_panel->GetExporter();
  if (sink == nullptr) return nullptr;
  m_panel->OnOK();
  // ExportToVideo reads these three values back from the sink; they are how the choices reach the
  // export run.
  sink->SetRangeKind(rangeKind);
  sink->SetExportAudio(audio && sink->SupportsAudio());
  sink->SetColourConversion(std::clamp(colourConversion, 0, 3));
  return sink;
}

void SetExportOptionsWindow(ExportOptionsWindow window) { g_exportOptionsWindow.store(window); }

VAVExportDataSink* RunExportOptionsDialog(int32_t width, int32_t height, const ExportRange& project,
                                          const ExportRange& clip, const ExportRange& inOut) {
  // The chooser and its panel end with this function while the answered sink is still to be used,
  // so a panel must not own the sink it hands out.
  ExportOptions chooser;
  chooser.SetSourceInfo(width, height, project, clip, inOut);
  chooser.audio = g_exportSettings.audio;
  chooser.rangeKind = g_exportSettings.what;
  chooser.format = g_exportSettings.format;
  chooser.colourConversion = g_exportSettings.yCrCbToRgbAlgorithm;
  chooser.OnInitDialog();
  VAVExportDataSink* sink = nullptr;
  bool ok = false;
  if (ExportOptionsWindow window = g_exportOptionsWindow.load()) {
    // A window that answers true without a sink counts as cancelled.
    ok = window(chooser, &sink) && sink != nullptr;
  } else {
    // Without a window the kept choices are taken as they stand.
    sink = chooser.OnOK();
    ok = sink != nullptr;
    if (!ok) {
      const std::u16string reason = chooser.GetPanel() ? chooser.GetPanel()->GetMessage() : std::u16string();
      // The range test comes first, because OnOK then returned before asking the panel and left no
      // fresh message. MPEG panels are left out of the second warning: GetExporter has already
      // shown the reason for a refused clip.
      if (!chooser.IsOkEnabled()) {
        UserWarning(u"No range can be exported in this format");
      } else if (!reason.empty() && dynamic_cast<ExportMpegOptions*>(chooser.GetPanel()) == nullptr) {
        UserWarning(u"%s", reason.c_str());
      }
    }
  }
  // Corrections made on opening are saved too: a stored format of 9 comes back as 3.
  g_exportSettings.audio = chooser.audio;
  g_exportSettings.what = chooser.rangeKind;
  g_exportSettings.format = chooser.format;
  g_exportSettings.yCrCbToRgbAlgorithm = chooser.colourConversion;
  SaveExportConfig();
  return ok ? sink : nullptr;
}
