// orvix-guitool: the GUI developer command line.
//
//   orvix-guitool fonts                       each face the program names, its stand-in and
//                                             the font file it resolves to
//   orvix-guitool assets                      checks that every generated asset the code
//                                             asks for exists
//   orvix-guitool demo [--screenshot FILE] [--golden FILE [--tolerance C,F]] [--offscreen]
//                                             shows the drawing demo; with --screenshot
//                                             saves what the screen shows of it and ends,
//                                             with --golden compares that picture too
//   orvix-guitool dialog ID (--dump | --shot PNG | --settings-diff | --list) [--projects FOLDER]
//                       [--project FILE] [--script FILE] [--window] [--decklink]
//                                             builds the dialog ID (IDD_...) as it opens and
//                                             prints its widget tree or saves its picture;
//                                             --list names every dialog; --projects makes
//                                             FOLDER the projects folder; --project opens
//                                             the native project FILE in the edit engine
//                                             the dialog works on; --script plays
//                                             the user's input (tools/gui/DialogScript.h)
//                                             first and prints each warning, message and
//                                             question it raised ("warning: TEXT"); the
//                                             fader panel's dump adds its automation
//                                             events ("automation KEY NEW OLD"); --window
//                                             shows it on the display there is (offscreen
//                                             otherwise); --settings-diff prints each
//                                             setting the dialog changed once it closed
//                                             ("changed SECTION/NAME: OLD -> NEW");
//                                             --decklink installs the card's renderer
//   orvix-guitool render SCENE --out PNG [--stats]
//                                             draws a scene file through the drawing device
//                                             (and the drawers) and saves the picture;
//                                             --stats prints what the device did
//   orvix-guitool surf save W H BITS --out BMP [--fill COLOUR]
//                                             a surface of 16, 24 or 32 bits, filled with
//                                             COLOUR (in the surface's format), saved as a
//                                             Windows bitmap
//   orvix-guitool surf size FILE              prints "W H BITS" from a .bmp or .tga header
//   orvix-guitool surf region PICTURE --key RRGGBB [--rects]
//                                             the window region of a picture without the
//                                             key colour: prints "cut N" (the pixels cut
//                                             out) and with --rects its rectangles
//   orvix-guitool tl rects|hit|ruler|fade|draw ...
//                                             the timeline views' geometry, hit tests,
//                                             rulers, fade steps and pictures
//                                             (tools/gui/TimelineViewCommands.cpp)
//   orvix-guitool scroll ring|strip|video ...
//                                             the scroll surfaces and the strips
//                                             (tools/gui/ScrollCommands.cpp)
//   orvix-guitool font atlas [--digits] [--text T] [--fill]
//                                             the texture font's atlas: its size, the glyph
//                                             count before and after drawing T (or filling
//                                             the atlas), and what was logged
//   orvix-guitool ddwin [--children N] [--seconds S] [--refresh HZ] [--inject lost-surface@MS]
//                       [--popups N] [--shot PNG]
//                                             the display window with N coloured test
//                                             children drawn by the frame loop: one line a
//                                             frame ("frame K t=MS children=0,1,2") and the
//                                             log lines; --shot saves what the screen shows
//   orvix-guitool machines plate|locate|rack|dialog ...
//                                             the machine-control windows: face plates,
//                                             the locate keypad, the rack window and its
//                                             dialogs (tools/gui/MachineWindowCommands.cpp)
//   orvix-guitool skin dump FILE | render FILE --out PNG [--skin N] [--set STATE=V] [--advance MS]
//                                             a skin file's callback trace, or the picture
//                                             of its skinned dialog after the GUI timer's
//                                             ticks of MS milliseconds
//                                             (tools/gui/SkinCommands.cpp)
//   orvix-guitool menu --demo [--items N] [--keys K1,K2,...] [--dump] [--out PNG]
//   orvix-guitool panel statusBar|filler|trackInfo ... (--dump | --out PNG)
//   orvix-guitool meter --segments N --db X | --section N --width W
//                                             the drawn menu bar driven by keys, the
//                                             status bar, filler and track information
//                                             panels, and the level meters
//                                             (tools/gui/PanelCommands.cpp)
//   orvix-guitool video fit|field|locators, tcfield, calc
//                                             the video window's geometry, the locator
//                                             strip, the timecode field, the calculator
//                                             (tools/gui/VideoCommands.cpp)
//   orvix-guitool filter-editor NAME [--folder DIR] [--twice] [--close] [--shot PNG]
//                                             a VST 2 filter's editor window as Edit
//                                             Filter opens it: the plug-in's own, or the
//                                             sliders (tools/gui/FilterEditorCommand.cpp)
//   orvix-guitool offline-editor FOLDER NAME [--move X,Y] [--close] [--shot PNG]
//                                             an offline plug-in library's own editor
//                                             as the OfflineProcess action shows it
//                                             (tools/gui/OfflineEditorCommand.cpp)
//   orvix-guitool layout --user-mode M --video 0|1 --toolbar 0|1 --scrollers 0|1 --client WxH ...
//                                             the main window's windows in a view mode,
//                                             one line a window
//   orvix-guitool cmd --all | --key K ...       the main window's commands, with their
//                                             actions, keys and menu paths; what a key
//                                             does (tools/gui/CmdCommands.cpp)
//   orvix-guitool frame [--project P] [--script FILE] [--shot PNG] ...
//                                             the program's main frame driven by a script
//                                             of keys, commands and waits
//                                             (tools/gui/FrameCommands.cpp)
//
// Without a display (and without --offscreen) the commands that need one run offscreen.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QFontInfo>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/Log.h"
#include "gui/draw/BitmapFile.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CDXFont.h"
#include "gui/draw/DrawerScene.h"
#include "gui/draw/QtPixels.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "gui/dialogs/CDSPFactoryChannels.h"
#include "gui/draw/DialogTemplate.h"
#include "mixer/TestAutomation.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "tools/gui/DialogScript.h"
#include "tools/gui/SettingsDiff.h"
#include "platform/RegistryStore.h"
#include "video/DecklinkPresence.h"
#include "gui/draw/WidgetTree.h"
#include "gui/draw/Assets.h"
#include "gui/draw/DrawingDemo.h"
#include "gui/draw/GuiEnvironment.h"
#include "gui/draw/GuiFonts.h"
#include "gui/draw/PictureCheck.h"
#include "runtime/FontSubstitution.h"
#include "tools/gui/DDWinCommand.h"
#include "formats/project/QuillonContext.h"
#include "timeline/edit/EditEngine.h"

