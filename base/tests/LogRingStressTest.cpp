// The buffered log: entries across the ring's end, a full ring that drops and counts,
// the listener, copying a range of the debug log, and many writing threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "base/LogRing.h"
#include "base/SDebug.h"
#include "platform/DebugOutput.h"
#include "platform/WinText.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits on CR LF; a text that does not end in CR LF leaves its tail as the last item.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t e = text.find("\r\n"); e != std::string::npos; e = text.find("\r\n", at)) {
    lines.push_back(text.substr(at, e - at));
    at = e + 2;
  }
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

// A debug log of its own in a fresh folder; buffered mode off again at the end.
class LogRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("orvix-logring-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_log = m_dir / "Debugs.log";
    SetLogTimestamps(false);
    ASSERT_TRUE(OpenDebugLog(plat::Utf8ToUtf16(m_log.string()).c_str(), 0));
  }
  void TearDown() override {
    SetDebugListener(nullptr);
    StopDebugBuffering();
    CloseLogs();
    fs::remove_all(m_dir);
  }
  // Starts buffered mode with the writer thread paused, so the test decides when the
  // ring is drained (FlushDebugBuffer drains on the calling thread).
  void StartPaused() {
    StartDebugBuffering(true);
    FlushDebugBuffer();
  }

  fs::path m_dir;
  fs::path m_log;
};

// Writes one entry of exactly `size` ring bytes (header, text with CR LF, terminator).
void WriteEntryOfSize(uint32_t size, char fill) {
  ASSERT_GE(size, 11u);
  const std::string text(size - 8 - 1 - 2, fill);
  ASSERT_TRUE(WriteDebugIntoBuffer("", text.c_str()));
}

// Moves the write position to `target` with entries of at most 1,011 bytes, draining
// as it goes.
void AdvanceTo(uint32_t target) {
  int sinceDrain = 0;
  for (;;) {
    const uint32_t at = logdetail::LogRingWritePosition();
    const uint32_t d = (target - at) & (kLogRingBytes - 1);
    if (d == 0) return;
    uint32_t size = d > 1011 + 11 ? 1011 : (d > 1011 ? d - 11 : d);
    ASSERT_GE(size, 11u) << "cannot land exactly; pick another target";
    WriteEntryOfSize(size, 'f');
    if (++sinceDrain == 500) {
      FlushDebugBuffer();
      sinceDrain = 0;
    }
  }
}

struct ListenerLog {
  std::mutex lock;
  std::vector<std::string> calls;
};
ListenerLog g_listener;

void RecordingListener(const char* bytes, std::size_t count) {
  std::lock_guard<std::mutex> hold(g_listener.lock);
  g_listener.calls.emplace_back(bytes, count);
}

// Parses wire entries {int32 mode, int32 flag, text, NUL}.
struct WireEntry {
  int32_t mode, flag;
  std::string text;
};
std::vector<WireEntry> ParseWire(const std::string& bytes) {
  std::vector<WireEntry> out;
  std::size_t at = 0;
  while (at + 8 < bytes.size()) {
    WireEntry e;
    std::memcpy(&e.mode, bytes.data() + at, 4);
    std::memcpy(&e.flag, bytes.data() + at + 4, 4);
    const std::size_t end = bytes.find('\0', at + 8);
    if (end == std::string::npos) break;
    e.text = bytes.substr(at + 8, end - at - 8);
    out.push_back(e);
    at = end + 1;
  }
  return out;
}

