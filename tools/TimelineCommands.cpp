// orvix-tool timeline: edit lists built from a small script out of the product's own
// audio clips, rendered through their playlists.
//
//   timeline render [--threads N] SCRIPT OUT.wav
//                                    builds one edit list per track from the script,
//                                    calculates each track's playlist, mixes the tracks
//                                    (filled on N threads, all processors by default;
//                                    the mix is the same for any N) and writes the
//                                    result as a mono 32-bit float WAV
//   timeline playlist SCRIPT         prints every track's playlist entries
//   play SCRIPT --engine sim|alsa|jack [--speed N] [--seconds S] [--out OUT.wav]
//                                    plays the script's timeline through the ring
//                                    engine (sim, alsa) or the callback engine (jack)
//                                    at speed N (1/10,000 of normal; default 10000; a
//                                    negative speed plays backwards from the
//                                    timeline's end) for S seconds (default: until the
//                                    timeline is played). With the simulated device the
//                                    engine runs in simulated time, faster than real
//                                    time, and what the device played goes to OUT.wav
//                                    (stereo 32-bit float); with ALSA it plays in real
//                                    time through the "AlsaDevice" setting's device;
//                                    with JACK in real time as a client of the server
//                                    the "Driver Name" setting names (JACK's default
//                                    server when empty), its outputs connected to the
//                                    server's playback ports. The callback engine
//                                    mixes the tracks live in its period, as the
//                                    program does: each track is an audio track on
//                                    the engine's mixer (at most 256), heard on both 
//                                    outputs, whose cache a cache thread keeps filled
//                                    ahead of the play head, so that the period never
//                                    waits for a file; it prints the xruns, the
//                                    periods' mix failures (a track whose samples
//                                    were not cached in time), the share of one
//                                    core the period takes (mean, p99, max) and how
//                                    many periods took longer than a period. With
//                                    --insert the plug-in (pass, gain:DB, invert,
//                                    latency:L) runs in the insert of track TRACK
//                                    (1-based) on the effects manager's threads, its
//                                    audio moved through the engine's bridge; the
//                                    chain latency is printed ("insert latency"),
//                                    with the blocks the effects returned too late
//                                    ("missed blocks") and the timeline starts of the
//                                    blocks whose returns played as silence ("silent
//                                    blocks": the bridge filling after a start or a
//                                    jump, or a late block)
//
// Every file of the script is opened through the media store's factory under a new
// identity, as an imported file gets one, and played by a SimpleClip: rate conversion,
// reverse play, gain, the clip's fades and its EQ go through the clip's sample path.
// A render reads its files from end to end, so they are read through the system's cache
// rather than unbuffered as playback reads them.
// The live converter's quality comes from the "Import" settings, as in the program;
// clip edges get no soft-edit fades (only the fades the script gives).
//
// The script, one statement a line ('#' starts a comment; times in seconds):
//   rate 48000                      the project sample rate (default 48000)
//   track                           starts the next track
//   clip FILE START LENGTH [setting]...
//                                   a clip of channel 1 of a WAV/AIFF file, placed on
//                                   top of the current track. Settings:
//     offset T                      media position of the clip's first sample
//     rate R                        the clip's playback rate in Hz (default the file's)
//     reverse                       plays the media backwards
//     gain DB                       clip gain in dB
//     fadein T, fadeout T           fade lengths
//     level L, curve C              both fades' shape: L in tenths of a dB at the
//                                   fade's middle (-30 equal power, -60 linear), C the
//                                   bend 0..100 (50 none)
//     inlevel L, incurve C, outlevel L, outcurve C
//                                   one fade's shape
//     eq TYPE,HZ,DB[,Q]             one EQ band (up to 8): TYPE flat, bell, lowshelf or
//                                   highshelf, gain in dB, Q (default 1)
//   video FILE START LENGTH         a picture clip of a movie (any the importer video
//                                   source reads) on the script's picture track, which
//                                   the video exports render; the audio renders and
//                                   plays leave it out
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/SystemInformation.h"
#include "base/VException.h"
#include "engines/AsioAudioEngine.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/PlaylistSampleSource.h"
#include "engines/SoftwareAudioBridge.h"
#include "engines/TrackCacheThread.h"
#include "media/audio/AudioCache.h"
#include "mixer/Mixer.h"
#include "platform/CallbackAudio.h"
#include "timeline/model/AudioTrack.h"
#include "mixer/MixerInterfaces.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "media/audio/ClipEq.h"
#include "media/audio/waveFileWriter.h"
#include "media/audio/AudioFile.h"
#include "media/store/BaseWaveSound.h"
#include "media/store/MediaFactory.h"
#include "media/store/MediaGuid.h"
#include "media/store/VSound.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/EditList.h"
#include "timeline/model/PlaylistMixdown.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "tools/ImportedSound.h"
#include "tools/TimelineScript.h"
#include "effects/EffectsRig.h"
#include "formats/foreign/ImporterVideoSource.h"
#include "runtime/AppFolders.h"
#include "timeline/model/VideoClip.h"
#include "tools/ToolCommand.h"

