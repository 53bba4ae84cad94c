#include "gui/dialogs/CMFCGuixDialog.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>

#include "gui/dialogs/CMachineDialog.h"
#include "gui/dialogs/GuixTextControl.h"
#include "gui/dialogs/tests/MachineWindowsTestSupport.h"
#include "gui/draw/CCoolButton.h"
#include "gui/draw/DialogTemplate.h"
#include "gui/draw/WidgetTree.h"

namespace {

/// A top-level skinned window of `body` from a test folder.
struct SkinnedWindow {
  explicit SkinnedWindow(const std::u16string& body, const std::string& name = "test.gix") {
    path = WriteMachineSkin(folder.Path(), name, body);
    dialog.SetSkinFile(path);
  }
  ScopedTempFolder folder{"orvix-skin"};
  std::u16string path;
  CMFCGuixDialog dialog;
};

std::u16string Pos(double x, double y, double w, double h) {
  return u"(POS) [" + QString("%1, %2, %3, %4").arg(x).arg(y).arg(w).arg(h).toStdU16String() + u"]";
}

}  // namespace

// POS percentages: the window of the desktop, controls of the window's client area;
// every control carries its id (the default ones until the skin's ID).
TEST(MachineSkinnedDialog, PlacesWindowAndControlsByTheirPercentages) {
  MachineWindowsEnvironment environment;
  SkinnedWindow w(u"<WINDOW>\r\n{\r\n\t(CAPTION) \"Keys\"\r\n\t" + Pos(10, 20, 25, 50) +
                  u"\r\n\t<BUTTON>\r\n\t{\r\n\t\t" + Pos(0, 0, 50, 10) +
                  u"\r\n\t\t(ID) [1002]\r\n\t}\r\n\t<TEXT>\r\n\t{\r\n\t\t" + Pos(50, 50, 25, 12.5) +
                  u"\r\n\t\t(CAPTION) \"12\"\r\n\t}\r\n\t<EDIT>\r\n\t{\r\n\t\t" + Pos(10, 80, 80, 5) +
                  u"\r\n\t\t(ID) [1037]\r\n\t}\r\n\t<BUTTON>\r\n\t{\r\n\t\t" + Pos(0, 90, 10, 10) +
                  u"\r\n\t}\r\n}\r\n");
  ASSERT_TRUE(w.dialog.LoadSkin());
  EXPECT_EQ(DumpWidgetTree(&w.dialog).toStdString(),
            "CMFCGuixDialog - \"Keys\" 192,216 480x540 hidden\n"
            "  CCoolButton 1002 \"\" 0,0 240x54 visible\n"
            "  GuixTextControl 999 \"12\" 240,270 120x68 visible\n"
            "  QLineEdit 1037 \"\" 48,432 384x27 visible\n"
            "  CCoolButton 1000 \"\" 0,486 48x54 visible\n");
  EXPECT_EQ(w.dialog.Controls().size(), 4u);
  EXPECT_EQ(w.dialog.GetControl(1037), w.dialog.Controls()[2]);
  EXPECT_EQ(w.dialog.GetControl(4242), nullptr);
}

// Two screens side by side: a top-level window's percentages refer to the left one.
TEST(MachineSkinnedDialog, WideDesktopsCountTheirLeftHalf) {
  MachineWindowsEnvironment environment;
  CMFCGuixDialog::SetDesktopRect(QRect(0, 0, 2560, 1024));
  SkinnedWindow w(u"<WINDOW>\r\n{\r\n\t" + Pos(0, 0, 50, 50) + u"\r\n}\r\n");
  ASSERT_TRUE(w.dialog.LoadSkin());
  EXPECT_EQ(w.dialog.geometry(), QRect(0, 0, 640, 512));
}