TEST_F(LogRingTest, EntriesAcrossTheRingEndDrainIntactAndReachTheListenerInTwoSpans) {
  {
    std::lock_guard<std::mutex> hold(g_listener.lock);
    g_listener.calls.clear();
  }
  StartPaused();
  SetDebugListener(&RecordingListener);
  // First a header split in the middle (4 bytes before the end), then, one lap
  // later, an entry whose text crosses the end.
  const uint32_t splits[] = {kLogRingBytes - 4, kLogRingBytes - 20};
  std::vector<std::string> marked;
  for (uint32_t target : splits) {
    AdvanceTo(target);
    FlushDebugBuffer();
    {
      std::lock_guard<std::mutex> hold(g_listener.lock);
      g_listener.calls.clear();
    }
    const std::string text = "wrapping entry at " + std::to_string(target);
    ASSERT_TRUE(WriteDebugIntoBuffer("", text.c_str(), 3, 42));
    ASSERT_TRUE(WriteDebugIntoBuffer("", "next entry", 1, 0));
    marked.push_back(text);
    FlushDebugBuffer();
    std::lock_guard<std::mutex> hold(g_listener.lock);
    ASSERT_EQ(g_listener.calls.size(), 2u);
    EXPECT_EQ(g_listener.calls[0].size(), kLogRingBytes - target);
    const auto entries = ParseWire(g_listener.calls[0] + g_listener.calls[1]);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mode, 3);
    EXPECT_EQ(entries[0].flag, 42);
    EXPECT_EQ(entries[0].text, text + "\r\n");
    EXPECT_EQ(entries[1].mode, 1);
    EXPECT_EQ(entries[1].text, "next entry\r\n");
  }
  StopDebugBuffering();
  const auto lines = CrLfLines(ReadAll(m_log));
  for (const std::string& m : marked) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), m), 1) << m;
  }
  // Every line in the file is one of ours, whole.
  for (const std::string& l : lines) {
    EXPECT_TRUE(l == "next entry" || l.rfind("wrapping entry at ", 0) == 0 || l.find_first_not_of('f') == std::string::npos)
        << l.substr(0, 40);
  }
}

TEST_F(LogRingTest, FullRingDropsAndCountsInsteadOfOverwriting) {
  StartPaused();
  const uint64_t droppedBefore = GetDebugLinesDropped();
  constexpr int kLines = 3000;  // about 3 MB: three times the ring
  const std::string body(1000, 'b');
  for (int i = 0; i < kLines; ++i) {
    const std::string text = std::to_string(i) + ":" + body;
    ASSERT_TRUE(WriteDebugIntoBuffer("", text.c_str()));
  }
  const uint64_t dropped = GetDebugLinesDropped() - droppedBefore;
  EXPECT_GT(dropped, 0u);
  FlushDebugBuffer();
  StopDebugBuffering();
  const auto lines = CrLfLines(ReadAll(m_log));
  int kept = 0;
  int next = 0;
  uint64_t reported = 0;
  for (const std::string& l : lines) {
    const std::string tag = "WriteDebugIntoBuffer - log ring full, ";
    if (l.rfind(tag, 0) == 0) {
      reported += std::stoull(l.substr(tag.size()));
      EXPECT_NE(l.find(" lines dropped"), std::string::npos);
      continue;
    }
    const std::size_t colon = l.find(':');
    ASSERT_NE(colon, std::string::npos);
    const int n = std::stoi(l.substr(0, colon));
    EXPECT_GE(n, next);  // in order, nothing repeated
    next = n + 1;
    EXPECT_EQ(l.substr(colon + 1), body);
    ++kept;
  }
  EXPECT_EQ(reported, dropped);
  EXPECT_EQ(kept + static_cast<int>(dropped), kLines);
  // The ring keeps the oldest lines: the first ones all survive.
  EXPECT_GE(kept, 1000);
}

TEST_F(LogRingTest, OverlongLineIsCutTo1021BytesAndLineEnd) {
  StartPaused();
  const std::string longText(2000, 'L');
  ASSERT_TRUE(WriteDebugIntoBuffer("", longText.c_str()));
  // A multi-byte character straddling the cut is not split.
  const std::string utf8 = std::string(1020, 'u') + "\xC3\xA9" + "tail";
  ASSERT_TRUE(WriteDebugIntoBuffer("", utf8.c_str()));
  StopDebugBuffering();
  const auto lines = CrLfLines(ReadAll(m_log));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(1021, 'L'));
  EXPECT_EQ(lines[1], std::string(1020, 'u'));
}

