// VMedia: the common base of every media object, sound or video.
//
// A media object stands for one piece of audio or video that tracks, caches, engines
// and exporters read: its identity (MediaGuid), the file behind it, its rate,
// channels, duration and start time, whether it was found online, and whether its
// source file is to be deleted when it is discarded. VSound and VVideoSource add the
// audio and video interfaces; concrete classes read files or generate material.
//
// Media objects are created empty, opened by their own SetFilename (or an open
// operation of their class), given their identity and online mark by the media
// factory, and shared through Ptr handles. A media object never looks for its file by
// itself: a missing file is found again by a new lookup, which makes a new object.
//
// Thread use: media objects keep no lock of their own. The fields set while a media
// object is made (identity, online mark) are read-only afterwards; reads of samples
// and frames serialise in the file object underneath (AudioFile's lock).
//
// The virtual operations keep the order of the media interface: VObject's four, then
// DeleteSourceFileIfRequired (4) to GetParentMedia (20).
#pragma once

#include <cstdint>
#include <string>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "media/store/MediaGuid.h"
#include "runtime/Sample64.h"

struct SoundFileInfo;

/// The OMF source of a media: a mob id of three words and a track number. Every media
/// constructor zeroes it; nothing in the media store reads it otherwise.
struct MobNTrackSource {
  int32_t mobPrefix = 0;
  uint32_t mobMajor = 0;
  uint32_t mobMinor = 0;
  uint16_t track = 0;

  /// "%d.%u.%u #%d": prefix signed, major and minor unsigned, then the track.
  std::string ToString() const;
};

/// The only value of VMedia's delete word that means "delete the source file".
constexpr uint32_t kDeleteSourceMark = 0x44454C21;  // "DEL!"

class VMedia : public VObject, public MobNTrackSource {
 public:
  VMedia();
  ~VMedia() override;

  /// "VMedia".
  const char* GetClassName() const override;

  // Slots 4 to 20 ------------------------------------------------------------------
  /// Deletes the file named by GetFilename when the media is marked for deletion
  /// (SetDeleteSourceFile(true)); the mark stays. Logs a failure to the permanent log.
  virtual void DeleteSourceFileIfRequired();
  /// Marks (true) or unmarks the source file for deletion.
  virtual void SetDeleteSourceFile(bool remove);
  /// 0 audio, 1 video.
  virtual int32_t GetMediaType();
  /// The name of the importer that reads the file; null for media read by the program.
  virtual const char* GetImporterName();
  /// Writes the file's path into `path` (260 units). Base: an empty path, true.
  virtual bool GetFilename(char16_t* path);
  /// The file name ends in "wav" (any case) and has at least four characters.
  virtual bool IsWavFile();
  /// Opens the file through the network media client. Base: releases the client, false.
  virtual bool OpenRemote(Ptr<VObject> client, const char16_t* host, const char16_t* fileName);
  /// The media's length on the timeline. Base: 0.
  virtual SAMPLE64 GetDuration();
  /// Describes the stored sound. Base: false.
  virtual bool GetSoundFileInfo(SoundFileInfo& info);
  /// The media's sample or frame rate as a fraction. Base: 1/1.
  virtual void GetRate(int32_t& numerator, int32_t& denominator);
  /// Base: 1.
  virtual int32_t GetNumChannels();
  /// Base: false.
  virtual bool HasStartTime();
  /// Base: 0.
  virtual SAMPLE64 GetStartTime();
  /// True for every sound.
  virtual bool IsAudio();
  /// The file's last write time (100 ns units since 1601); 0 without a file.
  virtual uint64_t GetLastWriteTime();
  /// The file's length in bytes; 0 without a file.
  virtual int64_t GetFileLength();
  /// The media this one derives from; empty here.
  virtual Ptr<VObject> GetParentMedia();

  // Fields set by the factory ------------------------------------------------------
  const MediaGuid& GetGuid() const { return m_guid; }
  void SetGuid(const MediaGuid& guid) { m_guid = guid; }
  bool IsOnline() const { return m_online != 0; }
  void SetOnline(bool online) { m_online = online ? 1 : 0; }
  uint32_t GetDeleteSourceWord() const { return m_deleteSource; }

 protected:
  MediaGuid m_guid;
  uint8_t m_online = 0;
  uint32_t m_deleteSource = 0;
};
