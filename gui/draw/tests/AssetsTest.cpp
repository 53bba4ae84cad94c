#include "gui/draw/Assets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gui/draw/CDialogEditor.h"
#include "gui/draw/EditorControl.h"
#include "gui/draw/EditorGuixParser.h"
#include "platform/WinText.h"
#include "platform/tests/ShellOutput.h"
#include "runtime/AppFolders.h"
#include "runtime/BitMap.h"
#include "platform/tests/StreamBytes.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::string>(in);
}

/// The file of a display skin: skin 1 the name itself, skin N the number before the extension.
std::string ForSkin(std::string_view name, int skin) {
  if (skin == 1) return std::string(name);
  const fs::path p(name);
  return p.stem().string() + std::to_string(skin) + p.extension().string();
}

const fs::path kAssets = BuiltAssetFolder();

}  // namespace

// Every asset the code asks for was generated: numbered pictures packed in the program,
// skin files for every display skin, the shared skin pictures and the placeholders.
TEST(Assets, EveryAssetTheCodeAsksForExists) {
  for (const int id : NumberedBitmapIds()) EXPECT_FALSE(LoadNumberedBitmap(id).isNull()) << id;
  for (const int id : NumberedIconIds()) EXPECT_FALSE(LoadNumberedIcon(id).isNull()) << id;
  EXPECT_TRUE(LoadNumberedBitmap(9999).isNull());
  for (const int skin : DisplaySkins()) {
    for (const std::string_view name : SkinFileNames()) {
      EXPECT_TRUE(fs::is_regular_file(kAssets / "Guix" / ForSkin(name, skin))) << ForSkin(name, skin);
    }
  }
  for (const std::string_view name : SharedSkinFileNames()) {
    EXPECT_TRUE(fs::is_regular_file(kAssets / "Guix" / std::string(name))) << name;
  }
  for (const std::string_view name : PlaceholderPictureNames()) {
    EXPECT_TRUE(fs::is_regular_file(kAssets / "Pictures" / std::string(name))) << name;
  }
  for (const std::string_view name : MachineSkinFileNames()) {
    EXPECT_TRUE(fs::is_regular_file(kAssets / "HalvanPics" / "pics" / std::string(name))) << name;
  }
}

// Bitmaps are plain Windows bitmaps: our reader and ImageMagick agree on their sizes, and
// the main icon has an alpha channel.
TEST(Assets, PicturesAreReadableByOurReaderAndByImageMagick) {
  const bool haveIdentify = !ShellOutput("command -v identify").empty();
  std::string files;
  std::string expected;
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kAssets)) {
    if (entry.path().extension() != ".bmp") continue;
    SCOPED_TRACE(entry.path().string());
    BitMap::Info info;
    ASSERT_TRUE(BitMap::ReadInfo(entry.path().string(), info));
    EXPECT_EQ(info.bitsPerPixel, 24);
    files += " '" + entry.path().string() + "'";
    expected += entry.path().filename().string() + " " + std::to_string(info.width) + " " +
                std::to_string(info.height) + "\n";
    ++checked;
  }
  EXPECT_GE(checked, 60);
  if (haveIdentify) {
    EXPECT_EQ(ShellOutput("identify -format '%f %w %h\\n'" + files), expected);
  }
  const QImage icon = LoadNumberedIcon(kMainIconId);
  EXPECT_TRUE(icon.hasAlphaChannel());
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
  if (haveIdentify) {
    EXPECT_EQ(ShellOutput("identify -format '%w %h %[channels]' '" + (kAssets / "Guix" / "track info Bg2.tga").string() + "'"),
              "128 32 srgba");
  }
}

