// Aes31Context: the project context of AES31 decision lists ("AES-31", ".adl"). Its
// work is SaveAs: the open project leaves as a list with its audio. Every source media
// is either referenced where it lies (a mono WAV, at the project's rate when rates are
// converted) or written as new mono WAV files, one per channel, into "Aes Audio" beside
// the list; then the source index and every audio track's events are written.
//
// What the export needs of the project beyond the seam (the flat composition of the
// tracks, the audio trace of the media they use and the writer of channel files) comes
// through Aes31ExportSource. The one made by MakeAes31PlaylistSource answers it from the
// shared flat composition of the OMF export (BuildFlatComposition).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "media/store/MediaGuid.h"
#include "media/store/VContext.h"
#include "runtime/Sample64.h"

class Aes31Writer;
class VDataPull;
class VMedia;
struct FlatSelection;

/// One clip of a flat track: its media (channel 0 of the guid), the channel it plays,
/// and its times. start, sourceOffset and length give the part between the fades; the
/// fade-in lies before it and the fade-out after it. crossfade is the length over which
/// it fades in from the clip before it on the track (0 when it fades from silence).
struct Aes31FlatClip {
  MediaGuid guid;
  Ptr<VMedia> media;  // the clip's own media when it has one
  int32_t channel = 0;
  SAMPLE64 start, sourceOffset, length, fadeIn, fadeOut, crossfade;
  std::string name;  // UTF-8
  float gain = 1.0f;
  int32_t fadeInLevel = -60, fadeOutLevel = -60;  // tenths of a dB at the fades' middle
};

struct Aes31FlatTrack {
  bool audio = true;
  std::vector<Aes31FlatClip> clips;
};

struct Aes31TraceEntry {
  Ptr<VMedia> media;
  std::u16string sourceName;
  std::vector<std::u16string> files;  // program paths
  int32_t firstIndex = 0;             // the entry's first source in the list, from 0
  int64_t startShift = 0;             // what snapping moved the source's start by (PTU)
  bool copied = false;
};

using Aes31Trace = std::map<MediaGuid, Aes31TraceEntry>;

class Aes31ExportSource {
 public:
  virtual ~Aes31ExportSource() = default;
  /// The project's tracks that `selection` chooses as flat clip lists. `moved` counts
  /// edit points moved to frame boundaries when `snap` is set. False when the
  /// composition cannot be built.
  virtual bool BuildComposition(VDataPull& pull, bool snap, const FlatSelection& selection,
                                std::vector<Aes31FlatTrack>& tracks, int32_t& moved) = 0;
  /// The media the tracks use, keyed by guid, and the total of their sample counts.
  virtual bool FillAudioTrace(VDataPull& pull, const std::vector<Aes31FlatTrack>& tracks, Aes31Trace& trace,
                              int64_t& totalSamples) = 0;
  /// Writes channel `channel` of `media` as a mono WAV at `path` (program path) at
  /// `sampleRate`: 0 written, 2 try another name, anything else failed.
  virtual int32_t ExportMediaToWav(const Ptr<VMedia>& media, int32_t channel, const std::u16string& path,
                                   int32_t sampleRate) = 0;
};

/// The tracks' clips from the flat composition (edit points moved to frame boundaries
/// with the snap option), the media behind them, channel files copied sample for
/// sample, or converted by libsamplerate's best converter to another rate.
std::unique_ptr<Aes31ExportSource> MakeAes31PlaylistSource();

class Aes31Context : public VContext {
 public:
  Aes31Context();
  ~Aes31Context() override;
  const char* GetClassName() const override { return "AesContext"; }
  std::u16string GetName() const override { return u"AES-31"; }
  std::u16string GetExtension() const override { return u".adl"; }
  bool SupportsAudio() const override { return true; }

  bool OpenExisting(const char16_t* path) override;
  bool Load() override;
  bool SaveAs(const char16_t* path) override;
  bool CreateNew(const char16_t*, bool, int32_t, int32_t, int32_t) override { return false; }
  bool Save() override { return false; }
  bool Close() override { return true; }
  std::u16string GetProjectPath() const override { return m_path; }

  void SetCopyMedia(bool on) { m_copyMedia = on; }
  void SetConvertRate(bool on) { m_convertRate = on; }
  void SetSnap(bool on) { m_snap = on; }
  void SetReferenceAll(bool on) { m_referenceAll = on; }
  /// What is written: mode 0 every audio track, 1 the selected tracks, 2 the selected
  /// clips (the clip at `position` where no track has a selected region); with `range`
  /// only what lies between `start` and `end`. Every audio track unless set.
  void SetSelection(int32_t mode, bool range, const SAMPLE64& start, const SAMPLE64& end, const SAMPLE64& position);
  /// Replaces the stand-in (tests give a double).
  void SetExportSource(std::unique_ptr<Aes31ExportSource> source);
  const Aes31Trace& GetAudioTrace() const { return m_trace; }

  bool ExportAudioMedia(const std::u16string& baseName, Aes31Trace& trace, const std::u16string& mediaFolder);
  bool ExportAudioMediaReferences(Aes31Writer& writer, Aes31Trace& trace);
  bool ExportEvents(Aes31Writer& writer, const std::vector<Aes31FlatTrack>& tracks, Aes31Trace& trace);
  bool ExportTrackEvents(Aes31Writer& writer, Aes31Trace& trace, const Aes31FlatTrack& track);

 private:
  VDataPull* Pull() const;

  std::u16string m_path;
  bool m_copyMedia = false;
  bool m_convertRate = false;
  bool m_snap = false;
  int32_t m_selectionMode = 0;
  bool m_selectionRange = false;
  SAMPLE64 m_selectionStart, m_selectionEnd, m_selectionPosition;
  bool m_referenceAll = false;
  Aes31Trace m_trace;
  int64_t m_traceSamples = 0;
  int32_t m_projectRate = 48000;
  std::unique_ptr<Aes31ExportSource> m_source;
};