// With an explicit place and keep aspect the height follows the width in the skin's
// proportions, and the controls scale with it.
TEST(MachineSkinnedDialog, KeepAspectScalesToThePlacementWidth) {
  MachineWindowsEnvironment environment;
  QWidget parent;  // outlives its child
  parent.resize(800, 400);  // the skin computes 400 x 100 in it
  SkinnedWindow w(u"<WINDOW>\r\n{\r\n\t" + Pos(0, 0, 50, 25) + u"\r\n\t<TEXT>\r\n\t{\r\n\t\t" + Pos(0, 0, 50, 50) +
                  u"\r\n\t\t(ID) [1022]\r\n\t}\r\n}\r\n");
  w.dialog.setParent(&parent, Qt::Widget);
  w.dialog.SetKeepAspect(true);
  w.dialog.SetPlacementRect(QRect(0, 0, 600, 400));
  ASSERT_TRUE(w.dialog.LoadSkin());
  EXPECT_EQ(w.dialog.geometry(), QRect(0, 0, 600, 150));
  EXPECT_EQ(w.dialog.GetControl(1022)->geometry(), QRect(0, 0, 300, 75));
  // Without keep aspect the placement is taken as it is.
  w.dialog.SetKeepAspect(false);
  ASSERT_TRUE(w.dialog.LoadSkin(QRect(0, 0, 600, 400)));
  EXPECT_EQ(w.dialog.geometry(), QRect(0, 0, 600, 400));
}

// Every control a skin makes is owned and released, beyond the 200 the list of the
// original window held; a hostile skin makes at most 1000.
TEST(MachineSkinnedDialog, OwnsAndReleasesEveryControlItMakes) {
  MachineWindowsEnvironment environment;
  for (const int count : {200, 250, 1200}) {
    std::u16string body = u"<WINDOW>\r\n{\r\n\t" + Pos(0, 0, 20, 20) + u"\r\n";
    for (int i = 0; i < count; ++i) body += u"\t<TEXT>\r\n\t{\r\n\t\t(ID) [" + QString::number(5000 + i).toStdU16String() + u"]\r\n\t}\r\n";
    body += u"}\r\n";
    SkinnedWindow w(body);
    ASSERT_TRUE(w.dialog.LoadSkin()) << count;
    const int made = std::min(count, CMFCGuixDialog::kMaxControls);
    EXPECT_EQ(int(w.dialog.Controls().size()), made) << count;
    EXPECT_EQ(int(w.dialog.findChildren<GuixTextControl*>().size()), made) << count;
    ASSERT_TRUE(w.dialog.LoadSkin()) << count;  // a reload releases the first set
    EXPECT_EQ(int(w.dialog.findChildren<GuixTextControl*>().size()), made) << count;
    w.dialog.ReleaseSkin();
    EXPECT_TRUE(w.dialog.Controls().empty());
    EXPECT_TRUE(w.dialog.findChildren<GuixTextControl*>().isEmpty()) << count;
  }
}

// Picture names from a skin stay in the skin folders.
TEST(MachineSkinnedDialog, PictureNamesNeverLeaveTheSkinFolders) {
  struct Case {
    const char16_t* name;
    bool stays;
  } const cases[] = {{u"back.bmp", true},      {u"pics\\back.bmp", true}, {u"..\\back.bmp", false},
                     {u"pics/../../x.bmp", false}, {u"\\etc\\x.bmp", false}, {u"/etc/x.bmp", false},
                     {u"Z:\\etc\\x.bmp", false},   {u"", false},           {u"a..b.bmp", true}};
  for (const Case& c : cases) EXPECT_EQ(CMFCGuixDialog::StaysInSkinFolders(c.name), c.stays) << QString::fromUtf16(c.name).toStdString();

  MachineWindowsEnvironment environment;
  ScopedTempFolder root{"orvix-skinroot"};
  std::filesystem::create_directories(root / "pics");
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((root / "secret.bmp").string())));
  const std::u16string rootPath = NativeToProgramPath(root.Path().string()) + u"\\";
  CMFCGuixDialog dialog;
  dialog.SetPictureRoot(rootPath);
  dialog.SetPictureSubFolder(u"pics\\");
  EXPECT_FALSE(dialog.LoadSkinBitmap(u"secret.bmp", QSize()).isNull());  // in the root
  EXPECT_TRUE(dialog.LoadSkinBitmap(u"..\\secret.bmp", QSize()).isNull());
  EXPECT_TRUE(dialog.LoadSkinBitmap(NativeToProgramPath((root / "secret.bmp").string()), QSize()).isNull());
}

