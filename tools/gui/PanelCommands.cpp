// orvix-guitool menu, panel and meter: the drawn menu bar, the status bar, filler and
// track information panels, and the level meters, driven through the program's classes.
//
//   orvix-guitool menu --demo [--items N] [--skin N] [--keys K1,K2,...] [--dump] [--out PNG]
//       the demo menu bar (with the pictures of display skin N) (its first menu opens with the exit command; --items gives
//       that menu N items) in a display window; each key (Alt, Alt+X, Down, Up, Left,
//       Right, Enter, Escape, or a letter) is pressed and released in turn. Prints each
//       posted command ("posted ID"), each selection ("menu select ID"), the log lines,
//       with --dump every menu's items, and with --out saves what the window shows.
//   orvix-guitool panel statusBar|filler|trackInfo [--skin N] [--width W] [--height H]
//                 [--tracks N] [--video] [--selected] [--set PANE=TEXT] [--warn TEXT] [--message TEXT]
//                 [--progress POS/TOTAL] [--advance MS] [--drag A:B] [--project NAME]
//                 [--read-only] (--dump | --out PNG)...
//       builds the panel in a display window of W x H (from the skin's size when not
//       given): the status bar's panes are set (warnings and messages through the
//       program's user-interaction service, a progress through its progress display) at
//       a tick of the pane timer, then the clock moves on by MS; the track information
//       panel shows N audio tracks (a video track first with --video; all selected with
//       --selected) of a new project,
//       and --drag presses in the number column at row A, moves to row B in one move and
//       releases. --dump prints what the panel shows; --out saves its picture.
//   orvix-guitool meter --segments N --db X
//       a meter of N segments given X dB: "lit K" and the colour of each zone boundary.
//   orvix-guitool meter --section N --width W
//       lays out N meters across W pixels: each meter's centre, width and label, or the
//       refusal (exit 1).
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Log.h"
#include "gui/dialogs/QuillonUI.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CBargraph.h"
#include "gui/draw/CDDButton.h"
#include "gui/draw/CDDMenu.h"
#include "gui/draw/CDDText.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/CDirectXDrawer.h"
#include "gui/draw/CFillerDialog.h"
#include "gui/draw/CMeterSection.h"
#include "gui/draw/CStatusBarDialog.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/EditorGuixParser.h"
#include "gui/views/CTrackInfoDisplay.h"
#include "gui/views/TrackGeometry.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VideoTrack.h"

namespace {

namespace fs = std::filesystem;

// Used as the log's ring writer. The line comes with a length, so it is copied by that length
// rather than read up to a terminator. Line ends are cut from the back and newlines from the
// front: "\n\nabc\r\n" prints "log: abc", and a line of nothing but line ends prints nothing. The
// flush keeps log lines in step with the other output when stdout goes to a pipe or a file.
bool EchoPanelLogLine(int, int, const char* line, std::size_t length) {
  std::string text(line, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == '\n') ++start;
  if (start < text.size()) std::printf("log: %s\n", text.c_str() + start);
  std::fflush(stdout);
  return false;
}

// Echoes the log to stdout for as long as the object lives. The destructor sets the writer to null
// and does not put an earlier one back, so a second, nested instance would silence the outer one
// when it goes. Each command therefore makes one, on its own stack.
class PanelEchoLog {
 public:
  PanelEchoLog() { logdetail::SetRingWriter(&EchoPanelLogLine); }
  ~PanelEchoLog() { logdetail::SetRingWriter(nullptr); }
};

std::string Utf8(const std::u16string& text) { return plat::Utf16ToUtf8(text); }

/// The screen the display window is on: 1920 x 1080, 32 bits, 60 Hz.
class PanelToolView : public DDWinView {
 public:
  void PostUpdate() override {}
  void PostAppMessage(uint32_t, uintptr_t, intptr_t) override {}
  // Failures and message boxes both end up in the log, which PanelEchoLog prints, so a command
  // never stops to wait for somebody to press a button.
  void ReportThreadFailure(const std::string& what, bool) override { LogMessage("%s", what.c_str()); }
  DRect ClientRect() override { return client; }
  DRect ScreenRect() override { return DRect{0, 0, 1920, 1080}; }
  int ScreenDepth() override { return 32; }
  int ScreenRefreshRate() override { return 60; }
  // The client area starts at the screen's origin, so client and screen coordinates are the same
  // numbers for the display window.
  DPoint ClientOrigin() override { return DPoint{}; }
  void SetFullScreen(bool, const DRect&) override {}
  void ShowMessageBox(const std::string& text) override { LogMessage("%s", text.c_str()); }
  // The size that ClientRect reports. PanelStage fills it in before handing the view to the
  // display window.
  DRect client;
};

/// The frame loop's timer, which never fires: the commands draw their frames themselves.
class PanelToolLoop : public FrameLoopServices {
 public:
  // Gives out a new nonzero id for each request, 1 first, and drops the callback. No frame is
  // drawn behind a command's back, so a picture depends only on the calls the command makes.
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

/// A display window of a size in a frame window, for one command.
class PanelStage {
 public:
  // Brings the display window up with drawing suspended, so that no frame is drawn while the
  // children are still being added; Start lifts this. The client size is set before SetView,
  // because the display can ask the view for it from then on. A constructor has no result, so
  // whether OnCreate returned 0 is kept for Created, which callers check before going on.
  PanelStage(int width, int height) : m_display(m_loop) {
    m_view.client = DRect{0, 0, width, height};
    m_frame.setObjectName(QStringLiteral("mainFrame"));
    m_frame.setWindowTitle(QStringLiteral("Orvix ZET"));
    m_frame.resize(width, height);
    m_display.SetView(&m_view);
    m_display.SetWindowedChild(m_view.client);
    m_display.SetDrawingSuspended(true);
    m_created = m_display.OnCreate() == 0;
  }
  // Takes things down in the reverse direction: drawing stops, the children leave the display,
  // their windows are destroyed, then the display's own, and the view is unhooked last because it
  // is still needed until then. The children are reached through plain pointers here, so each of
  // them must still exist when the stage goes.
  ~PanelStage() {
    m_display.SetDrawingSuspended(true);
    m_display.RemoveAllChildWindows();
    for (VDDChildWin* child : m_children) child->DestroyWindow();
    m_display.OnDestroy();
    m_display.SetView(nullptr);
  }
  bool Created() const { return m_created; }
  QWidget& Frame() { return m_frame; }
  CDXWin& Display() { return m_display; }
  // The stage does not own the child. It remembers the address for the destructor, which is why
  // the commands declare their panel or menu bar before the stage.
  void Add(VDDChildWin& child) {
    m_display.AddChildWindow(&child);
    m_children.push_back(&child);
  }
  // Called once the panel has been added, created and moved to its place. The surfaces are made
  // first and drawing is allowed after that, so the first frame already has something to draw on.
  void Start() {
    m_display.CreateCustomSurfaces();
    m_display.SetDrawingSuspended(false);
  }
  /// One frame drawn and presented, as the window shows it.
  QImage Picture() {
    m_display.DrawFrameNow();
    m_display.DrawFrameNow();  // the present shows the frame the previous call drew
    const DRect r = m_view.client;
    QImage picture(r.Width(), r.Height(), QImage::Format_ARGB32);
    // Starts out opaque black, so whatever the front image does not cover stays black instead of
    // holding undefined memory.
    picture.fill(0xFF000000);
    // Copies the part that both images have, bounded by the smaller width and height. The top byte
    // is forced to FF because the ARGB32 picture would otherwise take the surface's spare byte for
    // transparency.
    m_display.WithFrontImage([&](PixelImage& front, const DRect&) {
      for (int y = 0; y < r.Height() && y < front.Height(); ++y)
        for (int x = 0; x < r.Width() && x < front.Width(); ++x) picture.setPixel(x, y, front.Line(y)[x] | 0xFF000000u);
    });
    return picture;
  }

