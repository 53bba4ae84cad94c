// ImportVideo: the video import without its window ("Import Video File"). It chooses
// the reader of a foreign picture file by its extension, offers the size, rate, range,
// format and conversion choices of the dialog, and on OK writes the file's frames into
// a new native video file of the recording format on a media device, places it as a
// clip on the first video track at the play head and, when asked, takes the file's
// sound into a WAV file with one clip a channel on the first audio tracks. A native
// video file (".vmu", ".vmj", ".vmh", ".dif", ".dv") is placed as it is.
//
// The import runs on the calling thread with a progress display that offers cancel.
// A cancel, a frame the file cannot give or one the media file cannot store ends it:
// the frames stored so far form the new media and the placed clips cover just them.
// The sound taken from a movie is kept beside it as "<name>.wav" in the folder
// "videoImportedAudioMedia" with the source's path, size and time in
// "<name>.wav.source", and is used again only for that same file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "runtime/Sample64.h"

class VAudioEngine;
class VAVImportDataSource;
class VClip;
class VMedia;
class VVideoSource;

class ImportVideo {
 public:
  enum ScaleChoice : int32_t { kNativeSize, kPalSize, kNtscSize, kHdSize, kVideoWindowSize, kCustomSize };
  enum RateChoice : int32_t { kNativeRate, kPalRate, kNtscRate, kFilmRate, kCustomRate };
  enum RecordFormat : int32_t { kUncompressed, kDv25, kMJpeg, kLosslessCompressed };
  /// Bytes that must stay free on the recording drive.
  static constexpr int64_t kReserveBytes = 536870912;
  /// The free space a video sink must offer.
  static constexpr int32_t kSinkMinimumBytes = 850000000;

  /// `engine` gives the play head and the video output; it is kept only when it plays
  /// video.
  explicit ImportVideo(const Ptr<VAudioEngine>& engine);
  ~ImportVideo();
  ImportVideo(const ImportVideo&) = delete;
  ImportVideo& operator=(const ImportVideo&) = delete;

  /// Opening: the "Import" settings, the recording format ("M-JPEG" and "Lossless
  /// Compressed" fall back to "Uncompressed"), and the last imported file.
  void OnInitDialog();
  /// The kept "Import" settings and the recording format alone, as OnInitDialog takes
  /// them.
  void TakeKeptChoices();
  /// The reader for the file name (a native file's media instead); false after its
  /// warning when the file cannot be read.
  bool OnFindFilenameButton();
  void UpdateScale();
  void UpdateFrameRate();
  void UpdateDetails();
  void UpdateFormatControls();
  /// The file name field typed into: OK looks at the file again.
  void EditFileName(const std::u16string& name) {
    fileName = name;
    m_nameChanged = true;
  }
  /// The Format combo: the recording format of new video media.
  void SetRecordFormat(int32_t format);
  /// OK: true when the dialog closes (the import ran, or a native file was placed).
  bool OnOK();
  /// The file's own media placed on the first video track at the play head, as a file
  /// dropped onto the timeline is (an MXF or other file the media store reads).
  bool PlaceFileAsIs();

  // The dialog's values.
  std::u16string fileName;
  int32_t scale = kNativeSize;
  int32_t width = 0;
  int32_t height = 0;
  bool keepAspect = false;
  bool crop = false;
  int32_t rate = kNativeRate;
  double frameRate = 1.0;
  bool importAudio = false;
  bool importRange = false;
  uint32_t rangeFrom = 0;  // counted from 1
  uint32_t rangeTo = 0;
  int32_t conversion = 0;  // 0 automatic, 1 Rec. 601, 2 Rec. 709
  /// Where the clips go: a file dropped on the timeline goes to its drop time; the
  /// undefined time (the dialog's) places at the play head.
  SAMPLE64 placeAt = SAMPLE64::Undefined();
  /// How a file dropped on the timeline is taken (the import frame command's value).
  enum DropRule : uint32_t {
    kDropNoSound = 1,        // the sound stays out (its question was answered already)
    kDropAskSound = 2,       // a file with sound asks whether it comes too
    kDropToOwnTimecode = 4,  // the clips go to the file's start timecode when it has one
  };
  /// 0 for the dialog: then the sound follows `importAudio` and the choice is kept.
  uint32_t dropRules = 0;

  // The details shown.
  std::u16string sizeText, rateText, framesText, timeText;
  /// The controls the window enables.
  struct Controls {
    bool scales[6] = {true, true, true, true, true, true};
    bool rates[5] = {true, true, true, true, true};
    bool sizeEdits = false;
    bool aspectAndCrop = false;
    bool rateEdit = false;
    bool audio = true;
    bool range = true;
    bool conversion = true;
    bool format = true;
  };
  const Controls& GetControls() const { return m_controls; }
  int32_t GetRecordFormat() const;

  /// What the last OK placed.
  struct Result {
    bool native = false;
    int32_t framesWritten = 0;
    /// Frames of the movie that could not be read (each repeats the one before it).
    int64_t framesMissing = 0;
    /// The movie's sound could not be read whole: the clips hold none of it.
    bool soundMissing = false;
    Ptr<VClip> video;
    std::vector<Ptr<VClip>> audio;
    std::u16string wavPath;
    bool audioReused = false;
  };
  const Result& GetResult() const { return m_result; }

  /// The reader of a lower-case extension (".mov", ".bmp", ...); null for the native
  /// extensions and for ".omf" (picture media of OMF files are read by the OMF import).
  static std::unique_ptr<VAVImportDataSource> MakeImportSource(const std::u16string& extension);
  static bool IsNativeExtension(const std::u16string& extension);
  /// `required` bytes fit when they leave the reserve free of `available`.
  static bool HasRoomFor(int64_t required, int64_t available) { return required <= available - kReserveBytes; }
  /// The last file imported in this run of the program.
  static std::u16string GetLastImportedFile();
  /// The import of `path` with the kept "Import" settings, as the menu's import and a
  /// file dropped on the timeline run it: its clips at `at` (the play head when
  /// undefined), a dropped file by `dropRules`. True when it was placed.
  static bool ImportFile(const Ptr<VAudioEngine>& engine, const std::u16string& path, const SAMPLE64& at,
                         uint32_t dropRules);

 private:
  bool PlaceNative();
  /// The media store's video media of the file, with the warnings of a native file.
  bool FindNativeMedia();
  bool PlaceVideoClip(int32_t frames, const Ptr<VVideoSource>& media, const std::u16string& name, FRAME start,
                      double clipRate);
  void PlaceAudio(const Ptr<VMedia>& media, FRAME start, int32_t rangeStart, int32_t frames, double clipRate);
  /// The WAV path of the sound of the current file, and whether that WAV holds it
  /// already.
  std::u16string AudioPathFor(bool* existing);
  void KeepAudioSourceNote(const std::u16string& wav);
  /// The drop rules on the open reader: the sound asked for and the timecode taken.
  void ApplyDropRules();
  /// The frame the clips start at: `placeAt`, else the play head.
  FRAME PlacementFrame() const;
  void CloseSource();

  Ptr<VAudioEngine> m_engine;
  std::unique_ptr<VAVImportDataSource> m_source;
  Ptr<VVideoSource> m_native;
  bool m_nameChanged = true;
  std::u16string m_baseName;
  std::u16string m_extension;
  int32_t m_openCode = 0;
  double m_userRate = 0.0;
  Controls m_controls;
  Result m_result;
};
