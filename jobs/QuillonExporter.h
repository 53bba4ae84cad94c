// QuillonExporter: the interchange audio exporter. The open project leaves as an edit
// list for another editing system (OpenTL ".tl", AES31 ".adl" or QN4 ".qn") together
// with the audio the list needs: every channel of a sound that a clip plays is written
// once, as mono audio (a WAV file for OpenTL, a broadcast WAV file for AES31, a run of
// bytes in one of a few large AIFF files for QN4), and every clip that plays that
// channel refers to it.
//
// A run asks for the consolidation settings, opens the edit-list writer, optionally
// consolidates the project (undone again at the end, whatever happens), writes the
// header, the audio and the events. The list is put in place only when everything
// was written; a failure is told to the user and leaves no list behind. Each audio
// file is written beside its name and renamed into place when it is complete; a
// name that is taken by something other than a regular file is refused.
//
// The runs happen on the calling thread (the GUI's), one at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "media/store/VSound.h"
#include "runtime/Sample64.h"
#include "timeline/model/SimpleClip.h"

class Aes31Writer;
struct ConsolidationConfig;
class AudioWriteStream;
class EditEngine;
class EditList;
class GroupClip;
class OpenTLWriter;
class QN4Writer;
class SimpleClip;
class SimplePlaylist;
class VClip;
class VSound;
class VTrack;

/// One channel of one sound, written once.
class ExportedSound : public VObject {
 public:
  ExportedSound(const Ptr<VSound>& sound, int32_t channel);
  ~ExportedSound() override;
  const char* GetClassName() const override { return "ExportedSound"; }

  Ptr<VSound> GetSound() const { return m_sound; }
  int32_t GetChannel() const { return m_channel; }
  /// The program path of the file written for it (at most 260 characters kept).
  const std::u16string& GetFileName() const { return m_fileName; }
  void SetFileName(const std::u16string& name) { m_fileName = name.substr(0, 260); }
  /// AES31 source index (from 1) or QN4 wave number (from 0).
  int32_t GetIndex() const { return m_index; }
  void SetIndex(int32_t index) { m_index = index; }

 private:
  Ptr<VSound> m_sound;
  int32_t m_channel = 0;
  std::u16string m_fileName;
  int32_t m_index = 0;
};

/// The exported sounds, ordered by the sound object's address and then the channel.
class ExportedSoundTree {
 public:
  Ptr<ExportedSound> Find(const VSound* sound, int32_t channel) const;
  void Insert(const Ptr<ExportedSound>& entry);
  /// Files written so far.
  int32_t GetCount() const { return int32_t(m_entries.size()); }
  /// Every entry in the tree's order.
  std::vector<Ptr<ExportedSound>> InOrder() const;

 private:
  std::map<std::pair<uintptr_t, int32_t>, Ptr<ExportedSound>> m_entries;
};

/// The consolidation settings dialog of an export ("Enable Handles", "Head", "Tail"),
/// shown on `config` and changing it; false when the user cancelled. The GUI installs
/// its dialog (null: none); without one a headless UI's next scripted answer is taken
/// ("cancel" cancels) and otherwise the settings stand as they are.
using ConsolidationQuestion = bool (*)(ConsolidationConfig& config);
void SetConsolidationQuestion(ConsolidationQuestion question);
bool AskConsolidationSettings(ConsolidationConfig& config);

/// The writers' frame-rate code: 0 for 24 frames a second, 1 for 25, 4 for 30 and 2
/// (29.97) for any other rate (logged unless it is 29.something).
int32_t FrameRateToInterchangeCode(int32_t numerator, int32_t denominator);

/// One event of a track walk: sample counts on the timeline and in the sound.
struct InterchangeEvent {
  Ptr<SimpleClip> clip;
  int64_t position = 0;
  int64_t sourceOffset = 0;
  int64_t length = 0;
  int64_t fadeIn = 0;
  int64_t fadeOut = 0;
  // The fade-in's length again when it crosses from the clip given just before in the
  // same playlist (a crossfade), else 0.
  int64_t crossfade = 0;
};

class QuillonExporter {
 public:
  /// Where the QN4 packing opens a new AIFF file.
  static constexpr int64_t kAiffRoom = 0x7D000000;
  /// Samples copied per block.
  static constexpr int32_t kChunkSamples = 100000;

  explicit QuillonExporter(EditEngine* engine);
  virtual ~QuillonExporter();
  QuillonExporter(const QuillonExporter&) = delete;
  QuillonExporter& operator=(const QuillonExporter&) = delete;

  /// One whole export to the program path `path`; false when the list was not
  /// written (the reason is logged and told to the user).
  bool Run(const std::u16string& path);

  const ExportedSoundTree& GetSounds() const { return m_sounds; }
  /// The audio files this run wrote, in order (program paths).
  const std::vector<std::u16string>& GetWrittenFiles() const { return m_written; }

  /// The clip's sound unless it has none or the sound is not available.
  static Ptr<VSound> UsableSound(const Ptr<VClip>& clip);

 protected:
  /// The target's writer on the path; false when it cannot be opened.
  virtual bool OpenWriter(const std::u16string& path) = 0;
  /// Everything after the common start: header, audio, events, close.
  virtual bool RunTarget() = 0;
  /// Writes the audio of a new exported sound and sets its file name.
  virtual bool WriteSound(const Ptr<ExportedSound>& entry) = 0;

  /// The clip's entry, writing its sound first when it is new; null when the clip
  /// has no usable sound or the write failed (`failed` set for the latter).
  Ptr<ExportedSound> LookUpOrWrite(const Ptr<SimpleClip>& clip, bool& failed);
  /// The entry of the clip's sound and channel, or null.
  Ptr<ExportedSound> Find(const Ptr<SimpleClip>& clip) const;
  /// Raised for a clip whose sound is missing from the tree when its event is written.
  [[noreturn]] static void SoundNotInTree(int line);

