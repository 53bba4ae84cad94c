#include "formats/project/DataPushScript.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/VClip.h"

namespace {

constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxWords = 64;
constexpr size_t kMaxNames = 100000;

// Splits a line into words; quoted words keep their spaces. False for an open quote.
bool Split(const std::string& line, std::vector<std::string>& words) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t' && line[i] != '\r'))) {
      const char c = line[i++];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted && c == '\\' && i < line.size()) {
        word += line[i++];
      } else {
        word += c;
      }
    }
    if (quoted) return false;
    if (words.size() >= kMaxWords) return false;
    words.push_back(word);
  }
  return true;
}

bool ParseInt(const std::string& text, int64_t& value, int64_t low, int64_t high) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != 0 || errno != 0 || v < low || v > high) return false;
  value = v;
  return true;
}

bool ParseInt32(const std::string& text, int32_t& value) {
  int64_t v = 0;
  if (!ParseInt(text, v, INT32_MIN, INT32_MAX)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

std::u16string Wide(const std::string& text) { return plat::Utf8ToUtf16(text); }

std::string GuidText(const MediaGuid& guid) { return plat::Utf16ToUtf8(guid.ToString()); }

}  // namespace

bool DataPushScript::ParseTime(const std::string& text, SAMPLE64& time) {
  if (text.empty() || text.size() > 64) return false;
  int h = 0, m = 0, s = 0, f = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d:%d%c", &h, &m, &s, &f, &tail) == 4) {
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || f < 0 || f > 119) return false;
    SAMPLE64 t;
    t.SetHMSF(h, m, s, f, 0, 0);
    if (t.IsUndefined()) return false;
    time = t;
    return true;
  }
  if (text.back() == 's') {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() - 1 || !std::isfinite(seconds) || std::fabs(seconds) > 86400.0 * 4) {
      return false;
    }
    const double rate = double(CurrentTimeDomain().GetSampleRateNumerator()) /
                        std::max(1, CurrentTimeDomain().GetSampleRateDenominator());
    time = SAMPLE64(seconds * rate);
    return true;
  }
  int64_t samples = 0;
  if (!ParseInt(text, samples, -int64_t(1) << 40, int64_t(1) << 40)) return false;
  time = SAMPLE64(samples);
  return true;
}

bool DataPushScript::ParseGuid(const std::string& text, MediaGuid& guid) const {
  if (text == "0") {
    guid = MediaGuid();
    return true;
  }
  if (!text.empty() && text[0] == '$') {
    auto found = m_names.find(text.substr(1));
    if (found == m_names.end()) return false;
    guid = found->second;
    return true;
  }
  std::string digits;
  for (char c : text) {
    if (c == '_') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits += c;
  }
  if (digits.size() != 32) return false;
  guid = MediaGuid(std::strtoull(digits.substr(0, 16).c_str(), nullptr, 16),
                   std::strtoull(digits.substr(16).c_str(), nullptr, 16));
  return true;
}

bool DataPushScript::Run(const std::string& text) {
  m_errors.clear();
  m_answers.clear();
  size_t start = 0;
  int lineNumber = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    std::vector<std::string> words;
    if (line.size() > kMaxLine || !Split(line, words)) {
      m_errors.push_back("line " + std::to_string(lineNumber) + ": does not read");
      continue;
    }
    if (words.empty()) continue;
    std::string result;
    if (!RunLine(words, result)) {
      m_errors.push_back("line " + std::to_string(lineNumber) + ": " + (result.empty() ? "does not read" : result));
      continue;
    }
    if (m_echo) {
      std::string echo;
      for (const std::string& w : words) {
        if (!echo.empty()) echo += ' ';
        echo += w.find(' ') != std::string::npos || w.empty() ? "\"" + w + "\"" : w;
      }
      m_echo(result.empty() ? echo : echo + " -> " + result);
    }
  }
  return m_errors.empty();
}