 private:
  PanelToolView m_view;
  PanelToolLoop m_loop;
  // Built with m_loop and pointed at m_view, so both are declared above it: members are made in
  // this order and destroyed in the opposite one, which keeps the two alive for the whole life of
  // the display.
  CDXWin m_display;
  QWidget m_frame;
  std::vector<VDDChildWin*> m_children;
  bool m_created = false;
};

// Writes to a ".part" file beside the target and then swaps it in, so a failed write does not
// leave half a picture under the wanted name. The format is given as "PNG" because the temporary
// name's ending tells Qt nothing. On failure of either step the temporary file is removed and the
// caller turns the false into exit status 1.
bool SavePicture(const QImage& picture, const std::string& out, const char* command) {
  const std::string temporary = out + ".part";
  if (!picture.save(QString::fromStdString(temporary), "PNG") || !plat::ReplaceWithFile(temporary, out)) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "orvix-guitool %s: cannot write %s\n", command, out.c_str());
    return false;
  }
  std::printf("picture: %s\n", out.c_str());
  return true;
}

// Accepts a whole decimal number within min and max, both included. "12x" is refused because end
// stops at the x. The empty text needs its own test, since strtol leaves end on the terminator
// there and would pass as 0. A number too large for long is clamped to the limit of long, which
// lies outside the ranges used here. The value is written even when the answer is false, so
// callers must not use it then.
bool ParseInt(const std::string& text, long min, long max, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == 0 && value >= min && value <= max;
}

// Has to run before a panel or menu bar is built, because these find their skin and pictures
// through the folder and skin number set here. The desktop rectangle is the same 1920 x 1080 that
// PanelToolView reports as its screen.
void UseBuiltSkins(int skin) {
  SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
  g_skinsSettings.displaySkin = skin;
  EditorGuixParser::SetDesktopRect(DRect{0, 0, 1920, 1080});
}

// ---------------------------------------------------------------------------------------
// menu

