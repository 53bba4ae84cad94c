// orvix-guitool ddwin: the display window with coloured test children, run by the real
// frame loop. One line a drawn frame ("frame K t=MS children=0,1,2", from the loop's
// thread) and every log line ("log: ...") go to standard output in the order they happen.
#include "tools/gui/DDWinCommand.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/SystemInformation.h"
#include "gui/draw/AppMessages.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/DDWinWidget.h"
#include "gui/draw/PictureCheck.h"
#include "gui/draw/VDDChildWin.h"
#include "platform/ReplaceFile.h"

namespace {

std::mutex g_outLock;

void Say(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(g_outLock);
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool EchoLogLine(int, int, const char* line, std::size_t length) {
  std::string text(line, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == '\n') ++start;
  if (start < text.size()) Say("log: %s", text.c_str() + start);
  return false;  // the debug log keeps it too
}

using Clock = std::chrono::steady_clock;

/// A test child: a coloured rectangle with a white border.
class TestChild : public VDDChildWin {
 public:
  TestChild(int index, uint32_t colour, std::vector<int>* drawn) : m_index(index), m_colour(colour), m_drawn(drawn) {}
  void UpdateAtTime(double) override {}
  void DrawScene(double, double, int) override {
    Ptr<CAccelDrawing> device = Device();
    if (!device) return;
    const DRect r = GetRect();
    device->FilledRectangle(r, m_colour);
    device->DrawTriangles();
    device->AddRectangleOutline(DRect{r.left, r.top, r.right - 1, r.bottom - 1}, 0xFFFFFFFF);
    device->DrawLines();
    m_drawn->push_back(m_index);  // the scene pass runs on the loop's thread only
  }
  std::string GetName() const override { return "TestChild"; }

 private:
  int m_index;
  uint32_t m_colour;
  std::vector<int>* m_drawn;
};

/// The display window of the command: prints a line for every drawn frame.
class TestDXWin : public CDXWin {
 public:
  explicit TestDXWin(Clock::time_point start) : m_start(start) {}
  void DrawTimeDependentObjects(double frameInterval, double time) override {
    m_drawn.clear();
    // Frames in which the children are not set up (before they are made, after lost
    // surfaces until the frame has made their surfaces again, and once the command takes
    // them away) draw nothing: no line. Drawing must be on both before and after the
    // pass, as either side may turn it off while the pass runs.
    const bool before = IsChildDrawingEnabled() && !m_suspended;
    CDXWin::DrawTimeDependentObjects(frameInterval, time);
    const bool drawing = before && IsChildDrawingEnabled() && !m_suspended;
    if (!drawing) {
      ++m_passes;
      return;
    }
    std::string list;
    for (size_t i = 0; i < m_drawn.size(); ++i) list += (i ? "," : "") + std::to_string(m_drawn[i]);
    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
    const int frame = ++m_frames;
    int none = 0;
    if (static_cast<int>(m_drawn.size()) == m_expected) m_firstComplete.compare_exchange_strong(none, frame);
    Say("frame %d t=%ld children=%s", frame, ms, list.c_str());
    ++m_passes;
  }
  /// Passes of the loop so far, drawn or not.
  int Passes() const { return m_passes.load(); }
  std::vector<int>* Drawn() { return &m_drawn; }
  int Frames() const { return m_frames.load(); }
  /// The first frame that drew every child (0: none yet).
  int FirstCompleteFrame() const { return m_firstComplete.load(); }
  void SetExpectedChildren(int n) { m_expected = n; }
  void Suspend(bool on) {
    m_suspended = on;
    SetDrawingSuspended(on);
  }

 private:
  Clock::time_point m_start;
  std::vector<int> m_drawn;
  std::atomic<int> m_frames{0};
  std::atomic<int> m_firstComplete{0};
  std::atomic<int> m_passes{0};
  int m_expected = 0;
  std::atomic<bool> m_suspended{false};
};

/// The frame around the display window: answers its request to set the children up
/// again after lost surfaces.
class TestFrame : public QWidget {
 public:
  CDXWin* window = nullptr;

 protected:
  bool event(QEvent* e) override {
    if (AppMessageOf(e) == kMsgSetUpChildWindows) {
      const bool made = window && window->CreateCustomSurfaces();
      Say("message 0x%X: child surfaces %s", kMsgSetUpChildWindows, made ? "made again" : "FAILED");
      return true;
    }
    return QWidget::event(e);
  }
};

bool ParseInt(const std::string& s, int low, int high, int& out) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int DDWinCommand(QApplication& application, const std::vector<std::string>& args) {
  int children = 3, seconds = 2, refresh = 0, popups = 0, lostAt = -1;
  std::string shot;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--children" && hasValue) {
      if (!ParseInt(args[++i], 0, 12, children)) return 2;
    } else if (args[i] == "--seconds" && hasValue) {
      if (!ParseInt(args[++i], 0, 3600, seconds)) return 2;
    } else if (args[i] == "--refresh" && hasValue) {
      if (!ParseInt(args[++i], 1, 1000, refresh)) return 2;
    } else if (args[i] == "--popups" && hasValue) {
      if (!ParseInt(args[++i], 0, 1000, popups)) return 2;
    } else if (args[i] == "--inject" && hasValue) {
      const std::string what = args[++i];
      const std::string prefix = "lost-surface@";
      if (what.rfind(prefix, 0) != 0 || !ParseInt(what.substr(prefix.size()), 0, 3600000, lostAt)) return 2;
    } else if (args[i] == "--shot" && hasValue) {
      shot = args[++i];
    } else if (args[i] != "--offscreen") {
      return 2;
    }
  }
  logdetail::SetRingWriter(&EchoLogLine);
  InitCPUDetails();