// Skin files are read by the program's own reader: version 1.1, the control ids their
// panels look up, and every picture they name is in the skin folder.
TEST(Assets, SkinFilesReadWithTheControlIdsAndPicturesTheirPanelsUse) {
  struct Panel {
    std::string_view file;
    std::vector<std::pair<int, int>> controls;  // id, element type
  };
  std::vector<Panel> panels = {{"statusBar.gix", {}}, {"fillerDialog.gix", {{501, kGuixText}, {502, kGuixText},
                                                                            {503, kGuixText}, {504, kGuixButton},
                                                                            {505, kGuixButton}}}};
  for (int id = 1800; id <= 1809; ++id) panels[0].controls.emplace_back(id, kGuixText);
  // The video panels: the locator strip's scroll buttons, the timecode panel's time,
  // meter area and buttons, the controls' nudge buttons and edit-menu place.
  panels.push_back({"locatorDialog.gix", {{1155, kGuixButton}, {1156, kGuixButton}, {111, kGuixButton}, {112, kGuixButton}}});
  for (const char* name : {"timeCodeDialog.gix", "RavelTimeCodeDialog.gix"})
    panels.push_back({name, {{1657, kGuixText}, {2005, kGuixText}, {2000, kGuixButton}, {2001, kGuixButton},
                             {2002, kGuixButton}, {2003, kGuixButton}, {2004, kGuixButton}}});
  panels.push_back({"controlsDialog.gix", {{505, kGuixButton}, {506, kGuixButton}, {509, kGuixButton}}});
  int files = 0;
  for (const int skin : DisplaySkins()) {
    for (const std::string_view name : SkinFileNames()) {
      if (fs::path(name).extension() != ".gix") continue;
      const fs::path file = kAssets / "Guix" / ForSkin(name, skin);
      SCOPED_TRACE(file.string());
      const std::string bytes = Slurp(file);
      ASSERT_GE(bytes.size(), 2u);
      EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");  // UTF-16 with its mark
      CDialogEditor root;
      EditorGuixParser reader;
      reader.SetFrozen(true);
      reader.SetRoot(&root);
      ASSERT_TRUE(reader.ParseFile(NativeToProgramPath(file.string()).c_str()));
      EXPECT_FLOAT_EQ(reader.GetVersion(), 1.1f);
      ++files;
      std::vector<std::u16string> pictures{root.backgroundImageName};
      std::vector<std::pair<int, int>> found;
      for (const auto& control : root.Controls()) {
        found.emplace_back(control->GetDlgCtrlID(), control->GetType());
        pictures.push_back(control->BackgroundImageName());
        if (const auto* button = dynamic_cast<const ButtonControl*>(control.get())) {
          for (const std::u16string* n : {&button->onDownImage, &button->offUpImage, &button->offDownImage,
                                          &button->disabledImage})
            pictures.push_back(*n);
        }
      }
      for (const Panel& panel : panels) {
        if (panel.file == name) {
          EXPECT_EQ(found, panel.controls);
        }
      }
      for (const std::u16string& picture : pictures) {
        if (picture.empty()) continue;
        EXPECT_TRUE(fs::is_regular_file(kAssets / "Guix" / plat::Utf16ToUtf8(picture))) << plat::Utf16ToUtf8(picture);
      }
    }
  }
  EXPECT_EQ(files, 8 * static_cast<int>(DisplaySkins().size()));
}

// Two runs of the generator write the same bytes, and the same as the build's.
TEST(Assets, TheGeneratorIsByteReproducible) {
  const fs::path temp = fs::temp_directory_path() / ("orvix-assets-" + std::to_string(getpid()));
  const std::string run = std::string("'") + ORVIX_ASSET_PYTHON + "' '" + ORVIX_MAKE_ASSETS + "' ";
  ASSERT_EQ(std::system((run + "'" + (temp / "a").string() + "'").c_str()), 0);
  ASSERT_EQ(std::system((run + "'" + (temp / "b").string() + "'").c_str()), 0);
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(temp / "a")) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), temp / "a");
    names.insert(rel.string());
    const std::string bytes = Slurp(entry.path());
    EXPECT_EQ(bytes, Slurp(temp / "b" / rel)) << rel;
    EXPECT_EQ(bytes, Slurp(kAssets / rel)) << rel;
  }
  EXPECT_GE(names.size(), 70u);
  std::istringstream listed(ShellOutput(run + "--list"));
  std::set<std::string> list;
  for (std::string line; std::getline(listed, line);) list.insert(line);
  EXPECT_EQ(names, list);
  fs::remove_all(temp);
}