/// Presses and releases a key where the keyboard focus is.
void PressKey(QWidget& frame, const std::string& name) {
  struct Named {
    const char* name;
    Qt::Key key;
  };
  static const Named kKeys[] = {{"Down", Qt::Key_Down},     {"Up", Qt::Key_Up},         {"Left", Qt::Key_Left},
                                {"Right", Qt::Key_Right},   {"Enter", Qt::Key_Return},  {"Return", Qt::Key_Return},
                                {"Escape", Qt::Key_Escape}, {"Esc", Qt::Key_Escape},    {"Alt", Qt::Key_Alt}};
  // Looked up again for every single event, not once per key: a press can open or close a popup
  // and so move the focus, and the release then has to go to the new holder. The frame is the last
  // resort when neither Qt nor the menus name a focus window.
  const auto target = [&frame]() -> QWidget* {
    if (QWidget* w = QApplication::focusWidget()) return w;
    if (QWidget* w = CDDMenu::FocusWindow()) return w;
    return &frame;
  };
  // Sends press and release directly and lets queued events run after each, so the effect of one
  // key is complete before the next. The release of Alt itself carries no modifier, as the key is
  // no longer down by then; other keys keep theirs.
  const auto send = [&](Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target(), &press);
    QApplication::processEvents();
    QKeyEvent release(QEvent::KeyRelease, key, key == Qt::Key_Alt ? Qt::NoModifier : modifiers, text);
    QApplication::sendEvent(target(), &release);
    QApplication::processEvents();
  };
  // Plays the chord as a keyboard would: Alt down, letter down, letter up, Alt up. "Alt+f" has
  // five characters, so name[4] is the letter; it becomes 'F', 5 past 'A', hence Qt::Key_A + 5,
  // while the event's text is the lower-case "f".
  if (name.rfind("Alt+", 0) == 0 && name.size() == 5) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[4])));
    QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(target(), &alt);
    send(static_cast<Qt::Key>(Qt::Key_A + (c - 'A')), Qt::AltModifier, QString(QChar(c).toLower()));
    QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(target(), &altUp);
    QApplication::processEvents();
    return;
  }
  for (const Named& k : kKeys) {
    if (name == k.name) {
      send(k.key, k.key == Qt::Key_Alt ? Qt::AltModifier : Qt::NoModifier, QString());
      return;
    }
  }
  // A single letter goes out without a modifier, which is how an item of an open menu is picked by
  // its letter. This comes after the table of named keys, whose names are all longer than one
  // character.
  if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    send(static_cast<Qt::Key>(Qt::Key_A + (c - 'A')), Qt::NoModifier, QString(QChar(c).toLower()));
    return;
  }
  // An unknown name is reported and passed over; the remaining keys are still pressed.
  std::printf("unknown key %s\n", name.c_str());
}

// Prints one menu and then calls itself for its submenus. The path grows by the item's index, so
// "bar/0/2" is the submenu at item 2 of the submenu at item 0 of the bar. Two loops are used so
// that a menu's own items stay together in the listing.
void DumpMenu(const CDDMenu& menu, const std::string& path) {
  std::printf("menu %s items %d selected %d open %d%s\n", path.c_str(), menu.ItemCount(), menu.Selected(),
              menu.OpenItem(), menu.IsPopup() ? (menu.Widget() && menu.Widget()->isVisible() ? " shown" : " hidden")
                                              : "");
  for (int i = 0; i < menu.ItemCount(); ++i) {
    const CDDMenu::Item& item = menu.ItemAt(i);
    std::printf("  item %d \"%s\" shortcut \"%s\" id %d state 0x%x rect %d,%d,%d,%d%s\n", i, Utf8(item.text).c_str(),
                Utf8(item.shortcut).c_str(), item.id, item.state, item.rect.left, item.rect.top, item.rect.right,
                item.rect.bottom, item.submenu ? " submenu" : "");
  }
  for (int i = 0; i < menu.ItemCount(); ++i)
    if (const CDDMenu* sub = menu.ItemAt(i).submenu) DumpMenu(*sub, path + "/" + std::to_string(i));
}

// The menus' popups paint themselves over the frame (children of the main window, not of
// the display window): those shown, counted, and laid over the display's picture.
void ShownPopups(const CDDMenu& menu, std::vector<const CDDMenu*>& shown) {
  // Goes down into every submenu, also below one that is hidden. A popup is added before the ones
  // underneath it, and PaintPopups draws in this order, so a nested popup lands on top of its
  // parent.
  for (int i = 0; i < menu.ItemCount(); ++i) {
    const CDDMenu* sub = menu.ItemAt(i).submenu;
    if (sub == nullptr) continue;
    if (sub->Widget() != nullptr && sub->Widget()->isVisible()) shown.push_back(sub);
    ShownPopups(*sub, shown);
  }
}

void PaintPopups(const CDDMenu& bar, QImage& picture) {
  std::vector<const CDDMenu*> shown;
  ShownPopups(bar, shown);
  QPainter painter(&picture);
  for (const CDDMenu* popup : shown) {
    const PixelImage* pixels = popup->WindowPicture();
    if (pixels == nullptr || pixels->IsNull()) continue;
    // This image wraps the popup's pixels without copying them, so it must not outlive the popup's
    // picture; it is drawn and dropped within the same turn of the loop. The line length is passed
    // along because rows may be padded. RGB32 ignores the top byte, so the popup covers the
    // display fully.
    const QImage image(reinterpret_cast<const uchar*>(pixels->Line(0)), pixels->Width(), pixels->Height(),
                       pixels->BytesPerLine(), QImage::Format_RGB32);
    const DRect r = popup->GetRect();
    painter.drawImage(QPoint(r.left, r.top), image);
  }
}

