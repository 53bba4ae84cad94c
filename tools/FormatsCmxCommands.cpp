// orvix-tool formats cmx, formats textline and formats tokens --format qn3:
//   formats cmx read FILE [--fps N] [--numbered-reels] [--write OUT] [--sort record|source]
//                         [--joins CHANNELS,IN,OUT] [--pieces]
//       reads a CMX-style edit decision list (at N frames a second: 23.976, 24, 25,
//       29.97, 30, 50, 59.94 or 60, with "df" after 29.97 or 59.94 for drop-frame
//       timecode; the project's rate by default) and prints
//       every event: number, kind, channels, transition, the record times and each
//       side's reel, source times (as timecode and frame count), play rate and the
//       record out it had before a dissolve; then its comments; then "not held N" and a
//       line for each line the list could not hold whole ("left out line L event NNN:
//       why", or "partly ..." when only a channel or a speed is lost). --sort orders the events
//       first, --write writes the list back, --joins marks and prints the events that
//       join the source piece of channel word CHANNELS from timecode IN to OUT, and
//       --pieces prints the source pieces the list uses.
//   formats textline LINE OP...
//       runs the line tokenizer's readers on LINE, one OP after another, and prints each
//       result and the position: line, more, skip, skipword, word, word:SIZE,
//       next:DELIM, integer, real, timecode, timecode:FPS[:df], literal:TEXT, char:C.
//   formats tokens --format qn3 FILE
//       each token of a QN3 list with its line, name and value.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/project/CmxEdl.h"
#include "formats/qn4/Qn3Parse.h"
#include "runtime/FrameRate.h"
#include "runtime/TextTokenizer.h"
#include "runtime/TimeDomain.h"
#include "tools/ToolCommand.h"

