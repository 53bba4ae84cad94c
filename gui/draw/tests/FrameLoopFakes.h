// Stand-ins for the frame loop's surroundings in tests: a timer that only records what
// was armed (the test makes the calls), a raster whose scan line the test sets, a window
// that records what was posted to it, and a child that records its frame calls.
// No Qt here: the thread-sanitizer build uses them too.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "gui/draw/CDXWin.h"
#include "gui/draw/VDDChildWin.h"

class FakeLoopServices : public FrameLoopServices {
 public:
  uint32_t ArmOneShot(uint32_t delayMs, Callback, uintptr_t) override {
    std::lock_guard<std::mutex> hold(lock);
    delays.push_back(delayMs);
    origins.push_back(kFromNow);
    return ++lastId;
  }
  uint32_t ArmOneShotFrom(int64_t originCounter, uint32_t delayMs, Callback, uintptr_t) override {
    std::lock_guard<std::mutex> hold(lock);
    delays.push_back(delayMs);
    origins.push_back(originCounter);
    return ++lastId;
  }
  bool Kill(uint32_t id) override {
    std::lock_guard<std::mutex> hold(lock);
    killed.push_back(id);
    return true;
  }
  bool GetDevCaps(uint32_t& minMs, uint32_t& maxMs) override {
    minMs = minPeriod;
    maxMs = 1000000;
    return true;
  }
  void WaitForVerticalBlank(int) override { ++blankWaits; }
  int GetScanLine(int, int) override { return scanLine; }

  uint32_t LastDelay() {
    std::lock_guard<std::mutex> hold(lock);
    return delays.empty() ? 0 : delays.back();
  }
  /// The clock reading the last delay counts from (kFromNow: from the arming).
  int64_t LastOrigin() {
    std::lock_guard<std::mutex> hold(lock);
    return origins.empty() ? kFromNow : origins.back();
  }
  size_t Armed() {
    std::lock_guard<std::mutex> hold(lock);
    return delays.size();
  }

  std::mutex lock;
  static constexpr int64_t kFromNow = -1;
  std::vector<uint32_t> delays;
  std::vector<int64_t> origins;
  std::vector<uint32_t> killed;
  uint32_t lastId = 0;
  uint32_t minPeriod = 1;
  std::atomic<int> blankWaits{0};
  std::atomic<int> scanLine{500};
};

class FakeDDWinView : public DDWinView {
 public:
  void PostUpdate() override { ++updates; }
  void PostAppMessage(uint32_t message, uintptr_t, intptr_t) override {
    std::lock_guard<std::mutex> hold(lock);
    messages.push_back(message);
  }
  void ReportThreadFailure(const std::string& what, bool fatal) override {
    std::lock_guard<std::mutex> hold(lock);
    failures.push_back(what + (fatal ? " (fatal)" : ""));
  }
  DRect ClientRect() override { return client; }
  DRect ScreenRect() override { return screen; }
  int ScreenDepth() override { return 32; }
  int ScreenRefreshRate() override { return refresh; }
  DPoint ClientOrigin() override { return origin; }
  void SetFullScreen(bool on, const DRect&) override { fullScreen = on; }
  void ShowMessageBox(const std::string& text) override {
    std::lock_guard<std::mutex> hold(lock);
    boxes.push_back(text);
  }
  std::vector<uint32_t> Messages() {
    std::lock_guard<std::mutex> hold(lock);
    return messages;
  }
  std::vector<std::string> Failures() {
    std::lock_guard<std::mutex> hold(lock);
    return failures;
  }

  std::mutex lock;
  std::atomic<int> updates{0};
  std::vector<uint32_t> messages;
  std::vector<std::string> failures;
  std::vector<std::string> boxes;
  DRect client{0, 0, 640, 400};
  DRect screen{0, 0, 1920, 1200};
  DPoint origin{0, 0};
  int refresh = 60;
  bool fullScreen = false;
};

/// Records its frame calls into a shared journal ("o1" overlay, "u1" update, "s1" scene
/// of child 1) and fills its rectangle with its colour in the scene.
class JournalChild : public VDDChildWin {
 public:
  JournalChild(int id, uint32_t colour, std::vector<std::string>* journal, std::mutex* journalLock)
      : m_id(id), m_colour(colour), m_journal(journal), m_journalLock(journalLock) {
    SetHasWindow(true);
  }
  void DrawOverlay(double) override { Note("o"); }
  void UpdateAtTime(double) override { Note("u"); }
  void DrawScene(double, double, int) override {
    Note("s");
    if (throwInScene) throw std::runtime_error("a child failed to draw");
    Ptr<CAccelDrawing> device = Device();
    if (!device) return;
    device->FilledRectangle(GetRect(), m_colour);
    device->DrawTriangles();
  }
  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* back) override {
    if (throwInCreate) throw std::runtime_error("no room for the child's textures");
    ++surfacesMade;
    return VDDChildWin::CreateSurfaces(device, back);
  }
  std::atomic<bool> throwInScene{false};
  std::atomic<bool> throwInCreate{false};
  std::atomic<int> surfacesMade{0};

 private:
  void Note(const char* what) {
    if (!m_journal) return;
    std::lock_guard<std::mutex> hold(*m_journalLock);
    m_journal->push_back(what + std::to_string(m_id));
  }
  int m_id;
  uint32_t m_colour;
  std::vector<std::string>* m_journal;
  std::mutex* m_journalLock;
};
