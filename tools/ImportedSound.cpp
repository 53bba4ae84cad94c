/*
 * Derives a media type from the path's extension and name, creates the media under a fresh
 * identity of that type, and passes it on only as online audio.
 */
#include "tools/ImportedSound.h"

#include <filesystem>

#include "media/store/MediaFactory.h"
#include "media/store/MediaGuid.h"
#include "media/store/WindowsDeviceFolder.h"
#include "platform/WinText.h"

Ptr<VSound> OpenImportedSound(const std::string& path, std::string& error) {
  const std::u16string wide = plat::Utf8ToUtf16(path);
  const std::u16string extension = plat::Utf8ToUtf16(std::filesystem::path(path).extension().string());
  const MediaGuid guid =
      AllocMediaGuid(WindowsDeviceFolder::GetGuidtypeFromExtensionAndHint(extension.c_str(), wide.c_str(), nullptr));
  Ptr<VMedia> media = CreateMedia(nullptr, wide.c_str(), nullptr, guid, nullptr);
  // Null or non-audio media becomes a null sound, so one test below covers each failure.
  Ptr<VSound> sound = media && media->IsAudio() ? PtrCast<VSound>(media) : Ptr<VSound>();
  if (!sound || !sound->IsOnline() || sound->GetNumChannels() < 1) {
    error = "cannot read " + path + " as WAV, AIFF or AIFF-C";
    return Ptr<VSound>();
  }
  // On success `error` keeps whatever the caller had in it.
  return sound;
}
