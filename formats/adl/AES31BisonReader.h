// AES31BisonReader: reads an AES31 audio decision list into a project through the
// push seam. The generated grammar (AdlGrammar.y) calls the reader section by section;
// the reader finds each source's media file (beside the list, on the list's drive, in
// the media store, or through the user), and turns each event into clips, fades and
// crossfades.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "formats/adl/AdlParse.h"
#include "formats/adl/StringAllocator.h"
#include "formats/project/VDataPushPull.h"
#include "media/store/MediaGuid.h"
#include "timeline/model/VClip.h"  // the seam answers clips by value

class PluginHolder;

class AES31BisonReader {
 public:
  /// Stored header texts and numbers.
  enum HeaderText {
    kUniversalId, kUniqueId, kFormatVersion, kCreator, kCreatorVersion, kProjectTitle, kOriginator,
    kCreationDate, kNotes, kClientData, kCodec, kSequenceTitle, kDescription, kSampleRateName,
    kCrossfadeLengthText, kSourceOffsetText, kHeaderTextCount
  };
  enum HeaderNumber { kBitDepth, kCrossfadeLength, kSequenceFrameRate, kAdlLevel, kSort, kClean, kMultichannel,
                      kHeaderNumberCount };
  /// Stored texts hold up to this many characters; longer ones are cut and logged.
  static constexpr size_t kFieldLength = 127;
  static constexpr size_t kPathLength = 260;

  AES31BisonReader();
  ~AES31BisonReader();

  // Options, before Open.
  void SetLookUpInMediaStore(bool on) { m_searchMedia = on; }
  void SetFadesOnClips(bool on) { m_fadesOnClips = on; }
  void SetEmbeddedMediaPlugin(const Ptr<PluginHolder>& plugin, int32_t pluginId);
  void SetImportOptions(const ImportCompositionOptions& options) { m_importOptions = options; }

  /// Reads the list at the program path `path` into `importer`: the answer of the
  /// importer's EndOfImport, false when there is no importer or the file does not open.
  /// Throws AES31_ErrorStruct when the list does not read (message and line).
  bool Open(VDataPush* importer, const char16_t* path, void* ownerWindow = nullptr);

  // Called by the grammar.
  void SetHeaderText(HeaderText which, const char* text);
  void SetHeaderNumber(HeaderNumber which, int32_t value) { m_numbers[which] = value; }
  void SetSystemGain(float gain) { m_systemGain = gain; }
  void SetProjectTitle(const char* text);
  void SetProjectNotes(const char* text);
  void SetSourceOffset(const char* text);
  void SetDestinationStart(const char* text);
  void AddTrack(bool video, int32_t number, const char* name);
  void AddSource(const AdlSourceRecord& source);
  void SetProgressText(const char16_t* text);
  void BeginEntry(int32_t number);
  void SetCut(const AdlCutRecord& cut);
  void SetSilence(const AdlEventRecord& event);
  void SetAuxiliary(const AdlEventRecord& event);
  void AddFade(const AdlFadeRecord& fade);
  void SetCrossfade(const AdlCrossfadeRecord& crossfade);
  void SetGain(float dB) { m_entry.gainDb = dB; }
  void SetRemark(const char* keyword, const char* text);
  void EndEntry();
  void AddCue(const char* time, const char* name);

  const std::string& GetHeaderText(HeaderText which) const { return m_texts[which]; }
  int32_t GetHeaderNumber(HeaderNumber which) const { return m_numbers[which]; }
  /// The line the parse has reached (for messages of the reader's own).
  int32_t GetLine() const { return m_parse != nullptr ? m_parse->line : 0; }

  /// A narrow text of the list as wide text: UTF-8 when it is valid UTF-8, else
  /// Windows-1252.
  static std::u16string Wide(const std::string& text);

 private:
  struct SourceEntry {
    MediaGuid guid;       // null when the source was not found
    int64_t start = 0;    // the file's own start time, in samples
    int32_t channels = 0;
    bool known = false;   // the list gave this index
  };
  struct FadeShape {
    bool linear = true;
    int32_t parameter[3] = {-12, -30, -60};
  };
  struct Entry {
    int32_t number = 0;
    int32_t kind = 0;  // cut 0, silence 1, auxiliary 2, video 3
    AdlCutRecord cut;
    AdlEventRecord event;
    AdlCrossfadeRecord crossfade;
    bool hasCrossfade = false;
    float gainDb = 0;
    std::string name, source, description, user;
    int64_t fadeIn = 0, fadeOut = 0;
    FadeShape fadeInShape, fadeOutShape;
    bool hasCut = false;  // a cut or video event was given
    struct Dissolve {
      int64_t start = 0, length = 0, sourceOffset = 0;
      const SourceEntry* source = nullptr;
      int32_t kind = -1;
    };
    std::vector<Dissolve> dissolves;  // sent once the entry's tracks are known
    // The cut's destination times, read once for the fades and the end of the entry.
    bool hasIn = false, hasOut = false;
    int64_t in = 0, out = 0;
    /// A new entry, keeping the texts' and lists' room.
    void Reset(int32_t entryNumber);
  };
  int64_t CutIn();
  int64_t CutOut();

  /// Samples of a timecode of the list at the sequence rate (the text's own until the
  /// destination start gives one); a text that does not read ends the parse.
  int64_t Time(const std::string& text);
  std::string Keep(const char* text, size_t length, const char* what);
  SourceEntry* FindSource(int32_t index);
  SourceEntry& StoreSource(int32_t index);
  bool TryAndImportSound(const std::string& url, const AdlSourceRecord& record, SourceEntry& entry);
  bool Resolve(const std::u16string& text, std::u16string& found);
  bool AskUser(const std::u16string& name, std::u16string& found);
  void Found(const std::u16string& path, const AdlSourceRecord& record, SourceEntry& entry);
  /// The clips of an audio cut; answers how many tracks they take.
  int32_t AddAudioClips(const SourceEntry* source, int64_t destinationIn, int64_t destinationOut, int64_t offset);
  SAMPLE64 At(int64_t samples) const;

  VDataPush* m_importer = nullptr;
  void* m_owner = nullptr;
  AdlParse* m_parse = nullptr;
  StringAllocator m_pool{StringAllocator::kAes31Capacity};
  std::u16string m_path, m_drive, m_folder;
  bool m_searchMedia = false;
  bool m_fadesOnClips = false;
  Ptr<PluginHolder> m_plugin;
  int32_t m_pluginId = 0;
  MediaGuid m_pluginGuid;
  ImportCompositionOptions m_importOptions;
  std::string m_texts[kHeaderTextCount];
  int32_t m_numbers[kHeaderNumberCount] = {};
  float m_systemGain = 0;
  int64_t m_sourceOffset = 0;
  int32_t m_rateNumerator = 0, m_rateDenominator = 0;
  std::vector<SourceEntry> m_sources;
  Entry m_entry;
  std::u16string m_pickedFolder;
  bool m_askedOffline = false;
  bool m_allOffline = false;
  int32_t m_sourceLines = 0;
  int32_t m_cues = 0;
};
