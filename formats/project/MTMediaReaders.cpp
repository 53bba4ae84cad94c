// The readers through which the media store reaches MT project files, installed when
// the program starts: the wave of an MT file as a sound, and file cookies by type.
#include <string>

#include "formats/project/MTFileCookies.h"
#include "formats/project/MTProject.h"
#include "media/audio/SoundFileInfo.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/MediaFactory.h"

namespace {

struct MTMediaReaders {
  MTMediaReaders() {
    SetMTWaveMapReader([](const std::u16string& path, int32_t wave, SoundFileInfo* map) {
      return map != nullptr && GetMTWaveFileMap(path.c_str(), wave, *map);
    });
    SetFileCookieReader([](const char16_t* path, uint32_t& cookie) { return ReadFileCookieByType(path, cookie); });
  }
};

const MTMediaReaders g_readers;

}  // namespace