int TimelineViewCommand(QApplication& application, const std::vector<std::string>& args);
int ScrollCommand(QApplication& application, const std::vector<std::string>& args);
int SkinCommand(QApplication& application, const std::vector<std::string>& args);
int MenuToolCommand(QApplication& application, const std::vector<std::string>& args);
int PanelToolCommand(QApplication& application, const std::vector<std::string>& args);
int MeterToolCommand(QApplication& application, const std::vector<std::string>& args);
int MachineWindowCommand(QApplication& application, const std::vector<std::string>& args);
int VideoToolCommand(QApplication& application, const std::vector<std::string>& args);
int FilterEditorToolCommand(QApplication& application, const std::vector<std::string>& args);
int OfflineEditorToolCommand(QApplication& application, const std::vector<std::string>& args);
int TcFieldToolCommand(QApplication& application, const std::vector<std::string>& args);
int CalcToolCommand(QApplication& application, const std::vector<std::string>& args);
int LayoutToolCommand(QApplication& application, const std::vector<std::string>& args);
int FrameToolCommand(QApplication& application, const std::vector<std::string>& args);
int CmdToolCommand(QApplication& application, const std::vector<std::string>& args);

namespace {

namespace fs = std::filesystem;

int Fonts(QApplication&, const std::vector<std::string>&) {
  std::printf("fontconfig file: %s\n", ProjectFontConfigFile().c_str());
  int missing = 0;
  for (const FontSubstitute& entry : FontSubstitutes()) {
    for (const int weight : {400, 700}) {
      const std::string file = ResolveFontFile(entry.face, weight);
      const QFontInfo info(MakeFont(entry.face, 16, weight));
      std::printf("\"%.*s\" weight %d -> %s: %s\n", static_cast<int>(entry.face.size()), entry.face.data(), weight,
                  info.family().toUtf8().constData(), file.empty() ? "(not found)" : file.c_str());
      if (file.empty() || fs::path(file).filename() != SubstituteFontFile(entry.face, weight) ||
          info.family().toStdString() != entry.family) {
        ++missing;
      }
    }
  }
  if (missing != 0) std::fprintf(stderr, "orvix-guitool fonts: %d faces do not resolve to their stand-in\n", missing);
  return missing == 0 ? 0 : 1;
}

std::string ForSkin(std::string_view name, int skin) {
  if (skin == 1) return std::string(name);
  const fs::path p(name);
  return p.stem().string() + std::to_string(skin) + p.extension().string();
}

int Assets(QApplication&, const std::vector<std::string>&) {
  const fs::path root = BuiltAssetFolder();
  std::printf("asset folder: %s\n", root.c_str());
  std::vector<std::string> missing;
  int count = 0;
  for (const int id : NumberedBitmapIds()) {
    ++count;
    if (LoadNumberedBitmap(id).isNull()) missing.push_back("bitmap " + std::to_string(id));
  }
  for (const int id : NumberedIconIds()) {
    ++count;
    if (LoadNumberedIcon(id).isNull()) missing.push_back("icon " + std::to_string(id));
  }
  for (const int skin : DisplaySkins()) {
    for (const std::string_view name : SkinFileNames()) {
      ++count;
      if (!fs::is_regular_file(root / "Guix" / ForSkin(name, skin))) missing.push_back("Guix/" + ForSkin(name, skin));
    }
  }
  for (const std::string_view name : SharedSkinFileNames()) {
    ++count;
    if (!fs::is_regular_file(root / "Guix" / std::string(name))) missing.push_back("Guix/" + std::string(name));
  }
  for (const std::string_view name : MachineSkinFileNames()) {
    ++count;
    if (!fs::is_regular_file(root / "HalvanPics" / "pics" / std::string(name))) {
      missing.push_back("HalvanPics/pics/" + std::string(name));
    }
  }
  for (const std::string_view name : PlaceholderPictureNames()) {
    ++count;
    if (!fs::is_regular_file(root / "Pictures" / std::string(name))) missing.push_back("Pictures/" + std::string(name));
  }
  for (const std::string& m : missing) std::printf("missing: %s\n", m.c_str());
  std::printf("%d assets, %zu missing\n", count, missing.size());
  return missing.empty() ? 0 : 1;
}

int Demo(QApplication& application, const std::vector<std::string>& args) {
  QString screenshot, golden;
  PictureTolerance tolerance{8, 0.005};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--screenshot" && hasValue) {
      screenshot = QString::fromStdString(args[++i]);
    } else if (args[i] == "--golden" && hasValue) {
      golden = QString::fromStdString(args[++i]);
    } else if (args[i] == "--tolerance" && hasValue) {
      if (std::sscanf(args[++i].c_str(), "%d,%lf", &tolerance.channel, &tolerance.fraction) != 2) return 2;
    } else if (args[i] != "--offscreen") {
      return 2;
    }
  }
  if (!golden.isEmpty() && screenshot.isEmpty()) return 2;
  DrawingDemo demo(QString::fromUtf8(BuiltAssetFolder()) + QStringLiteral("/Guix"));
  demo.show();
  if (screenshot.isEmpty()) return application.exec();
  if (!QTest::qWaitForWindowExposed(&demo, 10000)) {
    std::fprintf(stderr, "orvix-guitool demo: the window was never shown\n");
    return 1;
  }
  QTest::qWait(200);  // let the first paint reach the screen
  // What the screen shows of the window, not a fresh rendering of the widget.
  const QImage picture = demo.screen()->grabWindow(demo.winId()).toImage();
  if (picture.isNull() || !picture.save(screenshot)) {
    std::fprintf(stderr, "orvix-guitool demo: could not save %s\n", screenshot.toUtf8().constData());
    return 1;
  }
  std::printf("screenshot %dx%d on %s: %s\n", picture.width(), picture.height(),
              QGuiApplication::platformName().toUtf8().constData(), screenshot.toUtf8().constData());
  if (golden.isEmpty()) return 0;
  const QFileInfo shot(screenshot);
  const PictureCheckResult r =
      CheckPicture(picture, golden, shot.absolutePath(), shot.completeBaseName(), tolerance);
  std::printf("%s: %s\n", r.matches ? "matches" : "DIFFERS", r.message.toUtf8().constData());
  return r.matches ? 0 : 1;
}

