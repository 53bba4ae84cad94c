// One source clip of an imported OMF composition track, as the track scan met it:
// where it lies on its track, where it starts in its source, its fades and gain, the
// OMF mob and track it takes its media from, and that media once resolved.
// Positions are already in the project's time unit.
#pragma once

#include <cstdint>
#include <string>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "media/store/VMedia.h"
#include "runtime/Sample64.h"

/// The key of one OMF track: the mob id and a 16-bit track number (a picture track's
/// number stored with 512 added). Text form "%d.%u.%u #%d".
using MobNTrack = MobNTrackSource;

/// What a picture track adds to the track numbers of its keys.
inline constexpr uint16_t kOmfPictureTrackOffset = 512;
/// The key of a track whose number no key can hold apart from other tracks.
inline constexpr uint16_t kOmfRefusedTrackKey = 0xFFFE;

/// The key of track `number` (-1: the whole mob): picture tracks have 512 added. A
/// number outside 0-511 is refused with a log line and gets kOmfRefusedTrackKey, under
/// which no media is registered, so that its clips stay offline instead of playing
/// another track's media.
int32_t OmfTrackKey(int64_t number, bool picture);

class OmfImportClip : public VObject {
 public:
  OmfImportClip(SAMPLE64 start, int64_t length, SAMPLE64 sourceOffset, int32_t sourcePrefix, uint32_t sourceMajor,
                uint32_t sourceMinor, int32_t sourceTrack, int32_t picture);
  /// Copies every field; the copy shares both media objects.
  OmfImportClip(const OmfImportClip& other);
  ~OmfImportClip() override;
  const char* GetClassName() const override { return "OmfImportClip"; }

  /// A line for listings: position, length, source offset, fades, source, picture
  /// flag, gain and name.
  std::string ToString() const;
  /// Takes a narrow name (each byte one character), at most 255 characters.
  void SetName(const char* text);

  SAMPLE64 start;
  int64_t length = 0;
  SAMPLE64 sourceOffset;
  int64_t fadeInLength = 0;
  int64_t fadeOutLength = 0;
  MobNTrack source;
  int32_t picture = 0;
  MobNTrack dissolveSource;
  SAMPLE64 dissolveSourceOffset;
  Ptr<VMedia> dissolveSourceMedia;
  int32_t gain = 0;
  Ptr<VMedia> media;
  /// At most 255 characters; empty when created. Held as a string rather than in place,
  /// since a composition may hold a million clips, most of them without a name of
  /// their own.
  std::u16string name;
};
