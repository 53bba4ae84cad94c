// QN4BisonReader: reads a QN4 edit list into a project through the push seam. The
// generated grammar (Qn4Grammar.y) hands the reader each file, wave, track, edit and
// mark as it ends; the reader finds each wave's audio file (by the list's name, in
// "QN4_audio" beside the list, beside the list by its last two path elements, or
// through the user), registers it as the byte ranges the wave names, and turns each
// edit into one clip (two on neighbouring tracks for a stereo edit).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>

#include "formats/project/VDataPushPull.h"
#include "formats/qn4/Qn4Parse.h"
#include "media/store/MediaGuid.h"
#include "timeline/model/VClip.h"  // the seam answers clips by value

struct EqSettings;

class QN4BisonReader {
 public:
  static constexpr size_t kPathLength = 260;
  /// File and wave indexes above this are refused (a table never grows past it).
  static constexpr int32_t kMaxIndex = 1000000;
  /// Track numbers run from 1 to this.
  static constexpr int32_t kMaxTrack = 10000;

  QN4BisonReader();
  virtual ~QN4BisonReader();

  /// Reads the list at the program path `path` into `importer`: true when the file was
  /// opened and read whole (the importer's EndOfImport has run), false when there is no
  /// importer or the file does not open. Throws QN4_ErrorStruct when the list does not
  /// read (message and line): nothing of it is then placed.
  bool Open(VDataPush* importer, const char16_t* path, void* ownerWindow = nullptr);

  // Called by the grammar.
  void SetRevision(double revision);
  void SetSampleRate(int32_t rate);
  void SetFrameRate(int32_t code);
  void SetTimeBaseLength(double samples);
  void SetCreatedBy(const char* text);
  void AddFile(const Qn4FileRecord& file);
  void AddWave(const Qn4WaveRecord& wave);
  void AddTrack(const Qn4TrackRecord& track);
  void AddEdit(const Qn4EditRecord& edit);
  void AddMark(const Qn4MarkRecord& mark);

  /// The line the parse has reached (for the reader's own messages).
  int32_t GetLine() const { return m_line != nullptr ? *m_line : 0; }

  /// A narrow text of the list as wide text: UTF-8 when it is valid UTF-8, else
  /// Windows-1252.
  static std::u16string Wide(const std::string& text);
  /// Every character but a letter, a digit, a space, a point or an underscore made an
  /// underscore (characters beyond ASCII count as letters).
  static std::u16string SanitiseName(const std::u16string& name);

 protected:
  /// How a wave's samples lie in its file.
  struct WaveLayout {
    int32_t bits = 16;
    bool bigEndian = false;
    int32_t channels = 1;
  };

  /// A reader of the list kind `kind` ("QN3"), whose media are looked for in the
  /// folder "<kind>_audio" beside the list.
  explicit QN4BisonReader(const char* kind);
  /// Runs the grammar over `file`; throws the kind's error when the list does not read.
  virtual void Parse(std::FILE* file);
  /// Follows the parse's line counter while it runs (null when it ends).
  void FollowLine(const int32_t* line) { m_line = line; }
  /// Registers `wave` (whose samples lie in its file as `layout` says) under its index.
  void AddWaveAs(const Qn4WaveRecord& wave, const WaveLayout& layout);
  /// Places `edit` on the current track with its source starting at `sourceIn`
  /// samples, with `eq` (null: none) on each of its clips.
  void PlaceEdit(const Qn4EditRecord& edit, int64_t sourceIn, const EqSettings* eq);
  int64_t DayLength() const;
  static int64_t Samples(double value);

  const char* m_kind;
  VDataPush* m_importer = nullptr;
  int32_t m_rate = 48000;
  bool m_dropFrame = false;

 private:
  struct WaveEntry {
    MediaGuid guid;  // null when the wave's file is missing (its clips go offline)
    int64_t birthday = 0;
    int32_t channels = 1;
  };

  /// A file or wave index as an integer; -1 (logged) when it is negative, fractional or
  /// above kMaxIndex.
  int32_t Index(double value, const char* what) const;
  bool TryAndImportSound(const std::string& name, const Qn4WaveRecord& wave, const WaveLayout& layout, uint32_t cookie,
                         WaveEntry& entry);
  bool Qualifies(const std::u16string& candidate, uint32_t cookie) const;
  bool AskUser(const std::u16string& nameAndExtension, uint32_t cookie, std::u16string& found);
  /// The clip guid of a wave index (`what` names the side for the log), or a new offline
  /// identity; `channels` gets the wave's channel count.
  MediaGuid WaveGuid(double index, int32_t& channels);
  int64_t Ptu(int64_t samples) const;
  SAMPLE64 At(int64_t samples) const { return SAMPLE64(PTU(Ptu(samples))); }

  void* m_owner = nullptr;
  const int32_t* m_line = nullptr;
  std::u16string m_drive, m_folder;
  std::u16string m_pickedDrive, m_pickedFolder;
  bool m_allOffline = false;
  bool m_askedOffline = false;
  bool m_rateFlag = true;
  int64_t m_timeBase = -1;  // unset
  int32_t m_track = -1;
  std::unordered_map<int32_t, Qn4FileRecord> m_files;
  int32_t m_fileCount = 0;
  std::unordered_map<int32_t, WaveEntry> m_waves;
  /// The layout (format, rate, length, byte ranges) and wave of each registered file.
  std::unordered_map<std::u16string, std::pair<std::string, int32_t>> m_fileLayouts;
  int32_t m_waveCount = 0;
};
