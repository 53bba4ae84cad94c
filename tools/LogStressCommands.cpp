// orvix-tool logstress: many threads log through the buffered log at once; the
// debug log is then checked line by line. Every line written must be either whole in
// "Debugs.log" or counted as dropped (the ring never blocks a writer).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "base/LogRing.h"
#include "base/VException.h"
#include "platform/WinText.h"
#include "tools/ToolCommand.h"

namespace {

// Runs a writing phase and then a checking phase over one debug log. Each writer thread logs lines
// carrying its thread number, its line number and an FNV-1a hash of the two, so the checker can
// recompute the hash and recognise a line whose parts do not belong together. The threads are
// joined, buffering stopped and the logs closed before the file is read back. The run passes when
// the lines found, the drop counter and the drop notices in the file agree.
uint32_t Check(int thread, long line) {
  uint32_t h = 2166136261u;
  for (long v : {static_cast<long>(thread), line}) {
    for (int b = 0; b < 8; ++b) {
      h ^= static_cast<uint32_t>((v >> (8 * b)) & 0xFF);
      h *= 16777619u;
    }
  }
  return h;
}

// "0", negative numbers and trailing text such as "8x" fail; an empty text parses as 0 and fails
// the same test. The output is overwritten even when the result is false.
bool ParseCount(const std::string& text, long& out) {
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, 10);
  return end != nullptr && *end == 0 && out > 0;
}

// "HH:MM:SS.mmm(ggg): " or "HH:MM:SS.mmm     : ", or for the first line of a log
// "HH:MM:SS.mmm: "; returns the length or 0.
std::size_t PrefixLength(const std::string& l) {
  auto digit = [&](std::size_t i) { return i < l.size() && l[i] >= '0' && l[i] <= '9'; };
  if (l.size() < 14) return 0;
  for (std::size_t i : {0, 1, 3, 4, 6, 7, 9, 10, 11}) {
    if (!digit(i)) return 0;
  }
  if (l[2] != ':' || l[5] != ':' || l[8] != '.') return 0;
  if (l[12] == ':' && l[13] == ' ') return 14;
  if (l.size() < 19) return 0;
  // Five characters sit between the milliseconds and the colon, so "12:34:56.789(042): " measures
  // 12 + 5 + 2 = 19.
  const std::string gap = l.substr(12, 5);
  const bool gapOk = gap == "     " || (gap[0] == '(' && digit(13) && digit(14) && digit(15) && gap[4] == ')');
  if (!gapOk || l[17] != ':' || l[18] != ' ') return 0;
  return 19;
}

int RunLogStress(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  long threads = 8, lines = 0;
  if (!a.Has("dir") || !a.Has("lines") || !ParseCount(a.Get("lines"), lines) ||
      !ParseCount(a.Get("threads", "8"), threads) || threads > 256) {
    return ToolUsage("logstress");
  }
  const std::string dir = a.Get("dir");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::u16string debugs = plat::Utf8ToUtf16(dir + "/Debugs.log");
  SetVersionString(u"Orvix ZET 1.86");
  SetLogTimestamps(true);
  if (!OpenDebugLog(debugs.c_str(), 10)) {
    std::fprintf(stderr, "logstress: cannot open %s/Debugs.log\n", dir.c_str());
    return 1;
  }
  // Baseline for the drop counter, so that only drops counted from here on enter the result.
  const uint64_t droppedBefore = GetDebugLinesDropped();
  StartDebugBuffering(true);
  std::vector<std::thread> writers;
  for (long t = 0; t < threads; ++t) {
    writers.emplace_back([t, lines] {
      for (long i = 0; i < lines; ++i) {
        LogMessage("logstress %d %ld %08x", static_cast<int>(t), i, Check(static_cast<int>(t), i));
      }
    });
  }
  for (auto& w : writers) w.join();
  StopDebugBuffering();
  CloseLogs();
  const uint64_t dropped = GetDebugLinesDropped() - droppedBefore;

  // Check the file.
  std::ifstream in(dir + "/Debugs.log", std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  // One bit per expected line, indexed by thread and then line; 8 threads of 1,000,000 lines take
  // about 1 MB.
  std::vector<std::vector<bool>> seen(static_cast<std::size_t>(threads),
                                      std::vector<bool>(static_cast<std::size_t>(lines), false));
  uint64_t intact = 0, reported = 0, damaged = 0, duplicates = 0;
  const std::string dropTag = "WriteDebugIntoBuffer - log ring full, ";
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ++damaged;  // a last line without its line end
      break;
    }
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    const std::size_t p = PrefixLength(line);
    if (p == 0) {
      ++damaged;
      continue;
    }
    const std::string body = line.substr(p);
    // Drop notices come from the log itself, not from a writer. Their counts are summed: notices
    // of 3 and 5 give 8 reported drops.
    if (body.rfind(dropTag, 0) == 0) {
      reported += std::strtoull(body.c_str() + dropTag.size(), nullptr, 10);
      continue;
    }
    int t = -1;
    long i = -1;
    unsigned check = 0;
    int used = 0;
    // sscanf does not count %n, so a full match returns 3. Comparing the consumed length with the
    // body rejects trailing text, and the range tests must pass before the two numbers may index
    // the table below.
    if (std::sscanf(body.c_str(), "logstress %d %ld %8x%n", &t, &i, &check, &used) != 3 ||
        used != static_cast<int>(body.size()) || t < 0 || t >= threads || i < 0 || i >= lines ||
        check != Check(t, i)) {
      ++damaged;
      continue;
    }
    // A repeat is kept out of the intact count, which therefore cannot exceed the total and hide a
    // missing line.
    if (seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)]) {
      ++duplicates;
      continue;
    }
    seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] = true;
    ++intact;
  }
  const uint64_t total = static_cast<uint64_t>(threads) * static_cast<uint64_t>(lines);
  std::printf("lines written:   %llu\n", static_cast<unsigned long long>(total));
  std::printf("intact in log:   %llu\n", static_cast<unsigned long long>(intact));
  std::printf("dropped:         %llu\n", static_cast<unsigned long long>(dropped));
  std::printf("drops in log:    %llu\n", static_cast<unsigned long long>(reported));
  std::printf("damaged lines:   %llu\n", static_cast<unsigned long long>(damaged));
  std::printf("duplicate lines: %llu\n", static_cast<unsigned long long>(duplicates));
  std::printf("intact+dropped:  %llu\n", static_cast<unsigned long long>(intact + dropped));
  // With 8 threads of 1000 lines, 7990 intact and 10 dropped make 8000 and pass if the notices
  // also add up to 10; notices adding up to 7 fail the run.
  const bool ok = intact + dropped == total && reported == dropped && damaged == 0 && duplicates == 0;
  std::printf("%s\n", ok ? "OK" : "FAILED");
  return ok ? 0 : 1;
}

ToolCommand logStressCommand("logstress", "--dir D [--threads N] --lines M",
                             "N threads (default 8) each log M lines through the buffered log into D; checks that "
                             "every line is whole in Debugs.log or counted as dropped",
                             RunLogStress);

}  // namespace
