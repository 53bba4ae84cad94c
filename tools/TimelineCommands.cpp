// orvix-tool timeline: edit lists built from a small script, rendered through their
// playlists.
//
//   timeline render SCRIPT OUT.wav   builds one edit list per track from the script,
//                                    calculates each track's playlist, mixes the tracks
//                                    and writes the result as a mono 32-bit float WAV
//   timeline playlist SCRIPT         prints every track's playlist entries
//
// The script, one statement a line ('#' starts a comment; times in seconds):
//   rate 48000                      the project sample rate (default 48000)
//   track                           starts the next track
//   clip FILE START LENGTH [offset T] [fadein T] [fadeout T] [level L] [curve C] [gain DB]
//                                   a clip of channel 1 of a WAV/AIFF file, placed on
//                                   top of the current track; level in tenths of a dB
//                                   at the fade's middle (-30 equal power, -60 linear)
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "media/audio/AudioFile.h"
#include "media/audio/waveFileWriter.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "tools/ToolCommand.h"

namespace {

using Samples = std::shared_ptr<const std::vector<float>>;

/// A clip playing the samples of channel 1 of a file, already read into memory.
class FileClip : public VClip {
 public:
  explicit FileClip(Samples samples) : m_samples(std::move(samples)) {}
  FileClip(const FileClip& other) = default;
  const char* GetClassName() const override { return "FileClip"; }
  int32_t GetMediaType() override { return 0; }
  int32_t GetClipType() override { return kClipTypeAudio; }
  Ptr<VClip> Clone() override { return Ptr<VClip>(new FileClip(*this)); }
  SAMPLE64 OriginalDuration() override { return SAMPLE64(int64_t(m_samples->size())); }
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                             bool applyGain, bool, int32_t) override {
    if (bytesPerSample != 4) return false;
    float* out = static_cast<float*>(buffer);
    const double gain = applyGain ? GetGain() : 1.0;
    // The media position of `time`: a time before the clip's start lies on the
    // previous side of the circular day.
    const SAMPLE64 into = time - m_start;
    const int64_t first = (time < m_start ? -int64_t((m_start - time).GetSamples() + 0.5)
                                          : int64_t(into.GetSamples() + 0.5)) +
                          int64_t(GetSourceOffset().GetSamples() + 0.5);
    for (int32_t i = 0; i < count; ++i) {
      const int64_t at = first + i;
      out[i] = (at >= 0 && at < int64_t(m_samples->size())) ? float((*m_samples)[std::size_t(at)] * gain) : 0.0f;
    }
    return true;
  }

 private:
  Samples m_samples;
};

bool ReadChannelOne(const std::string& path, std::vector<float>& out, int32_t& rate, std::string& error) {
  AudioFile file;
  if (!file.OpenFile(plat::Utf8ToUtf16(path).c_str()) || !file.LoadHeader()) {
    error = "cannot read " + path + " as WAV, AIFF or AIFF-C";
    return false;
  }
  const int32_t bits = file.GetBitsPerSample();
  const int32_t channels = file.GetNumChannels();
  const bool isFloat = file.IsFloat();
  const int32_t bytes = bits / 8;
  const bool integer = (bytes == 2 || bytes == 3) && !isFloat;
  if (channels < 1 || (!integer && !(bytes == 4 && isFloat))) {
    error = path + ": only 16-bit, 24-bit and float samples are rendered";
    return false;
  }
  rate = file.GetSampleRate();
  const int64_t frames = file.GetNumSamples();
  out.clear();
  out.reserve(std::size_t(frames));
  std::vector<uint8_t> block(std::size_t(4096) * std::size_t(bytes * channels));
  for (int64_t position = 0; position < frames;) {
    const int32_t want = int32_t(std::min<int64_t>(4096, frames - position));
    const int32_t got = file.ReadSamplesAt(position, block.data(), want);
    if (got <= 0) {
      error = path + ": the samples end early";
      return false;
    }
    for (int32_t i = 0; i < got; ++i) {
      const uint8_t* p = block.data() + std::size_t(i) * std::size_t(bytes * channels);
      float v = 0.0f;
      if (bytes == 2) {
        int16_t s;
        std::memcpy(&s, p, 2);
        v = float(s) / 32768.0f;
      } else if (bytes == 3) {
        const int32_t s = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        v = float(s) / 8388608.0f;
      } else {
        std::memcpy(&v, p, 4);
      }
      out.push_back(v);
    }
    position += got;
  }
  return true;
}

struct Script {
  int32_t rate = 48000;
  std::vector<Ptr<EditList>> tracks;
};

bool ParseTime(const std::string& text, double& seconds) {
  char* end = nullptr;
  errno = 0;
  seconds = std::strtod(text.c_str(), &end);
  return errno == 0 && end != text.c_str() && *end == 0 && std::isfinite(seconds) && seconds >= 0.0 &&
         seconds < 86400.0;
}