int MenuCommand(const std::vector<std::string>& args) {
  bool demo = false, dump = false;
  long items = 4, skin = 1;
  std::vector<std::string> keys;
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--demo") {
      demo = true;
    } else if (args[i] == "--dump") {
      dump = true;
    } else if (args[i] == "--items" && hasValue) {
      if (!ParseInt(args[++i], 1, 1000, items)) return 2;
    } else if (args[i] == "--skin" && hasValue) {
      if (!ParseInt(args[++i], 1, 99, skin)) return 2;
    } else if (args[i] == "--keys" && hasValue) {
      const std::string list = args[++i];
      size_t start = 0;
      // Cuts the list at its commas and drops empty parts. For "Down,,Up" the commas are at 4 and
      // 5, giving "Down", an empty part and "Up". The comparison is <= so that a comma at the very
      // end leads to one more, empty, part instead of an index past the text.
      while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string key = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!key.empty()) keys.push_back(key);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (args[i] == "--out" && hasValue) {
      out = args[++i];
    } else if (args[i] != "--offscreen") {
      return 2;
    }
  }
  if (!demo) return 2;
  UseBuiltSkins(static_cast<int>(skin));
  PanelEchoLog echo;
  // The menu outlives the display window it is a child of.
  CommandRouter router;
  // Declared after the router whose address it is given, and before the stage, so the destruction
  // order is stage, bar, router.
  CDDMenu bar;
  PanelStage stage(640, 300);
  if (!stage.Created()) {
    std::fprintf(stderr, "orvix-guitool menu: the display window was refused\n");
    return 1;
  }
  // The router reports posted commands and menu selections through the same observer, and the
  // message number tells them apart. Both format texts take exactly one int, which the shared
  // argument relies on.
  router.SetPostObserver([](uint32_t message, int id) {
    std::printf(message == CommandRouter::kWmCommand ? "posted %d\n" : "menu select %d\n", id);
    std::fflush(stdout);
  });
  // The exit command only prints here, so choosing it does not end the run and the dump and
  // picture still follow.
  router.OnCommand(ID_APP_EXIT, [] { std::printf("exit command run\n"); });
  const auto menu = MakeDemoMenu(static_cast<int>(items));
  if (!bar.CreateMenuBar(u"menuBackground.bmp", *menu, &stage.Frame(), &router, 0xFFD6D3CE, 0xFF0B77AF, 0xFFB9D9EE,
                         MakeLogicalFont("Tahoma", 13, 400), 0, 0)) {
    std::fprintf(stderr, "orvix-guitool menu: the menu bar was refused\n");
    return 1;
  }
  bar.SetCaptionButtonPictures(u"captionMinimise.bmp", u"captionMinimiseDn.bmp", u"captionExit.bmp",
                               u"captionExitDn.bmp");
  bar.ShowCaption();
  stage.Add(bar);
  // The bar takes the top 30 of the stage's 300 rows; the rest leaves room for the opened popups
  // to appear in the picture.
  bar.MoveWindow(DRect{0, 0, 640, 30});
  stage.Start();
  stage.Frame().show();
  // Keys go to the focus widget, so the frame is made the active window first. The wait gives up
  // after 2000 ms and its result is ignored on purpose of going on: PressKey falls back to the
  // frame when nothing has the focus.
  QApplication::setActiveWindow(&stage.Frame());
  (void)QTest::qWaitForWindowActive(&stage.Frame(), 2000);
  QApplication::processEvents();
  for (const std::string& key : keys) {
    std::printf("key %s\n", key.c_str());
    std::fflush(stdout);
    PressKey(stage.Frame(), key);
    QApplication::processEvents();
  }
  if (dump) {
    DumpMenu(bar, "bar");
    std::vector<const CDDMenu*> shown;
    ShownPopups(bar, shown);
    std::printf("popups %d\n", static_cast<int>(shown.size()));
  }
  int status = 0;
  if (!out.empty()) {
    QImage picture = stage.Picture();
    PaintPopups(bar, picture);
    if (!SavePicture(picture, out, "menu")) status = 1;
  }
  return status;
}

// ---------------------------------------------------------------------------------------
// panel

struct PanelOptions {
  std::string name;
  int skin = 1;
  // 0 means not given; each panel then works out its own size from the skin or a fixed default.
  long width = 0, height = 0;
  long tracks = 4;
  bool video = false;
  bool selected = false;
  // Pane number and text in the order given, so when a pane is named twice the later text is set
  // last.
  std::vector<std::pair<int, std::string>> panes;
  std::vector<std::string> warnings, messages;
  bool progress = false;
  long long position = 0, total = 0;
  long long advance = 0;
  // Rows counted from 0. A dragFrom of -1 means that no drag was asked for.
  long dragFrom = -1, dragTo = -1;
  std::string project = "Untitled";
  bool readOnly = false;
  bool dump = false;
  std::string out;
};