namespace {

// Samples rendered per fill of a track's playlist, and the fills of one track that one
// thread makes at a time.
constexpr int64_t kRenderBlock = 65536;
constexpr int32_t kBlocksPerRender = 2;

/// The sounds of a script, one per file, each opened once under its own identity.
class Sounds {
 public:
  Ptr<VSound> Open(const std::string& path, std::string& error) {
    auto it = m_sounds.find(path);
    if (it != m_sounds.end()) return it->second;
    if (!m_counterLoaded) {
      try {
        SetWorkstationMachineNumber(ChooseWorkstationMachineNumber());
        LoadMediaGuidCounter();
      } catch (const NonFatalException& e) {
        error = plat::Utf16ToUtf8(e.GetMessage());
        return Ptr<VSound>();
      }
      m_counterLoaded = true;
    }
    Ptr<VSound> sound = OpenImportedSound(path, error);
    if (!sound) return sound;
    if (auto* wave = dynamic_cast<BaseWaveSound*>(sound.get()); wave != nullptr && wave->GetAudioFile() != nullptr) {
      wave->GetAudioFile()->UseSystemCache();
    }
    m_sounds[path] = sound;
    return sound;
  }

 private:
  std::map<std::string, Ptr<VSound>> m_sounds;
  bool m_counterLoaded = false;
};

struct Script {
  int32_t rate = 48000;
  std::vector<Ptr<EditList>> tracks;
  Ptr<EditList> picture;
};

bool ParseTime(const std::string& text, double& seconds) {
  char* end = nullptr;
  errno = 0;
  seconds = std::strtod(text.c_str(), &end);
  return errno == 0 && end != text.c_str() && *end == 0 && std::isfinite(seconds) && seconds >= 0.0 &&
         seconds < 86400.0;
}

bool ParseNumber(const std::string& text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && end != text.c_str() && *end == 0 && std::isfinite(value);
}

bool ParseInteger(const std::string& text, int32_t low, int32_t high, int32_t& value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != 0 || v < low || v > high) return false;
  value = int32_t(v);
  return true;
}

/// "TYPE,HZ,DB[,Q]" as an EQ band.
bool ParseEqBand(const std::string& text, EqBand& band) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  if (parts.size() != 3 && parts.size() != 4) return false;
  static const std::map<std::string, int32_t> kTypes = {{"flat", 0}, {"bell", 1}, {"lowshelf", 2}, {"highshelf", 3}};
  const auto type = kTypes.find(parts[0]);
  if (type == kTypes.end()) return false;
  double hz = 0, db = 0, q = 1.0;
  if (!ParseNumber(parts[1], hz) || !ParseNumber(parts[2], db) || (parts.size() == 4 && !ParseNumber(parts[3], q))) {
    return false;
  }
  if (hz <= 0.0 || hz > 1e6 || std::fabs(db) > 1000.0 || q <= 0.0 || q > 1000.0) return false;
  band.type = type->second;
  band.frequency = int32_t(std::lround(hz));
  band.gain = int32_t(std::lround(db * 10.0));
  band.q = int32_t(std::lround(q * 1000.0));
  return true;
}

