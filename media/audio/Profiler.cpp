/*
 * Builds, checks and reads the peak files that waveforms are drawn from, and sweeps out files not
 * accessed for 90 days. SetSound binds a sound and channel and tries to open a stored file; if
 * none fits, GenerateProfileFile streams the sound through a four-level cascade into a temporary
 * file, renames it into place and reopens it. GetProfiles then picks a level, reads a run of
 * values and resamples it to the requested count. Methods ending in Locked expect the caller to
 * hold m_lock, which guards the open file and its header. The sweep keeps its own process-wide
 * state behind a separate mutex.
 */
#include "media/audio/Profiler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Clock.h"
#include "base/DebugFlags.h"
#include "base/FileSearcher.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "base/SyncEvent.h"
#include "media/store/ConsolidatedSound.h"
#include "media/store/MediaGuid.h"
#include "media/store/VSound.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"

namespace {

// Running products of these factors give Profiler::kLevels: 64, 64 x 5 = 320, 320 x 5 = 1600 and
// 1600 x 8 = 12800. The two tables have to change together, or header counts stop matching the
// sound's length.
constexpr int32_t kGroupFactors[4] = {64, 5, 5, 8};

std::string Narrow(const std::u16string& text) { return plat::Utf16ToUtf8(text.c_str()); }

// Assembles the nine integers byte by byte, so the result does not depend on the host's byte
// order. `header` needs room for nine values and is left untouched when the read comes up short.
bool ReadHeader(DFile& file, int32_t* header) {
  uint8_t bytes[Profiler::kHeaderBytes];
  if (!file.Seek(0) || file.Read(bytes, sizeof bytes) != sizeof bytes) return false;
  for (int i = 0; i < 9; ++i) {
    header[i] = int32_t(uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                        uint32_t(bytes[4 * i + 3]) << 24);
  }
  return true;
}

// Leaves the file position just past the header, at byte 36, which is where GenerateProfiles
// starts appending level data.
bool WriteHeader(DFile& file, const int32_t* header) {
  uint8_t bytes[Profiler::kHeaderBytes];
  for (int i = 0; i < 9; ++i) {
    const uint32_t v = uint32_t(header[i]);
    bytes[4 * i] = uint8_t(v);
    bytes[4 * i + 1] = uint8_t(v >> 8);
    bytes[4 * i + 2] = uint8_t(v >> 16);
    bytes[4 * i + 3] = uint8_t(v >> 24);
  }
  return file.Seek(0) && file.Write(bytes, sizeof bytes);
}

// The cast to uint16_t comes before the shift so that negative values split into their two's
// complement bytes: -2 is stored as FE FF. A count of zero succeeds without touching the file.
bool WriteValues(DFile& file, const int16_t* values, int64_t count) {
  std::vector<uint8_t> bytes(size_t(count) * 2);
  for (int64_t i = 0; i < count; ++i) {
    bytes[size_t(2 * i)] = uint8_t(uint16_t(values[i]));
    bytes[size_t(2 * i + 1)] = uint8_t(uint16_t(values[i]) >> 8);
  }
  return count == 0 || file.Write(bytes.data(), uint32_t(bytes.size()));
}

// `byteOffset` counts bytes from the start of the file, not values. A short read fails as a whole
// and leaves `values` unchanged.
bool ReadValues(DFile& file, int64_t byteOffset, int16_t* values, int32_t count) {
  std::vector<uint8_t> bytes(size_t(count) * 2);
  if (!file.Seek(byteOffset) || file.Read(bytes.data(), uint32_t(bytes.size())) != bytes.size()) return false;
  for (int32_t i = 0; i < count; ++i) values[i] = int16_t(uint16_t(bytes[size_t(2 * i)] | bytes[size_t(2 * i + 1)] << 8));
  return true;
}

/// The sound a profile describes: a consolidated sound's source, else the sound.
Ptr<VSound> ProfileSource(const Ptr<VSound>& sound) {
  if (sound && sound->HasClassName("ConsolidatedSound")) {
    const Ptr<VSound>& source = PtrCast<ConsolidatedSound>(sound)->GetSource();
    if (source) return source;
  }
  return sound;
}

/// One level of the cascade: its growing array, its partial group and whether the
/// latest block completed any of its values.
struct Level {
  // Stays empty for level 0, whose values go straight to the file.
  std::vector<int16_t> values;
  // Peak of the group still being filled; 0 when that group is empty.
  int16_t carried = 0;
  // Number of inputs already in the unfinished group: samples for level 0, values of the level
  // below for the others.
  int32_t phase = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------
// Peak primitives

namespace profiles {

int16_t MagnitudePeak16(const int16_t* samples, int32_t count) {
  if (count <= 0) return 0;
  int16_t hi = samples[0];
  int16_t lo = samples[0];
  for (int32_t i = 1; i < count; ++i) {
    hi = std::max(hi, samples[i]);
    lo = std::min(lo, samples[i]);
  }
  // The complement equals -lo - 1, so it cannot overflow at -32768. For samples 3 and -10 the
  // result is max(3, 9) = 9. The result is never negative, because ~lo is at least 0 whenever lo
  // is below 0.
  return std::max<int16_t>(hi, int16_t(~lo));
}

namespace {

int16_t MagnitudePeakFloat(const float* samples, int32_t count) {
  if (count <= 0) return 0;
  float hi = samples[0];
  float lo = samples[0];
  for (int32_t i = 1; i < count; ++i) {
    hi = std::max(hi, samples[i]);
    lo = std::min(lo, samples[i]);
  }
  // Clamping before the cast matters because converting an out-of-range value to int16_t is not
  // defined behaviour. A sample of 1.5 gives 49150.5, truncated to 49150 and clamped to 32767.
  const auto clampTrunc = [](double v) { return int16_t(std::clamp<double>(std::trunc(v), -32768.0, 32767.0)); };
  return std::max(clampTrunc(32767.0 * hi), clampTrunc(-32767.0 * lo));
}

// Shared grouping logic for both sample types; `peak` reduces one run to a value. With step 64,
// phase 10 and 150 samples, total is 160, so two values come out: the first closes the carried
// group with 54 samples, the second takes the next 64, and the remaining 32 become the new carried
// peak and phase.
template <typename Sample, typename PeakFn>
int32_t ComputePeaks(int32_t step, int16_t& carried, const Sample* samples, int16_t* output, int32_t count,
                     int32_t phase, bool reverse, int32_t* outPhase, PeakFn peak) {
  // Unusable arguments leave `carried` as it was and hand the phase back, so the stream can go on
  // afterwards.
  if (step <= 0 || count < 0) {
    if (outPhase != nullptr) *outPhase = phase;
    return 0;
  }
  // Reducing the phase below `step` guarantees that the first group still needs at least one
  // sample.
  phase = std::max(phase, 0) % step;
  const int64_t total = int64_t(phase) + count;
  const int32_t values = int32_t(total / step);
  // In reverse the block is walked from its end, as a copy read backwards.
  std::vector<Sample> reversed;
  const Sample* in = samples;
  if (reverse && count > 0) {
    reversed.assign(samples, samples + count);
    std::reverse(reversed.begin(), reversed.end());
    in = reversed.data();
  }
  auto put = [&](int32_t k, int16_t v) {
    if (reverse) {
      output[values - 1 - k] = v;
    } else {
      output[k] = v;
    }
  };
  // No group was completed, so the whole block is folded into the carried peak. An empty block
  // changes neither the peak nor the phase, which lets the cascade pass on zero values.
  if (values == 0) {
    carried = std::max(carried, peak(in, count));
    if (outPhase != nullptr) *outPhase = int32_t(total);
    return 0;
  }
  const int32_t first = step - phase;
  // Only the first group mixes in `carried`; later groups lie wholly inside this block.
  put(0, std::max(carried, peak(in, first)));
  int32_t at = first;
  for (int32_t k = 1; k < values; ++k, at += step) put(k, peak(in + at, step));
  const int32_t rest = count - at;
  // Resetting to 0 when nothing is left over keeps an old peak from leaking into the first group
  // of the next call.
  carried = rest > 0 ? peak(in + at, rest) : int16_t(0);
  if (outPhase != nullptr) *outPhase = rest;
  return values;
}

}  // namespace

int32_t ComputePeakProfile16(int32_t step, int16_t& carried, const int16_t* samples, int16_t* output, int32_t count,
                             int32_t phase, bool reverse, int32_t* outPhase) {
  return ComputePeaks(step, carried, samples, output, count, phase, reverse, outPhase, MagnitudePeak16);
}

int32_t ComputePeakProfileFloat(int32_t step, int16_t& carried, const float* samples, int16_t* output, int32_t count,
                                int32_t phase, bool reverse, int32_t* outPhase) {
  return ComputePeaks(step, carried, samples, output, count, phase, reverse, outPhase, MagnitudePeakFloat);
}

int32_t ResampleProfile(int32_t n, const int16_t* source, int16_t* output, double ratio, bool magnitude,
                        int32_t capacity) {
  if (n <= 0 || ratio <= 0 || capacity <= 0) return 0;
  // Rounds to the nearest count: 10 values at ratio 2.5 give 4 outputs, and `capacity` caps the
  // result.
  const int32_t wanted = std::min<int64_t>(int64_t(double(n) / ratio + 0.5), capacity);
  int32_t written = 0;
  // Below one source value per output, values are repeated: three values at ratio 0.5 are read at
  // 0, 0, 1, 1, 2, 2. The index is held to n - 1 because the float position accumulates rounding.
  if (ratio < 1.0) {
    float position = 0;
    for (; written < wanted; ++written) {
      output[written] = source[std::min<int32_t>(int32_t(position), n - 1)];
      position += float(ratio);
    }
    return written;
  }
  const int32_t whole = int32_t(ratio);
  const double fraction = ratio - whole;
  // The accumulator spreads the fractional part by lengthening some groups by one. At ratio 2.5 it
  // starts at 0.5 and the groups run 2, 2, 3, 2, 3, since the test is strictly greater than 1.
  double accumulator = fraction;
  int32_t at = 0;
  while (written < wanted && at < n) {
    int32_t group = whole;
    if (accumulator > 1.0) {
      ++group;
      accumulator -= 1.0;
    }
    accumulator += fraction;
    // The last group is shortened to what is left, so reads stay inside the source.
    group = std::min(group, n - at);
    int16_t hi = source[at];
    int16_t lo = source[at];
    for (int32_t i = 1; i < group; ++i) {
      hi = std::max(hi, source[at + i]);
      lo = std::min(lo, source[at + i]);
    }
    // Raw samples need their negative side folded in; stored profile values are already
    // magnitudes, so their maximum is enough.
    output[written++] = magnitude ? std::max<int16_t>(hi, int16_t(~lo)) : hi;
    at += group;
  }
  return written;
}

void ReverseValues16(int16_t* values, int32_t count) {
  if (values != nullptr && count > 1) std::reverse(values, values + count);
}

}  // namespace profiles

// ---------------------------------------------------------------------------------
// Profiler

Profiler::Profiler() = default;

Profiler::~Profiler() { m_file.Close(); }

const char* Profiler::GetClassName() const { return "Profiler"; }

bool Profiler::IsValid() {
  AutoLockCS lock(m_lock);
  return m_file.IsOpen() && m_header[0] == kVersion;
}

int64_t Profiler::GetLevelCount(int level) const {
  AutoLockCS lock(m_lock);
  if (level < 0 || level > 3) return 0;
  // The header holds byte sizes and each value takes two bytes. After ForgetFileLocked the header
  // is zero, so this answers 0.
  return m_header[2 + 2 * level] / 2;
}

std::u16string Profiler::GetProfileFileName() const {
  AutoLockCS lock(m_lock);
  return m_fileName;
}

// Keeps m_fileName and m_sound, so the same profile can still be reopened, rebuilt or deleted.
// Zeroing the header also makes the version test fail in IsValid and GetProfiles.
void Profiler::ForgetFileLocked() {
  m_valueCount = 0;
  std::fill(std::begin(m_header), std::end(m_header), 0);
  m_file.Close();
}

// A false result for a given sound means that no usable profile was opened, not that the binding
// was undone: sound, channel and file name stay set, ready for GenerateProfileFile.
bool Profiler::SetSound(const Ptr<VSound>& given, int32_t channel) {
  AutoLockCS lock(m_lock);
  ForgetFileLocked();
  const Ptr<VSound> sound = ProfileSource(given);
  m_sound = sound;
  m_channel = channel;
  if (!given) return true;  // nothing to profile
  if (!sound) {
    LogMessage("Profiler::SetSound - weak sound poiner did not contain a sound pointer");
    return false;
  }
  m_fileName = sound->GetGuid().MakeProfileFileName(channel);
  return OpenProfileFileLocked();
}

// A missing file is not a separate case: the file stays closed and CheckFileCorrectnessLocked then
// answers false.
bool Profiler::OpenProfileFileLocked() {
  ForgetFileLocked();
  if (DFile::Exists(m_fileName.c_str())) {
    if (!m_file.Open(m_fileName.c_str(), 1, true)) return false;
    if (!ReadHeader(m_file, m_header) || m_header[0] != kVersion) {
      ForgetFileLocked();
      return false;
    }
    m_valueCount = m_header[2] / 2;
  }
  return CheckFileCorrectnessLocked();
}

bool Profiler::CheckFileCorrectnessLocked() {
  const Ptr<VSound> sound = m_sound.Lock();
  if (!sound) {
    LogMessage("Profiler::CheckFileCorrectness - weak sound poiner did not contain a sound pointer");
    return false;
  }
  const int64_t length = sound->GetNumSamples();
  const int64_t fileLength = m_file.IsOpen() ? m_file.GetLength() : 0;
  bool fits = m_file.IsOpen();
  for (int level = 0; level < 4 && fits; ++level) {
    const int64_t expected = length / kLevels[level];
    const int64_t offset = m_header[1 + 2 * level];
    const int64_t bytes = m_header[2 + 2 * level];
    const int64_t stored = bytes / 2;
    // Accepts one value either side of the whole-group count, which leaves room for the partial
    // group at the end. For 1000 samples level 0 expects 15 and takes 14 to 16, while level 3
    // expects 0 and takes 0 or 1. Once one whole group is expected, an empty level is refused.
    const int64_t lowest = expected <= 1 ? expected : expected - 1;
    // The level must also lie inside the file: a damaged header never sends reads
    // into another level or past the end.
    fits = stored >= lowest && stored <= expected + 1 && offset >= kHeaderBytes && bytes >= 0 &&
           offset + bytes <= fileLength;
  }
  if (!fits) {
    ForgetFileLocked();
    return false;
  }
  return true;
}

bool Profiler::DeleteMyProfileFile() {
  AutoLockCS lock(m_lock);
  // The handle is closed first, because Windows can refuse to delete a file that is open.
  ForgetFileLocked();
  if (m_fileName.empty()) return false;
  return DFile::Delete(m_fileName.c_str());
}

bool Profiler::DeleteProfileFileOfGuid(const MediaGuid& guid, int32_t channel) {
  return DFile::Delete(guid.MakeProfileFileName(channel));
}

int32_t Profiler::DeleteProfileFilesOf(const std::function<bool(const MediaGuid&)>& select) {
  // Names are "TXP_<name text>_NN.pfl"; the name text may itself hold "_", so the
  // channel is taken from the end.
  std::vector<std::u16string> names;
  {
    // Names are gathered and the searcher destroyed before the first deletion, so the folder does
    // not change under a running search.
    FileSearcher searcher;
    searcher.SetReturnFiles(true);
    for (const char16_t* name = searcher.FindFirst(GetProfilesFolder(u"TXP_*.pfl")); name != nullptr;
         name = searcher.FindNext()) {
      names.emplace_back(name);
    }
  }
  auto isHex = [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); };
  int32_t deleted = 0;
  for (const std::u16string& name : names) {
    constexpr std::size_t kPrefix = 4;  // "TXP_"
    constexpr std::size_t kSuffix = 7;  // "_NN.pfl"
    if (name.size() <= kPrefix + kSuffix) continue;
    // Works back from the fixed-length ending: in "TXP_A_B_01.pfl" end is 7, the text is "A_B" and
    // the channel digits are "01". Lower-case hexadecimal digits are not accepted.
    const std::size_t end = name.size() - kSuffix;
    if (name[end] != u'_' || !isHex(name[end + 1]) || !isHex(name[end + 2])) continue;
    const std::u16string text = name.substr(kPrefix, end - kPrefix);
    const MediaGuid guid = MediaGuid::FromFileName((u"TX_" + text + u".pfl").c_str());
    // Only a name that the identity gives back is its profile.
    if (guid.IsNull() || text != guid.ToNameText() || !select(guid)) continue;
    if (DFile::Delete(GetProfilesFolder(name.c_str()))) ++deleted;
  }
  return deleted;
}

// Answers false only when the sound is gone or the build was stopped. Other build failures are
// logged and still end in true, so IsValid is what tells whether a profile is open.
bool Profiler::GenerateProfileFile(SyncEvent* stop, const Throttle& throttle) {
  const Ptr<VSound> sound = m_sound.Lock();
  if (!sound) {
    LogMessage("Profiler::GenerateProfileFile - weak sound poiner did not contain a sound pointer");
    return false;
  }
  std::u16string path;
  {
    // The lock covers only the copy of the path, so GetProfiles can keep serving an existing
    // profile during the long build. The strong pointer taken above keeps the sound alive until
    // then.
    AutoLockCS lock(m_lock);
    path = m_fileName;
  }
  if (debugflags::ProfilerGenerate.IsOn()) {
    LogMessage("GenerateProfile: guid %s . Filename %s ", Narrow(sound->GetGuid().ToString()).c_str(),
               Narrow(path).c_str());
  }
  // The profile is built beside its final name and renamed into place once complete,
  // so a reader never opens a half-written profile and a good one is never lost.
  const std::u16string temporary = plat::PartialFileFor(path, u".part");
  DFile::CreateFolderTree(GetProfilesFolder());
  DFile file;
  bool built = false;
  bool stopped = false;
  if (file.Open(temporary.c_str(), 3)) {
    int32_t header[9] = {kVersion, kHeaderBytes, 0, 0, 0, 0, 0, 0, 0};
    // The header is written twice: first as a placeholder that moves the position past it, then
    // again once the level offsets and sizes are known.
    if (WriteHeader(file, header) && GenerateProfiles(file, header, stop, throttle, *sound)) {
      built = WriteHeader(file, header);
    }
    file.Close();
    stopped = stop != nullptr && stop->IsSet();
  }
  if (!built) {
    if (!stopped) LogMessage("Profiler::CreateProfile - Failed to create profile in file %s", Narrow(path).c_str());
    DFile::Delete(temporary.c_str());
    // A stopped build returns before the reopening below, so whatever profile was open stays open.
    if (stopped) return false;
  } else if (!plat::ReplaceWithFile(plat::ToNativePath(temporary), plat::ToNativePath(path))) {
    LogMessage("Profiler::CreateProfile - Failed to create profile in file %s", Narrow(path).c_str());
    DFile::Delete(temporary.c_str());
  }
  AutoLockCS lock(m_lock);
  // Runs after a failed build too, which picks up an earlier profile if one is still on disk and
  // fits.
  const bool opened = OpenProfileFileLocked();
  if (debugflags::ProfilerGenerate.IsOn()) LogMessage("Opened = %d", int(opened));
  return true;
}

// Expects the file positioned just after the header. Level 0 is written as it is made, while the
// coarser levels wait in memory because they are stored one after another behind it. On success
// `header` holds the offsets and byte sizes for the caller to write.
bool Profiler::GenerateProfiles(DFile& file, int32_t* header, SyncEvent* stop, const Throttle& throttle,
                                VSound& sound) {
  const int64_t length = sound.GetNumSamples();
  Level levels[4];
  for (int level = 1; level < 4; ++level) levels[level].values.reserve(size_t(length / kLevels[level] + 20));
  // A full block divides evenly at first: 96000 samples give 1500, 300 and 60 values, but 60 / 8
  // leaves 4 over, so level 3 carries a partial group from one block to the next.
  std::vector<int16_t> block(kBlockSamples);
  std::vector<int16_t> fine(kBlockSamples / 64 + 2);
  int64_t written64 = 0;
  bool completed[4] = {true, true, true, true};  // whether the latest block completed a value
  for (int64_t at = 0; at < length;) {
    const int32_t n = int32_t(std::min<int64_t>(kBlockSamples, length - at));
    if (!sound.FillBufferWithSamples(block.data(), SAMPLE64(at), n, m_channel, 2)) {
      LogMessage("Profiler::GenerateProfiles - Failed to get samples from FillBufferWithSamples");
      // Silence stands in for an unreadable block, so later values keep their place in time.
      std::fill(block.begin(), block.begin() + n, int16_t(0));
    }
    // The cascade: each level's new values feed the next; the finest goes to the file.
    int32_t made = profiles::ComputePeakProfile16(64, levels[0].carried, block.data(), fine.data(), n,
                                                  levels[0].phase, false, &levels[0].phase);
    completed[0] = made > 0;
    if (!WriteValues(file, fine.data(), made)) {
      LogMessage("Profiler::GenerateProfiles - Failed to write profile data");
      return false;
    }
    written64 += made;
    const int16_t* input = fine.data();
    for (int level = 1; level < 4; ++level) {
      Level& target = levels[level];
      const size_t before = target.values.size();
      // Grows by the most values this block can complete, plus slack for the group already under
      // way, and is trimmed to the real count afterwards.
      target.values.resize(before + size_t(made) / size_t(kGroupFactors[level]) + 2);
      const int32_t produced = profiles::ComputePeakProfile16(kGroupFactors[level], target.carried, input,
                                                              target.values.data() + before, made, target.phase,
                                                              false, &target.phase);
      target.values.resize(before + size_t(produced));
      completed[level] = produced > 0;
      // This pointer stays good for the next pass because that pass resizes a different level's
      // vector.
      input = target.values.data() + before;
      made = produced;
    }
    at += n;
    // Checked once per block; the false result makes GenerateProfileFile delete the temporary
    // file.
    if (stop != nullptr && stop->IsSet()) return false;
    // The pause is 1 ms only when a throttle is given and answers false; without one it is 100 ms.
    // At 100 ms, a sound of 9,600,000 samples spends about 10 seconds of its build sleeping.
    std::this_thread::sleep_for(std::chrono::milliseconds(throttle && !throttle() ? 1 : 100));
  }
  // The partial groups. A level whose last block completed no value hands its partial
  // peak up to the coarser levels, so that every level ends with the peak of what
  // lies past its last complete value. The coarser level keeps its own partial peak
  // too (the larger of the two is stored).
  if (levels[0].phase > 0) {
    if (!WriteValues(file, &levels[0].carried, 1)) {
      LogMessage("Profiler::GenerateProfiles - Failed to write profile data");
      return false;
    }
    ++written64;
  }
  header[1] = kHeaderBytes;
  header[2] = int32_t(written64 * 2);
  for (int level = 1; level < 4; ++level) {
    Level& target = levels[level];
    const Level& finer = levels[level - 1];
    // For a sound of 40 samples no level completes a value: level 0 stores its carried peak, and
    // the same peak is handed up in turn, so each level ends up with one value, at offsets 36, 38,
    // 40 and 42.
    if (!completed[level - 1] && finer.phase > 0) {
      target.carried = std::max(target.carried, finer.carried);
      // Raised to at least 1 so that the push below takes place even if this level had received no
      // value of its own.
      target.phase = std::max(target.phase, 1);
      completed[level] = false;
    }
    if (target.phase > 0) target.values.push_back(target.carried);
    header[1 + 2 * level] = int32_t(file.GetPosition());
    header[2 + 2 * level] = int32_t(target.values.size() * 2);
    if (!WriteValues(file, target.values.data(), int64_t(target.values.size()))) {
      LogMessage("Profiler::GenerateProfiles - Failed to write profile data");
      return false;
    }
  }
  return true;
}

bool Profiler::GetProfiles(const ProfileRequest& request) {
  AutoLockCS lock(m_lock);
  if (!(m_file.IsOpen() && m_header[0] == kVersion)) {
    LogMessage("No valid profile exists yet");
    return false;
  }
  if (request.output == nullptr || request.count <= 0 || request.samplesPerValue == 0) return false;
  const bool reverse = request.samplesPerValue < 0;
  const double v = std::fabs(request.samplesPerValue);
  const Ptr<VSound> sound = m_sound.Lock();
  if (!sound) {
    LogMessage("Profiler::GetProfiles - weak sound poiner did not contain a sound pointer");
    return false;
  }
  int level = -1;  // -1: the sound's samples themselves
  int32_t step = 1;
  // Takes the coarsest level whose step does not exceed the request: 1000 samples per value uses
  // the 320 level at ratio 3.125. The finest level already serves from 34, so 48 reads it at ratio
  // 0.75 and repeats some values instead of reading media.
  for (int l = 3; l >= 0; --l) {
    if (v >= (l == 0 ? 34.0 : double(kLevels[l]))) {
      level = l;
      step = kLevels[l];
      break;
    }
  }
  const int64_t available = level < 0 ? sound->GetNumSamples() : int64_t(m_header[2 + 2 * level] / 2);
  // From here n and m count source values of the chosen level, not samples: 200 outputs at 1000
  // samples each need 3.125 x 200 = 625 values of the 320 level.
  int64_t n = int64_t(v / step * request.count + 0.5);
  int64_t m = int64_t(request.start.GetSamples() / step);
  // In reverse, `start` marks the end of the range, so the run read is the n values before it.
  if (reverse) m -= n;
  if (m < 0) {
    // Asked for values before the start: only those from the start can be had.
    n += m;
    m = 0;
  }
  if (available < n + m) {
    LogMessage("Profiler::GetProfiles - There where not enough available profiles, so getting as many as available from file, %s",
               Narrow(m_fileName).c_str());
    // Goes to zero or below when the start lies at or past the end, which the next test turns into
    // a failure.
    n = available - m;
  }
  if (n < 1) {
    LogMessage("Profiler::GetProfiles - There was not any profiles that could be retrieved from file %s",
               Narrow(m_fileName).c_str());
    return false;
  }
  auto readValues = [&](int16_t* destination, int32_t count) {
    if (level < 0) return sound->FillBufferWithSamples(destination, SAMPLE64(m), count, m_channel, 2);
    return ReadValues(m_file, int64_t(m_header[1 + 2 * level]) + 2 * m, destination, count);
  };
  // No resampling is needed, so the values are read straight into the output. At one sample per
  // value these are the signed samples themselves, not magnitudes.
  if (v == double(step)) {
    // Stored values as they are; never more than the level holds.
    const int32_t count = int32_t(std::min<int64_t>(request.count, n));
    if (!readValues(request.output, count)) return false;
    std::fill(request.output + count, request.output + request.count, int16_t(0));
  } else {
    // Each request has its own scratch values: several threads draw at once.
    std::vector<int16_t> scratch(size_t(n) + 10);
    if (!readValues(scratch.data(), int32_t(n))) return false;
    const int32_t made = profiles::ResampleProfile(int32_t(n), scratch.data(), request.output, v / step, level < 0,
                                                   request.count);
    std::fill(request.output + made, request.output + request.count, int16_t(0));
  }
  if (reverse) profiles::ReverseValues16(request.output, request.count);
  return true;
}

// ---------------------------------------------------------------------------------
// The sweep of old profiles

namespace profiles {
namespace {

// One day is 864000000000 units: 86400 seconds of 10,000,000 units each.
constexpr uint64_t kNinetyDays = 90ull * 864000000000ull;  // FILETIME units of 100 ns
// Thirty minutes between the end of one sweep and the start of the next.
constexpr int64_t kSleepMs = 1800000;

struct Sweep {
  std::mutex mutex;
  // 0 starts a search, 1 deletes the current file if it is still old, 2 moves on to the next old
  // one, 20 closes the search and 21 sleeps.
  int state = 0;
  uint64_t cutoff = 0;
  std::unique_ptr<FileSearcher> searcher;
  std::u16string current;  // empty: no current file
  int64_t sleepStart = 0;
};

Sweep& TheSweep() {
  static Sweep sweep;
  return sweep;
}

// FILETIME counts from 1601; 11644473600 is the number of seconds from there to 1970.
uint64_t NowAsFileTime() { return (uint64_t(CurrentClock().WallSeconds()) + 11644473600ull) * 10000000ull; }

// Answers 0 when the time cannot be read or is all ones. The callers treat 0 as unknown, so such a
// file is never deleted for its age.
uint64_t LastAccess(const char16_t* path) {
  FILETIME time;
  if (!DFile::GetLastAccessTime(path, &time) || (time.dwLowDateTime == 0xFFFFFFFFu && time.dwHighDateTime == 0xFFFFFFFFu))
    return 0;
  return uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

bool IsOld(Sweep& sweep, const char16_t* path) {
  const uint64_t access = LastAccess(path);
  return access != 0 && access < sweep.cutoff;
}

// Moves to the next file last accessed before the cutoff, or to none.
void FindNextOld(Sweep& sweep, const char16_t* found) {
  while (found != nullptr && !IsOld(sweep, found)) found = sweep.searcher->FindNext();
  sweep.current = found != nullptr ? found : u"";
}

// Performs one state's work and names the next state. True tells PropogateProfileDeletion to end
// its slice, false that it may go on.
bool Step(Sweep& sweep) {
  switch (sweep.state) {
    case 0: {
      sweep.cutoff = NowAsFileTime() - kNinetyDays;
      sweep.searcher = std::make_unique<FileSearcher>();
      sweep.searcher->SetRecurse(true);
      sweep.searcher->SetFullPaths(true);
      const char16_t* first = sweep.searcher->FindFirst(GetProfilesFolder(u"*.pfl"));
      // Finding nothing also goes to state 1, where the empty name leads on to the sleep. A first
      // file that is too recent goes to state 2, which steps past it.
      if (first == nullptr || IsOld(sweep, first)) {
        sweep.current = first != nullptr ? first : u"";
        sweep.state = 1;
      } else {
        sweep.current = first;
        sweep.state = 2;
      }
      return false;
    }
    case 1: {
      if (sweep.current.empty()) {
        sweep.state = 20;
        return false;
      }
      // The time is read again because the slice may have ended since the file was picked, and it
      // may have been accessed in between.
      const uint64_t access = LastAccess(sweep.current.c_str());
      if (access != 0 && access < sweep.cutoff) {
        const int64_t days = int64_t((NowAsFileTime() - access) / 864000000000ull);
        debugflags::DeleteProfiles.Debug("File %s. Was accessed  %I64d days ago. To be deleted",
                                         Narrow(sweep.current).c_str(), days);
        DFile::Delete(sweep.current.c_str());
      }
      sweep.state = 2;
      return false;
    }
    case 2:
      FindNextOld(sweep, sweep.searcher ? sweep.searcher->FindNext() : nullptr);
      sweep.state = 1;
      return false;
    case 20:
      LogMessage("PropogateProfileDeletion(): going to sleep");
      // Closing the search here means that no folder handle is held through the sleep.
      if (sweep.searcher) sweep.searcher->Close();
      sweep.searcher.reset();
      sweep.sleepStart = GetMillisecondTime();
      sweep.state = 21;
      return false;
    case 21:
      if (GetMillisecondTime() - sweep.sleepStart > kSleepMs) {
        LogMessage("PropogateProfileDeletion(): Waking up out of sleep");
        sweep.state = 0;
        return true;  // the call ends here
      }
      return true;
    default:
      sweep.state = 0;
      return false;
  }
}

}  // namespace

bool PropogateProfileDeletion() {
  Sweep& sweep = TheSweep();
  std::lock_guard<std::mutex> lock(sweep.mutex);
  bool ran = false;
  for (int i = 0; i < 10; ++i) {
    // Tested before a step so that a sleeping sweep returns false and its caller sees that nothing
    // ran. The limit matches the strict comparison in state 21, so a step in that state finds the
    // sleep over.
    if (sweep.state == 21 && GetMillisecondTime() - sweep.sleepStart <= kSleepMs) break;  // asleep
    PerformanceTimer timer;
    const bool end = Step(sweep);
    ran = true;
    // The time limit is checked after each step and applies to that step alone; a slow one ends
    // the slice but is not interrupted.
    if (end || timer.ElapsedMilliseconds() > 1000) break;
  }
  return ran;
}

void ResetProfileDeletionForTest() {
  Sweep& sweep = TheSweep();
  std::lock_guard<std::mutex> lock(sweep.mutex);
  // The cutoff and sleep start need no reset, since states 0 and 20 set them before they are read.
  sweep.state = 0;
  sweep.searcher.reset();
  sweep.current.clear();
}

}  // namespace profiles
