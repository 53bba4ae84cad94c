// OmfExportChoices: the OMF export options dialog without its window. It is the
// dialog's working copy of the process-wide OMF export options: made from the record
// when the dialog opens, changed by the choice buttons and the presets, and checked
// and written back by OK. The rate and frame-rate checks come before anything is
// written, so a refused OK leaves the record as it was.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct OmfExportOptions;

class OmfExportChoices {
 public:
  enum Preset : int32_t {
    kProtools = 0,
    kAkaiDD8 = 1,
    kAvidMC = 2,
    kAmsAudiofile = 3,
    kPullDown = 4,  // "23.98 to 24 48kHz"
    kSadie = 5,
    kJrv = 6,
    kPresetCount = 7
  };
  /// The bounds of a resample rate, as the check and its message give them.
  static constexpr int32_t kLowestRate = 11025, kHighestRate = 192000;
  static constexpr int32_t kNamingSchemeCount = 6;
  static constexpr std::size_t kFieldSlot = 32;   // narrow characters of a field slot
  static constexpr std::size_t kDelimiterLength = 8;

  /// The preset buttons' texts.
  static const char* PresetName(int32_t preset);
  /// "default", "scene_take", "scene-take", "delimited", "Ams AudioFile Compatible",
  /// "Windows Filename Compatible".
  static const char* NamingSchemeName(int32_t scheme);
  static const std::array<const char*, 11>& RateChoices();
  static const std::array<const char*, 4>& FrameRateChoices();
  static const std::array<const char*, 11>& DelimiterChoices();
  static const std::array<const char*, 5>& FieldChoices();

  /// The working copy of `record` as the dialog opens on it.
  static OmfExportChoices FromRecord(const OmfExportOptions& record);

  /// A preset: sets the choices; what it writes into `record` stays there even when
  /// the dialog is then cancelled.
  void ApplyPreset(int32_t preset, OmfExportOptions& record);
  /// After every change: version 1 carries no clip gain; a scheme outside the list is
  /// the default.
  void Normalise();

  struct Enables {
    bool handleFrames = false;
    bool selectedAudio = false;
    bool rate = false;       // the rate list, "Also Scale Edit TC", the 48000 label
    bool frameRate = false;  // the fps list
    bool preserveClipGain = false;
    bool namingFields = false;  // the delimiter and the three field lists with their labels
    bool exportRange = false;
  };
  Enables GetEnables() const;

  /// OK: checks the rate and frame rate, then writes every choice into `record`. False
  /// with the message to show when a check fails; the record is then untouched.
  bool Store(OmfExportOptions& record, std::u16string* refusal) const;

  /// A typed number: its leading decimal digits (after blanks); false when there are none.
  static bool ParseNumber(std::string_view text, int32_t& value);
  /// `text` cut so that it ends inside a slot of `slot` characters with its terminator.
  static std::string FitSlot(std::string_view text, std::size_t slot);

  int32_t version = 2;        // 1 "1.x", 2 "2.x"
  int32_t dataFormat = 0;     // 0 embedded, 1 OMF file and audio files
  bool wave = true;
  bool virtualFades = true;
  bool selectedAudio = false;
  int32_t bitDepth = -1;      // -1 native, 2, 3 bytes
  int32_t editResolution = 0;
  int32_t handleFrames = 0;
  bool resample = false;      // "Resample @"
  std::string rateText = "44100";
  bool alsoScale = true;
  bool label48000 = true;
  bool toFrameRate = false;   // "To"
  std::string frameRateText = "30";
  std::string delimiter = ";";
  std::array<std::string, 3> fields;
  bool preserveClipGain = true;
  int32_t exportRange = 0;
  int32_t namingScheme = 0;
  // The "Selected audio" choice and the export-range group are never offered.
  bool selectedAudioEnabled = false;
  bool exportRangeEnabled = false;
};