/// One clip statement: the clip over its file, placed on the current track.
bool AddClip(const std::vector<std::string>& w, const std::filesystem::path& base, Script& script, Sounds& sounds,
             std::string& error) {
  if (w.size() < 4) {
    error = "clip FILE START LENGTH [setting]...";
    return false;
  }
  if (script.tracks.empty()) script.tracks.push_back(Ptr<EditList>(new EditList()));
  std::filesystem::path file(w[1]);
  if (file.is_relative()) file = base / file;
  Ptr<VSound> sound = sounds.Open(file.string(), error);
  if (!sound) return false;
  double start = 0, length = 0;
  if (!ParseTime(w[2], start) || !ParseTime(w[3], length) || length <= 0.0) {
    error = "bad start or length";
    return false;
  }
  const auto toSamples = [&](double seconds) { return SAMPLE64(int64_t(std::llround(seconds * script.rate))); };

  std::optional<double> offset, fadeIn, fadeOut, gain;
  std::optional<int32_t> rate, inLevel, inCurve, outLevel, outCurve;
  bool reverse = false;
  EqSettings eq;
  eq.bandCount = 0;
  for (std::size_t i = 4; i < w.size(); ++i) {
    const std::string& name = w[i];
    if (name == "reverse") {
      reverse = true;
      continue;
    }
    if (i + 1 >= w.size()) {
      error = "clip setting " + name + " has no value";
      return false;
    }
    const std::string& value = w[++i];
    double t = 0;
    int32_t n = 0;
    const auto bad = [&] {
      error = "bad " + name + " " + value;
      return false;
    };
    if (name == "offset" || name == "fadein" || name == "fadeout") {
      if (!ParseTime(value, t)) return bad();
      (name == "offset" ? offset : name == "fadein" ? fadeIn : fadeOut) = t;
    } else if (name == "rate") {
      if (!ParseInteger(value, 1, 1000000, n)) return bad();
      rate = n;
    } else if (name == "gain") {
      if (!ParseNumber(value, t) || std::fabs(t) > 99.0) return bad();
      gain = t;
    } else if (name == "level" || name == "inlevel" || name == "outlevel") {
      if (!ParseInteger(value, -990, 0, n)) return bad();
      if (name != "outlevel") inLevel = n;
      if (name != "inlevel") outLevel = n;
    } else if (name == "curve" || name == "incurve" || name == "outcurve") {
      if (!ParseInteger(value, 0, 100, n)) return bad();
      if (name != "outcurve") inCurve = n;
      if (name != "incurve") outCurve = n;
    } else if (name == "eq") {
      if (eq.bandCount >= EqSettings::kMaxBands) {
        error = "at most 8 EQ bands";
        return false;
      }
      EqBand band;
      if (!ParseEqBand(value, band)) return bad();
      eq.band[eq.bandCount++] = band;
    } else {
      error = "unknown clip setting " + name;
      return false;
    }
  }

  // As the edit engine places an imported sound: the clip plays it at its own rate.
  Ptr<SimpleClip> clip(new SimpleClip(sound));
  clip->SetName(plat::Utf8ToUtf16(file.filename().string()).c_str());
  ClipRate clipRate = clip->GetRate();
  if (rate) clipRate = ClipRate{*rate, 1};
  if (reverse) clipRate.numerator = -std::abs(clipRate.numerator);
  clip->SetRate(clipRate);
  clip->SetStart(toSamples(start));
  clip->SetDuration(toSamples(length));
  if (offset) clip->SetSourceOffset(toSamples(*offset));
  if (fadeIn) clip->SetFadeInLength(toSamples(*fadeIn));
  if (fadeOut) clip->SetFadeOutLength(toSamples(*fadeOut));
  if (inLevel) clip->GetFadeIn()->level = *inLevel;
  if (inCurve) clip->GetFadeIn()->curve = *inCurve;
  if (outLevel) clip->GetFadeOut()->level = *outLevel;
  if (outCurve) clip->GetFadeOut()->curve = *outCurve;
  if (gain) clip->SetGainTenthsDb(int32_t(std::lround(*gain * 10.0)));
  if (eq.bandCount > 0) clip->SetEqSettings(&eq);
  if (!script.tracks.back()->AddClipOnTop(Ptr<VClip>(clip))) {
    error = "the clip has no length";
    return false;
  }
  return true;
}

/// One video statement: a picture clip of the movie, timed at the movie's own rate.
bool AddVideoClip(const std::vector<std::string>& w, const std::filesystem::path& base, Script& script,
                  std::string& error) {
  if (w.size() != 4) {
    error = "video FILE START LENGTH";
    return false;
  }
  std::filesystem::path file(w[1]);
  if (file.is_relative()) file = base / file;
  double start = 0, length = 0;
  if (!ParseTime(w[2], start) || !ParseTime(w[3], length) || length <= 0.0) {
    error = "bad start or length";
    return false;
  }
  Ptr<ImporterVideoSource> source(new ImporterVideoSource());
  if (!source->SetFilename(NativeToProgramPath(std::filesystem::absolute(file).lexically_normal().string()).c_str())) {
    error = "cannot open the movie " + file.string();
    return false;
  }
  if (!script.picture) script.picture = Ptr<EditList>(new EditList());
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetName(plat::Utf8ToUtf16(file.filename().string()).c_str());
  clip->SetVideoSource(Ptr<VVideoSource>(source));
  const auto toSamples = [&](double seconds) { return SAMPLE64(int64_t(std::llround(seconds * script.rate))); };
  clip->SetStart(toSamples(start));
  clip->SetDuration(toSamples(length));
  if (!script.picture->AddClipOnTop(Ptr<VClip>(clip))) {
    error = "the picture clip has no length";
    return false;
  }
  return true;
}

bool LoadScript(const std::string& path, Script& script, Sounds& sounds, std::string& error) {
  InitCPUDetails();  // the sample conversions pick their vector forms from it
  LoadImportConfig();
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::string line;
  int lineNumber = 0;
  const std::filesystem::path base = std::filesystem::path(path).parent_path();
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    const auto fail = [&](const std::string& why) {
      error = path + ":" + std::to_string(lineNumber) + ": " + why;
      return false;
    };
    if (w[0] == "rate") {
      if (w.size() != 2 || !script.tracks.empty() || script.picture) return fail("rate comes first, with one value");
      script.rate = std::atoi(w[1].c_str());
      if (!SetSystemSampleRate(script.rate, 1)) return fail("unsupported rate " + w[1]);
    } else if (w[0] == "track") {
      script.tracks.push_back(Ptr<EditList>(new EditList()));
    } else if (w[0] == "clip") {
      std::string why;
      if (!AddClip(w, base, script, sounds, why)) return fail(why);
    } else if (w[0] == "video") {
      std::string why;
      if (!AddVideoClip(w, base, script, why)) return fail(why);
    } else {
      return fail("unknown statement " + w[0]);
    }
  }
  return true;
}