TEST_F(LogRingTest, LogMessageGoesThroughTheRingAndModesChooseTheOutputs) {
  std::mutex lock;
  std::string debugger;
  plat::SetDebugOutputSink([&](std::string_view t) {
    std::lock_guard<std::mutex> hold(lock);
    debugger.append(t);
  });
  StartPaused();
  EXPECT_TRUE(IsDebugBuffering());
  LogMessage("buffered %d", 1);
  ASSERT_TRUE(WriteDebugIntoBuffer("", "debugger only", 2, 5));
  ASSERT_TRUE(WriteDebugIntoBuffer("", "file only", 3, 5));
  EXPECT_EQ(ReadAll(m_log), "");  // nothing written by the callers themselves
  FlushDebugBuffer();
  EXPECT_EQ(ReadAll(m_log), "buffered 1\r\nfile only\r\n");
  {
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_NE(debugger.find("buffered 1\r\n"), std::string::npos);
    EXPECT_NE(debugger.find("debugger only\r\n"), std::string::npos);
    EXPECT_EQ(debugger.find("file only"), std::string::npos);
  }
  StopDebugBuffering();
  EXPECT_FALSE(IsDebugBuffering());
  LogMessage("direct again");
  EXPECT_EQ(ReadAll(m_log), "buffered 1\r\nfile only\r\ndirect again\r\n");
  plat::SetDebugOutputSink({});
}

TEST_F(LogRingTest, WriterThreadDrainsOnItsOwn) {
  StartDebugBuffering(true);
  for (int i = 0; i < 100; ++i) LogMessage("background %d", i);
  // The thread drains within its interval; flushing the file may take its quiet
  // passes, so look through GetDebugLogPosition, which drains and flushes.
  const int64_t at = GetDebugLogPosition();
  EXPECT_EQ(at, static_cast<int64_t>(ReadAll(m_log).size()));
  const auto lines = CrLfLines(ReadAll(m_log));
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines[99], "background 99");
}

TEST_F(LogRingTest, CopyDebugLogCopiesTheRangeBehindABanner) {
  StartDebugBuffering(true);
  LogMessage("before the operation");
  const int64_t start = GetDebugLogPosition();
  LogMessage("during %d", 1);
  LogMessage("during %d", 2);
  const int64_t end = GetDebugLogPosition();
  const fs::path report = m_dir / "report.txt";
  ASSERT_TRUE(CopyDebugLog(start, end - start, plat::Utf8ToUtf16(report.string()).c_str(), false, "Export",
                           "", "Project A"));
  const auto lines = CrLfLines(ReadAll(report));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], std::string(62, '-'));
  EXPECT_EQ(lines[2].rfind("Log file written ", 0), 0u);
  EXPECT_EQ(lines[3], "Export");
  EXPECT_EQ(lines[4], "Project A");
  EXPECT_EQ(lines[5], std::string(62, '-'));
  EXPECT_EQ(lines[6], "during 1");
  EXPECT_EQ(lines[7], "during 2");
  // Appending adds a second block.
  ASSERT_TRUE(CopyDebugLog(start, end - start, plat::Utf8ToUtf16(report.string()).c_str(), true));
  EXPECT_EQ(CrLfLines(ReadAll(report)).size(), 8u + 6u);
}

// A switchable debug flag's line travels through the ring with its own index and
// output mode: level on, no debugger output -> mode 3 (debug log only).
SDebug g_ringFlag("Log ring test flag", "lines of the log ring test", 1, false, true);

TEST_F(LogRingTest, DebugFlagLinesCarryTheirIndexAndMode) {
  {
    std::lock_guard<std::mutex> hold(g_listener.lock);
    g_listener.calls.clear();
  }
  StartPaused();
  SetDebugListener(&RecordingListener);
  g_ringFlag.Debug("flag line %d", 7);
  FlushDebugBuffer();
  std::string wire;
  {
    std::lock_guard<std::mutex> hold(g_listener.lock);
    for (const std::string& c : g_listener.calls) wire += c;
  }
  const auto entries = ParseWire(wire);
  ASSERT_FALSE(entries.empty());
  const WireEntry& last = entries.back();
  EXPECT_EQ(last.mode, 3);
  EXPECT_EQ(last.flag, g_ringFlag.GetIndex());
  EXPECT_GT(last.flag, 0);
  EXPECT_EQ(last.text, "flag line 7\r\n");
  StopDebugBuffering();
  EXPECT_NE(ReadAll(m_log).find("flag line 7\r\n"), std::string::npos);
}