// Returns 0 when the options can be used and 2 otherwise. The first argument is taken as the
// panel's name without a check; PanelCommand refuses unknown names later. Options that only
// concern another panel are accepted and have no effect.
int ParsePanelOptions(const std::vector<std::string>& args, PanelOptions& o) {
  if (args.empty()) return 2;
  o.name = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    long value = 0;
    if (args[i] == "--skin" && hasValue) {
      if (!ParseInt(args[++i], 1, 99, value)) return 2;
      o.skin = static_cast<int>(value);
    } else if (args[i] == "--width" && hasValue) {
      if (!ParseInt(args[++i], 1, 4096, o.width)) return 2;
    } else if (args[i] == "--height" && hasValue) {
      if (!ParseInt(args[++i], 1, 4096, o.height)) return 2;
    } else if (args[i] == "--tracks" && hasValue) {
      if (!ParseInt(args[++i], 0, 256, o.tracks)) return 2;
    } else if (args[i] == "--video") {
      o.video = true;
    } else if (args[i] == "--selected") {
      o.selected = true;
    } else if (args[i] == "--set" && hasValue) {
      const std::string s = args[++i];
      // The first '=' ends the pane number, so the text may contain more of them: "2=a=b" sets
      // pane 2 to "a=b", and "2=" sets it to an empty text.
      const size_t eq = s.find('=');
      if (eq == std::string::npos || !ParseInt(s.substr(0, eq), 0, 9, value)) return 2;
      o.panes.emplace_back(static_cast<int>(value), s.substr(eq + 1));
    } else if (args[i] == "--warn" && hasValue) {
      o.warnings.push_back(args[++i]);
    } else if (args[i] == "--message" && hasValue) {
      o.messages.push_back(args[++i]);
    } else if (args[i] == "--progress" && hasValue) {
      const std::string s = args[++i];
      const size_t slash = s.find('/');
      long p = 0, t = 0;
      if (slash == std::string::npos || !ParseInt(s.substr(0, slash), 0, 2000000000, p) ||
          !ParseInt(s.substr(slash + 1), 0, 2000000000, t))
        return 2;
      o.progress = true;
      o.position = p;
      o.total = t;
    } else if (args[i] == "--advance" && hasValue) {
      long ms = 0;
      if (!ParseInt(args[++i], 0, 3600000, ms)) return 2;
      o.advance = ms;
    } else if (args[i] == "--drag" && hasValue) {
      const std::string s = args[++i];
      // "2:5" presses at row 2 and releases at row 5. The limit of 255 matches the 256 tracks that
      // --tracks allows at most.
      const size_t colon = s.find(':');
      if (colon == std::string::npos || !ParseInt(s.substr(0, colon), 0, 255, o.dragFrom) ||
          !ParseInt(s.substr(colon + 1), 0, 255, o.dragTo))
        return 2;
    } else if (args[i] == "--project" && hasValue) {
      o.project = args[++i];
    } else if (args[i] == "--read-only") {
      o.readOnly = true;
    } else if (args[i] == "--dump") {
      o.dump = true;
    } else if (args[i] == "--out" && hasValue) {
      o.out = args[++i];
    } else if (args[i] != "--offscreen") {
      return 2;
    }
  }
  // A run that neither prints nor saves anything would be pointless, so at least one of the two is
  // required.
  if (!o.dump && o.out.empty()) return 2;
  return 0;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

int StatusBarPanel(const PanelOptions& o) {
  // Made before the panel and gone after it, so the panel sees the manual clock for its whole
  // life. Time then moves only where this function advances it, which makes the tick count
  // repeatable.
  ScopedManualClock clock;
  CStatusBarDialog panel;
  panel.SetClockDriven(true);
  const DRect skin = SkinnedPanel::SkinWindowRect(panel.SkinPath());
  const int width = o.width > 0 ? int(o.width) : 1024;
  // The first of these that is known: the option, the skin's own height, 24. The width does not
  // look at the skin and defaults to 1024.
  const int height = o.height > 0 ? int(o.height) : (skin.Height() > 0 ? skin.Height() : 24);
  PanelStage stage(width, height);
  if (!stage.Created()) return 1;
  stage.Add(panel);
  panel.Create(&stage.Frame(), false, false);
  panel.MoveWindow(DRect{0, 0, width, height});
  stage.Start();
  if (!panel.IsLoaded()) {
    std::fprintf(stderr, "orvix-guitool panel: the skin was not loaded\n");
    return 1;
  }
  // Texts come through the program's user-interaction service, as the program's do.
  QuillonUI ui;
  // Both hooks hold the panel by reference. The service is declared after the panel and so is
  // destroyed before it.
  ui.SetStatusLines([&panel](int line, const QString& text) {
    return panel.SetPaneText(line, text.toStdU16String());
  });
  ui.SetStatusBarProgress([&panel] { return panel.CreateStatusBarProgress(); });
  // The texts are set at a tick of the pane timer, then the clock moves on.
  clock->AdvanceMilliseconds(CStatusBarDialog::kTimerMs);
  // The kinds are handled one after the other: panes, then messages, then warnings. Their order
  // among each other on the command line is not kept, so a warning comes after a message even when
  // it was given first.
  for (const auto& [pane, text] : o.panes) panel.SetPaneText(pane, plat::Utf8ToUtf16(text));
  for (const std::string& m : o.messages) ui.UserMessage(plat::Utf8ToUtf16(m).c_str());
  for (const std::string& w : o.warnings) ui.UserWarning(plat::Utf8ToUtf16(w).c_str());
  Ptr<VProgressDisplay> progress;
  if (o.progress) {
    ui.CreateProgressDisplay(progress, true);
    progress->Start(o.total, u"Working");
    progress->SetProgressPosition(o.position);
  }
  // Delivers what the first step of the clock made due. Doing it here keeps those ticks out of the
  // count below, which is meant to cover --advance alone.
  panel.DeliverDue();
  clock->AdvanceMilliseconds(o.advance);
  const int ticks = panel.DeliverDue();
  std::printf("advanced %lld ms: %d tick%s of the pane timer\n", o.advance, ticks, ticks == 1 ? "" : "s");
  // Taken before the dump, because the dump counts the progress bar's pixels in this picture.
  const QImage picture = stage.Picture();
  if (o.dump) {
    for (int pane = 0; pane < CStatusBarDialog::kPanes; ++pane) {
      const CDDText* text = panel.FindText(CStatusBarDialog::kFirstPaneId + pane);
      if (text == nullptr) {
        std::printf("pane %d (no control) stored \"%s\"\n", pane, Utf8(panel.GetPaneText(pane)).c_str());
        continue;
      }
      // The text built from Hex is a temporary, but it lives until the end of the whole printf
      // statement, so its c_str() is still valid while printing.
      std::printf("pane %d \"%s\" %s\n", pane, Utf8(text->GetText()).c_str(),
                  text->IsTransparent() ? "transparent" : ("on " + Hex(text->FillColour())).c_str());
    }
    for (int i = 0; i < panel.DividerCount(); ++i) {
      const DRect d = panel.Divider(i);
      std::printf("divider %d x %d from %d to %d\n", i, d.left, d.top, d.bottom);
    }
    if (o.progress) {
      const DRect r = panel.ProgressRect();
      // The width the bar should have by calculation. It is printed next to the number of pixels
      // found in the picture, so a bar that is calculated but not painted shows up as a
      // difference.
      const int filled = CStatusBarDialog::ProgressWidth(r.Width(), panel.ProgressPosition(), panel.ProgressTotal());
      // What the picture shows of the bar: the pixels along its middle row that are bluer
      // than the panel beside the bar.
      int drawn = 0;
      const int y = (r.top + r.bottom) / 2;
      for (int x = r.left; x < r.right && y >= 0 && y < picture.height(); ++x) {
        const QRgb p = picture.pixel(x, y);
        // A pixel counts when its blue is more than 40 above both red and green. Red 20, green 60,
        // blue 180 counts, since 180 is above 60 and 100; a grey of 200, 200, 200 does not, as 200
        // is not above 240.
        if (qBlue(p) > qRed(p) + 40 && qBlue(p) > qGreen(p) + 40) ++drawn;
      }
      std::printf("progress %lld of %lld over %d pixels fills %d pixels, %d drawn%s\n", o.position, o.total,
                  r.Width(), filled, drawn, panel.IsProgressShown() ? "" : " (hidden)");
    }
  }
  // Let go only now, so that the picture and the progress figures above were taken while the
  // display was still held.
  progress = nullptr;
  if (!o.out.empty() && !SavePicture(picture, o.out, "panel")) return 1;
  return 0;
}