/// Loads a script and makes each track's playlist; `end` is where the last clip ends.
/// Says what went wrong, after `who`, when the script cannot be loaded.
bool LoadPlaylists(const std::string& path, const char* who, Script& script, Sounds& sounds,
                   std::vector<Ptr<VPlaylist>>& playlists, int64_t& end) {
  std::string error;
  if (!LoadScript(path, script, sounds, error)) {
    std::fprintf(stderr, "%s: %s\n", who, error.c_str());
    return false;
  }
  end = 0;
  for (const Ptr<EditList>& track : script.tracks) {
    Ptr<SimplePlaylist> playlist(new SimplePlaylist());
    track->CalculatePlaylist(playlist);
    playlists.push_back(Ptr<VPlaylist>(playlist));
    if (!track->IsEmpty()) end = std::max(end, int64_t(track->GetEndTime().GetSamples() + 0.5));
  }
  return true;
}

int RunRender(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  int32_t threads = 0;
  if (a.positional.size() != 2 ||
      (a.Has("threads") && !ParseInteger(a.Get("threads"), 1, PlaylistMixdown::kMaxThreads, threads))) {
    return ToolUsage("timeline");
  }
  Script script;
  Sounds sounds;
  std::vector<Ptr<VPlaylist>> playlists;
  int64_t end = 0;
  if (!LoadPlaylists(a.positional[0], "timeline", script, sounds, playlists, end)) return 1;
  const std::string out = a.positional[1];
  const std::string temp = out + ".part";
  const auto failed = [&](const char* why) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "timeline: %s\n", why);
    return 1;
  };
  waveFileWriter writer;
  if (!writer.Create(waveFileWriter::kPlain, plat::Utf8ToUtf16(temp).c_str(), uint32_t(script.rate), 4, 1)) {
    return failed(("cannot write " + out).c_str());
  }
  // The tracks are filled block by block, as a mixdown plays them; the threads take
  // two blocks of each track at a time (the tracks of one request stay in the
  // processor's cache for their sum), and write each request's mix while they fill
  // the tracks of the next.
  PlaylistMixdown mixdown(playlists, int32_t(kRenderBlock), threads, kBlocksPerRender);
  bool refused = false;
  const bool rendered = mixdown.RenderAll(
      SAMPLE64(int64_t(0)), end, [&](float* mix, int32_t n) { return writer.WriteSamples(mix, uint64_t(n), 4); },
      &refused);
  if (!rendered) {
    writer.Close();
    return failed(refused ? ("cannot write " + out).c_str() : "a track could not be rendered");
  }
  if (!writer.Close()) return failed(("cannot write " + out).c_str());
  if (!plat::ReplaceWithFile(temp, out)) return failed(("cannot write " + out).c_str());
  std::printf("tracks: %zu\nframes: %lld\n", script.tracks.size(), static_cast<long long>(end));
  return 0;
}

int RunPlaylist(const std::vector<std::string>& args) {
  if (args.size() != 1) return ToolUsage("timeline");
  Script script;
  Sounds sounds;
  std::string error;
  if (!LoadScript(args[0], script, sounds, error)) {
    std::fprintf(stderr, "timeline: %s\n", error.c_str());
    return 1;
  }
  for (std::size_t t = 0; t < script.tracks.size(); ++t) {
    Ptr<SimplePlaylist> playlist(new SimplePlaylist());
    script.tracks[t]->CalculatePlaylist(playlist);
    VPlaylist::Position position;
    int32_t version = 0;
    for (Ptr<PlaylistClip> entry = playlist->GetFirst(nullptr, &position, &version); entry;
         entry = playlist->GetNextNoWrap(nullptr, &position, version)) {
      const Ptr<VClip>& clip = entry->GetClip();
      std::printf("track %zu: %lld-%lld %s %s\n", t + 1, static_cast<long long>(entry->GetStart().GetSamples() + 0.5),
                  static_cast<long long>(entry->GetEnd().GetSamples() + 0.5),
                  clip->GetClipType() == kClipTypeAudioCrossfade ? "fade" : "clip",
                  plat::Utf16ToUtf8(clip->GetName()).c_str());
    }
  }
  return 0;
}

/// The callback device with every period of its client timed: what the period's work
/// takes of one core. The periods' shares (work over length) are counted in bins of a
/// thousandth of a period up to kBins, so that the memory is fixed however long the play
/// and the period never allocates; every count is an atomic, read from any thread.
class TimedCallbackAudio : public plat::CallbackAudio, public plat::CallbackAudioClient {
 public:
  static constexpr size_t kBins = 8000;