std::atomic<bool> g_sawMarker{false};
void MarkerListener(const char* bytes, std::size_t n) {
  if (std::string(bytes, n).find("after the failure") != std::string::npos) g_sawMarker = true;
}

TEST_F(LogRingTest, CopyDebugLogToAnUnopenableDestinationSaysSoAndResumesTheWriter) {
  std::mutex lock;
  std::string debugger;
  plat::SetDebugOutputSink([&](std::string_view t) {
    std::lock_guard<std::mutex> hold(lock);
    debugger.append(t);
  });
  StartDebugBuffering(true);
  LogMessage("some line");
  const std::string bad = (m_dir / "no-such-folder" / "report.txt").string();
  EXPECT_FALSE(CopyDebugLog(0, 100, plat::Utf8ToUtf16(bad).c_str(), false));
  // The writer thread runs again: it drains a new line without anybody's help.
  g_sawMarker = false;
  SetDebugListener(&MarkerListener);
  LogMessage("after the failure");
  for (int i = 0; i < 4000 && !g_sawMarker; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(g_sawMarker.load());
  SetDebugListener(nullptr);
  StopDebugBuffering();
  plat::SetDebugOutputSink({});
  EXPECT_NE(debugger.find("Error cant open destination: " + bad), std::string::npos);
  const std::string log = ReadAll(m_log);
  EXPECT_NE(log.find("Error cant open destination: " + bad), std::string::npos);
  EXPECT_NE(log.find("after the failure"), std::string::npos);
}

std::atomic<int> g_lateCalls{0};
std::atomic<int> g_lateBytes{0};
void CountingListener(const char*, std::size_t n) {
  g_lateCalls.fetch_add(1);
  g_lateBytes.fetch_add(static_cast<int>(n));
}

TEST_F(LogRingTest, LateListenerGetsHistoryAndDetachedListenerIsNeverCalledAgain) {
  StartPaused();
  LogMessage("early line");  // 8 + 12 + 1 = 21 ring bytes
  FlushDebugBuffer();
  g_lateCalls = 0;
  g_lateBytes = 0;
  SetDebugListener(&CountingListener);
  LogMessage("late line");  // 8 + 11 + 1 = 20
  FlushDebugBuffer();
  EXPECT_EQ(g_lateBytes.load(), 41);  // history from position 0, then the new entry
  PauseDebugFlushing(true);
  // Detach while the writer thread drains a stream of lines from another thread.
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop) LogMessage("stream");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  SetDebugListener(nullptr);
  const int calls = g_lateCalls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  writer.join();
  FlushDebugBuffer();
  EXPECT_EQ(g_lateCalls.load(), calls);
}

// Many threads at once: every line is either whole in the file or counted as dropped.
TEST_F(LogRingTest, ConcurrentWritersLoseNothingUncounted) {
  SetLogTimestamps(true);
  StartDebugBuffering(true);
  const uint64_t droppedBefore = GetDebugLinesDropped();
  constexpr int kThreads = 4;
  constexpr int kLines = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) LogMessage("stress %d %d end", t, i);
    });
  }
  for (auto& th : threads) th.join();
  StopDebugBuffering();
  const uint64_t dropped = GetDebugLinesDropped() - droppedBefore;
  std::set<std::pair<int, int>> seen;
  uint64_t reported = 0;
  for (const std::string& l : CrLfLines(ReadAll(m_log))) {
    const std::size_t colon = l.find(": ");
    ASSERT_NE(colon, std::string::npos) << l;
    const std::string text = l.substr(colon + 2);
    const std::string tag = "WriteDebugIntoBuffer - log ring full, ";
    if (text.rfind(tag, 0) == 0) {
      reported += std::stoull(text.substr(tag.size()));
      continue;
    }
    int t = -1, i = -1;
    char end[8] = {};
    ASSERT_EQ(std::sscanf(text.c_str(), "stress %d %d %3s", &t, &i, end), 3) << l;
    ASSERT_STREQ(end, "end");
    EXPECT_TRUE(seen.insert({t, i}).second) << l;
  }
  EXPECT_EQ(reported, dropped);
  EXPECT_EQ(seen.size() + dropped, static_cast<uint64_t>(kThreads) * kLines);
  SetLogTimestamps(false);
}

}  // namespace