int FillerPanel(const PanelOptions& o) {
  HeadlessUI headless;
  // The user interface is set before the engine is made and taken away after the stage is gone,
  // because it is a local object that others reach through a global pointer.
  SetGlobalUI(&headless);
  EditEngine engine;
  Ptr<VProjectInfo> info(new VProjectInfo());
  info->SetName(plat::Utf8ToUtf16(o.project));
  engine.NewProject(info);
  engine.SetProjectReadOnly(o.readOnly);
  CFillerDialog panel;
  panel.SetEditEngine(&engine);
  const DRect skin = SkinnedPanel::SkinWindowRect(panel.SkinPath());
  const int width = o.width > 0 ? int(o.width) : (skin.Width() > 0 ? skin.Width() : 1024);
  const int height = o.height > 0 ? int(o.height) : (skin.Height() > 0 ? skin.Height() : 40);
  int status = 0;
  {
    // In a scope of its own, so the display window is closed before the panel, which is declared
    // outside, and before the global user interface is reset.
    PanelStage stage(width, height);
    if (!stage.Created()) return 1;
    stage.Add(panel);
    panel.Create(&stage.Frame(), false, false);
    panel.MoveWindow(DRect{0, 0, width, height});
    stage.Start();
    if (!panel.IsLoaded()) {
      std::fprintf(stderr, "orvix-guitool panel: the skin was not loaded\n");
      // A skin that did not load only sets the status, so control still reaches the reset of the
      // global user interface; the dump and the saved picture are left out.
      status = 1;
    }
    const QImage picture = stage.Picture();
    if (o.dump && status == 0) {
      for (const int id : {CFillerDialog::kFrameRateId, CFillerDialog::kSampleRateId, CFillerDialog::kNameId}) {
        const CDDText* text = panel.FindText(id);
        std::printf("text %d \"%s\"\n", id, text ? Utf8(text->GetText()).c_str() : "(none)");
      }
      for (const CDDButton* b : {panel.FirstIndicator(), panel.SecondIndicator()})
        if (b) std::printf("indicator %d %s\n", b->GetDlgCtrlID(), b->IsWindowVisible() ? "shown" : "hidden");
    }
    if (status == 0 && !o.out.empty() && !SavePicture(picture, o.out, "panel")) status = 1;
  }
  SetGlobalUI(nullptr);
  return status;
}