  explicit TimedCallbackAudio(std::unique_ptr<plat::CallbackAudio> inner)
      : m_inner(std::move(inner)), m_bins(new std::atomic<uint32_t>[kBins + 1]) {
    for (size_t b = 0; b <= kBins; ++b) m_bins[b].store(0, std::memory_order_relaxed);
  }
  bool Open(const std::string& n, uint32_t i, uint32_t o, std::string& e) override { return m_inner->Open(n, i, o, e); }
  void Close() override { m_inner->Close(); }
  bool IsOpen() const override { return m_inner->IsOpen(); }
  uint32_t SampleRate() const override { return m_inner->SampleRate(); }
  uint32_t PeriodFrames() const override { return m_inner->PeriodFrames(); }
  uint32_t InputCount() const override { return m_inner->InputCount(); }
  uint32_t OutputCount() const override { return m_inner->OutputCount(); }
  plat::CallbackBufferSizes BufferSizes() const override { return m_inner->BufferSizes(); }
  bool CanSampleRate(double rate) const override { return m_inner->CanSampleRate(rate); }
  bool Start(plat::CallbackAudioClient* client, std::string& error) override {
    m_client = client;
    m_rate.store(std::max<uint32_t>(m_inner->SampleRate(), 1), std::memory_order_relaxed);
    return m_inner->Start(this, error);
  }
  bool Stop() override { return m_inner->Stop(); }
  bool IsRunning() const override { return m_inner->IsRunning(); }
  plat::CallbackLatencies Latencies() const override { return m_inner->Latencies(); }
  uint64_t Xruns() const override { return m_inner->Xruns(); }
  bool IsLost() const override { return m_inner->IsLost(); }
  bool ConnectOutputToInput(uint32_t o, uint32_t i) override { return m_inner->ConnectOutputToInput(o, i); }
  bool ConnectOutputsToPlayback() override { return m_inner->ConnectOutputsToPlayback(); }
  bool ConnectExternal(bool input, uint32_t channel, const std::string& port) override {
    return m_inner->ConnectExternal(input, channel, port);
  }
  std::string PortName(bool input, uint32_t channel) const override { return m_inner->PortName(input, channel); }
  std::string Name() const override { return m_inner->Name(); }
  uint64_t FrameTime() const override { return m_inner->FrameTime(); }

  void ProcessCycle(const plat::CallbackCycle& cycle, const float* const* inputs, uint32_t inputCount,
                    float* const* outputs, uint32_t outputCount, uint32_t frames) override {
    const auto t0 = std::chrono::steady_clock::now();
    m_client->ProcessCycle(cycle, inputs, inputCount, outputs, outputCount, frames);
    if (!m_timing.load(std::memory_order_relaxed) || frames == 0) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double share = seconds * double(m_rate.load(std::memory_order_relaxed)) / double(frames);
    m_bins[std::min(kBins, size_t(share * 1000.0))].fetch_add(1, std::memory_order_relaxed);
    m_periods.fetch_add(1, std::memory_order_relaxed);
    m_shareMillionths.fetch_add(uint64_t(share * 1e6), std::memory_order_relaxed);
    if (share > 1.0) m_over.fetch_add(1, std::memory_order_relaxed);
    const uint64_t millionths = uint64_t(share * 1e6);
    uint64_t max = m_maxMillionths.load(std::memory_order_relaxed);
    while (millionths > max && !m_maxMillionths.compare_exchange_weak(max, millionths, std::memory_order_relaxed)) {
    }
  }

  /// Counts the periods from now on, or no longer.
  void SetTiming(bool on) { m_timing.store(on, std::memory_order_relaxed); }
  struct Figures {
    double mean = 0.0;  ///< of the periods' shares: the share of one core
    double p99 = 0.0;   ///< within a thousandth of a period (the last bin: at least)
    double max = 0.0;
    uint64_t over = 0;  ///< periods whose work took longer than the period
  };
  Figures GetFigures() const {
    Figures f;
    const uint64_t periods = m_periods.load(std::memory_order_relaxed);
    if (periods == 0) return f;
    f.mean = double(m_shareMillionths.load(std::memory_order_relaxed)) / 1e6 / double(periods);
    f.max = double(m_maxMillionths.load(std::memory_order_relaxed)) / 1e6;
    f.over = m_over.load(std::memory_order_relaxed);
    const uint64_t below = periods - periods / 100;  // periods at or under the 99th percentile
    uint64_t seen = 0;
    for (size_t b = 0; b <= kBins; ++b) {
      seen += m_bins[b].load(std::memory_order_relaxed);
      if (seen >= below) {
        f.p99 = double(b + 1) / 1000.0;
        break;
      }
    }
    f.p99 = std::min(f.p99, f.max);
    return f;
  }

 private:
  std::unique_ptr<plat::CallbackAudio> m_inner;
  plat::CallbackAudioClient* m_client = nullptr;
  std::atomic<uint32_t> m_rate{48000};
  std::atomic<bool> m_timing{false};
  std::unique_ptr<std::atomic<uint32_t>[]> m_bins;
  std::atomic<uint64_t> m_periods{0};
  std::atomic<uint64_t> m_shareMillionths{0};
  std::atomic<uint64_t> m_maxMillionths{0};
  std::atomic<uint64_t> m_over{0};
};

