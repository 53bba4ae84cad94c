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
//   orvix-guitool dialog ID (--dump | --shot PNG | --list)
//                                             builds the dialog ID (IDD_...) as it opens and
//                                             prints its widget tree or saves its picture;
//                                             --list names every dialog
//   orvix-guitool render SCENE --out PNG [--stats]
//                                             draws a scene file through the drawing device
//                                             and saves the picture; --stats prints what
//                                             the device did
//
// Without a display (and without --offscreen) the commands that need one run offscreen.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QFontInfo>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/draw/AccelScene.h"
#include "gui/draw/DialogTemplate.h"
#include "gui/draw/WidgetTree.h"
#include "gui/draw/Assets.h"
#include "gui/draw/DrawingDemo.h"
#include "gui/draw/GuiEnvironment.h"
#include "gui/draw/GuiFonts.h"
#include "gui/draw/PictureCheck.h"
#include "gui/draw/QtPixels.h"
#include "runtime/FontSubstitution.h"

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
  AccelScene drawing;
  drawing.SetFolder(fs::path(scene).parent_path().string());  // its pictures lie beside it
  if (!drawing.Run(text)) {
    std::fprintf(stderr, "orvix-guitool: %s: %s\n", scene.c_str(), drawing.Error().c_str());
    return 1;
  }
  PixelImage picture = drawing.Picture()->Copy();
  // Written beside the target and moved over it, so a failed write leaves no half file.
  const std::string temporary = out + ".part";
  if (!QImageView(picture).save(QString::fromStdString(temporary), "PNG")) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "orvix-guitool: cannot write %s\n", out.c_str());
    return 1;
  }
  std::error_code error;
  fs::rename(temporary, out, error);
  if (error) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "orvix-guitool: cannot write %s\n", out.c_str());
    return 1;
  }
  if (stats)
    for (const std::string& line : drawing.Stats()) std::printf("%s\n", line.c_str());
  return 0;
}

int Dialog(QApplication&, const std::vector<std::string>& args) {
  std::string id, shot;
  bool dump = false, list = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dump") dump = true;
    else if (args[i] == "--list") list = true;
    else if (args[i] == "--shot" && i + 1 < args.size()) shot = args[++i];
    else if (args[i] == "--offscreen") continue;
    else if (id.empty() && args[i].rfind("--", 0) != 0) id = args[i];
    else return 2;
  }
  if (list) {
    for (const std::string_view name : DialogNames()) std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
    return 0;
  }
  if (id.empty() || (!dump && shot.empty())) return 2;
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
  std::unique_ptr<QDialog> dialog = entry->makeSample();
  dialog->show();
  if (!QTest::qWaitForWindowExposed(dialog.get(), 10000)) {
    std::fprintf(stderr, "orvix-guitool dialog: the window was never shown\n");
    return 1;
  }
  if (dump) std::printf("%s", DumpWidgetTree(dialog.get()).toUtf8().constData());
  if (!shot.empty()) {
    const QImage picture = dialog->grab().toImage();
    const std::string temporary = shot + ".part";
    if (picture.isNull() || !picture.save(QString::fromStdString(temporary), "PNG")) {
      std::remove(temporary.c_str());
      std::fprintf(stderr, "orvix-guitool dialog: cannot write %s\n", shot.c_str());
      return 1;
    }
    std::error_code error;
    fs::rename(temporary, shot, error);
    if (error) {
      std::remove(temporary.c_str());
      std::fprintf(stderr, "orvix-guitool dialog: cannot write %s\n", shot.c_str());
      return 1;
    }
  }
  dialog->hide();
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
      {"dialog", {"ID (--dump | --shot PNG | --list)", false, Dialog}},
      {"demo", {"[--screenshot FILE] [--golden FILE [--tolerance C,F]] [--offscreen]", true, Demo}},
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
  bool offscreen = !found->second.needsDisplay;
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
