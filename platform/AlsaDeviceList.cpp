#include "platform/AlsaDeviceList.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace plat {
namespace {

/// A hint's value as a string (empty when absent); the hint's copy is freed.
std::string HintValue(const void* hint, const char* id) {
  char* value = snd_device_name_get_hint(hint, id);
  if (value == nullptr) return std::string();
  std::string text(value);
  std::free(value);
  return text;
}

}  // namespace

std::vector<AudioOutputDevice> ListAlsaPlaybackDevices() {
  std::vector<AudioOutputDevice> devices;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return devices;
  for (void** hint = hints; *hint != nullptr; ++hint) {
    const std::string name = HintValue(*hint, "NAME");
    const std::string direction = HintValue(*hint, "IOID");  // absent: both ways
    if (name.empty() || direction == "Input") continue;
    // Descriptions run over two lines (card, then device): one line for a list.
    std::string description;
    for (const char c : HintValue(*hint, "DESC")) {
      if (c == '\n') {
        description += ", ";
      } else {
        description += c;
      }
    }
    devices.push_back({name, description.empty() ? name : description});
  }
  snd_device_name_free_hint(hints);
  return devices;
}

}  // namespace plat
