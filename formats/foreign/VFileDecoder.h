// VFileDecoder: converts a whole compressed audio file into a new PCM medium, writing
// its samples interleaved into an audio data sink (VDatasink) of the media store.
//
// One decoder serves one conversion. With SetShowProgress(1) the next DecodeToSink
// shows its progress in a progress display of its own, where the user may cancel. A
// cancelled or failed conversion answers false and leaves no medium: the sink's files
// are dropped (Abort). A file cut short decodes what it holds and answers true.
//
// Mp3FileDecoder (".mp3") and MP2FileDecoder (".mp2") decode through libmpg123,
// AACFileDecoder (".aac", also AAC in MP4) through libavformat and libavcodec.
#pragma once

#include <cstdint>
#include <string>

#include "base/Ptr.h"
#include "media/store/MediaGuid.h"

class DataSourceManager;
class MP3RW_IMPL;
class VContext;
class VDatasink;
class VMedia;
class VProgressDisplay;

class VFileDecoder {
 public:
  VFileDecoder();
  virtual ~VFileDecoder();
  VFileDecoder(const VFileDecoder&) = delete;
  VFileDecoder& operator=(const VFileDecoder&) = delete;

  /// Decodes the file at the program path `path` into `sink`; true when the whole file
  /// was written and the sink closed.
  virtual bool DecodeToSink(const char16_t* path, const Ptr<VDatasink>& sink) = 0;
  /// 1: the next DecodeToSink shows a progress display.
  virtual void SetShowProgress(int32_t show);
  /// The decoder's extension (".mp3", ".mp2", ".aac").
  virtual const char16_t* GetExtension() = 0;

  /// The identity the last DecodeToSink gave the new medium (null before).
  const MediaGuid& GetMediaGuid() const { return m_guid; }

  /// The decoder for the extension of `path` (letter case ignored), or null.
  static VFileDecoder* CreateForPath(const std::u16string& path);

 protected:
  /// Makes the progress display when asked for and none is made yet, and starts it.
  void StartProgressIfAsked(int64_t range, const char16_t* title);
  /// Moves the display; true when the user asked to cancel.
  bool ProgressCancelled(int64_t position);
  /// Closes the sink with the file's base name (a finished medium), or drops what it
  /// wrote (`keep` false); releases the display. True when a kept medium was closed.
  bool FinishSink(const Ptr<VDatasink>& sink, const char16_t* path, bool keep);
  /// The MPEG audio conversion of the MP3 and MP2 decoders: libmpg123 reads the file
  /// (Layer III only unless `anyLayer`) in blocks of 441,000 frames.
  bool DecodeMpegAudio(const char16_t* path, const Ptr<VDatasink>& sink, bool anyLayer, const char16_t* title);
  /// The MP3 component a conversion reads through (a new one per conversion).
  virtual MP3RW_IMPL* CreateReaderWriter();

  int32_t m_showProgress = 0;
  Ptr<VProgressDisplay> m_progress;
  MediaGuid m_guid;
};

/// Whether the extension of `path` names a file only a conversion makes a medium of
/// (".mp2", ".aac"; letter case ignored): an MP3 file also plays where it lies.
bool NeedsConversionIntoMedium(const std::u16string& path);

/// Converts the compressed audio file at the program path `path` into a new medium of
/// `store`, as a file dropped on the timeline is: a new audio sink in the media folder
/// of `context` (the store's when empty), the conversion with its progress display, and
/// the medium looked up by the identity the conversion gave it. Null with the message
/// for the user in `*message` when a step fails; a failed or cancelled conversion
/// leaves no medium.
Ptr<VMedia> ConvertIntoNewMedium(const std::u16string& path, DataSourceManager& store, const Ptr<VContext>& context,
                                 std::u16string* message);

/// The base name of a program or native path: the file name without folder and
/// extension.
std::u16string DecoderBaseName(const char16_t* path);