  const int width = 40 + 160 * std::max(children, 3), height = 200;
  TestFrame frame;
  frame.setWindowTitle(QStringLiteral("orvix-guitool ddwin"));
  frame.setGeometry(0, 0, width, height);
  frame.move(0, 0);
  // Times are counted from the making of the window, which arms the loop.
  const Clock::time_point start = Clock::now();
  auto window = std::make_unique<TestDXWin>(start);
  frame.window = window.get();
  window->SetRefreshLimit(refresh);
  window->SetExpectedChildren(children);
  static const uint32_t kColours[] = {0xFFD03030, 0xFF30B040, 0xFF3050D0, 0xFFE0C020, 0xFFB040C0, 0xFF30C0C0,
                                      0xFFE07020, 0xFF808080, 0xFF90D050, 0xFF5070A0, 0xFFC08080, 0xFF406040};
  std::vector<std::unique_ptr<TestChild>> kids;
  for (int i = 0; i < children; ++i) {
    kids.push_back(std::make_unique<TestChild>(i, kColours[i], window->Drawn()));
    window->AddChildWindow(kids.back().get());
  }
  window->Suspend(true);  // until the children's windows and surfaces are made
  if (!window->Create("ddwin", &frame, DRect{0, 0, width, height})) {
    Say("the display window was refused");
    logdetail::SetRingWriter(nullptr);
    return 1;
  }
  static_cast<DDWinWidget*>(window->Widget())->SetMessageTarget(&frame);
  for (int i = 0; i < children; ++i) {
    kids[i]->Create(window->Widget(), false, false);
    kids[i]->MoveWindow(DRect{20 + 160 * i, 40, 20 + 160 * i + 140, 160});
  }
  window->CreateCustomSurfaces();
  window->Suspend(false);
  Say("frame delay %u ms (margin %u, refresh %d Hz)", window->FrameDelay(), window->TimerMargin(),
      window->RefreshRate());
  frame.show();

  std::vector<DSurface> popupSurfaces;
  if (popups > 0) {
    int added = 0;
    const QPoint origin = window->Widget()->mapToGlobal(QPoint(0, 0));
    for (int i = 0; i < popups; ++i) {
      popupSurfaces.emplace_back();
      popupSurfaces.back().CreateSurface(12, 12, kOffscreen);
      popupSurfaces.back().Fill(0xFFFFFFFF, nullptr);
      const int x = origin.x() + 20 + (i % 40) * 14, y = origin.y() + 170 + (i / 40) * 14;
      if (window->SetSurfaceToBlitToFront(DRect{0, 0, 12, 12}, DRect{x, y, x + 12, y + 12}, popupSurfaces.back(),
                                          window->Widget()))
        ++added;
    }
    Say("popups added %d of %d", added, popups);
    if (added < popups) {
      window->RemovePopupWindow(popupSurfaces.front());
      const bool again = window->SetSurfaceToBlitToFront(DRect{0, 0, 12, 12}, DRect{0, 0, 12, 12},
                                                         popupSurfaces.back(), window->Widget());
      Say("popup added after removing one: %s", again ? "accepted" : "refused");
    }
  }
  if (lostAt >= 0) {
    const int delay = std::max<int>(0, lostAt - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                     Clock::now() - start)
                                                                     .count()));
    QTimer::singleShot(delay, &frame, [&] {
      const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      Say("inject lost-surface t=%ld", ms);
      window->BackSurface().Surface()->lost = true;
    });
  }

  int status = 0;
  if (!shot.empty()) {
    // The picture once a frame with every child has been presented (two frames after it).
    if (!QTest::qWaitForWindowExposed(&frame, 30000) ||
        !QTest::qWaitFor([&] { return window->FirstCompleteFrame() > 0 && window->Frames() >= window->FirstCompleteFrame() + 2; },
                         30000)) {
      Say("the window never showed its children");
      status = 1;
    } else {
      QTest::qWait(100);  // the last repaint reaches the screen
      const QImage picture = frame.screen()->grabWindow(frame.winId()).toImage();
      const std::string temporary = shot + ".part";
      if (picture.isNull() || !picture.save(QString::fromStdString(temporary), "PNG")) {
        Say("could not save %s", shot.c_str());
        status = 1;
      } else {
        if (!plat::ReplaceWithFile(temporary, shot)) {
          Say("could not save %s", shot.c_str());
          status = 1;
        } else {
          Say("shot %dx%d on %s: %s", picture.width(), picture.height(),
              QGuiApplication::platformName().toUtf8().constData(), shot.c_str());
        }
      }
    }
  }
  const long remaining =
      seconds * 1000L - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  if (remaining > 0) {
    QTimer::singleShot(static_cast<int>(remaining), &application, &QApplication::quit);
    application.exec();
  }
  const int frames = window->Frames();
  const double ran = std::chrono::duration<double>(Clock::now() - start).count();
  // The children go only once no pass that saw drawing enabled is still running: such a
  // pass would draw an empty list and print it as a frame.
  window->Suspend(true);
  const int passes = window->Passes();
  (void)QTest::qWaitFor([&] { return window->Passes() >= passes + 2; }, 2000);
  for (auto& kid : kids) {
    window->RemoveChildWindow(kid.get());
    kid->DestroyWindow();
  }
  delete window->Widget();  // stops the loop and destroys the display objects
  window.reset();
  logdetail::SetRingWriter(nullptr);
  Say("frames %d in %.2f s", frames, ran);
  return status;
}