// The skin file: a full path as it is; a bare name in the sub-folder, then root +
// sub-folder, then the root. A missing skin is told to the user and loads nothing.
TEST(MachineSkinnedDialog, FindsItsSkinInItsFoldersInOrder) {
  MachineWindowsEnvironment environment;
  ScopedTempFolder root{"orvix-skinroot"};
  const std::u16string window = u"<WINDOW>\r\n{\r\n\t(CAPTION) \"";
  WriteMachineSkin(root.Path(), "plate.gix", window + u"root\"\r\n}\r\n");
  CMFCGuixDialog dialog;
  dialog.SetPictureRoot(NativeToProgramPath(root.Path().string()) + u"\\");
  dialog.SetPictureSubFolder(u"pics\\");
  dialog.SetSkinFile(u"plate.gix");
  ASSERT_TRUE(dialog.LoadSkin());
  EXPECT_EQ(dialog.windowTitle(), "root");
  WriteMachineSkin(root / "pics", "plate.gix", window + u"sub\"\r\n}\r\n");
  ASSERT_TRUE(dialog.LoadSkin());
  EXPECT_EQ(dialog.windowTitle(), "sub");
  const std::u16string full = WriteMachineSkin(root / "elsewhere", "plate.gix", window + u"full\"\r\n}\r\n");
  dialog.SetSkinFile(full);
  ASSERT_TRUE(dialog.LoadSkin());
  EXPECT_EQ(dialog.windowTitle(), "full");

  dialog.SetSkinFile(u"missing.gix");
  EXPECT_FALSE(dialog.LoadSkin());
  EXPECT_TRUE(dialog.Controls().empty());
  ASSERT_FALSE(environment.Seen().Warnings().empty());
  EXPECT_EQ(environment.Seen().Warnings().back(), u"Could not find GUI File missing.gix.\nAborting dialog.");
}

// The background's transparent colour cuts the window's shape; without a background
// the window stays whole.
TEST(MachineSkinnedDialog, TransparentColourShapesTheWindow) {
  MachineWindowsEnvironment environment;
  ScopedTempFolder root{"orvix-skinroot"};
  QImage back(100, 50, QImage::Format_RGB32);
  back.fill(QColor(40, 40, 40));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) back.setPixelColor(x, y, QColor(255, 0, 255));
  ASSERT_TRUE(back.save(QString::fromStdString((root / "back.bmp").string())));
  const std::u16string skin = WriteMachineSkin(
      root.Path(), "shape.gix",
      u"<WINDOW>\r\n{\r\n\t" + Pos(0, 0, 10, 10) +
          u"\r\n\t(BACKGROUND IMG) \"back.bmp\"\r\n\t(TRANSPARENT COL) [255, 0, 255]\r\n}\r\n");
  CMFCGuixDialog dialog;
  dialog.SetPictureRoot(NativeToProgramPath(root.Path().string()) + u"\\");
  dialog.SetSkinFile(skin);
  ASSERT_TRUE(dialog.LoadSkin());
  ASSERT_TRUE(dialog.HasBackground());
  EXPECT_EQ(dialog.Background().size(), QSize(192, 108));  // loaded at the window's size
  const QRegion shape = dialog.mask();
  EXPECT_FALSE(shape.contains(QPoint(5, 5)));
  EXPECT_FALSE(shape.contains(QPoint(18, 20)));
  EXPECT_TRUE(shape.contains(QPoint(20, 22)));
  EXPECT_TRUE(shape.contains(QPoint(100, 60)));
  EXPECT_LT(shape.rectCount(), 64);  // one rectangle a run, bands of equal rows merged
}

