/*
 * Builds, copies and prints the clip records of the track scan, and makes the track keys that tie
 * a clip to its media.
 */
#include "formats/omf/OmfImportClip.h"

#include <cinttypes>
#include <cstdio>

#include "base/Log.h"

// Sound and picture tracks share one number space: sound track 3 gives 3, picture track 3 gives
// 515. Sound track 515 would collide with that picture key, so numbers from 512 up are refused for
// both kinds.
int32_t OmfTrackKey(int64_t number, bool picture) {
  if (number == -1) return -1;
  if (number < 0 || number >= kOmfPictureTrackOffset) {
    LogMessage("OMF: %s track %lld cannot be imported: track numbers above %d are not supported; its clips stay offline",
               picture ? "picture" : "sound", (long long)number, kOmfPictureTrackOffset - 1);
    return kOmfRefusedTrackKey;
  }
  return int32_t(number) + (picture ? kOmfPictureTrackOffset : 0);
}

OmfImportClip::OmfImportClip(SAMPLE64 startAt, int64_t lengthOf, SAMPLE64 offset, int32_t sourcePrefix,
                             uint32_t sourceMajor, uint32_t sourceMinor, int32_t sourceTrack, int32_t pictureFlag)
    : start(startAt), length(lengthOf), sourceOffset(offset), picture(pictureFlag), dissolveSourceOffset(PTU(0)) {
  source.mobPrefix = sourcePrefix;
  source.mobMajor = sourceMajor;
  source.mobMinor = sourceMinor;
  // A whole-mob track of -1 becomes 65535 in 16 bits, which stays apart from the refused key,
  // 65534.
  source.track = uint16_t(sourceTrack);
}

// The fields are listed by hand, so a field added to the class must be added here or copies lose
// it.
OmfImportClip::OmfImportClip(const OmfImportClip& other)
    : VObject(other),
      start(other.start),
      length(other.length),
      sourceOffset(other.sourceOffset),
      fadeInLength(other.fadeInLength),
      fadeOutLength(other.fadeOutLength),
      source(other.source),
      picture(other.picture),
      dissolveSource(other.dissolveSource),
      dissolveSourceOffset(other.dissolveSourceOffset),
      dissolveSourceMedia(other.dissolveSourceMedia),
      gain(other.gain),
      media(other.media),
      name(other.name) {}

OmfImportClip::~OmfImportClip() = default;

std::string OmfImportClip::ToString() const {
  std::string narrow;
  for (const char16_t c : name) narrow += c < 128 ? char(c) : '?';
  char text[512];
  std::snprintf(text, sizeof(text),
                "start %" PRId64 " length %" PRId64 " offset %" PRId64 " fadein %" PRId64 " fadeout %" PRId64
                " source %s picture %d gain %d name \"%s\"",
                start.GetPtu(), length, sourceOffset.GetPtu(), fadeInLength, fadeOutLength, source.ToString().c_str(),
                picture, gain, narrow.c_str());
  return text;
}

void OmfImportClip::SetName(const char* text) {
  name.clear();
  for (size_t n = 0; text != nullptr && n < 255 && text[n] != 0; ++n) {
    // The cast through unsigned char keeps bytes above 127 positive: 0xE9 becomes U+00E9, where a
    // signed char would give U+FFE9.
    name += char16_t(static_cast<unsigned char>(text[n]));
  }
}