int Render(QApplication&, const std::vector<std::string>& args) {
  std::string scene, out;
  bool stats = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size()) out = args[++i];
    else if (args[i] == "--stats") stats = true;
    else if (scene.empty() && args[i].rfind("--", 0) != 0) scene = args[i];
    else return 2;
  }
  if (scene.empty() || out.empty()) return 2;
  std::FILE* file = std::fopen(scene.c_str(), "rb");
  if (!file) {
    std::fprintf(stderr, "orvix-guitool: cannot read %s\n", scene.c_str());
    return 1;
  }
  std::string text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < (16u << 20);) text.append(buffer, n);
  std::fclose(file);
  DrawerScene drawing;
  drawing.SetFolder(fs::path(scene).parent_path().string());  // its pictures lie beside it
  if (!drawing.Run(text)) {
    std::fprintf(stderr, "orvix-guitool: %s: %s\n", scene.c_str(), drawing.Error().c_str());
    return 1;
  }
  PixelImage picture = drawing.Picture()->Copy();
  // Written beside the target and put in its place, so a failed write leaves no half file.
  const std::string temporary = out + ".part";
  if (!QImageView(picture).save(QString::fromStdString(temporary), "PNG")) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "orvix-guitool: cannot write %s\n", out.c_str());
    return 1;
  }
  if (!plat::ReplaceWithFile(temporary, out)) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "orvix-guitool: cannot write %s\n", out.c_str());
    return 1;
  }
  if (stats)
    for (const std::string& line : drawing.Stats()) std::printf("%s\n", line.c_str());
  return 0;
}