bool DataPushScript::RunLine(const std::vector<std::string>& w, std::string& result) {
  // "$name = Operation ..." assigns the guid the operation answers.
  std::string assign;
  std::vector<std::string> words = w;
  if (words.size() >= 3 && words[0].size() > 1 && words[0][0] == '$' && words[1] == "=") {
    assign = words[0].substr(1);
    words.erase(words.begin(), words.begin() + 2);
  }
  const std::string& op = words[0];
  const size_t n = words.size();
  auto path = [this](const std::string& p) { return m_mapPath ? m_mapPath(p) : Wide(p); };
  auto answer = [this, &result](bool value) {
    m_answers.push_back(value);
    result = value ? "true" : "false";
    return true;
  };
  auto named = [&](const MediaGuid& guid) {
    result = GuidText(guid);
    if (assign.empty()) return true;
    if (m_names.size() >= kMaxNames && m_names.find(assign) == m_names.end()) return false;
    m_names[assign] = guid;
    return true;
  };
  if (!assign.empty() && op != "GetMediaGuidForFile" && op != "GetGuidForCookie") return false;

  if (op == "NewProject" && n == 5) {
    int32_t video = 0, audio = 0;
    if (!ParseInt32(words[2], video) || !ParseInt32(words[3], audio)) return false;
    const std::u16string file = words[1] == "-" ? u"" : path(words[1]);
    const std::u16string notes = Wide(words[4]);
    m_seam.NewProject(words[1] == "-" ? nullptr : file.c_str(), video, audio,
                      words[4] == "-" ? nullptr : notes.c_str());
    return true;
  }
  if (op == "SetProjectName" && n == 2) return answer(m_seam.SetProjectName(path(words[1]).c_str()));
  if (op == "SetProjectNotes" && n == 2) return answer(m_seam.SetProjectNotes(Wide(words[1]).c_str()));
  if (op == "SetSourceFormat" && n == 2) {
    m_seam.SetSourceFormat(words[1].c_str());
    return true;
  }
  if (op == "SetSampleRate" && n == 2) {
    SeamRate rate;
    const size_t slash = words[1].find('/');
    if (!ParseInt32(words[1].substr(0, slash), rate.numerator)) return false;
    rate.denominator = 1;
    if (slash != std::string::npos && !ParseInt32(words[1].substr(slash + 1), rate.denominator)) return false;
    return answer(m_seam.SetSampleRate(rate));
  }
  if (op == "SetFrameRate" && (n == 2 || n == 3)) {
    const size_t slash = words[1].find('/');
    int32_t num = 0, den = 1;
    if (!ParseInt32(words[1].substr(0, slash), num)) return false;
    if (slash != std::string::npos && !ParseInt32(words[1].substr(slash + 1), den)) return false;
    if (n == 3 && words[2] != "df") return false;
    return answer(m_seam.SetFrameRate(FrameRate(num, den, n == 3)));
  }
  if (op == "AddTrack" && n >= 4 && n <= 6) {
    int32_t type = 0, number = 0, safe = 0, gain = 0;
    if (!ParseInt32(words[1], type) || !ParseInt32(words[3], number)) return false;
    if (n >= 5 && !ParseInt32(words[4], safe)) return false;
    if (n == 6 && !ParseInt32(words[5], gain)) return false;
    const std::u16string name = Wide(words[2]);
    return answer(m_seam.AddTrack(type, words[2] == "-" ? nullptr : name.c_str(), number, safe != 0, gain));
  }
  if (op == "SetTrackRecordSeedName" && n == 5) {
    int32_t type = 0, number = 0, seed = 0;
    if (!ParseInt32(words[1], type) || !ParseInt32(words[2], number) || !ParseInt32(words[4], seed)) return false;
    return answer(m_seam.SetTrackRecordSeedName(type, number, Wide(words[3]).c_str(), static_cast<int16_t>(seed)));
  }
  if (op == "GetMediaGuidForFile" && n == 2) return named(m_seam.GetMediaGuidForFile(path(words[1]).c_str(), nullptr));
  if (op == "GetGuidForCookie" && n == 3) {
    int64_t cookie = 0;
    if (!ParseInt(words[2], cookie, 0, UINT32_MAX)) return false;
    return named(m_seam.GetGuidForCookie(Wide(words[1]).c_str(), static_cast<uint32_t>(cookie)));
  }
  if (op == "AddAudioMedia" && n == 2) {
    MediaGuid guid;
    if (!ParseGuid(words[1], guid)) return false;
    return answer(m_seam.AddAudioMedia(guid, nullptr));
  }
  if ((op == "AddClip" && n >= 6) || (op == "AddStereoClip" && n >= 7)) {
    PushClip clip;
    SAMPLE64 length;
    if (!ParseInt32(words[1], clip.mediaType) || !ParseInt32(words[2], clip.track) ||
        !ParseTime(words[3], clip.position) || !ParseTime(words[4], length) || !ParseGuid(words[5], clip.guid)) {
      return false;
    }
    clip.lengthPtu = length.GetPtu();
    if (words[4].size() > 0 && words[4][0] == '-') clip.lengthPtu = -1;
    if (length.GetPtu() == 0) clip.lengthPtu = 0;
    MediaGuid second;
    int32_t secondChannel = 1;
    size_t first = 6;
    if (op == "AddStereoClip") {
      if (!ParseGuid(words[6], second)) return false;
      first = 7;
    }
    clip.sourceIn = SAMPLE64(int64_t(0));
    clip.referenceTime = SAMPLE64(int64_t(0));
    m_fadeIn = FadeRecord();
    m_fadeOut = FadeRecord();
    for (size_t i = first; i < n; ++i) {
      const size_t eq = words[i].find('=');
      if (eq == std::string::npos) return false;
      const std::string key = words[i].substr(0, eq);
      const std::string value = words[i].substr(eq + 1);
      int32_t v = 0;
      if (key == "channel" && ParseInt32(value, v)) {
        clip.channel = static_cast<int16_t>(v);
      } else if (key == "channel2" && ParseInt32(value, v)) {
        secondChannel = v;
      } else if (key == "in" && ParseTime(value, clip.sourceIn)) {
      } else if (key == "ref" && ParseTime(value, clip.referenceTime)) {
      } else if (key == "name") {
        clip.name = Wide(value);
      } else if (key == "gain" && ParseInt32(value, m_gain)) {
        clip.gain = &m_gain;
      } else if (key == "layer" && ParseInt32(value, clip.layer)) {
      } else if (key == "flags") {
        const size_t comma = value.find(',');
        int32_t a = 0, b = 0;
        if (comma == std::string::npos || !ParseInt32(value.substr(0, comma), a) ||
            !ParseInt32(value.substr(comma + 1), b)) {
          return false;
        }
        clip.flags[0] = static_cast<uint8_t>(a);
        clip.flags[1] = static_cast<uint8_t>(b);
      } else if (key == "fadein" || key == "fadeout") {
        FadeRecord& fade = key == "fadein" ? m_fadeIn : m_fadeOut;
        const size_t at = value.find('@');
        SAMPLE64 fadeLength;
        if (!ParseTime(value.substr(0, at), fadeLength)) return false;
        fade.length = fadeLength;
        if (at != std::string::npos) {
          // LEVEL[/CURVE]: tenths of a decibel at the fade's middle, and its bend.
          const std::string shape = value.substr(at + 1);
          const size_t slash = shape.find('/');
          if (!ParseInt32(shape.substr(0, slash), fade.level)) return false;
          if (slash != std::string::npos && !ParseInt32(shape.substr(slash + 1), fade.curve)) return false;
        }
        if (key == "fadein") {
          clip.fadeIn = &m_fadeIn;
        } else {
          clip.fadeOut = &m_fadeOut;
        }
      } else {
        return false;
      }
    }
    Ptr<VClip> made = op == "AddClip" ? m_seam.AddClip(clip)
                                      : m_seam.AddStereoClip(clip, second, static_cast<int16_t>(secondChannel));
    result = made ? "clip" : "null";
    return true;
  }
  if (op == "AddDissolve" && n >= 6) {
    int32_t type = 0, track = 0, kind = 0;
    SAMPLE64 start, length;
    if (!ParseInt32(words[1], type) || !ParseInt32(words[2], track) || !ParseTime(words[3], start) ||
        !ParseTime(words[4], length) || !ParseInt32(words[5], kind)) {
      return false;
    }
    MediaGuid source;
    bool hasSource = false;
    SAMPLE64 offset(int64_t(0));
    for (size_t i = 6; i < n; ++i) {
      if (words[i].rfind("source=", 0) == 0 && ParseGuid(words[i].substr(7), source)) {
        hasSource = true;
      } else if (words[i].rfind("offset=", 0) != 0 || !ParseTime(words[i].substr(7), offset)) {
        return false;
      }
    }
    int64_t lengthPtu = length.GetPtu();
    if (words[4][0] == '-') lengthPtu = -1;
    return answer(m_seam.AddDissolve(type, track, start, lengthPtu, hasSource ? &source : nullptr, offset.GetPtu(), kind));
  }
  if (op == "AddLocator" && n == 5) {
    SAMPLE64 time;
    int32_t kind = 0, number = 0;
    if (!ParseTime(words[1], time) || !ParseInt32(words[2], kind) || !ParseInt32(words[3], number)) return false;
    m_seam.AddLocator(time, kind, number, Wide(words[4]).c_str());
    return true;
  }
  if (op == "SetProjectRange" && n == 3) {
    SAMPLE64 a, b;
    if (!ParseTime(words[1], a) || !ParseTime(words[2], b)) return false;
    m_seam.SetProjectRange(a, b);
    return true;
  }
  if (op == "EndOfImport" && n == 1) {
    m_seam.EndOfImport();
    return true;
  }
  if (op == "RefreshProject" && n == 1) {
    m_seam.RefreshProject();
    return true;
  }
  return false;
}
