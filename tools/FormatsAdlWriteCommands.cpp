// orvix-tool formats adl write: runs the AES31 decision-list writer one operation per
// line of a calls file, so that lists can be made and checked without a project.
//
//   formats adl write CALLS OUT.adl
//
// A line of CALLS is an operation and its values, separated by blanks; texts with blanks
// are written in double quotes ("" inside a quoted text is one quote). Times are sample
// counts at the sequence's rate. Empty lines and lines from # on are skipped.
//   open
//   version CREATOR MAJOR BUILD
//   project TITLE NOTES ORIGINATOR SAMPLERATE RATECODE DROP   (0 24, 1 25, 2 29.97, 4 30, 5 23.976)
//   project-frc FRC TITLE NOTES DROP SAMPLERATE              (the program's frame-rate codes)
//   source-index | end-source-index | event-list | end-event-list
//   source PATH START LENGTH [IDENTIFIER [TAPE]]            (PATH a program path, C:\...)
//   track N
//   entry SOURCE CHANNEL START OFFSET LENGTH [fadein=N] [fadeout=N] [xfade=N] [gain=LINEAR] [name=TEXT]
//   close
// Exit status: 0 done; 1 when an operation fails (the line is told); 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "formats/project/Aes31Writer.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/TimeDomain.h"
#include "tools/FormatsImport.h"
#include "tools/ToolCommand.h"

namespace {

bool Split(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) return false;
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            word += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        word += line[i++];
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    }
    words.push_back(word);
  }
  return true;
}

bool Integer(const std::string& text, int64_t& value) {
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && end != nullptr && *end == 0;
}

bool Real(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == 0;
}

class CallRunner {
 public:
  explicit CallRunner(std::u16string out) : m_out(std::move(out)) {}

  /// Runs one line; false with `error` set when it fails.
  bool Run(const std::vector<std::string>& w, std::string& error) {
    const std::string& op = w[0];
    const size_t n = w.size();
    int64_t a = 0, b = 0, c = 0;
    double r = 0;
    if (op == "open" && n == 1) return m_writer.Open(m_out.c_str()) || Err(error, "the list cannot be made");
    if (op == "version" && n == 4 && Integer(w[2], a) && Integer(w[3], b)) {
      return m_writer.WriteVersion(w[1].c_str(), int32_t(a), int32_t(b)) || Err(error, "failed");
    }
    if (op == "project" && n == 7 && Real(w[4], r) && Integer(w[5], a) && Integer(w[6], b)) {
      return m_writer.WriteProjectAndSequence(w[1], w[2], w[3], r, int32_t(a), b != 0) || Err(error, "refused");
    }
    if (op == "project-frc" && n == 6 && Integer(w[1], a) && Integer(w[4], b) && Real(w[5], r)) {
      return m_writer.WriteProjectAndSequenceForRateCode(int32_t(a), w[2], w[3], b != 0, r) || Err(error, "refused");
    }
    if (op == "source-index" && n == 1) return m_writer.BeginSourceIndex() || Err(error, "failed");
    if (op == "end-source-index" && n == 1) return m_writer.EndSourceIndex() || Err(error, "failed");
    if (op == "event-list" && n == 1) return m_writer.BeginEventList() || Err(error, "failed");
    if (op == "end-event-list" && n == 1) return m_writer.EndEventList() || Err(error, "failed");
    if (op == "close" && n == 1) return m_writer.Close() || Err(error, "the list was not written");
    if (op == "track" && n == 2 && Integer(w[1], a)) {
      m_writer.SetTrackNumber(int32_t(a));
      return true;
    }
    if (op == "source" && n >= 4 && n <= 6 && Integer(w[2], a) && Integer(w[3], b)) {
      const std::string identifier = n >= 5 ? w[4] : std::string();
      const std::string tape = n >= 6 ? w[5] : std::string();
      const int32_t index = m_writer.AddSource(plat::Utf8ToUtf16(w[1]), Time(a), Time(b), identifier,
                                               n >= 6 ? &tape : nullptr);
      if (index == 0) return Err(error, "failed");
      std::printf("source %d\n", int(index));
      return true;
    }
    if (op == "entry" && n >= 6 && Integer(w[1], a) && Integer(w[2], b)) {
      Aes31Event e;
      e.sourceIndex = int32_t(a);
      e.sourceChannel = int32_t(b);
      int64_t start = 0, offset = 0, length = 0;
      if (!Integer(w[3], start) || !Integer(w[4], offset) || !Integer(w[5], length)) return Err(error, "bad times");
      e.destinationStart = Time(start);
      e.sourceOffset = Time(offset);
      e.length = Time(length);
      e.fadeIn = e.fadeOut = e.crossfade = Time(0);
      for (size_t i = 6; i < n; ++i) {
        const size_t eq = w[i].find('=');
        if (eq == std::string::npos) return Err(error, "bad value " + w[i]);
        const std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
        if (key == "name") {
          e.name = value;
        } else if (key == "gain" && Real(value, r)) {
          e.gain = float(r);
        } else if ((key == "fadein" || key == "fadeout" || key == "xfade") && Integer(value, c)) {
          (key == "fadein" ? e.fadeIn : key == "fadeout" ? e.fadeOut : e.crossfade) = Time(c);
        } else {
          return Err(error, "bad value " + w[i]);
        }
      }
      return m_writer.AddEntry(e) || Err(error, "failed");
    }
    return Err(error, "unknown operation or wrong values: " + op);
  }

 private:
  static bool Err(std::string& error, const std::string& text) {
    error = text;
    return false;
  }
  SAMPLE64 Time(int64_t samples) const {
    const __int128 ptu =
        __int128(samples) * kPtuPerSecond * m_writer.GetRateDenominator() / m_writer.GetRateNumerator();
    return SAMPLE64(PTU(int64_t(ptu)));
  }

  std::u16string m_out;
  Aes31Writer m_writer;
};

}  // namespace

int RunFormatsAdlWrite(const std::vector<std::string>& args) {
  const ToolArgs a = ToolArgs::Parse(args);
  if (a.positional.size() != 2) return ToolUsage("formats");
  std::ifstream calls(a.positional[0], std::ios::binary);
  if (!calls) {
    std::fprintf(stderr, "formats: cannot read %s\n", a.positional[0].c_str());
    return 1;
  }
  CallRunner runner(NativeToProgramPath(a.positional[1]));
  std::string line, error;
  std::vector<std::string> words;
  for (int number = 1; std::getline(calls, line); ++number) {
    if (!Split(line, words)) {
      std::fprintf(stderr, "formats: line %d: a quote is not closed\n", number);
      return 1;
    }
    if (words.empty()) continue;
    if (!runner.Run(words, error)) {
      std::fprintf(stderr, "formats: line %d: %s: %s\n", number, words[0].c_str(), error.c_str());
      return 1;
    }
  }
  return 0;
}