/// What the caches are set up for before play starts: the play's start and direction
/// (the engine, stopped, answers velocity 0, which fills forwards only).
class PlannedPlay : public VObject, public AudioCacheEngine {
 public:
  PlannedPlay(int64_t at, int32_t speed) : m_at(at), m_speed(speed) {}
  const char* GetClassName() const override { return "PlannedPlay"; }
  double GetPlayVelocity() override { return double(m_speed); }
  SAMPLE64 GetPlayPosition() override { return SAMPLE64(m_at); }
  double GetCacheVelocityLimit() override { return 20000.0; }

 private:
  int64_t m_at;
  int32_t m_speed;
};

/// "--insert TRACK:PLUGIN": the 1-based track and the plug-in's name.
bool ParseInsert(const std::string& text, int32_t& track, std::string& plugin) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + colon || n < 1 || n > SoftwareAudioBridge::kMaxTracks) return false;
  track = int32_t(n);
  plugin = text.substr(colon + 1);
  return true;
}

/// Loads the plug-in into the insert of the track (1-based); false with a message.
bool StartInsert(EffectsRig& rig, int32_t track, const std::string& plugin, int32_t rate) {
  constexpr int32_t kHandle = 1 << 14;
  // The plug-in is made for the project's rate, as the program's studio model holds it.
  rig.effects->SetSampleRate(rate);
  if (!rig.Load(plugin, kHandle) || !rig.PatchInsert(studio::MT_TRACK, track - 1, kHandle)) {
    std::fprintf(stderr, "play: the plug-in %s could not be patched into track %d\n", plugin.c_str(), track);
    return false;
  }
  return true;
}

int32_t InsertLatency(int32_t track) {
  return StudioModel::Instance().GetIntParameter(studio::MT_TRACK, track - 1, studio::DELAY_COMPENSATION);
}

/// The insert's latency and the bridge's own account of its blocks: how many the effects
/// returned too late, and where (timeline starts) the insert played silence in place of
/// its returns, while the bridge filled or after a late block.
void PrintInsertBlocks(const SoftwareAudioBridge& bridge, int32_t track) {
  std::printf("insert latency: %d\nmissed blocks: %llu\nsilent blocks:", InsertLatency(track),
              static_cast<unsigned long long>(bridge.GetMissedBlocks()));
  for (const int64_t at : bridge.GetSilentBlocks()) std::printf(" %lld", static_cast<long long>(at));
  std::printf("\nblock: %d\n", bridge.GetBlockSize());
}

