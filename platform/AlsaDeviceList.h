// The ALSA playback devices the sound configuration names ("default", "null", the
// cards' "hw:" and "plughw:" devices ...), as the output-device choice lists them.
#pragma once

#include <string>
#include <vector>

namespace plat {

struct AudioOutputDevice {
  std::string name;         // what the device is opened by ("default", "hw:CARD=PCH,DEV=0")
  std::string description;  // the configuration's description, one line; the name when it has none
};

/// The devices that can play, in the configuration's order; empty when the
/// configuration cannot be read.
std::vector<AudioOutputDevice> ListAlsaPlaybackDevices();

}  // namespace plat