bool LoadScript(const std::string& path, Script& script, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::map<std::string, Samples> files;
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
      if (w.size() != 2 || !script.tracks.empty()) return fail("rate comes first, with one value");
      script.rate = std::atoi(w[1].c_str());
      if (!SetSystemSampleRate(script.rate, 1)) return fail("unsupported rate " + w[1]);
    } else if (w[0] == "track") {
      script.tracks.push_back(Ptr<EditList>(new EditList()));
    } else if (w[0] == "clip") {
      if (w.size() < 4 || (w.size() - 4) % 2 != 0) return fail("clip FILE START LENGTH [name value]...");
      if (script.tracks.empty()) script.tracks.push_back(Ptr<EditList>(new EditList()));
      std::filesystem::path file(w[1]);
      if (file.is_relative()) file = base / file;
      Samples& samples = files[file.string()];
      if (!samples) {
        auto loaded = std::make_shared<std::vector<float>>();
        int32_t fileRate = 0;
        std::string why;
        if (!ReadChannelOne(file.string(), *loaded, fileRate, why)) return fail(why);
        if (fileRate != script.rate) return fail(file.string() + " is not at the project rate");
        samples = loaded;
      }
      double start = 0, length = 0;
      if (!ParseTime(w[2], start) || !ParseTime(w[3], length) || length <= 0.0) return fail("bad start or length");
      const auto toSamples = [&](double seconds) { return SAMPLE64(int64_t(std::llround(seconds * script.rate))); };
      Ptr<FileClip> clip(new FileClip(samples));
      clip->SetName(plat::Utf8ToUtf16(file.filename().string()).c_str());
      clip->SetStart(toSamples(start));
      clip->SetDuration(toSamples(length));
      for (std::size_t i = 4; i + 1 < w.size(); i += 2) {
        const std::string& name = w[i];
        const std::string& value = w[i + 1];
        double t = 0;
        if (name == "offset" || name == "fadein" || name == "fadeout") {
          if (!ParseTime(value, t)) return fail("bad " + name);
          if (name == "offset") clip->SetSourceOffset(toSamples(t));
          if (name == "fadein") clip->SetFadeInLength(toSamples(t));
          if (name == "fadeout") clip->SetFadeOutLength(toSamples(t));
        } else if (name == "level") {
          const int32_t level = std::atoi(value.c_str());
          clip->GetFadeIn()->level = level;
          clip->GetFadeOut()->level = level;
        } else if (name == "curve") {
          const int32_t curve = std::atoi(value.c_str());
          clip->GetFadeIn()->curve = curve;
          clip->GetFadeOut()->curve = curve;
        } else if (name == "gain") {
          clip->SetGainTenthsDb(int32_t(std::lround(std::atof(value.c_str()) * 10.0)));
        } else {
          return fail("unknown clip setting " + name);
        }
      }
      if (!script.tracks.back()->AddClipOnTop(Ptr<VClip>(clip))) return fail("the clip has no length");
    } else {
      return fail("unknown statement " + w[0]);
    }
  }
  return true;
}

int RunRender(const std::vector<std::string>& args) {
  if (args.size() != 2) return ToolUsage("timeline");
  Script script;
  std::string error;
  if (!LoadScript(args[0], script, error)) {
    std::fprintf(stderr, "timeline: %s\n", error.c_str());
    return 1;
  }
  int64_t end = 0;
  std::vector<Ptr<SimplePlaylist>> playlists;
  for (const Ptr<EditList>& track : script.tracks) {
    Ptr<SimplePlaylist> playlist(new SimplePlaylist());
    track->CalculatePlaylist(playlist);
    playlists.push_back(playlist);
    if (!track->IsEmpty()) end = std::max(end, int64_t(track->GetEndTime().GetSamples() + 0.5));
  }
  std::vector<float> mix(std::size_t(end), 0.0f), one(std::size_t(end), 0.0f);
  for (const Ptr<SimplePlaylist>& playlist : playlists) {
    if (end == 0) break;
    if (!playlist->FillBufferWithSamples(one.data(), SAMPLE64(), int32_t(end), 4, false, true, true)) {
      std::fprintf(stderr, "timeline: a track could not be rendered\n");
      return 1;
    }
    for (std::size_t i = 0; i < mix.size(); ++i) mix[i] += one[i];
  }
  const std::string out = args[1];
  const std::string temp = out + ".part";
  waveFileWriter writer;
  if (!writer.Create(waveFileWriter::kPlain, plat::Utf8ToUtf16(temp).c_str(), uint32_t(script.rate), 4, 1) ||
      (end > 0 && !writer.WriteSamples(mix.data(), uint64_t(end), 4)) || !writer.Close()) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "timeline: cannot write %s\n", out.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::rename(temp, out, ec);
  if (ec) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "timeline: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("tracks: %zu\nframes: %lld\n", script.tracks.size(), static_cast<long long>(end));
  return 0;
}

int RunPlaylist(const std::vector<std::string>& args) {
  if (args.size() != 1) return ToolUsage("timeline");
  Script script;
  std::string error;
  if (!LoadScript(args[0], script, error)) {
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

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("timeline");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "render") return RunRender(rest);
  if (args[0] == "playlist") return RunPlaylist(rest);
  return ToolUsage("timeline");
}

const ToolCommand g_timeline("timeline", "timeline render SCRIPT OUT.wav | timeline playlist SCRIPT",
                             "build edit lists from a script and render their playlists", Run);

}  // namespace