int RunPlayJack(const std::string& scriptPath, int32_t speed, double seconds, const std::string& insert) {
  Script script;
  Sounds sounds;
  std::vector<Ptr<VPlaylist>> playlists;
  int64_t end = 0;
  if (!LoadPlaylists(scriptPath, "play", script, sounds, playlists, end)) return 1;
  if (seconds < 0.0) seconds = double(end) / double(script.rate) * 10000.0 / std::abs(double(speed));
  if (script.tracks.size() > size_t(Mixer::kMaxTracks)) {
    std::fprintf(stderr, "play: the mixer plays at most %d tracks; the script has %zu\n", Mixer::kMaxTracks,
                 script.tracks.size());
    return 1;
  }
  int32_t insertTrack = 0;
  std::string plugin;
  if (!insert.empty() && (!ParseInsert(insert, insertTrack, plugin) || size_t(insertTrack) > playlists.size())) {
    return ToolUsage("play");
  }
  std::unique_ptr<EffectsRig> rig;
  if (insertTrack > 0) {
    rig = std::make_unique<EffectsRig>(1024, 0, false, false);
    if (!StartInsert(*rig, insertTrack, plugin, int32_t(script.rate))) return 1;
  }
  LoadAudioEngineConfig();
  if (g_audioEngineSettings.bufferSize < 1) g_audioEngineSettings.bufferSize = 9600;
  const std::string server = plat::Utf16ToUtf8(g_audioEngineSettings.driverName);
  TimedCallbackAudio* timed = nullptr;
  Ptr<AsioAudioEngine> engine(new AsioAudioEngine([server, &timed] {
    auto device = std::make_unique<TimedCallbackAudio>(plat::CreateJackCallbackAudio(server));
    timed = device.get();
    return device;
  }));
  if (!engine->IsReady() || !engine->Start()) {
    engine->Shutdown();
    std::fprintf(stderr, "play: no JACK server to play through (%s)\n",
                 server.empty() ? "the default server" : ("\"" + server + "\"").c_str());
    return 1;
  }
  if (!engine->SetSampleRate(EngineSampleRate{script.rate, 1})) {
    std::fprintf(stderr, "play: the server runs at %d Hz, the timeline at %d Hz: it plays at the server's rate\n",
                 engine->GetSampleRate().numerator, script.rate);
  }
  // The tracks play through the engine's mixer as the program's do: each an audio track
  // whose cache the cache thread keeps filled ahead of the play head, numbered by its
  // place in the script, heard on both outputs at unity gain.
  engine->CreateMixer(Ptr<Mixer>());
  const Ptr<Mixer> mixer = engine->GetMixer();
  std::vector<Ptr<VTrack>> tracks;
  for (size_t t = 0; t < script.tracks.size(); ++t) {
    Ptr<AudioTrack> track(new AudioTrack(Ptr<AudioCache>(new AudioCache())));
    track->SetEditList(script.tracks[t]);
    track->CalculatePlaylist();
    track->SetTrackNumber(int32_t(t), int32_t(t));
    track->SetRouting(-2);
    mixer->SetMatrixGain(0, int32_t(t), 1.0f);
    mixer->SetMatrixGain(1, int32_t(t), 1.0f);
    mixer->AddTrack(Ptr<VTrack>(track.get()));
    tracks.push_back(Ptr<VTrack>(track.get()));
  }
  const int64_t start = speed > 0 ? 0 : end;
  // The head stands at the start before the cache thread first looks at it.
  if (speed < 0) engine->StopAt(SAMPLE64(end));
  {
    // Filled around the start in the direction of play before the play begins, so that
    // the first periods find their samples.
    const Ptr<VObject> planned(new PlannedPlay(start, speed));
    for (const Ptr<VTrack>& track : tracks) {
      if (track->SetupCache(planned, false, true) == -1) {
        std::fprintf(stderr, "play: a track's cache could not be filled\n");
      }
    }
  }
  TrackCacheThread caches([&tracks](std::vector<Ptr<VTrack>>& copy) {
    copy = tracks;
    return true;
  }, [&engine] { return Ptr<VAVEngine>(engine.get()); });
  caches.Start();
  if (!engine->GetDevice()->ConnectOutputsToPlayback()) {
    std::fprintf(stderr, "play: the outputs could not all be connected to the server's playback ports\n");
  }
  const uint64_t begun = engine->GetDevice()->FrameTime();
  if (!engine->SetPlaySpeed(speed)) {
    caches.Stop();
    engine->Shutdown();
    std::fprintf(stderr, "play: the engine could not play\n");
    return 1;
  }
  // The caches follow the play's direction from its first pass on.
  caches.RequestSetUp();
  timed->SetTiming(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(seconds * 1000.0)));
  SAMPLE64 at;
  engine->GetCurrentTime(at);
  // The server's own count of what it played meanwhile (32 bits of it: a JACK frame
  // time wraps), against which the head's move can be judged on a busy machine too.
  const uint64_t served = (engine->GetDevice()->FrameTime() - begun) & 0xFFFFFFFFu;
  const uint32_t period = engine->GetPeriodFrames();
  const int32_t rate = engine->GetSampleRate().numerator;
  const uint32_t latency = engine->GetLatencies().output;
  timed->SetTiming(false);
  // The periods' work against their length: the mean is the share of one core the
  // period takes.
  const TimedCallbackAudio::Figures figures = timed->GetFigures();
  const AsioAudioEngine::Statistics stats = engine->GetStatistics();
  caches.Stop();
  engine->Shutdown();
  std::printf(
      "engine: jack\nrate: %d\nperiod: %u\nframes: %lld\nposition: %.0f\nperiods: %llu\nxruns: %llu\nserved: %llu\n"
      "latency: %u\ntracks: %zu\nmix failures: %llu\ncallback share: %.4f\ncallback p99: %.4f\ncallback max: %.4f\n"
      "callback over: %llu\n",
      rate, unsigned(period), static_cast<long long>(seconds * rate + 0.5), at.GetSamples(),
      static_cast<unsigned long long>(stats.cycles), static_cast<unsigned long long>(stats.xruns),
      static_cast<unsigned long long>(served), unsigned(latency), tracks.size(),
      static_cast<unsigned long long>(stats.mixFailures),
      figures.mean, figures.p99, figures.max, static_cast<unsigned long long>(figures.over));
  if (rig) PrintInsertBlocks(rig->bridge, insertTrack);
  return 0;
}