// A real size change rebuilds the skin at the new size, unless reloading is off.
TEST(MachineSkinnedDialog, ReloadsOnResize) {
  MachineWindowsEnvironment environment;
  ScopedTempFolder root{"orvix-skinroot"};
  QImage back(20, 20, QImage::Format_RGB32);
  back.fill(Qt::darkGray);
  ASSERT_TRUE(back.save(QString::fromStdString((root / "back.bmp").string())));
  const std::u16string skin = WriteMachineSkin(root.Path(), "r.gix",
                                               u"<WINDOW>\r\n{\r\n\t" + Pos(0, 0, 10, 10) +
                                                   u"\r\n\t(BACKGROUND IMG) \"back.bmp\"\r\n\t<TEXT>\r\n\t{\r\n\t\t" +
                                                   Pos(0, 0, 50, 50) + u"\r\n\t\t(ID) [7]\r\n\t}\r\n}\r\n");
  CMFCGuixDialog dialog;
  dialog.SetPictureRoot(NativeToProgramPath(root.Path().string()) + u"\\");
  dialog.SetSkinFile(skin);
  ASSERT_TRUE(dialog.CreateDynamicDialog(nullptr, false));
  const int loads = dialog.LoadCount();
  dialog.resize(400, 200);
  EXPECT_EQ(dialog.LoadCount(), loads + 1);
  EXPECT_EQ(dialog.GetControl(7)->geometry(), QRect(0, 0, 200, 100));
  dialog.SetReloadOnResize(false);
  dialog.resize(300, 300);
  EXPECT_EQ(dialog.LoadCount(), loads + 1);
  EXPECT_EQ(dialog.GetControl(7)->geometry(), QRect(0, 0, 200, 100));
}

// A machine window closes on Enter and Escape only when its skin has OK or Cancel.
TEST(MachineSkinnedDialog, FacePlateWithoutOkIgnoresEnter) {
  MachineWindowsEnvironment environment;
  for (const bool hasOk : {false, true}) {
    ScopedTempFolder root{"orvix-skinroot"};
    std::u16string body = u"<WINDOW>\r\n{\r\n\t" + Pos(0, 0, 10, 10) + u"\r\n";
    if (hasOk) body += u"\t<BUTTON>\r\n\t{\r\n\t\t" + Pos(0, 0, 50, 50) + u"\r\n\t\t(ID) [1]\r\n\t}\r\n";
    body += u"}\r\n";
    CMachineDialog plate;
    plate.SetSkinFile(WriteMachineSkin(root.Path(), "p.gix", body));
    ASSERT_TRUE(plate.CreateDynamicDialog(nullptr, false));
    QTest::keyClick(&plate, Qt::Key_Return);
    QTest::keyClick(&plate, Qt::Key_Escape);
    EXPECT_EQ(plate.isVisible(), !hasOk) << hasOk;
    if (hasOk) {
      EXPECT_EQ(plate.result(), CMFCGuixDialog::kIdOk);
    }
  }
}

