// MediaGuid: the 128-bit identity of every media file, and the names made from it.
//
// An identity is two unsigned 64-bit halves; as one 128-bit number the first half is
// the more significant. Identities made by AllocMediaGuid are laid out as
//
//   first half   bits 0-5    format variant (0; a converted copy carries 5 + format)
//                bits 6-21   index field (0 the whole file, else a channel or entry)
//                bits 32-35  kind
//   second half  bits 0-15   low 16 bits of the media-guid counter
//                bits 16-47  seconds since 2005-07-25 00:00:00 UTC
//                bits 48-63  machine number of the workstation
//
// The null identity (all bits 0) stands for no media. New media files are named
// "TX_" + an optional insert "-source_a1-" + the identity in a 32-symbol alphabet;
// FromFileName reads the identity back out of such a name, and out of the older
// 25-character short form ("ABC_0000000A_00000001.wav").
//
// Texts returned as `const char16_t*` live in the calling thread's temporary text
// buffers (ToString, ToNameText, the readable insert) or in the calling thread's own
// buffer of the operation, overwritten by that thread's next call of it (the file
// names). Copy whatever must live longer.
#pragma once

#include <cstdint>

class MediaGuid {
 public:
  /// Kind codes (bits 32-35 of the first half).
  enum Kind : uint32_t {
    kKindMedia = 0,          // recorded, rendered, imported, converted; other found files
    kKindNativeAudio = 1,    // native audio containers; set by a folded file cookie
    kKindDevice = 2,         // a formatted media device
    kKindForeign = 3,        // interchange ids; ".omf" files found on a device
    kKindDataPush = 4,       // project data push, OMF export
    kKindMxf = 5,            // ".mxf" files found on a device
    kKindConsolidated = 6,   // consolidation in the edit engine
    kKindVid = 7,            // ".vid" files found on a device
    kKindHinted = 8,         // files associated with hint 3
    kKindGenerated = 9,      // generated sounds
    kKindImpersonator = 15,  // media named by a project but not found
  };
  enum Half { kFirstHalf = 0, kSecondHalf = 1 };

  constexpr MediaGuid() = default;
  constexpr MediaGuid(uint64_t first, uint64_t second) : m_first(first), m_second(second) {}

  uint64_t GetFirst() const { return m_first; }
  uint64_t GetSecond() const { return m_second; }

  /// Sets the four 32-bit words.
  void Set(uint32_t firstLow, uint32_t firstHigh, uint32_t secondLow, uint32_t secondHigh);
  /// Makes this the null identity.
  void Clear() { m_first = m_second = 0; }
  bool IsNull() const { return m_first == 0 && m_second == 0; }
  bool IsValid() const { return !IsNull(); }

  bool operator==(const MediaGuid& other) const = default;
  /// First halves compared as unsigned numbers, then second halves.
  bool operator<(const MediaGuid& other) const {
    return m_first != other.m_first ? m_first < other.m_first : m_second < other.m_second;
  }
  /// Equality and order of the two file identities (FileIdentity): the same file,
  /// whatever the channel.
  bool SameFileAs(const MediaGuid& other) const;
  bool FileLess(const MediaGuid& other) const;

  uint32_t GetKind() const { return static_cast<uint32_t>(GetBits(kFirstHalf, 32, 4)); }
  bool IsImpersonator() const { return GetKind() == kKindImpersonator; }
  uint32_t GetIndexField() const { return static_cast<uint32_t>(GetBits(kFirstHalf, 6, 16)); }
  /// Writes the index field (cut to 16 bits).
  void SetChannel(uint32_t index) { SetBits(kFirstHalf, 6, 16, index); }
  MediaGuid WithChannel(uint32_t index) const;
  /// The identity of the whole file, by which media folders order and find their
  /// records: the index field 0; for a foreign identity (kind 3) the foreign channel
  /// fields (first-half bits 36-62) 0 instead, since its bits 0-31 are the interchange
  /// file's own id, which the index field would cut.
  MediaGuid FileIdentity() const;
  /// A value into or out of the bit field [firstBit, firstBit + width) of one half;
  /// the value is cut to the width.
  void SetBits(Half half, int firstBit, int width, uint64_t value);
  uint64_t GetBits(Half half, int firstBit, int width) const;
  uint32_t GetMachineNumber() const { return static_cast<uint32_t>(GetBits(kSecondHalf, 48, 16)); }
  void SetMachineNumber(uint32_t number) { SetBits(kSecondHalf, 48, 16, number); }

  /// The file cookie that the identity carries: 0 unless bit 32 of the first half is set.
  uint32_t GetCookie() const;

