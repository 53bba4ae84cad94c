// OmfExportContext: the export-only project context of OMF Interchange files ("OMF",
// ".omf"). SaveAs writes the audio of the open project as one composition mob,
// "Tarvex Composition": a timecode track, then one sound track per audio track, each
// a sequence of source clips, fillers, mono-audio dissolves and gain scopes over
// master mobs, one per channel of every media the clips play. The media are embedded
// (file mobs with WAVE or AIFC data, tape mobs with the media's start timecode) or
// written as WAV files beside the OMF file (raw-reference file mobs with network
// locators).
//
// The file is written under a temporary name in the output folder and takes the
// target's name only when it is complete; a failed, cancelled or declined export
// leaves no partial file and removes the channel files it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "formats/omf/FlatCompositionForExporter.h"
#include "formats/omf/OmfCompositionWriter.h"
#include "media/store/VContext.h"
#include "runtime/VUI.h"

class BaseWaveSound;
class OmfSessionHolder;
class PlaylistClip;
class SimplePlaylist;
class VClip;
class VDataPull;
class VSound;

/// The user's choices for OMF exports (the options dialog edits the process-wide one).
struct OmfExportOptions {
  uint8_t omf2x = 1;         // 1: OMF 2.x; 0: OMF 1.x
  uint8_t wave = 1;          // media format: 1 WAVE, 0 AIFF-C
  uint8_t virtualFades = 1;  // 1: crossfades become dissolves; 0: rendered into media
  int32_t editResolution = 0;  // 0 "Audio Sample"; 1 and 2 "Video Frame"
  int32_t bytesPerSample = -1;  // -1 the media's own; 2 = 16 bit; 3 = 24 bit
  int32_t resampleRate = -1;    // Hz of the exported media; -1 none
  uint8_t sampleRateLabelSwitch = 0;
  int32_t sampleRateLabel = 48000;
  char fieldNames[6][32] = {"Scene", "Description", "", "", "", ""};
  char delimiter[32] = ";";
  int32_t converterType = 0;
  int32_t converterPassband = 18000;
  double converterBeta = 12.0;
  int32_t converterTaps = 50;
  int32_t namingScheme = 0;   // 0 to 5
  int32_t mediaLocation = 0;  // 0 "One OMF file (Embedded Audio)"; 1 "OMF File + Audio Files"
  uint8_t preserveClipGain = 1;
  // What the options dialog keeps beside them for the next export of the run.
  uint8_t selectedAudioOnly = 0;       // "Selected audio - with" (never offered)
  int32_t handleFrames = 0;            // "frame handles."
  uint8_t exportRange = 0;             // "Export Range" (never offered)
  uint8_t alsoScaleEditTimecode = 1;   // "Also Scale Edit TC"
  int32_t tapeFrameRateLabel = -1;     // -1 "To Native fps"; else 24, 25, 30 or 96
};

/// The process-wide options, with their defaults on first use.
OmfExportOptions& GetOmfExportOptions();

/// A count of samples at rate c/d in units of rate e/f (see the export's notes on
/// rounding); the low 32 bits.
int32_t ConvertToEditRate(int64_t value, bool truncate, int32_t c, int32_t d, int32_t e, int32_t f);

class OmfExportContext : public VContext {
 public:
  OmfExportContext();
  ~OmfExportContext() override;
  const char* GetClassName() const override { return "OmfExportContext"; }
  std::u16string GetName() const override { return u"OMF"; }
  std::u16string GetExtension() const override { return u".omf"; }
  bool SupportsAudio() const override { return true; }
  bool HoldsAudioEdits() const override { return true; }
  bool HoldsAudioClips() const override { return true; }
  bool OpenExisting(const char16_t*) override { return false; }
  bool CreateNew(const char16_t*, bool, int32_t, int32_t, int32_t) override { return false; }
  bool Load() override { return false; }
  bool Save() override { return false; }
  bool SaveAs(const char16_t* path) override;
  bool Close() override { return true; }

  void SetOptions(const OmfExportOptions* options) { m_options = options; }
  /// The progress display the export reports to and polls for a cancel (none: one
  /// from the user interface).
  void SetProgressDisplay(const Ptr<VProgressDisplay>& progress) { m_progress = progress; }
  /// Clips the last export left out (their media missing), written as fillers.
  int32_t GetClipsNotWritten() const { return m_clipsNotWritten; }
  const AudioMediaTrace& GetTrace() const { return m_trace; }