bool ParseHex(std::string s, uint32_t& out) {
  if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0) s = s.substr(2);
  if (s.empty() || s.size() > 8) return false;
  char* end = nullptr;
  out = static_cast<uint32_t>(std::strtoul(s.c_str(), &end, 16));
  return *end == 0;
}

bool ParseSide(const std::string& s, int& out) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || v < 1 || v > PixelImage::kMaxSide) return false;
  out = static_cast<int>(v);
  return true;
}

// The log of this run, in a private folder, read back line by line.
class RunLog {
 public:
  RunLog() : m_folder(QDir::tempPath() + QStringLiteral("/orvix-guitool-log-XXXXXX")) {
    if (m_folder.isValid())
      OpenDebugLog(plat::Utf8ToUtf16(m_folder.filePath(QStringLiteral("Debugs.log")).toStdString()).c_str(), 0);
  }
  ~RunLog() { CloseLogs(); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::FILE* f = std::fopen(m_folder.filePath(QStringLiteral("Debugs.log")).toUtf8().constData(), "rb");
    if (!f) return lines;
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF;) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else if (c != '\r') {
        line.push_back(static_cast<char>(c));
      }
    }
    if (!line.empty()) lines.push_back(line);
    std::fclose(f);
    return lines;
  }

 private:
  QTemporaryDir m_folder;
};