int TrackInfoPanel(const PanelOptions& o) {
  StudioModel& model = StudioModel::Instance();
  if (!model.IsStarted()) model.StartUp();
  auto adapter = MakeStudioModelEditAdapter();
  // The engine gets a plain pointer while the adapter stays owned here. It is installed before any
  // engine exists and taken out again after the inner scope has destroyed the engine.
  EditEngineStudio::Install(adapter.get());
  HeadlessUI headless;
  SetGlobalUI(&headless);
  int status = 0;
  {
    EditEngine engine;
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->SetName(plat::Utf8ToUtf16(o.project));
    engine.NewProject(info);
    // Added first, so the video track takes the first place. The audio tracks are numbered on
    // their own and start at "Track 1" either way.
    if (o.video) {
      Ptr<VTrack> video(new VideoTrack());
      video->SetName(u"Video");
      engine.AddTrack(video);
    }
    for (long i = 0; i < o.tracks; ++i) {
      Ptr<VTrack> track(new AudioTrack());
      track->SetName(plat::Utf8ToUtf16("Track " + std::to_string(i + 1)).c_str());
      engine.AddTrack(track);
    }
    // Sets the flag on every track in both directions, so the result does not depend on what a new
    // track starts with. The selection is passed on once, after the last track.
    for (int i = 0; i < engine.GetTrackCount(); ++i)
      if (Ptr<VTrack> t = engine.GetTrack(i)) t->SetSelected(o.selected, nullptr);
    engine.SyncTrackSelection(true);
    const int width = o.width > 0 ? int(o.width) : 200;
    const int height = o.height > 0 ? int(o.height) : 400;
    CTrackInfoDisplay panel;  // outlives the display window it is a child of
    PanelStage stage(width, height);
    if (!stage.Created()) return 1;
    panel.SetEditEngine(&engine);
    // A fixed count of 8 input channels, so what the panel shows does not depend on the machine's
    // audio hardware.
    panel.SetInputChannelSource([] { return 8; });
    stage.Add(panel);
    panel.Create(&stage.Frame(), false, true);
    panel.MoveWindow(DRect{0, 0, width, height});
    stage.Start();
    // Read after the stage has started, so that updates made while building the panel are not
    // counted as the drag's.
    const int updatesBefore = panel.Updates();
    if (o.dragFrom >= 0) {
      // A point 2 pixels from the left edge, halfway down the row. For a row from 40 to 60 this
      // gives y = 50.
      const auto rowPoint = [&](int row) {
        const DRect r = GetTrackRect(DRect{0, 0, width, height}, row, engine.GetDisplayedTrackCount());
        return QPoint(2, (r.top + r.bottom) / 2);
      };
      const QPoint from = rowPoint(int(o.dragFrom)), to = rowPoint(int(o.dragTo));
      QMouseEvent press(QEvent::MouseButtonPress, from, panel.Widget()->mapToGlobal(from), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(panel.Widget(), &press);
      // Qt tells the button that caused an event from the buttons held during it. A move has no
      // causing button but the left one held, while the release names the left one with none held
      // any more. There are no stops on the rows between, so the panel must cope with a jump.
      QMouseEvent move(QEvent::MouseMove, to, panel.Widget()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(panel.Widget(), &move);
      QMouseEvent release(QEvent::MouseButtonRelease, to, panel.Widget()->mapToGlobal(to), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(panel.Widget(), &release);
      std::printf("dragged from row %ld to row %ld: %d panel update%s\n", o.dragFrom, o.dragTo,
                  panel.Updates() - updatesBefore, panel.Updates() - updatesBefore == 1 ? "" : "s");
    }
    const QImage picture = stage.Picture();
    if (o.dump) {
      const TrackInfoButtonLayout& l = panel.Layout();
      std::printf("layout numbers %d width %d buttons %d small %s arm %d solo %d mute %d selected %d\n", l.numberWidth,
                  l.width, l.size, l.small ? "yes" : "no", l.armX, l.soloX, l.muteX, l.selectedX);
      static const char* const kNames[] = {"arm", "solo", "mute", "selected"};
      for (int row = 0; row < panel.RowCount(); ++row) {
        const CTrackInfoDisplay::RowView v = panel.Row(row);
        if (!v.track) continue;
        std::printf("row %d \"%s\" %s", row, Utf8(v.track->GetName()).c_str(),
                    v.track->IsSelected() ? "selected" : "unselected");
        // kNames is read with the same index as the row's buttons, so it must have an entry for
        // each of kButtons, in the same order. A button the row does not have is skipped.
        for (int b = 0; b < CTrackInfoDisplay::kButtons; ++b) {
          const CDDButton* button = v.buttons[static_cast<std::size_t>(b)];
          if (button == nullptr) continue;
          const DRect& r = button->Rect();
          std::printf(" %s %s %d,%d %dx%d", kNames[b], button->GetState() ? "on" : "off", r.left, r.top, r.Width(),
                      r.Height());
        }
        std::printf("\n");
      }
    }
    if (!o.out.empty() && !SavePicture(picture, o.out, "panel")) status = 1;
  }
  // Both globals are cleared while headless and adapter still exist, so neither is left pointing
  // at an object that has gone.
  SetGlobalUI(nullptr);
  EditEngineStudio::Install(nullptr);
  return status;
}

// The skin is chosen and the log echo started before a panel is built, so messages from loading
// the skin are printed too. A name that fits no panel is found out last and gives the usage status
// 2.
int PanelCommand(const std::vector<std::string>& args) {
  PanelOptions o;
  if (ParsePanelOptions(args, o) != 0) return 2;
  UseBuiltSkins(o.skin);
  PanelEchoLog echo;
  if (o.name == "statusBar") return StatusBarPanel(o);
  if (o.name == "filler") return FillerPanel(o);
  if (o.name == "trackInfo") return TrackInfoPanel(o);
  std::fprintf(stderr, "orvix-guitool panel: no panel \"%s\" (statusBar, filler, trackInfo)\n", o.name.c_str());
  return 2;
}

// ---------------------------------------------------------------------------------------
// meter

int MeterCommand(const std::vector<std::string>& args) {
  // -1 stands for not given. A section of 0 meters can be asked for and is tested with >= 0 below,
  // while segments start at 1. If both are given, the segments win.
  long segments = -1, section = -1, width = 500;
  double db = 0.0;
  bool hasDb = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--segments" && hasValue) {
      if (!ParseInt(args[++i], 1, 10000, segments)) return 2;
    } else if (args[i] == "--db" && hasValue) {
      char* end = nullptr;
      db = std::strtod(args[++i].c_str(), &end);
      if (*end != 0) return 2;
      hasDb = true;
    } else if (args[i] == "--section" && hasValue) {
      if (!ParseInt(args[++i], 0, 100000, section)) return 2;
    } else if (args[i] == "--width" && hasValue) {
      // Zero and negative widths are let through, so that CMeterSection::Setup makes the decision
      // and its refusal can be shown.
      if (!ParseInt(args[++i], -100000, 100000, width)) return 2;
    } else if (args[i] != "--offscreen") {
      return 2;
    }
  }
  PanelEchoLog echo;
  if (segments > 0) {
    if (!hasDb) return 2;
    // A bar of N segments: 2N + 1 rows high in an area of that height.
    CBargraph meter;
    meter.SetRectPercent(50, 50, 50, 100);
    // For 10 segments the area is 21 rows high. The meter works out its segment count from this
    // layout, and that count, not the option, is what is printed and used from here on.
    meter.Layout(DRect{0, 0, 20, int(2 * segments + 1)});
    const DRect area{0, 0, 20, int(2 * segments + 1)};
    std::printf("segments %d\n", meter.GetSegmentCount());
    meter.SetLevelDb(db);
    // The level reaches the bar through a drawer on a surface, as on the screen.
    CRGB_Functions::SetDirectDraw(true);
    // Describes 32-bit pixels with red, green and blue in the low three bytes. It is set before
    // the surfaces are made and drawn on.
    CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
    DSurface display, surface;
    // The 16 x 16 surface only serves to obtain a drawing device; the meter is drawn on the other
    // one, which has the size of its area.
    display.CreateSurface(16, 16, kRenderTarget);
    surface.CreateSurface(area.Width(), area.Height(), kRenderTarget);
    Ptr<CAccelDrawing_DirectX7> device = CAccelDrawing_DirectX7::MakeDisplayDevice(display);
    if (!device) {
      std::fprintf(stderr, "orvix-guitool meter: no drawing device\n");
      return 1;
    }
    Ptr<CDirectXDrawer> drawer(new CDirectXDrawer(Ptr<CAccelDrawing>(device), false));
    drawer->SetCurrentSurface(DrawerTarget{nullptr, surface.Surface()}, nullptr);
    meter.DrawAll(*drawer);
    meter.DrawLevel(*drawer);
    drawer->DrawLines();
    drawer->ReleaseSurface();
    // Read after DrawLevel, so it is the count belonging to the drawing and not one from before
    // the level was set.
    std::printf("lit %d\n", meter.GetLitCount());
    static const char* const kZones[] = {"green", "yellow", "red"};
    // Segments are numbered from 1. The loop prints only where the zone changes, one line for each
    // side of the border: if segments 1 to 6 were green and 7 yellow, it would print segment 6
    // green and segment 7 yellow. A meter with a single segment prints no border.
    int previous = CBargraph::ZoneOf(1, meter.GetSegmentCount());
    for (int s = 2; s <= meter.GetSegmentCount(); ++s) {
      const int zone = CBargraph::ZoneOf(s, meter.GetSegmentCount());
      if (zone == previous) continue;
      std::printf("segment %d %s %s\n", s - 1, kZones[previous], Hex(meter.SegmentColour(s - 1, true)).c_str());
      std::printf("segment %d %s %s\n", s, kZones[zone], Hex(meter.SegmentColour(s, true)).c_str());
      previous = zone;
    }
    return 0;
  }
  if (section >= 0) {
    CMeterSection meters;
    const DRect rect{0, 0, int(width), 100};
    // A refused layout ends the command with status 1, in contrast to the 2 for wrong arguments.
    if (!meters.Setup(int(section), &rect, 50.0)) return 1;
    std::printf("meters %d\n", meters.Count());
    for (int i = 0; i < meters.Count(); ++i) {
      CBargraph& m = meters.Meter(i);
      std::printf("meter %d centre %.2f%% width %.2f%% label \"%s\" style %d channel %d bar %d-%d\n", i,
                  m.CentreXPercent(), m.WidthPercent(), Utf8(m.GetLabelText()).c_str(), m.GetFlags(), m.GetChannel(),
                  m.Left(), m.Right());
    }
    return 0;
  }
  return 2;
}

}  // namespace

// The commands themselves are in the unnamed namespace, so these three functions are the way in
// from outside. The application object is not used, but its being passed shows that it has to
// exist before widgets are made.
int PanelToolCommand(QApplication&, const std::vector<std::string>& args) { return PanelCommand(args); }
int MenuToolCommand(QApplication&, const std::vector<std::string>& args) { return MenuCommand(args); }
int MeterToolCommand(QApplication&, const std::vector<std::string>& args) { return MeterCommand(args); }
