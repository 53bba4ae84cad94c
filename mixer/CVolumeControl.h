// CVolumeControl: reads and sets the volume of one line of the computer's own sound
// mixer (mixer device 0). With no line name it controls the default line (line in);
// with a name, the source of that name among the sources of the wave-out line
// (playback) or of the recording inputs (capture). Every failure is a false result.
#pragma once

#include <cstdint>
#include <string>

#include "platform/SoundMixer.h"

class CVolumeControl {
 public:
  /// The default line: no name, playback.
  CVolumeControl();
  CVolumeControl(const std::u16string& lineName, bool playback);
  virtual ~CVolumeControl();
  CVolumeControl(const CVolumeControl&) = delete;
  CVolumeControl& operator=(const CVolumeControl&) = delete;

  /// True when the line's volume control was found. A mixer opened here stays open
  /// after a later failure until Close or destruction.
  bool Open();
  /// False when the mixer refuses to close (the handle stays).
  bool Close();
  bool GetVolume(uint32_t* value);
  /// The value goes to the mixer unchanged; callers scale it into GetRange.
  bool SetVolume(uint32_t value);
  void GetRange(uint32_t* minimum, uint32_t* maximum) const;

 private:
  uint32_t m_deviceCount = 0;
  plat::mixer::Handle m_handle = 0;
  plat::mixer::Caps m_caps;
  uint32_t m_minimum = 0;
  uint32_t m_maximum = 0;
  uint32_t m_controlId = 0;
  plat::mixer::Component m_component = plat::mixer::Component::kSrcLine;
  std::u16string m_lineName;
  bool m_playback = true;
  bool m_ready = false;
};