int Surf(QApplication&, const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  RunLog log;
  auto printLog = [&] {
    for (const std::string& line : log.Lines()) std::fprintf(stderr, "log: %s\n", line.c_str());
  };
  if (args[0] == "save") {
    int width = 0, height = 0, bits = 0;
    std::string out;
    uint32_t fill = 0;
    bool hasFill = false;
    if (args.size() < 4 || !ParseSide(args[1], width) || !ParseSide(args[2], height)) return 2;
    bits = std::atoi(args[3].c_str());
    for (size_t i = 4; i < args.size(); ++i) {
      if (args[i] == "--out" && i + 1 < args.size()) out = args[++i];
      else if (args[i] == "--fill" && i + 1 < args.size() && ParseHex(args[++i], fill)) hasFill = true;
      else return 2;
    }
    if (out.empty()) return 2;
    CRGB_Functions::SetDirectDraw(true);
    if (bits == 16) CRGB_Functions::StorePixelFormatData(16, 0xF800, 0x07E0, 0x001F);
    else if (bits == 24 || bits == 32) CRGB_Functions::StorePixelFormatData(bits, 0xFF0000, 0xFF00, 0xFF);
    else return 2;
    DSurface surface;
    if (!surface.CreateSurface(width, height, bits == 32 ? kAlpha32 : kOffscreen) ||
        (hasFill && !surface.Fill(fill, nullptr)) || !surface.SaveSurface(out)) {
      printLog();
      std::fprintf(stderr, "orvix-guitool surf: cannot save %s\n", out.c_str());
      return 1;
    }
    std::printf("saved %dx%d at %d bits: %s\n", width, height, bits, out.c_str());
    return 0;
  }
  if (args[0] == "size") {
    if (args.size() != 2) return 2;
    int width = 0, height = 0, bits = 0;
    if (!DSurface::GetImageSize(&bits, nullptr, args[1], width, height)) {
      printLog();
      std::fprintf(stderr, "orvix-guitool surf: cannot read the size of %s\n", args[1].c_str());
      return 1;
    }
    std::printf("%d %d %d\n", width, height, bits);
    return 0;
  }
  if (args[0] == "region") {
    std::string picture;
    uint32_t key = 0;
    bool hasKey = false, rects = false;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--key" && i + 1 < args.size() && args[i + 1].size() == 6 && ParseHex(args[i + 1], key)) {
        hasKey = true;
        ++i;
      } else if (args[i] == "--rects") {
        rects = true;
      } else if (picture.empty() && args[i].rfind("--", 0) != 0) {
        picture = args[i];
      } else {
        return 2;
      }
    }
    if (picture.empty() || !hasKey) return 2;
    const BitmapHandle bitmap = LoadBitmapFile(picture);
    if (!bitmap) {
      printLog();
      std::fprintf(stderr, "orvix-guitool surf: cannot read %s\n", picture.c_str());
      return 1;
    }
    QRegion region;
    DSurface::CreateRegion(region, bitmap.get(), key, DRect{0, 0, bitmap->Width(), bitmap->Height()}, false);
    long long kept = 0;
    for (const QRect& r : region) kept += 1LL * r.width() * r.height();
    std::printf("cut %lld\n", 1LL * bitmap->Width() * bitmap->Height() - kept);
    if (rects) {
      std::printf("rects %d\n", static_cast<int>(region.rectCount()));
      for (const QRect& r : region) std::printf("%d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
    }
    return 0;
  }
  return 2;
}

int Font(QApplication&, const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "atlas") return 2;
  bool digits = false, fill = false;
  std::string text;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--digits") digits = true;
    else if (args[i] == "--fill") fill = true;
    else if (args[i] == "--text" && i + 1 < args.size()) text = args[++i];
    else return 2;
  }
  RunLog log;
  CRGB_Functions::SetDirectDraw(true);
  if (CRGB_Functions::GetDisplayDepth() == 0) CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
  DSurface target;
  if (!target.CreateSurface(256, 64, kRenderTarget)) return 1;
  Ptr<CAccelDrawing_DirectX7> device = CAccelDrawing_DirectX7::MakeDisplayDevice(target);
  if (!device) return 1;
  CRGB_Functions::SetAccelDrawing(device);
  int status = 0;
  {
    CDXFont font(9, 600, digits);
    if (!font.Initialise(Ptr<CAccelDrawing>(device))) status = 1;
    std::printf("atlas %dx%d\n", font.AtlasWidth(), font.AtlasHeight());
    std::printf("glyphs before %d\n", font.GlyphCount());
    if (fill) {
      // Every character from U+00C0 on, until the atlas has no room left.
      if (font.Atlas().GetDC() == 0 && font.Atlas().DC()) {
        QImage view = QImageView(*font.Atlas().DC());
        QPainter painter(&view);
        const QFont face = font.PainterFont();
        for (char32_t c = 0xC0; c < 0xD800; ++c)
          if (!font.HasGlyph(static_cast<char16_t>(c)) && !font.AddCharacter(painter, static_cast<char16_t>(c), face)) break;
      }
      font.Atlas().ReleaseDC();
    }
    if (!text.empty() || fill) {
      const std::u16string drawn = fill ? std::u16string(u"0123456789") : QString::fromStdString(text).toStdU16String();
      if (device->SetRenderTarget(target, nullptr) != 0) {
        font.DrawText(*device, drawn, 0, 0, 0, 0xFFFFFFFFu, true, 1.0, 1.0);
        std::printf("drew %d glyphs\n", device->BlitCount());
        device->DrawAll();
        device->RestoreRenderTarget();
      }
      std::printf("glyphs after %d\n", font.GlyphCount());
    }
  }
  CRGB_Functions::SetAccelDrawing(nullptr);
  for (const std::string& line : log.Lines()) std::printf("log: %s\n", line.c_str());
  return status;
}

