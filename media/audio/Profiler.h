// Profiler: the waveform profile of one channel of one sound.
//
// A profile file keeps four levels of peak values of the channel, one value per 64,
// 320, 1600 and 12800 samples, so that waveforms can be drawn at any zoom without
// reading the media. The file is "TXP_<name text>_NN.pfl" in the profiles folder
// (MediaGuid::MakeProfileFileName: the sound's identity in the name alphabet and the
// channel as two hexadecimal digits); every part of the program names profiles this
// way. Layout, little-endian: version 2 (int32), then byte offset and byte size
// (int32 each) of the four levels, then the levels as signed 16-bit values.
//
// A value is the magnitude peak of its group: the larger of the maximum sample and the
// bitwise complement of the minimum (so -32768 counts as 32767). Each level is made
// from the complete values of the level below (groups of 64 samples, then 5, 5 and 8
// values) and ends with the peak of its last partial group.
//
// Thread use: the profiles thread builds (GenerateProfileFile) while drawing code
// asks for values (GetProfiles); the profiler's own lock keeps the file and header
// consistent between them. The profiler holds its sound weakly and never keeps it
// alive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/DFile.h"
#include "base/KriticalSection.h"
#include "base/Ptr.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"

class MediaGuid;
class SyncEvent;
class VSound;

/// A request for peak values: one value per `samplesPerValue` samples (negative: the
/// values in reverse order), `count` of them from `start` into `output`.
struct ProfileRequest {
  double samplesPerValue = 0;
  int32_t count = 0;
  SAMPLE64 start;
  int16_t* output = nullptr;
};

class Profiler : public VObject {
 public:
  static constexpr int32_t kVersion = 2;
  static constexpr int32_t kHeaderBytes = 36;
  static constexpr int32_t kLevels[4] = {64, 320, 1600, 12800};
  /// Samples read per step of a build.
  static constexpr int32_t kBlockSamples = 96000;

  /// The throttle callback of a build: false asks for the short pause.
  using Throttle = std::function<bool()>;

  Profiler();
  ~Profiler() override;

  /// "Profiler".
  const char* GetClassName() const override;
  /// The profile file is open and its header is version 2.
  virtual bool IsValid();
  /// Answers one request from the best level; false when there is no valid profile
  /// or no value could be had.
  virtual bool GetProfiles(const ProfileRequest& request);
  /// Binds the profiler to a channel of a sound (a consolidated sound's source) and
  /// opens its profile file when one exists and fits the sound's length.
  virtual bool SetSound(const Ptr<VSound>& sound, int32_t channel);
  /// Builds the profile file (into a temporary file renamed into place) and opens it.
  /// `stop` may be null; a set stop event ends the build and deletes its file.
  virtual bool GenerateProfileFile(SyncEvent* stop, const Throttle& throttle);
  /// Closes and deletes this profiler's file.
  virtual bool DeleteMyProfileFile();

  int32_t GetChannel() const { return m_channel; }
  /// Values stored in a level (0..3), from the header.
  int64_t GetLevelCount(int level) const;
  /// The program path of the profile file.
  std::u16string GetProfileFileName() const;

  /// Deletes the profile file of an identity and channel.
  static bool DeleteProfileFileOfGuid(const MediaGuid& guid, int32_t channel);
  /// Deletes the profile files, of every channel, of the identities that `select`
  /// accepts among those named in the profiles folder; answers how many were deleted.
  static int32_t DeleteProfileFilesOf(const std::function<bool(const MediaGuid&)>& select);

 private:
  bool OpenProfileFileLocked();
  bool CheckFileCorrectnessLocked();
  void ForgetFileLocked();
  bool GenerateProfiles(DFile& file, int32_t* header, SyncEvent* stop, const Throttle& throttle, VSound& sound);

  mutable KriticalSection m_lock;
  int64_t m_valueCount = 0;  // level-64 values in the file
  WeakPtr<VSound> m_sound;
  std::u16string m_fileName;  // the profile file of the bound sound and channel
  DFile m_file;
  int32_t m_header[9] = {};
  int32_t m_channel = 0;
};

namespace profiles {

/// Magnitude peaks of groups of `step` samples over a stream given in blocks.
/// `phase` samples of the current group came in earlier calls with peak `carried`;
/// writes one value per completed group, updates `carried` and `*outPhase` for the
/// samples after the last complete group, and returns the number written. Reverse
/// takes the block from its end and writes the values from the end of `output` back.
int32_t ComputePeakProfile16(int32_t step, int16_t& carried, const int16_t* samples, int16_t* output, int32_t count,
                             int32_t phase, bool reverse, int32_t* outPhase);
/// The same over float samples: a group's value is the larger of
/// truncate(32767 x maximum) and truncate(-32767 x minimum).
int32_t ComputePeakProfileFloat(int32_t step, int16_t& carried, const float* samples, int16_t* output, int32_t count,
                                int32_t phase, bool reverse, int32_t* outPhase);
/// Resamples `n` values by `ratio` (source values per output value) into at most
/// `capacity` outputs; maxima of groups, with `magnitude` the magnitude peak. Returns
/// the values written.
int32_t ResampleProfile(int32_t n, const int16_t* source, int16_t* output, double ratio, bool magnitude,
                        int32_t capacity);
void ReverseValues16(int16_t* values, int32_t count);
/// The magnitude peak of a run: max(maximum, ~minimum); 0 for an empty run.
int16_t MagnitudePeak16(const int16_t* samples, int32_t count);

/// One slice of the sweep that deletes profiles not opened for 90 days; true when a
/// step ran. Called by the profiles thread when idle.
bool PropogateProfileDeletion();
/// Puts the sweep back to its first state (tests).
void ResetProfileDeletionForTest();

}  // namespace profiles
