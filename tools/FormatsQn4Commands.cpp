// orvix-tool formats qn4 and formats tokens --format qn4: QN4 edit lists written call by
// call through the list writer, and the tokens the list scanner finds in a file.
//
//   formats qn4 write CALLS OUT.qn     runs the writer operations of CALLS, one a line,
//                                      between opening OUT.qn and finishing it:
//       WriteHeader RATE FRAMERATECODE DROP "CREATOR"
//       AddFile PATH                   (prints "file N"; PATH from CALLS's folder)
//       AddWave RATE SIZE FORMAT DATASTART DATALENGTH FILE
//       BeginTrack "NAME" | EndTrack
//       AddEdit "NAME" START STOP SYNC LEVEL WAVE LAYER [fadein S E L R] [fadeout S E L R]
//       AddWaveSeg "NAME" START STOP SYNC LEVEL WAVE [fadein S E L R] [fadeout S E L R]
//       AddMark "NAME" LOCATION
//   formats tokens --format qn4 FILE   each token with its line, name and value
//
// Exit status: 0 done; 1 when an operation fails (the list is then not written) or the
// file does not read; 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/qn4/QN4Writer.h"
#include "formats/qn4/Qn4Parse.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "tools/CallWords.h"
#include "tools/ToolCommand.h"

namespace {

/// The optional fades from words[at]: "fadein S E L R" and "fadeout S E L R".
bool Fades(const std::vector<std::string>& w, size_t at, Qn4WriterFade& in, bool& hasIn, Qn4WriterFade& out,
           bool& hasOut) {
  hasIn = hasOut = false;
  while (at < w.size()) {
    if (at + 5 > w.size() || (w[at] != "fadein" && w[at] != "fadeout")) return false;
    Qn4WriterFade& f = w[at] == "fadein" ? in : out;
    (w[at] == "fadein" ? hasIn : hasOut) = true;
    if (!CallInt(w[at + 1], f.start) || !CallInt(w[at + 2], f.stop) || !CallReal(w[at + 3], f.level) ||
        !CallInt(w[at + 4], f.ratio)) {
      return false;
    }
    at += 5;
  }
  return true;
}

/// One operation; `known` is false for a line that is no operation.
bool Run(QN4Writer& writer, const std::vector<std::string>& w, const std::filesystem::path& folder, bool& known) {
  known = true;
  const std::string& op = w[0];
  const size_t n = w.size();
  int64_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  double level = 0;
  if (op == "WriteHeader" && n == 5 && CallInt(w[1], a) && CallInt(w[2], b) && CallInt(w[3], c)) {
    return writer.WriteHeader(int32_t(a), int32_t(b), c != 0, plat::Utf8ToUtf16(w[4]));
  }
  if (op == "AddFile" && n == 2) {
    const std::u16string path =
        w[1].size() >= 2 && w[1][1] == ':'
            ? plat::Utf8ToUtf16(w[1])
            : NativeToProgramPath(std::filesystem::absolute(folder / w[1]).lexically_normal().string());
    const int32_t index = writer.AddFile(path.c_str());
    if (index >= 0) std::printf("file %d\n", index);
    return index >= 0;
  }
  if (op == "AddWave" && n == 7 && CallInt(w[1], a) && CallInt(w[2], b) && CallInt(w[4], c) && CallInt(w[5], d) &&
      CallInt(w[6], e)) {
    return writer.AddWave(int32_t(a), b, w[3].c_str(), c, d, int32_t(e));
  }
  if (op == "BeginTrack" && n == 2) return writer.BeginTrack(plat::Utf8ToUtf16(w[1]));
  if (op == "EndTrack" && n == 1) return writer.EndTrack();
  const bool edit = op == "AddEdit";
  if ((edit || op == "AddWaveSeg") && n >= (edit ? 8u : 7u) && CallInt(w[2], a) && CallInt(w[3], b) &&
      CallInt(w[4], c) && CallReal(w[5], level) && CallInt(w[6], d) && (!edit || CallInt(w[7], f))) {
    Qn4WriterFade in, out;
    bool hasIn = false, hasOut = false;
    if (Fades(w, edit ? 8 : 7, in, hasIn, out, hasOut)) {
      const std::u16string name = plat::Utf8ToUtf16(w[1]);
      return edit ? writer.AddEdit(name, a, b, c, float(level), int32_t(d), int32_t(f), hasIn ? &in : nullptr,
                                   hasOut ? &out : nullptr)
                  : writer.AddWaveSeg(name, a, b, c, float(level), int32_t(d), hasIn ? &in : nullptr,
                                      hasOut ? &out : nullptr);
    }
  }
  if (op == "AddMark" && n == 3 && CallInt(w[2], a)) return writer.AddMark(plat::Utf8ToUtf16(w[1]), a);
  known = false;
  return false;
}

}  // namespace

int RunFormatsQn4(const std::vector<std::string>& args) {
  if (args.size() != 3 || args[0] != "write") return ToolUsage("formats");
  std::ifstream in(args[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "formats: cannot read %s\n", args[1].c_str());
    return 1;
  }
  const std::filesystem::path folder = std::filesystem::absolute(args[1]).parent_path();
  const std::u16string out = NativeToProgramPath(std::filesystem::absolute(args[2]).lexically_normal().string());
  QN4Writer writer;
  if (!writer.Open(out.c_str())) {
    std::fprintf(stderr, "formats: cannot write %s\n", args[2].c_str());
    return 1;
  }
  std::string line;
  std::vector<std::string> words;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!CallWords(line, words)) {
      std::fprintf(stderr, "%s:%d: unterminated text\n", args[1].c_str(), number);
      return 1;
    }
    if (words.empty()) continue;
    bool known = true;
    if (!Run(writer, words, folder, known)) {
      std::fprintf(stderr, "%s:%d: %s %s\n", args[1].c_str(), number, words[0].c_str(),
                   known ? "failed" : "is no writer operation (or its arguments do not read)");
      return known ? 1 : 2;
    }
  }
  if (!writer.Finish()) {
    std::fprintf(stderr, "formats: cannot write %s\n", args[2].c_str());
    return 1;
  }
  return 0;
}

int RunFormatsQn4Tokens(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    std::fprintf(stderr, "formats: cannot read %s\n", path.c_str());
    return 1;
  }
  try {
    Qn4Parse scan(file.get(), nullptr);
    for (;;) {
      Qn4Token value;
      const int token = scan.Next(value);
      if (token == 0) break;
      const std::string name = Qn4Parse::TokenName(token);
      if (name == "number") {
        std::printf("%d number %.17g\n", scan.line, value.number);
      } else if (name == "string") {
        std::printf("%d string \"%s\"\n", scan.line, value.text);
      } else {
        std::printf("%d %s\n", scan.line, name.c_str());
      }
    }
  } catch (const QN4_ErrorStruct& e) {
    std::fprintf(stderr, "formats: %s", e.what());
    return 1;
  }
  return 0;
}
