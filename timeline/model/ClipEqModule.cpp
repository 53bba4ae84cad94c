/*
 * Keeps a clip's equaliser settings and archives them. SetSettings, Disable and loading all raise
 * m_dirty to mark the change; the first two do so under the same lock as the settings, so both are
 * seen together.
 */
#include "timeline/model/ClipEqModule.h"

#include <algorithm>

#include "base/AutoLockCS.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VArchive.h"
#include "timeline/model/VClip.h"

namespace {
const DynamicNames g_clipEqModuleName("ClipEqModule", [] { return Ptr<VObject>(new ClipEqModule()); });
}  // namespace

ClipEqModule::ClipEqModule() = default;

ClipEqModule::ClipEqModule(const EqSettings& settings) : m_settings(settings) {}

ClipEqModule::~ClipEqModule() = default;

const char* ClipEqModule::GetClassName() const { return "ClipEqModule"; }

bool ClipEqModule::IsEnabled() {
  AutoLockCS lock(m_lock);
  return m_settings.enabled != 0;
}

// The settings change under the lock so that a fill never filters with half a record.
void ClipEqModule::SetSettings(const EqSettings& settings) {
  AutoLockCS lock(m_lock);
  m_settings = settings;
  m_dirty = 1;
}

void ClipEqModule::Disable() {
  AutoLockCS lock(m_lock);
  m_settings.enabled = 0;
  m_dirty = 1;
}

void ClipEqModule::Serialize(VArchive& archive) {
  const bool loading = !archive.IsStoring();
  archive.Archive(m_settings.enabled);
  archive.Archive(m_settings.bandCount);
  // Checked before the loop because the count indexes the band array; a stored -3 becomes 0 and no
  // band is read.
  if (loading && (m_settings.bandCount < 0 || m_settings.bandCount > EqSettings::kMaxBands)) {
    LogMessage("ClipEqModule::Serialize - band count %d out of range, limited to 0..%d", m_settings.bandCount,
               EqSettings::kMaxBands);
    m_settings.bandCount = std::clamp(m_settings.bandCount, int32_t(0), int32_t(EqSettings::kMaxBands));
  }
  const int32_t bands = std::min(m_settings.bandCount, int32_t(EqSettings::kMaxBands));
  for (int32_t i = 0; i < bands; ++i) {
    EqBand& band = m_settings.band[i];
    archive.Archive(band.frequency);
    archive.Archive(band.gain);
    archive.Archive(band.q);
    archive.Archive(band.type);
  }
  // Older archives hold no trim. Reading one from them would take bytes that belong to the next
  // field, so trim keeps the value it had.
  if (archive.GetVersion() >= kClipUndoFieldsVersion) archive.Archive(m_settings.trim);
  if (loading) {
    // A project's values are bounded as the equaliser bounds them before use.
    ClampEqSettings(m_settings);
    m_dirty = 1;
    // No position from before the load carries over to the new settings.
    m_nextTime = SAMPLE64::Undefined();
  }
}