int Dialog(QApplication&, const std::vector<std::string>& args) {
  std::string id, shot, script, projects, project;
  bool dump = false, list = false, settingsDiff = false, cardRenderer = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dump") dump = true;
    else if (args[i] == "--list") list = true;
    else if (args[i] == "--shot" && i + 1 < args.size()) shot = args[++i];
    else if (args[i] == "--script" && i + 1 < args.size()) script = args[++i];
    else if (args[i] == "--projects" && i + 1 < args.size()) projects = args[++i];
    else if (args[i] == "--project" && i + 1 < args.size()) project = args[++i];
    else if (args[i] == "--offscreen" || args[i] == "--window") continue;
    else if (args[i] == "--settings-diff") settingsDiff = true;
    else if (args[i] == "--decklink") cardRenderer = true;
    else if (id.empty() && args[i].rfind("--", 0) != 0) id = args[i];
    else return 2;
  }
  if (list) {
    for (const std::string_view name : DialogNames()) std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
    return 0;
  }
  if (id.empty() || (!dump && shot.empty() && !settingsDiff)) return 2;
  const DialogEntry* entry = FindDialogEntry(id);
  // The dialog reads and writes settings of its own (skin, window sizes): a private,
  // empty settings folder keeps the user's settings untouched and the picture the same
  // on every machine.
  QTemporaryDir settings(QDir::tempPath() + QStringLiteral("/orvix-guitool-settings-XXXXXX"));
  if (!settings.isValid()) {
    std::fprintf(stderr, "orvix-guitool dialog: cannot make a settings folder\n");
    return 1;
  }
  setenv("QUILLON_CONFIG_DIR", settings.path().toUtf8().constData(), 1);
  if (entry == nullptr) {
    std::fprintf(stderr, "orvix-guitool dialog: no dialog \"%s\" (--list names them)\n", id.c_str());
    return 1;
  }
  if (!projects.empty()) {
    SetProjectsFolderOverride(NativeToProgramPath(fs::absolute(projects).string()).c_str());
  }
  // The user's warnings are collected, not shown.
  HeadlessUI ui;
  SetGlobalUI(&ui);
  struct UiRemoved {
    ~UiRemoved() { SetGlobalUI(nullptr); }
  } uiRemoved;
  // The edit engine the project's tool windows work on.
  EditEngine edit;
  EditEngine::Install(&edit);
  struct EngineRemoved {
    ~EngineRemoved() { EditEngine::Install(nullptr); }
  } engineRemoved;
  if (!project.empty() && !OpenNativeProject(edit, NativeToProgramPath(fs::absolute(project).string()))) {
    std::fprintf(stderr, "orvix-guitool dialog: cannot open the project %s\n", project.c_str());
    return 1;
  }
  if (cardRenderer) {
    // The card's driver registers its renderer among the transmit filters.
    plat::reg::Store::Get(plat::reg::Hive::Machine)
        .SetString(u"Software\\Classes\\CLSID\\" + std::u16string(kTransmitCategory) +
                       u"\\Instance\\{8A6C0F3E-5D1B-4F2A-9C47-0E1D2B3A4C5D}",
                   u"FriendlyName", kDecklinkVideoRenderName);
  }
  const std::vector<plat::reg::KeyContents> settingsBefore =
      settingsDiff ? SettingsBeforeDialog() : std::vector<plat::reg::KeyContents>();
  std::unique_ptr<QDialog> dialog = entry->makeSample();
  dialog->show();
  if (!QTest::qWaitForWindowExposed(dialog.get(), 10000)) {
    std::fprintf(stderr, "orvix-guitool dialog: the window was never shown\n");
    return 1;
  }
  if (!script.empty()) {
    std::string error;
    const bool played = RunDialogScript(dialog.get(), script, &error);
    // The warnings, messages and questions the dialog gave.
    for (const std::u16string& line : ui.Transcript()) {
      if (line.rfind(u"warning: ", 0) == 0 || line.rfind(u"message: ", 0) == 0 || line.rfind(u"question: ", 0) == 0)
        std::printf("%s\n", plat::Utf16ToUtf8(line).c_str());
    }
    if (!played) {
      std::fprintf(stderr, "orvix-guitool dialog: %s\n", error.c_str());
      return 1;
    }
  }
  if (dump) std::printf("%s", DumpWidgetTree(dialog.get()).toUtf8().constData());
  // The fader panel's moves, as its automation recorder holds them.
  if (const auto* panel = qobject_cast<const CDSPFactoryChannels*>(dialog.get()); panel != nullptr && dump) {
    for (const AutomationEvent& e : panel->Recorder()->CopyEvents())
      std::printf("automation %08llx %g %g\n", static_cast<unsigned long long>(e.key), double(e.newValue),
                  double(e.oldValue));
  }
  if (!shot.empty()) {
    const QImage picture = dialog->grab().toImage();
    const std::string temporary = shot + ".part";
    if (picture.isNull() || !picture.save(QString::fromStdString(temporary), "PNG")) {
      std::remove(temporary.c_str());
      std::fprintf(stderr, "orvix-guitool dialog: cannot write %s\n", shot.c_str());
      return 1;
    }
    if (!plat::ReplaceWithFile(temporary, shot)) {
      std::remove(temporary.c_str());
      std::fprintf(stderr, "orvix-guitool dialog: cannot write %s\n", shot.c_str());
      return 1;
    }
  }
  dialog->hide();
  if (settingsDiff) {
    for (const std::string& line : SettingsChanges(settingsBefore, SettingsAfterDialog()))
      std::printf("changed %s\n", line.c_str());
  }
  return 0;
}