// Every machine skin loads whole from the machine pictures folder, with its background
// and every picture it names, and holds the controls its window looks for.
TEST(MachineSkinnedDialog, TheMachineSkinsHoldTheControlsTheirWindowsUse) {
  struct Case {
    const char16_t* skin;
    std::vector<int> ids;
  } const cases[] = {
      {u"rack.gix", {1, 1000, 1018, 1020, 1055, 1056, 1058, 1060, 1061, 1082, 1120, 1194, 1304, 1305, 5059}},
      {u"NinePinMachine.gix", {1002, 1003, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016, 1017, 1018,
                               1019, 1020, 1021, 1022, 1023, 1024, 1027, 1028, 1054, 1062, 1063, 1065, 1071, 1075,
                               1086, 1193, 1201, 1300, 1301, 1302, 1306, 9001, 9008}},
      {u"NinePinMiniMachine.gix", {1002, 1003, 1008, 1014, 1016, 1022, 1063, 1302}},
      {u"NinePinMachine24tracks.gix", {1022, 1063, 9001, 9024}},
      {u"NinePinMachine48tracks.gix", {1022, 1063, 9001, 9048}},
      {u"PatchMachine.gix", {1007, 1022, 1024, 1090, 1091, 9001}},
      {u"LTCIn.gix", {1003, 1008, 1022, 1062, 1063, 1203}},
      {u"LTCOut.gix", {1002, 1003, 1022, 1063, 1205}},
      {u"MIDIMachine.gix", {1002, 1003, 1009, 1028, 1054, 1105, 1203, 9001, 9024}},
      {u"Locate.gix", {1, 2, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1014, 1053, 1054, 1055, 1056, 1076, 1077,
                       1078, 2000, 2019}},
      {u"AddMachine.gix", {2, 1057, 5016, 5021, 5022, 5036, 5037, 5038, 5039}},
      {u"ConfigureRack.gix", {1, 2, 1155, 1156, 1157, 1163, 1166, 1183, 1184, 1185, 1192, 1195, 1196}},
      {u"MiniRack.gix", {1, 1008, 1014, 1016, 1022, 1063}},
      {u"portselect.gix", {1, 2, 1070}},
      {u"DeleteMachine.gix", {1, 2, 1072}},
      {u"rackName.gix", {1, 2, 1037}},
      {u"SelectSlaveMachine.gix", {1, 2, 1071}},
      {u"SelectDBMachine.gix", {1, 2, 1167}},
      {u"AboutBox.gix", {1, 1073, 1074, 1075, 1076}},
      {u"MachineConfig.gix", {1, 2, 1022, 1023, 1025, 1031, 1032, 1033, 1034, 1035, 1036, 1037, 1038, 1039, 1040,
                              1042, 1043, 1044, 1045, 1046, 1067, 1121, 1197, 1198, 1199, 1200, 1204, 1303, 1307,
                              1308}},
      {u"ArmingPresets.gix", {1, 1038, 1040, 1041, 1049, 1051, 1052, 1053, 1059, 1060, 1311}},
      {u"ArmingPresets48track.gix", {1, 1038, 1051, 1052, 1053, 1059, 1060, 1311, 1316, 9001, 9048}},
      {u"MidiArming.gix", {1, 1123, 1146}},
  };
  MachineWindowsEnvironment environment;
  for (const Case& c : cases) {
    const QString name = QString::fromUtf16(c.skin);
    CMachineDialog dialog;
    dialog.SetSkinFile(c.skin);
    QWidget rack;
    rack.resize(600, 756);
    if (name.contains("Machine") || name.startsWith("LTC") || name.startsWith("Patch")) {
      dialog.setParent(&rack, Qt::Widget);  // a face plate in the rack's machine area
    }
    ASSERT_TRUE(dialog.OnInitDialog()) << name.toStdString();
    EXPECT_TRUE(dialog.HasBackground()) << name.toStdString();
    for (const int id : c.ids) EXPECT_NE(dialog.GetControl(id), nullptr) << name.toStdString() << " " << id;
    for (QWidget* control : dialog.Controls()) {
      if (auto* button = qobject_cast<CCoolButton*>(control)) {
        EXPECT_TRUE(button->HasBitmaps()) << name.toStdString() << " " << ControlIdOf(button);
      }
    }
    dialog.setParent(nullptr);
  }
}

// A skin cannot ask for a window or a control of any size.
TEST(MachineSkinnedDialog, HostileSizesAreBounded) {
  MachineWindowsEnvironment environment;
  SkinnedWindow w(u"<WINDOW>\r\n{\r\n\t" + Pos(0, 0, 1e9, 1e9) + u"\r\n\t<BUTTON>\r\n\t{\r\n\t\t" +
                  Pos(-1e9, 0, 1e12, 1e12) + u"\r\n\t\t(ID) [5]\r\n\t}\r\n}\r\n");
  ASSERT_TRUE(w.dialog.LoadSkin());
  EXPECT_LE(w.dialog.width(), 4 * 1920);
  EXPECT_LE(w.dialog.height(), 4 * 1080);
  const QRect button = w.dialog.GetControl(5)->geometry();
  EXPECT_LE(button.width(), w.dialog.width());
  EXPECT_LE(button.height(), w.dialog.height());
}
