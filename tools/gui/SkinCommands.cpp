// orvix-guitool skin: skin files read and drawn by the program's own classes.
//
//   orvix-guitool skin dump FILE
//       reads FILE with the skin reader and prints one line per callback with its
//       arguments ("DEPTH NAME ARGUMENTS"), each log line as it is written ("log: ..."),
//       and the result ("result: read" or "result: refused"). Exit 0 once the file was
//       read, whatever it held; 1 when it cannot be opened.
//   orvix-guitool skin render FILE --out PNG [--skin N] [--set STATE=V]... [--advance MS]
//       builds the skinned dialog of FILE (in its own folder, or else in the built skin
//       folder; with --skin N the file of display skin N) on a 1920 x 1080 desktop at the
//       size its window asks for, draws a frame of the display window and saves the
//       dialog's picture. --set gives a program state (IsPlaying, CanUndo ...) a value;
//       --advance moves the clock on by MS milliseconds first, so the GUI timer's ticks
//       (every 250 ms) that fall due refresh the controls bound to states. Exit 1 when the
//       skin cannot be loaded or the picture not saved.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "actions/Macros.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/EditorGuixParser.h"
#include "gui/draw/GuiTimer.h"
#include "gui/draw/GuixTrace.h"
#include "gui/draw/QtPixels.h"
#include "gui/draw/SkinnedPanel.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"

namespace {

namespace fs = std::filesystem;

bool EchoSkinLogLine(int, int, const char* line, std::size_t length) {
  std::string text(line, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == '\n') ++start;
  if (start < text.size()) std::printf("log: %s\n", text.c_str() + start);
  std::fflush(stdout);
  return false;
}

/// Log lines go to standard output while the command runs.
class EchoLog {
 public:
  EchoLog() { logdetail::SetRingWriter(&EchoSkinLogLine); }
  ~EchoLog() { logdetail::SetRingWriter(nullptr); }
};

int SkinDump(const std::vector<std::string>& args) {
  if (args.size() != 2) return 2;
  const fs::path file(args[1]);
  std::error_code error;
  if (!fs::is_regular_file(file, error)) {
    std::fprintf(stderr, "orvix-guitool skin dump: cannot open %s\n", file.c_str());
    return 1;
  }
  EchoLog echo;
  GuixTrace trace;
  trace.SetLineSink([](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });
  const bool read = trace.ParseFile(NativeToProgramPath(fs::absolute(file).string()).c_str());
  std::printf("result: %s\n", read ? "read" : "refused");
  return 0;
}

/// The screen the display window is on: 1920 x 1080, 32 bits, 60 Hz.
class SkinToolView : public DDWinView {
 public:
  void PostUpdate() override {}
  void PostAppMessage(uint32_t, uintptr_t, intptr_t) override {}
  void ReportThreadFailure(const std::string& what, bool) override { LogMessage("%s", what.c_str()); }
  DRect ClientRect() override { return client; }
  DRect ScreenRect() override { return DRect{0, 0, 1920, 1080}; }
  int ScreenDepth() override { return 32; }
  int ScreenRefreshRate() override { return 60; }
  DPoint ClientOrigin() override { return DPoint{}; }
  void SetFullScreen(bool, const DRect&) override {}
  void ShowMessageBox(const std::string& text) override { LogMessage("%s", text.c_str()); }
  DRect client;
};

/// The frame loop's timer, which never fires: the command draws its frames itself.
class SkinToolLoop : public FrameLoopServices {
 public:
  uint32_t ArmOneShot(uint32_t, Callback, uintptr_t) override { return ++m_id; }
  bool Kill(uint32_t) override { return true; }
  bool GetDevCaps(uint32_t& minMs, uint32_t& maxMs) override {
    minMs = 1;
    maxMs = 1000000;
    return true;
  }
  void WaitForVerticalBlank(int) override {}
  int GetScanLine(int, int) override { return 0; }