namespace {

std::string Trim(const std::string& text) {
  const size_t from = text.find_first_not_of(' ');
  return from == std::string::npos ? std::string() : text.substr(from);
}

const char* KindName(int32_t kind) {
  switch (kind) {
    case cmx::kCut: return "cut";
    case cmx::kDissolve: return "dissolve";
    case cmx::kComment: return "comment";
    case cmx::kMotion: return "motion";
    case cmx::kEmptyLine: return "empty";
    case cmx::kExtraChannels: return "channels";
    case cmx::kFrameCodeMode: return "fcm";
    default: return "unknown";
  }
}

std::string Time(const cmx::EDL& edl, int32_t frames, bool drop) {
  return edl.TimecodeText(frames, drop) + "/" + std::to_string(frames);
}

void PrintSide(const cmx::EDL& edl, const char* name, const cmx::EdlSide& side, bool withRecordOut) {
  std::printf("  side %s reel=%s in=%s out=%s rate=%.2f drop=%d", name, Trim(edl.ReelText(side.reel)).c_str(),
              Time(edl, side.sourceIn, side.dropFrame).c_str(), Time(edl, side.sourceOut, side.dropFrame).c_str(),
              side.playRate, side.dropFrame ? 1 : 0);
  if (withRecordOut) std::printf(" recordout=%s", Time(edl, side.recordOut, edl.IsRecordDropFrame()).c_str());
  std::printf("\n");
}

void PrintEvent(const cmx::EDL& edl, const cmx::EdlEvent& e) {
  std::printf("event %03d kind=%s channels=%s", int(e.number), KindName(e.kind), cmx::EDL::ChannelText(e).c_str());
  if (e.kind == cmx::kCut || e.kind == cmx::kDissolve) {
    std::printf(" record=%s-%s", Time(edl, e.recordIn, edl.IsRecordDropFrame()).c_str(),
                Time(edl, e.recordOut, edl.IsRecordDropFrame()).c_str());
  }
  if (e.kind == cmx::kDissolve) {
    std::printf(" transition=%s duration=%d", e.transition.empty() ? "D" : e.transition.c_str(), int(e.duration));
  }
  if (e.joined) std::printf(" joined");
  std::printf("\n");
  if (e.kind == cmx::kCut || e.kind == cmx::kDissolve) {
    PrintSide(edl, "A", e.a, e.kind == cmx::kDissolve);
    if (e.kind == cmx::kDissolve) PrintSide(edl, "B", e.b, false);
  }
  for (int32_t index : e.comments) std::printf("  comment %s\n", edl.Comment(index).c_str());
}

bool ParseFps(const std::string& text, double& rate, bool& drop) {
  drop = text.size() > 2 && text.compare(text.size() - 2, 2, "df") == 0;
  const std::string number = drop ? text.substr(0, text.size() - 2) : text;
  static const double kRates[] = {23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  if (end == nullptr || *end != 0) return false;
  for (double r : kRates) {
    if (value > r - 0.005 && value < r + 0.005) {
      rate = r;
      // Drop-frame timecode exists at 29.97 and 59.94 only.
      return !drop || r == 29.97 || r == 59.94;
    }
  }
  return false;
}

int RunCmx(const std::vector<std::string>& args) {
  const ToolArgs a = ToolArgs::Parse(args, {"numbered-reels", "pieces"});
  if (a.positional.size() != 2 || a.positional[0] != "read") return ToolUsage("formats");
  double fps = 0;
  bool drop = false;
  if (a.Has("fps") && !ParseFps(a.Get("fps"), fps, drop)) {
    std::fprintf(stderr, "formats: %s is no frame rate of a list\n", a.Get("fps").c_str());
    return 2;
  }
  cmx::EDL edl(fps, drop);
  edl.SetNumberedReels(a.Has("numbered-reels"));
  const std::string& path = a.positional[1];
  if (!edl.Read(path)) {
    std::fprintf(stderr, "formats: cannot read %s\n", path.c_str());
    return 1;
  }
  const std::string sort = a.Get("sort");
  if (sort == "record") {
    edl.SortByRecord(true);
  } else if (sort == "source") {
    edl.SortBySource();
  } else if (!sort.empty()) {
    return ToolUsage("formats");
  }
  if (a.Has("joins")) {
    // CHANNELS,IN,OUT
    const std::string spec = a.Get("joins");
    const size_t c1 = spec.find(','), c2 = c1 == std::string::npos ? c1 : spec.find(',', c1 + 1);
    if (c2 == std::string::npos) return ToolUsage("formats");
    cmx::EdlEvent channels;
    const std::string word = spec.substr(0, c1);
    // The channel word as a list line gives it.
    TextTokenizer t;
    t.SetLine(("000 BL " + word + " C " + spec.substr(c1 + 1, c2 - c1 - 1) + " " + spec.substr(c2 + 1)).c_str());
    cmx::EdlPiece piece;
    int32_t number = 0, in = 0, out = 0;
    char text[64];
    if (!t.ReadInteger(number) || !t.ReadWord(text, sizeof text) || !t.ReadWord(text, sizeof text) ||
        !t.MatchLiteral("C") || !t.ReadTimecodeAtRate(edl.GetFps(), edl.IsDropFrame(), in) ||
        !t.ReadTimecodeAtRate(edl.GetFps(), edl.IsDropFrame(), out)) {
      std::fprintf(stderr, "formats: --joins takes CHANNELS,IN,OUT\n");
      return 2;
    }
    channels.video = word.find_first_of("Vv") != std::string::npos;
    if (word == "A" || word == "B") channels.audio[0] = true;
    if (word == "B") channels.video = true;
    if (word == "AA") channels.audio[0] = channels.audio[1] = true;
    for (char ch : word) {
      if (ch >= '1' && ch <= '8') channels.audio[ch - '1'] = true;
    }
    piece.channels = channels.ChannelKey();
    piece.sourceIn = in;
    piece.sourceOut = out;
    const cmx::EdlPiece joined = edl.FindJoinsAndOptimise(piece, true, true);
    std::printf("joined %s-%s\n", Time(edl, joined.sourceIn, false).c_str(), Time(edl, joined.sourceOut, false).c_str());
  }
  std::printf("events %zu fps %d%s fcm %s\n", edl.Events().size(), int(edl.GetFps()), edl.IsDropFrame() ? " df" : "",
              edl.HasFrameCodeMode() ? (edl.IsFrameCodeDrop() ? "drop" : "non-drop") : "none");
  for (const cmx::EdlEvent& e : edl.Events()) PrintEvent(edl, e);
  // What the list could not hold, by line and event number: nothing goes in silence.
  std::printf("not held %zu\n", edl.Problems().size() + size_t(edl.ProblemsNotListed()));
  for (const cmx::EdlProblem& p : edl.Problems()) {
    std::printf("%s line %d event %03d: %s\n", p.dropped ? "left out" : "partly", int(p.line), int(p.event),
                p.text.c_str());
  }
  if (edl.ProblemsNotListed() > 0) std::printf("and %d more lines not held\n", int(edl.ProblemsNotListed()));
  if (a.Has("pieces")) {
    for (const cmx::EdlPiece& p : edl.BuildPieceIndex()) {
      std::printf("piece reel=%s channels=0x%x in=%s out=%s events", Trim(edl.ReelText(p.reel)).c_str(),
                  unsigned(p.channels), Time(edl, p.sourceIn, p.mode != 0).c_str(),
                  Time(edl, p.sourceOut, p.mode != 0).c_str());
      for (int32_t n : p.events) std::printf(" %03d", int(n));
      std::printf("\n");
    }
  }
  if (a.Has("write")) {
    if (!edl.Write(a.Get("write"))) {
      std::fprintf(stderr, "formats: cannot write %s\n", a.Get("write").c_str());
      return 1;
    }
    std::printf("written %s\n", a.Get("write").c_str());
  }
  return 0;
}

}  // namespace

int RunFormatsTextline(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("formats");
  TextTokenizer t;
  const bool set = t.SetLine(args[0].c_str());
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& op = args[i];
    const size_t colon = op.find(':');
    const std::string name = op.substr(0, colon);
    const std::string param = colon == std::string::npos ? std::string() : op.substr(colon + 1);
    bool ok = false;
    std::string value;
    if (op == "line") {
      ok = set;
      value = std::to_string(t.GetLength()) + " \"" + t.GetLine() + "\"";
    } else if (op == "more") {
      ok = t.HasMore();
    } else if (op == "skip") {
      t.SkipWhitespace();
      ok = true;
    } else if (op == "skipword") {
      t.SkipWord();
      ok = true;
    } else if (name == "word") {
      const size_t size = param.empty() ? 256 : size_t(std::max(1, std::min(256, std::atoi(param.c_str()))));
      std::vector<char> buffer(size + 8, 0x55);
      ok = t.ReadWord(buffer.data(), size);
      value = "\"" + std::string(buffer.data(), ok ? std::strlen(buffer.data()) : 0) + "\"";
      // Nothing past the buffer was touched.
      for (size_t k = size; k < buffer.size(); ++k) {
        if (buffer[k] != 0x55) value += " overrun";
      }
    } else if (name == "next") {
      char buffer[256];
      ok = t.NextWord(buffer, param.c_str());
      value = "\"" + std::string(buffer) + "\"";
    } else if (op == "integer") {
      int32_t n = 0;
      ok = t.ReadInteger(n);
      if (ok) value = std::to_string(n);
    } else if (op == "real") {
      double r = 0;
      ok = t.ReadReal(r);
      if (ok) {
        char text[64];
        std::snprintf(text, sizeof text, "%.6g", r);
        value = text;
      }
    } else if (op == "timecode") {
      int32_t frames = 0;
      ok = t.ReadTimecode(frames);
      if (ok) value = std::to_string(frames);
    } else if (name == "timecode") {
      int32_t frames = 0;
      const int32_t fps = std::atoi(param.c_str());
      ok = t.ReadTimecodeAtRate(fps, param.find(":df") != std::string::npos, frames);
      if (ok) value = std::to_string(frames);
    } else if (name == "literal") {
      ok = t.MatchLiteral(param.c_str());
    } else if (name == "char") {
      ok = !param.empty() && t.MatchChar(param[0]);
    } else {
      std::fprintf(stderr, "formats: textline has no operation %s\n", op.c_str());
      return 2;
    }
    std::printf("%s %s%s%s pos %d%s\n", op.c_str(), ok ? "true" : "false", value.empty() ? "" : " ", value.c_str(),
                int(t.GetPosition()), t.HasMore() ? "" : " end");
  }
  return 0;
}

int RunFormatsCmx(const std::vector<std::string>& args) { return RunCmx(args); }

int RunFormatsQn3Tokens(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    std::fprintf(stderr, "formats: cannot open %s\n", path.c_str());
    return 1;
  }
  Qn3Parse scan(file.get(), nullptr);
  try {
    Qn4Token value;
    for (int token = scan.Next(value); token != 0; token = scan.Next(value)) {
      const std::string name = Qn3Parse::TokenName(token);
      if (name == "number") {
        std::printf("%d number %.17g\n", int(scan.line), value.number);
      } else if (name == "string") {
        std::printf("%d string \"%s\"\n", int(scan.line), value.text);
      } else {
        std::printf("%d %s\n", int(scan.line), name.c_str());
      }
    }
  } catch (const QN3_ErrorStruct& e) {
    std::fprintf(stderr, "formats: %s:%d: %s\n", path.c_str(), int(e.line), e.what());
    return 1;
  }
  return 0;
}