int RunPlay(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  const std::string engineName = a.Get("engine", "sim");
  int32_t speed = 10000;
  double seconds = -1.0;
  if (a.positional.size() == 1 && engineName == "jack" && !a.Has("out") &&
      (!a.Has("speed") || (ParseInteger(a.Get("speed"), -80000, 80000, speed) && speed != 0)) &&
      (!a.Has("seconds") || (ParseTime(a.Get("seconds"), seconds) && seconds > 0.0 && seconds <= 86400.0))) {
    return RunPlayJack(a.positional[0], speed, seconds, a.Get("insert"));
  }
  int32_t insertTrack = 0;
  std::string plugin;
  if (a.Has("insert") && !ParseInsert(a.Get("insert"), insertTrack, plugin)) return ToolUsage("play");
  if (a.positional.size() != 1 || (engineName != "sim" && engineName != "alsa") ||
      (a.Has("speed") && !ParseInteger(a.Get("speed"), -80000, 80000, speed)) || speed == 0 ||
      (a.Has("seconds") && (!ParseTime(a.Get("seconds"), seconds) || seconds <= 0.0 || seconds > 86400.0)) ||
      (a.Has("out") && engineName != "sim")) {
    return ToolUsage("play");
  }
  Script script;
  Sounds sounds;
  std::vector<Ptr<VPlaylist>> playlists;
  int64_t end = 0;
  if (!LoadPlaylists(a.positional[0], "play", script, sounds, playlists, end)) return 1;
  if (seconds < 0.0) seconds = double(end) / double(script.rate) * 10000.0 / std::abs(double(speed));
  const int64_t frames = int64_t(seconds * double(script.rate) + 0.5);
  if (size_t(insertTrack) > playlists.size()) return ToolUsage("play");
  // The effect runs on the bridge in the engine's path; with the simulated device the
  // bridge waits for the effects, as simulated time has no deadline.
  std::unique_ptr<EffectsRig> rig;
  if (insertTrack > 0) {
    rig = std::make_unique<EffectsRig>(1024, 0, false, engineName == "sim");
    if (!StartInsert(*rig, insertTrack, plugin, int32_t(script.rate))) return 1;
  }

  const std::string out = a.Get("out");
  const std::string temp = out + ".part";
  waveFileWriter writer;
  bool writeFailed = false;
  int64_t kept = 0;
  if (!out.empty() && !writer.Create(waveFileWriter::kPlain, plat::Utf8ToUtf16(temp).c_str(), uint32_t(script.rate), 4, 2)) {
    std::fprintf(stderr, "play: cannot write %s\n", out.c_str());
    return 1;
  }
  std::optional<ScopedManualClock> clock;
  AudioStreamServices::Factory device;
  if (engineName == "sim") {
    clock.emplace();
    device = [&] {
      return plat::CreateSimRingOutput(
          [] { return CurrentClock().Counter(); },
          [&](const float* samples, uint32_t n) {
            const int64_t take = std::min<int64_t>(n, frames - kept);
            if (take <= 0 || out.empty()) return;
            if (!writer.WriteSamples(const_cast<float*>(samples), uint64_t(take), 4)) writeFailed = true;
            kept += take;
          });
    };
  }
  // The simulated device is served from here, in simulated time; ALSA by the engine's timer.
  Ptr<DirectSoundAudioEngine> engine(new DirectSoundAudioEngine(engineName == "sim", device));
  engine->SetSampleSource(Ptr<EngineSampleSource>(new PlaylistSampleSource(playlists, 0, insertTrack - 1)));
  const auto failed = [&](const char* why) {
    if (!out.empty()) {
      writer.Close();
      std::remove(temp.c_str());
    }
    std::fprintf(stderr, "play: %s\n", why);
    return 1;
  };
  if (!engine->SetSampleRate(EngineSampleRate{script.rate, 1}) || !engine->Start()) {
    return failed("the engine could not be started");
  }
  if (speed < 0) engine->StopAt(SAMPLE64(end));
  if (!engine->SetPlaySpeed(speed)) return failed("the engine could not play");
  if (clock) {
    const int64_t stepMs = DirectSoundAudioEngine::kServicePeriodMs;
    const int64_t totalMs = frames * 1000 / script.rate + 2 * stepMs;
    for (int64_t ms = 0; ms < totalMs; ms += stepMs) {
      (*clock)->AdvanceMilliseconds(stepMs);
      engine->PeriodicRoutine();
    }
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(seconds * 1000.0)));
  }
  SAMPLE64 at;
  engine->GetCurrentTime(at);
  const uint64_t underruns = engine->GetUnderruns();
  engine->Shutdown();
  if (!out.empty()) {
    if (writeFailed || !writer.Close()) return failed(("cannot write " + out).c_str());
    if (!plat::ReplaceWithFile(temp, out)) return failed(("cannot write " + out).c_str());
  }
  std::printf("engine: %s\nframes: %lld\nposition: %.0f\nunderruns: %llu\n", engineName.c_str(),
              static_cast<long long>(clock ? kept : frames), at.GetSamples(), static_cast<unsigned long long>(underruns));
  if (rig) PrintInsertBlocks(rig->bridge, insertTrack);
  return 0;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("timeline");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "render") return RunRender(rest);
  if (args[0] == "playlist") return RunPlaylist(rest);
  return ToolUsage("timeline");
}

const ToolCommand g_timeline("timeline", "render [--threads N] SCRIPT OUT.wav | playlist SCRIPT",
                             "build edit lists from a script and render their playlists", Run);
const ToolCommand g_play("play",
                         "SCRIPT --engine sim|alsa|jack [--speed N] [--seconds S] [--out OUT.wav] "
                         "[--insert TRACK:PLUGIN]",
                         "play a timeline script through the ring engine or the callback engine", RunPlay);

}  // namespace

bool LoadTimelineScript(const std::string& path, LoadedTimeline& out, std::string& error) {
  auto sounds = std::make_shared<Sounds>();
  Script script;
  if (!LoadScript(path, script, *sounds, error)) return false;
  out.rate = script.rate;
  out.tracks = script.tracks;
  out.picture = script.picture;
  out.sounds = sounds;
  return true;
}