 private:
  uint32_t m_id = 0;
};

int SkinRender(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  std::string out;
  int skin = 1;
  long long advance = 0;
  std::vector<std::pair<std::string, int>> states;
  for (size_t i = 2; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--out" && hasValue) {
      out = args[++i];
    } else if (args[i] == "--skin" && hasValue) {
      skin = std::atoi(args[++i].c_str());
      if (skin < 1 || skin > 99) return 2;
    } else if (args[i] == "--advance" && hasValue) {
      char* end = nullptr;
      advance = std::strtoll(args[++i].c_str(), &end, 10);
      if (*end != 0 || advance < 0 || advance > 3600000) return 2;
    } else if (args[i] == "--set" && hasValue) {
      const std::string s = args[++i];
      const size_t eq = s.find('=');
      if (eq == std::string::npos || eq == 0) return 2;
      states.emplace_back(s.substr(0, eq), std::atoi(s.c_str() + eq + 1));
    } else {
      return 2;
    }
  }
  if (out.empty()) return 2;
  // The skin folder: the file's own, or the built one for a bare name.
  const fs::path given(args[1]);
  const fs::path folder = given.has_parent_path() || fs::exists(given)
                              ? fs::absolute(given).lexically_normal().parent_path()
                              : fs::path(BuiltAssetFolder()) / "Guix";
  SetGuixFolderOverride(NativeToProgramPath(folder.string()).c_str());
  g_skinsSettings.displaySkin = skin;
  EditorGuixParser::SetDesktopRect(DRect{0, 0, 1920, 1080});

  EchoLog echo;
  ScopedManualClock clock;  // the GUI timer ticks on it
  SkinnedPanel panel(plat::Utf8ToUtf16(given.filename().string()), "skin");
  const std::u16string path = panel.SkinPath();
  std::printf("skin: %s\n", plat::Utf16ToUtf8(path).c_str());
  // A skin that gives no size (or cannot be read) is drawn at a size of the command's.
  const DRect wanted = SkinnedPanel::SkinWindowRect(path);
  const DRect rect = wanted.IsEmpty() ? DRect{0, 0, 320, 40} : DRect{0, 0, wanted.Width(), wanted.Height()};
  std::printf("window: %dx%d\n", rect.Width(), rect.Height());

  SkinToolView view;
  view.client = rect;
  SkinToolLoop loop;
  CDXWin display(loop);
  QWidget frame;
  frame.resize(rect.Width(), rect.Height());
  display.SetView(&view);
  display.SetWindowedChild(rect);
  display.AddChildWindow(&panel);
  display.SetDrawingSuspended(true);
  int status = 0;
  if (display.OnCreate() != 0) {
    std::fprintf(stderr, "orvix-guitool skin render: the display window was refused\n");
    status = 1;
  } else {
    panel.Create(&frame, false, false);
    panel.MoveWindow(rect);
    display.CreateCustomSurfaces();
    display.SetDrawingSuspended(false);
    if (!panel.IsLoaded()) {
      std::fprintf(stderr, "orvix-guitool skin render: the skin was not loaded\n");
      status = 1;
    }
  }
  if (status == 0) {
    std::printf("controls: %zu\n", panel.Controls().size());
    (void)GetActionHistory();  // the program's states
    for (const auto& [name, value] : states) {
      std::atomic<int>* state = FindCondition(plat::Utf8ToUtf16(name).c_str());
      if (state == nullptr) {
        std::fprintf(stderr, "orvix-guitool skin render: no state \"%s\"\n", name.c_str());
        status = 2;
        break;
      }
      state->store(value);
    }
  }
  if (status == 0) {
    GuiTimer timer(true);
    clock->AdvanceMilliseconds(advance);
    const int ticks = timer.DeliverDue();
    std::printf("advanced %lld ms: %d tick%s of the GUI timer\n", advance, ticks, ticks == 1 ? "" : "s");
    display.DrawFrameNow();
    QImage picture(rect.Width(), rect.Height(), QImage::Format_ARGB32);
    display.WithFrontImage([&](PixelImage& front, const DRect&) {
      for (int y = 0; y < rect.Height() && y < front.Height(); ++y)
        for (int x = 0; x < rect.Width() && x < front.Width(); ++x)
          picture.setPixel(x, y, front.Line(y)[x] | 0xFF000000u);
    });
    const std::string temporary = out + ".part";
    if (!picture.save(QString::fromStdString(temporary), "PNG") || !plat::ReplaceWithFile(temporary, out)) {
      std::remove(temporary.c_str());
      std::fprintf(stderr, "orvix-guitool skin render: cannot write %s\n", out.c_str());
      status = 1;
    } else {
      std::printf("picture: %s\n", out.c_str());
    }
  }
  display.SetDrawingSuspended(true);
  display.RemoveAllChildWindows();
  panel.DestroyWindow();
  display.OnDestroy();
  display.SetView(nullptr);
  return status;
}

}  // namespace

int SkinCommand(QApplication&, const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  if (args[0] == "dump") return SkinDump(args);
  if (args[0] == "render") return SkinRender(args);
  return 2;
}
