// orvix-tool formats opentl and formats tokens --format opentl: OpenTL projects written
// call by call through the project writer (standing in for the export job that drives
// it), and the tokens the OpenTL scanner finds in a file.
//
//   formats opentl write CALLS OUT.tl  runs the writer operations of CALLS, one a line:
//       open                           (starts OUT.tl; done before the first other line
//                                      when CALLS has no open line)
//       header RATE "NAME" RATECODE DROP   (RATECODE 0 = 24 fps, 1 = 25, 2 = 29.97, 4 = 30)
//       track NUMBER "NAME"
//       event "NAME" POSITION OFFSET FADEIN LENGTH FADEOUT GAINDB PATH [muted]
//                                      (times in samples; PATH from CALLS's folder)
//       marker NUMBER POINT "NAME"
//       close                          (done at the end when CALLS has none)
//   formats tokens --format opentl FILE   each token with its line, name and value
//
// Exit status: 0 done; 1 when an operation fails or the file does not read; 2 for a
// usage error or a line that is no operation.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/adl/StringAllocator.h"
#include "formats/opentl/OpenTLWriter.h"
#include "formats/opentl/OpenTlParse.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "tools/CallWords.h"
#include "tools/ToolCommand.h"

namespace {

std::u16string ProgramPath(const std::filesystem::path& folder, const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return plat::Utf8ToUtf16(path);
  return NativeToProgramPath(std::filesystem::absolute(folder / path).lexically_normal().string());
}

}  // namespace

int RunFormatsOpenTl(const std::vector<std::string>& args) {
  if (args.size() != 3 || args[0] != "write") return ToolUsage("formats");
  std::ifstream in(args[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "formats: cannot read %s\n", args[1].c_str());
    return 1;
  }
  const std::filesystem::path folder = std::filesystem::absolute(args[1]).parent_path();
  const std::u16string out = NativeToProgramPath(std::filesystem::absolute(args[2]).lexically_normal().string());
  OpenTLWriter writer;
  bool opened = false, closed = false;
  std::string line;
  std::vector<std::string> w;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!CallWords(line, w)) {
      std::fprintf(stderr, "%s:%d: unterminated text\n", args[1].c_str(), number);
      return 2;
    }
    if (w.empty()) continue;
    const std::string& op = w[0];
    if (!opened && op != "open" && !writer.Open(out.c_str())) {
      std::fprintf(stderr, "formats: cannot write %s\n", args[2].c_str());
      return 1;
    }
    opened = true;
    int64_t a = 0, b = 0, c = 0, d = 0, e = 0;
    double gain = 0;
    bool known = true, ok = false;
    if (op == "open" && w.size() == 1) {
      ok = writer.Open(out.c_str());
    } else if (op == "header" && w.size() == 5 && CallInt(w[1], a) && CallInt(w[3], b) && CallInt(w[4], c)) {
      ok = writer.WriteHeader(int32_t(a), plat::Utf8ToUtf16(w[2]), int32_t(b), c != 0);
    } else if (op == "track" && w.size() == 3 && CallInt(w[1], a)) {
      ok = writer.BeginTrack(int32_t(a), plat::Utf8ToUtf16(w[2]));
    } else if (op == "event" && (w.size() == 9 || (w.size() == 10 && w[9] == "muted")) && CallInt(w[2], a) &&
               CallInt(w[3], b) && CallInt(w[4], c) && CallInt(w[5], d) && CallInt(w[6], e) && CallReal(w[7], gain)) {
      ok = writer.AddEvent(plat::Utf8ToUtf16(w[1]), a, b, c, d, e, float(gain), ProgramPath(folder, w[8]),
                           w.size() == 10);
    } else if (op == "marker" && w.size() == 4 && CallInt(w[1], a) && CallInt(w[2], b)) {
      writer.AddMarker(int32_t(a), b, plat::Utf8ToUtf16(w[3]));
      ok = true;
    } else if (op == "close" && w.size() == 1) {
      ok = writer.Close();
      closed = true;
    } else {
      known = false;
    }
    if (!ok) {
      std::fprintf(stderr, "%s:%d: %s %s\n", args[1].c_str(), number, op.c_str(),
                   known ? "failed" : "is no writer operation (or its arguments do not read)");
      return known ? 1 : 2;
    }
  }
  if (!opened && !writer.Open(out.c_str())) {
    std::fprintf(stderr, "formats: cannot write %s\n", args[2].c_str());
    return 1;
  }
  if (!closed && !writer.Close()) {
    std::fprintf(stderr, "formats: cannot write %s\n", args[2].c_str());
    return 1;
  }
  return 0;
}

int RunFormatsOpenTlTokens(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    std::fprintf(stderr, "formats: cannot read %s\n", path.c_str());
    return 1;
  }
  StringAllocator pool(StringAllocator::kOpenTlCapacity);
  try {
    OpenTlParse scan(file.get(), pool, nullptr);
    for (;;) {
      OpenTlToken value;
      const int token = scan.Next(value);
      if (token == 0) break;
      const std::string name = OpenTlParse::TokenName(token);
      if (name == "INT") {
        std::printf("%d INT %lld\n", scan.line, static_cast<long long>(value.integer));
      } else if (name == "FLT" || name == "STR") {
        std::printf("%d %s \"%s\"\n", scan.line, name.c_str(), value.text);
      } else {
        std::printf("%d %s\n", scan.line, name.c_str());
      }
      pool.Reset();
    }
  } catch (const TL_ErrorStruct& e) {
    std::fprintf(stderr, "formats: %s:%d: %s\n", path.c_str(), e.line, e.what());
    return 1;
  }
  return 0;
}
