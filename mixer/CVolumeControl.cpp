/*
 * Finds a mixer line and its volume control, then reads and writes that control by handle and id.
 * Open has to succeed first: m_ready is set only at its last step, so after a partial Open both
 * GetVolume and SetVolume return false. Close clears the handle, the control id and m_ready, but
 * the range of the last successful Open remains.
 */
#include "mixer/CVolumeControl.h"

#include <algorithm>

namespace mx = plat::mixer;

CVolumeControl::CVolumeControl() = default;

CVolumeControl::CVolumeControl(const std::u16string& lineName, bool playback)
    : m_lineName(lineName), m_playback(playback) {}

CVolumeControl::~CVolumeControl() {
  if (m_handle != 0 || m_controlId != 0) Close();
}

bool CVolumeControl::Open() {
  // Opening again lets go of the mixer opened before.
  if (m_handle != 0) Close();
  m_deviceCount = mx::GetDeviceCount();
  m_handle = 0;
  m_controlId = 0;
  m_caps = mx::Caps();
  m_ready = false;
  if (m_deviceCount == 0) return false;
  if (mx::Open(0, &m_handle) != mx::kOk) {
    m_handle = 0;
    return false;
  }
  if (mx::GetCaps(m_handle, &m_caps) != mx::kOk) return false;

  mx::LineInfo line;
  if (!m_lineName.empty()) {
    mx::LineInfo searched;
    const mx::Component component = m_playback ? mx::Component::kSrcWaveOut : mx::Component::kDstWaveIn;
    if (mx::GetLineByComponent(m_handle, component, &searched) != mx::kOk) return false;
    // At most 100 sources are searched: of a line with 250 connections, indexes 0 to 99 are looked
    // at.
    const uint32_t count = std::min<uint32_t>(searched.connections, 100);
    bool found = false;
    for (uint32_t i = 0; i < count && !found; ++i) {
      // A source that cannot be read is skipped and the search goes on. The name must match
      // exactly, and the first match wins.
      if (mx::GetLineBySource(m_handle, searched.lineId, i, &line) != mx::kOk) continue;
      found = line.name == m_lineName;
    }
    // Without a match, `line` may hold the last source read, so it must not be used below.
    if (!found) return false;
  } else if (mx::GetLineByComponent(m_handle, m_component, &line) != mx::kOk) {
    return false;
  }
  mx::VolumeControl control;
  if (mx::GetVolumeControl(m_handle, line.lineId, &control) != mx::kOk) return false;
  m_minimum = control.minimum;
  m_maximum = control.maximum;
  m_controlId = control.controlId;
  m_ready = true;
  return true;
}

bool CVolumeControl::Close() {
  if (m_handle != 0) {
    // Returning before the fields are cleared keeps the handle, so Close can be tried again.
    if (mx::Close(m_handle) != mx::kOk) return false;
  }
  m_handle = 0;
  m_controlId = 0;
  m_ready = false;
  return true;
}

bool CVolumeControl::GetVolume(uint32_t* value) {
  if (!m_ready || m_handle == 0 || value == nullptr) return false;
  return mx::GetControlValue(m_handle, m_controlId, value) == mx::kOk;
}

bool CVolumeControl::SetVolume(uint32_t value) {
  if (!m_ready || m_handle == 0) return false;
  return mx::SetControlValue(m_handle, m_controlId, value) == mx::kOk;
}

void CVolumeControl::GetRange(uint32_t* minimum, uint32_t* maximum) const {
  // Either pointer may be null. Before the first successful Open both limits are 0.
  if (minimum != nullptr) *minimum = m_minimum;
  if (maximum != nullptr) *maximum = m_maximum;
}
