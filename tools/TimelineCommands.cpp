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
//                                    plays from the timeline rendered beforehand, so
//                                    that its period never waits for a file. With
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
#include <cerrno>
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

/// The span [from, from + length) of the timeline rendered once through the playlists'
/// own mixdown; the callback engine's periods copy out of it (silence outside it).
class RenderedSampleSource : public EngineSampleSource {
 public:
  const char* GetClassName() const override { return "RenderedSampleSource"; }
  bool Render(PlaylistSampleSource& source, int64_t from, int64_t length) {
    m_from = from;
    m_left.assign(size_t(length), 0.0f);
    m_right.assign(size_t(length), 0.0f);
    bool ok = true;
    for (int64_t at = 0; at < length; at += PlaylistSampleSource::kBlock) {
      const int32_t n = int32_t(std::min<int64_t>(PlaylistSampleSource::kBlock, length - at));
      ok = source.Pull(SAMPLE64(from + at), n, m_left.data() + at, m_right.data() + at) && ok;
    }
    return ok;
  }
  /// Track `track` rendered apart: it passes through its insert as the engine plays it.
  bool RenderInsert(PlaylistSampleSource& source, int32_t track, int64_t from, int64_t length) {
    m_track = track;
    m_insert.assign(size_t(length), 0.0f);
    m_scratch.assign(size_t(PlaylistSampleSource::kBlock), 0.0f);
    std::vector<float> other(static_cast<size_t>(PlaylistSampleSource::kBlock));
    bool ok = true;
    for (int64_t at = 0; at < length; at += PlaylistSampleSource::kBlock) {
      const int32_t n = int32_t(std::min<int64_t>(PlaylistSampleSource::kBlock, length - at));
      ok = source.Pull(SAMPLE64(from + at), n, m_insert.data() + at, other.data()) && ok;
    }
    return ok;
  }
  bool Pull(const SAMPLE64& time, int32_t count, float* left, float* right) override {
    const int64_t t0 = int64_t(std::llround(time.GetSamples())) - m_from;
    const int64_t size = int64_t(m_left.size());
    for (int32_t i = 0; i < count; ++i) {
      const int64_t t = t0 + i;
      const bool inside = t >= 0 && t < size;
      left[i] = inside ? m_left[size_t(t)] : 0.0f;
      right[i] = inside ? m_right[size_t(t)] : 0.0f;
    }
    TrackInsertBridge* bridge = TrackInsertBridge::GetInstance();
    if (m_track < 0 || bridge == nullptr) return true;
    // Read ahead by the insert's latency, as the mixer reads such a track.
    const int64_t ahead = bridge->GetInsertDelay(m_track);
    for (int32_t done = 0; done < count;) {
      const int32_t n = std::min<int32_t>(count - done, int32_t(m_scratch.size()));
      for (int32_t i = 0; i < n; ++i) {
        const int64_t t = t0 + done + i + ahead;
        m_scratch[size_t(i)] = t >= 0 && t < int64_t(m_insert.size()) ? m_insert[size_t(t)] : 0.0f;
      }
      bridge->ProcessTrackInsert(m_track, m_scratch.data(), n, 4);
      for (int32_t i = 0; i < n; ++i) {
        left[done + i] += m_scratch[size_t(i)];
        right[done + i] += m_scratch[size_t(i)];
      }
      done += n;
    }
    return true;
  }

 private:
  int64_t m_from = 0;
  std::vector<float> m_left, m_right;
  int32_t m_track = -1;
  std::vector<float> m_insert, m_scratch;
};

/// The longest span the callback engine's play renders beforehand.
constexpr int64_t kMaxRenderedSeconds = 600;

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
  // Only what the play reaches is rendered: from the start forwards, from the end
  // backwards, a second to spare.
  const double reach = seconds * double(script.rate) * std::abs(double(speed)) / 10000.0 + double(script.rate);
  const int64_t length = std::min<int64_t>(end, int64_t(std::ceil(std::min(reach, 1e15))));
  if (length > kMaxRenderedSeconds * script.rate) {
    std::fprintf(stderr, "play: the callback engine plays at most %lld s of a timeline\n",
                 static_cast<long long>(kMaxRenderedSeconds));
    return 1;
  }
  int32_t insertTrack = 0;
  std::string plugin;
  if (!insert.empty() && (!ParseInsert(insert, insertTrack, plugin) || size_t(insertTrack) > playlists.size())) {
    return ToolUsage("play");
  }
  Ptr<RenderedSampleSource> rendered(new RenderedSampleSource());
  std::vector<Ptr<VPlaylist>> rest = playlists;
  if (insertTrack > 0) rest.erase(rest.begin() + (insertTrack - 1));
  PlaylistSampleSource playlist(rest, 0);
  bool renderedOk = rendered->Render(playlist, speed > 0 ? 0 : end - length, length);
  if (insertTrack > 0) {
    PlaylistSampleSource alone({playlists[size_t(insertTrack - 1)]}, 0);
    renderedOk = rendered->RenderInsert(alone, insertTrack - 1, speed > 0 ? 0 : end - length, length) && renderedOk;
  }
  if (!renderedOk) {
    std::fprintf(stderr, "play: the timeline could not be rendered\n");
    return 1;
  }
  std::unique_ptr<EffectsRig> rig;
  if (insertTrack > 0) {
    rig = std::make_unique<EffectsRig>(1024, 0, false, false);
    if (!StartInsert(*rig, insertTrack, plugin, int32_t(script.rate))) return 1;
  }
  LoadAudioEngineConfig();
  if (g_audioEngineSettings.bufferSize < 1) g_audioEngineSettings.bufferSize = 9600;
  const std::string server = plat::Utf16ToUtf8(g_audioEngineSettings.driverName);
  Ptr<AsioAudioEngine> engine(new AsioAudioEngine([server] { return plat::CreateJackCallbackAudio(server); }));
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
  engine->SetSampleSource(Ptr<EngineSampleSource>(rendered.get()));
  if (!engine->GetDevice()->ConnectOutputsToPlayback()) {
    std::fprintf(stderr, "play: the outputs could not all be connected to the server's playback ports\n");
  }
  if (speed < 0) engine->StopAt(SAMPLE64(end));
  const uint64_t begun = engine->GetDevice()->FrameTime();
  if (!engine->SetPlaySpeed(speed)) {
    engine->Shutdown();
    std::fprintf(stderr, "play: the engine could not play\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(seconds * 1000.0)));
  SAMPLE64 at;
  engine->GetCurrentTime(at);
  // The server's own count of what it played meanwhile (32 bits of it: a JACK frame
  // time wraps), against which the head's move can be judged on a busy machine too.
  const uint64_t served = (engine->GetDevice()->FrameTime() - begun) & 0xFFFFFFFFu;
  const AsioAudioEngine::Statistics stats = engine->GetStatistics();
  const uint32_t period = engine->GetPeriodFrames();
  const int32_t rate = engine->GetSampleRate().numerator;
  const uint32_t latency = engine->GetLatencies().output;
  engine->Shutdown();
  std::printf(
      "engine: jack\nrate: %d\nperiod: %u\nframes: %lld\nposition: %.0f\nperiods: %llu\nxruns: %llu\nserved: %llu\n"
      "latency: %u\n",
      rate, unsigned(period), static_cast<long long>(seconds * rate + 0.5), at.GetSamples(),
      static_cast<unsigned long long>(stats.cycles), static_cast<unsigned long long>(stats.xruns),
      static_cast<unsigned long long>(served), unsigned(latency));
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