  /// The identity of media that an interchange file names by its own ids.
  static MediaGuid MakeForeignMediaGuid(uint32_t id32, uint32_t high, uint32_t low, uint16_t channel);
  /// The inverse: channel is the stored bits (36-39 low, 41-45 high), plus 512 when bit
  /// 40 is set; a channel of 1024 or more (bit 46) is kept whole in bits 47-62.
  void GetForeignParts(uint32_t& id32, uint32_t& high, uint32_t& low, int& channel) const;
  /// A copy with the format variant set to formatNumber + 5 and the kind set to 0.
  static MediaGuid MakeFormatVariant(const MediaGuid& guid, int formatNumber);

  /// The old 64-bit form: the second half alone.
  uint64_t ToOld64() const { return m_second; }
  static MediaGuid FromOld64(uint64_t old) { return MediaGuid(0, old); }

  /// "%8.8X_%8.8X_%8.8X_%8.8X" (first half high, low, second half high, low).
  const char16_t* ToString() const;
  /// Hexadecimal digits read in order, "_" skipped; fewer than 16 characters give null.
  static MediaGuid FromString(const char16_t* text);
  /// The identity in the name alphabet, most significant symbol first; empty for null.
  const char16_t* ToNameText() const;

  /// The counter value kept in the machine hive; 0 when the key is missing. Raises
  /// NonFatalException when the key opens but the value cannot be read.
  static uint32_t GetMediaGuidIndexFromRegistry();

  /// Naming settings, set at start-up.
  static void SetDefaultFilenameIdentifierFormat();
  static void SetHumanReadableFilenameInsert(const char16_t* path);
  /// A copy of the readable insert (the project's file title).
  static const char16_t* GetHumanReadableFilenameInsert();
  /// "-source_a1-" (audio, channel 0) or "-_v-" (video, no channel); empty unless the
  /// naming format is 5. `channel` -1 means no channel.
  static const char16_t* MakeFileNameInsert(const char16_t* sourceText, bool video, int channel);

  /// New file names, without folder.
  const char16_t* MakeWavFileName(const char16_t* sourceText, int channel) const;
  const char16_t* MakeVmuFileName() const;
  const char16_t* MakeDifFileName() const;
  const char16_t* MakeVmjFileName() const;
  const char16_t* MakeVmhFileName() const;
  const char16_t* MakeVmiFileName() const;
  const char16_t* MakeVhiFileName() const;
  /// "<base folder>\Profiles\TXP_<name text>_NN.pfl" (GetProfilesFolder).
  const char16_t* MakeProfileFileName(int profileNumber) const;

  /// Whether a path's file name has one of the two media-name forms.
  static bool IsMediaGuidFileName(const char16_t* path);
  /// The identity a file name carries, or the null identity.
  static MediaGuid FromFileName(const char16_t* name);

 private:
  uint64_t m_first = 0;
  uint64_t m_second = 0;
};

/// Writes a 32-bit file cookie into the identity's cookie bits and sets bit 32 of the
/// first half to mark it (a kind 0 identity becomes kind 1).
void FoldCookieIntoGuid(MediaGuid& guid, uint32_t cookie);

/// A new identity of `kind`; a count above 1 reserves that many consecutive counter
/// values, of which the identity carries the first. A count of 0 counts as 1. An
/// identity keeps the counter's low 16 bits beside the second it was made in, so after
/// 65536 identities in one second the next waits for the next second.
MediaGuid AllocMediaGuid(uint32_t kind, uint32_t count = 1);
/// A 32-bit id from the counter, the time and the machine number (bit 31 always set).
uint32_t AllocUniqueId32();

/// Makes the stored counter at least the counter's low 32 bits (a larger stored
/// value, another program's reservation, stays); failures are ignored. Allocation
/// reserves values in blocks in the store before it hands them out, so the stored
/// counter is always past every value handed out.
void SaveMediaGuidCounter();
/// Sets the counter from the machine hive (high word 0) and logs it. A stored value
/// below the counter in memory leaves the counter as it is.
void LoadMediaGuidCounter();
/// The counter in memory.
uint64_t GetMediaGuidCounter();
/// For a run whose identities never leave it (a tool that mixes files into a plain
/// file and exits): allocation takes counter values without reserving them in the
/// store every program on the machine shares, and SaveMediaGuidCounter leaves the
/// store alone. Set before the first allocation; it lasts to the end of the run.
void KeepMediaGuidsInThisRun();

/// The workstation's machine number, set once at start-up before the first allocation.
void SetWorkstationMachineNumber(uint16_t number);
uint16_t GetWorkstationMachineNumber();
/// The machine number this workstation should use: the one configured in the settings
/// (MediaGuidServices) when there is one, else a 16-bit hash of the host name.
uint16_t ChooseWorkstationMachineNumber();

namespace mediaguiddetail {
/// Seconds since 2005-07-25 00:00:00 UTC, modulo 2^32, from the current clock.
uint32_t SecondsSinceEpoch();
/// Puts the naming format, the readable insert, the counter and the machine number
/// back to their start values.
void ResetForTest();
}  // namespace mediaguiddetail