  // The steps of SaveAs, public for the tests.
  bool ExportAudio(OmfFile* file, AudioMediaTrace& trace);
  bool ExportComposition(OmfFile* file, AudioMediaTrace& trace, FlatCompositionForExporter& flat);
  bool RenderFades(FlatCompositionForExporter& flat, AudioMediaTrace& trace);
  /// The master mob name and file mob name CreateAudioFileMob gives a media under the
  /// options' naming scheme.
  static void FileMobNames(const OmfExportOptions& options, const std::string& mediaName, std::string* masterName,
                           std::string* fileMobName);

 private:
  VDataPull* Pull() const;
  /// Logs a toolkit error; any error fails the export at its end.
  void CheckOmfResult(OmfFile* file, omfErr_t status);
  /// The mobs of one embedded channel: its file, master and tape mob.
  struct AudioFileMobParts {
    omfObject_t fileMob = 0;
    omfObject_t master = 0;
    omfObject_t tapeMob = 0;
  };
  int32_t CreateAudioFileMob(OmfFile* file, int32_t formatCode, const std::string& name, int32_t channel,
                             int64_t length, int64_t* written, omfObject_t* masterMob, VSound& sound,
                             const SAMPLE64& start);
  /// CreateAudioFileMob before the samples (the mobs) and after them (the tape
  /// reference and the naming fields).
  bool OpenAudioFileMob(OmfFile* file, int32_t formatCode, const std::string& name, const SAMPLE64& start,
                        AudioFileMobParts* parts);
  void CloseAudioFileMob(OmfFile* file, const std::string& name, const AudioFileMobParts& parts, VSound& sound,
                         int64_t written);
  /// WriteAudioToAMobXX for every channel of a sound file at once, each channel's media
  /// in room of its own: the file is read once. No resampling.
  int32_t WriteChannelsTogether(OmfFile* file, const std::vector<AudioFileMobParts>& parts, int32_t bytesPerSample,
                                int64_t length, std::vector<int64_t>& written, BaseWaveSound& sound, bool aifc);
  int32_t WriteAudioToAMobXX(OmfFile* file, omfObject_t fileMob, omfObject_t masterMob, int32_t bytesPerSample,
                             int32_t channel, int64_t length, int64_t* written, VSound& sound, bool aifc);
  int32_t CreateRawRefMob(OmfFile* file, int32_t formatCode, const std::string& name, int64_t length,
                          omfObject_t* fileMob, omfObject_t* masterMob, VSound& sound, int32_t bits);
  void WriteNameFields(const std::string& name, OmfFile* file, omfObject_t mob);
  /// Writes channel `channel` of `sound` as a mono WAV, or AIFF with `aiff`, at `path`
  /// (program path): 0 written, 2 the name is taken, 3 cancelled, 1 failed.
  int32_t ExportChannelToFile(VSound& sound, int32_t channel, const std::u16string& path, int32_t sampleRate,
                              int32_t bytesPerSample, bool aiff);
  bool ExportTrack(OmfFile* file, omfObject_t composition, const std::vector<Ptr<PlaylistClip>>& items,
                   int32_t trackID, bool preserveGain, AudioMediaTrace& trace, const SAMPLE64& compositionStart);
  int32_t AppendExportSourceClip(OmfSimpleTrack* track, int64_t length, int64_t offset, VClip& clip, int32_t channel,
                                 bool preserveGain, AudioMediaTrace& trace);
  int32_t ToEditRate(const SAMPLE64& length) const;
  bool PollCancel();
  void RemoveWrittenFiles();

  const OmfExportOptions* m_options = nullptr;
  int32_t m_editNumerator = 48000, m_editDenominator = 1;
  uint8_t m_editDrop = 0;
  int32_t m_frameNumerator = 25, m_frameDenominator = 1;
  uint8_t m_frameDrop = 0;
  Ptr<OmfSessionHolder> m_session;
  std::u16string m_outputPath;
  std::u16string m_outputFolder;
  std::u16string m_mediaPrefix;
  Ptr<VProgressDisplay> m_progress;
  AudioMediaTrace m_trace;
  std::vector<std::u16string> m_writtenFiles;  // channel files of this export
  Ptr<VClip> m_gap;
  int32_t m_clipsNotWritten = 0;
  bool m_toolkitFailed = false;
  bool m_cancelled = false;
  int64_t m_bytesDone = 0;
};

/// Runs an OMF export of the engine's project through a new seam: the options (none:
/// the process-wide ones) and the program path of the file (empty: the user picks
/// one). A failed export is told
/// to the user ("Export failed. Check the logs for specific errors").
class EditEngine;
bool ExportOmfFromProject(EditEngine& engine, const std::u16string& path, const OmfExportOptions* options,
                          const Ptr<VProgressDisplay>& progress = Ptr<VProgressDisplay>(),
                          int32_t* clipsNotWritten = nullptr);