  /// Calls `event` for every simple-clip entry of the track's playlist, group clips
  /// opened up at the times they play their material; false when `event` refused.
  bool WalkTrack(const Ptr<VTrack>& track, const std::function<bool(const InterchangeEvent&)>& event);
  bool WalkPlaylist(const Ptr<SimplePlaylist>& playlist, int64_t shift, int64_t windowStart, int64_t windowEnd,
                    int32_t depth, const std::function<bool(const InterchangeEvent&)>& event);

  /// Copies channel `channel` of `sound` into a new mono file of writer kind `kind`
  /// at `path` (written beside it, renamed into place on success).
  bool WriteMonoFile(const Ptr<ExportedSound>& entry, int32_t kind, const std::u16string& path);
  /// Appends the copy loop's blocks to an open stream; false when a read or write
  /// failed or the user cancelled.
  bool CopyChannel(const Ptr<VSound>& sound, int32_t channel, int32_t bytesPerSample, int64_t length,
                   AudioWriteStream& stream);

  /// The name of the clip whose sound is being written (for messages).
  std::u16string m_clipName;
  EditEngine* m_engine = nullptr;
  ExportedSoundTree m_sounds;
  std::vector<std::u16string> m_written;
  // The project as the run found it.
  int32_t m_sampleRate = 0;
  int32_t m_rateCode = 1;
  bool m_dropFrame = false;
  std::u16string m_name, m_comment;
  bool m_consolidated = false;
  int32_t m_undoTopBefore = 0, m_undoCountBefore = 0;

 private:
  void Revert();
};

class OpenTLExporter : public QuillonExporter {
 public:
  explicit OpenTLExporter(EditEngine* engine);
  ~OpenTLExporter() override;
  /// Events of one track, writing each new sound's audio on the way; false when a
  /// sound could not be written or an event lies beyond what the list can hold.
  bool ExportTrack(const Ptr<VTrack>& track);

 protected:
  bool OpenWriter(const std::u16string& path) override;
  bool RunTarget() override;
  bool WriteSound(const Ptr<ExportedSound>& entry) override;

 private:
  std::unique_ptr<OpenTLWriter> m_writer;
  std::u16string m_folder, m_base;
};

class Aes31Exporter : public QuillonExporter {
 public:
  explicit Aes31Exporter(EditEngine* engine);
  ~Aes31Exporter() override;
  /// The audio of every sound of the project, then the source index.
  bool CollectSounds();
  bool CollectClipSounds(const Ptr<VClip>& clip, int32_t depth);
  bool ExportTrackEvents(const Ptr<VTrack>& track);

 protected:
  bool OpenWriter(const std::u16string& path) override;
  bool RunTarget() override;
  bool WriteSound(const Ptr<ExportedSound>& entry) override;

 private:
  std::unique_ptr<Aes31Writer> m_writer;
};

class QN4Exporter : public QuillonExporter {
 public:
  /// One sound packed into a QN4 audio file.
  struct WaveSegment {
    Ptr<ExportedSound> sound;
    int32_t fileNumber = 0;
    uint64_t dataOffset = 0;
    int32_t bytesPerSample = 2;
    int32_t byteLength = 0;
    int32_t sampleRate = 0;
  };

  explicit QN4Exporter(EditEngine* engine);
  ~QN4Exporter() override;
  /// Lowers the room of an AIFF file (tests, the tool); it is never raised above
  /// kAiffRoom, so a file stays within what its 32-bit sizes describe.
  void SetAiffRoom(int64_t bytes) { m_aiffRoom = std::clamp<int64_t>(bytes, 1, kAiffRoom); }

  bool CollectSounds();
  bool CollectClipSounds(const Ptr<VClip>& clip, int32_t depth);
  bool AppendSoundToAiff(const Ptr<ExportedSound>& entry);
  void WriteFileRecords();
  void WriteWaveRecords();
  bool WriteEdits(const Ptr<EditList>& list, int64_t shift, int64_t windowStart, int64_t windowEnd, int32_t& counter,
                  int32_t depth);
  bool WriteWaveSegments(const Ptr<VTrack>& track);
  bool WriteMarks();
  const std::vector<WaveSegment>& GetSegments() const { return m_segments; }

 protected:
  bool OpenWriter(const std::u16string& path) override;
  bool RunTarget() override;
  bool WriteSound(const Ptr<ExportedSound>& entry) override { return AppendSoundToAiff(entry); }

 private:
  int32_t WaveOf(const Ptr<SimpleClip>& clip) const;
  /// Finishes the AIFF file being filled and renames it into place.
  bool CloseAiff();
  void DropAiff();

  std::unique_ptr<QN4Writer> m_writer;
  std::u16string m_folder, m_base;
  std::vector<WaveSegment> m_segments;
  struct AiffFile;
  std::unique_ptr<AiffFile> m_aiff;
  int64_t m_aiffRoom = kAiffRoom;
  int64_t m_roomLeft = 0;
  int32_t m_fileNumber = -1;
  uint64_t m_nextOffset = 0;
  int32_t m_fileBytes = 0, m_fileRate = 0;
};

/// The menu commands' export: `kind` 0 OpenTL, 1 AES31, 2 QN4; an empty path asks for
/// the file ("Select file to save as"). False when nothing was exported.
bool ExportInterchangeFromProject(EditEngine& engine, int32_t kind, std::u16string path, int64_t aiffRoom = 0);