struct Command {
  const char* usage;
  bool needsDisplay;
  std::function<int(QApplication&, const std::vector<std::string>&)> run;
};

const std::map<std::string, Command>& Commands() {
  static const std::map<std::string, Command> table = {
      {"fonts", {"", false, Fonts}},
      {"assets", {"", false, Assets}},
      {"render", {"SCENE --out PNG [--stats]", false, Render}},
      {"surf", {"save W H BITS --out BMP [--fill COLOUR] | size FILE | region PICTURE --key RRGGBB [--rects]", false,
                Surf}},
      {"font", {"atlas [--digits] [--text T] [--fill]", false, Font}},
      {"dialog", {"ID (--dump | --shot PNG | --settings-diff | --list) [--projects FOLDER] [--project FILE] [--script FILE] [--window] [--decklink]",
                  false, Dialog}},
      {"ddwin", {"[--children N] [--seconds S] [--refresh HZ] [--inject lost-surface@MS] [--popups N] [--shot PNG] "
                 "[--offscreen]",
                 true, DDWinCommand}},
      {"tl", {"rects|hit|ruler|fade|draw (see tools/gui/TimelineViewCommands.cpp)", false, TimelineViewCommand}},
      {"demo", {"[--screenshot FILE] [--golden FILE [--tolerance C,F]] [--offscreen]", true, Demo}},
      {"scroll", {"ring|strip|video (see tools/gui/ScrollCommands.cpp)", false, ScrollCommand}},
      {"skin", {"dump FILE | render FILE --out PNG [--skin N] [--set STATE=V] [--advance MS]", false, SkinCommand}},
      {"menu", {"--demo [--items N] [--skin N] [--keys K1,K2,...] [--dump] [--out PNG]", false, MenuToolCommand}},
      {"panel", {"statusBar|filler|trackInfo [--skin N] [--tracks N] [--set ...] [--advance MS] [--drag A:B] "
                 "(--dump | --out PNG) (see tools/gui/PanelCommands.cpp)",
                 false, PanelToolCommand}},
      {"meter", {"--segments N --db X | --section N --width W", false, MeterToolCommand}},
      // The machine-control windows (tools/gui/MachineWindowCommands.cpp), one form a line.
      {"machines",
       {"plate KIND [--machine SPEC] [--skin FILE] [--area WxH] [--place W] [--at MS] [--shot PNG] [--click ID]... "
        "[--dropin]\n"
        "  machines locate [--mode 0|1|2] [--keys K...] [--history FILE] [--rate R] [--initial TC] [--cancel] "
        "[--dump]\n"
        "  machines rack [FILE.avr] [--channel N=PATH|pty]... [--own] [--shot PNG] [--menu ID]... [--message N:I]... "
        "[--script ANSWERS] [--ticks N]\n"
        "  machines dialog NAME [--machine SPEC] [--set ID=V]... [--click ID]... [--ok] [--offscreen]",
        true, MachineWindowCommand}},
      {"video", {"fit|field|locators ... (see tools/gui/VideoCommands.cpp)", false, VideoToolCommand}},
      {"filter-editor", {"NAME [--folder DIR] [--twice] [--close] [--wait MS] [--shot PNG] [--offscreen] "
                         "(see tools/gui/FilterEditorCommand.cpp)",
                         true, FilterEditorToolCommand}},
      {"offline-editor", {"FOLDER NAME [--move X,Y] [--close] [--wait MS] [--shot PNG] "
                          "(see tools/gui/OfflineEditorCommand.cpp)",
                          true, OfflineEditorToolCommand}},
      {"tcfield", {"--format F --keys K1,K2,... [--value T] [--sign N] [--rate R] [--validate] | --complete TEXT", false,
                   TcFieldToolCommand}},
      {"calc", {"--frames N --fps F --rate R [--unit U]", false, CalcToolCommand}},
      {"layout", {"--user-mode M --video 0|1 --toolbar 0|1 --scrollers 0|1 --client WxH [--desktop WxH] [--started] "
                  "[--drag WxH] (see tools/gui/FrameCommands.cpp)",
                  false, LayoutToolCommand}},
      {"frame", {"[--project P] [--script FILE] [--shot PNG] [--user-mode M] [--video 0|1] [--toolbar 0|1] "
                 "[--size WxH] (see tools/gui/FrameCommands.cpp)",
                 true, FrameToolCommand}},
      {"cmd", {"--all [--quillon-mode] | --key K [--rate HZ] [--video 0|1] [--quillon-mode] "
               "(see tools/gui/CmdCommands.cpp)",
               false, CmdToolCommand}},
  };
  return table;
}

int Usage() {
  std::fprintf(stderr, "usage: orvix-guitool COMMAND [ARGS]\n");
  for (const auto& [name, command] : Commands()) std::fprintf(stderr, "  %s %s\n", name.c_str(), command.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const auto found = Commands().find(argv[1]);
  if (found == Commands().end()) return Usage();
  std::vector<std::string> args(argv + 2, argv + argc);
  // "--window" asks a command that runs offscreen for the display there is.
  bool offscreen = !found->second.needsDisplay && std::find(args.begin(), args.end(), "--window") == args.end();
  for (const std::string& a : args) offscreen = offscreen || a == "--offscreen";
  std::string reason;
  if (!offscreen && !DisplayAvailable(&reason)) {
    std::fprintf(stderr, "orvix-guitool: no display (%s), running offscreen\n", reason.c_str());
    offscreen = true;
  }
  if (offscreen) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  PrepareGuiEnvironment(offscreen);
  QApplication application(argc, argv);
  ApplyGuiDefaults(application);
  const int status = found->second.run(application, args);
  return status == 2 ? Usage() : status;
}
