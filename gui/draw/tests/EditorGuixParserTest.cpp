// The dialog editor's skin reader: which controls a skin file makes, where percentages
// put them, how fonts scale with the desktop and a fixed rectangle.
#include "gui/draw/EditorGuixParser.h"

#include <gtest/gtest.h>

#include <climits>

#include "base/tests/LogCapture.h"
#include "gui/draw/CDialogEditor.h"
#include "gui/draw/EditorControl.h"
#include "gui/draw/tests/SkinFiles.h"

namespace {

/// Reads `body` (the file after the header) into `root`; restores the desktop after.
class EditorRead {
 public:
  explicit EditorRead(DRect desktop = DRect{0, 0, 1920, 1080}) : m_saved(EditorGuixParser::GetDesktopRect()) {
    EditorGuixParser::SetDesktopRect(desktop);
  }
  ~EditorRead() { EditorGuixParser::SetDesktopRect(m_saved); }
  bool Read(const std::u16string& body, bool frozen = false) {
    reader.SetRoot(&root);
    reader.SetFrozen(frozen);
    return reader.ParseFile(WriteSkinFile(m_folder.Path(), "skin.gix", kSkinHeader + body).c_str());
  }
  EditorControl& Control(size_t i) { return *root.Controls().at(i); }

  CDialogEditor root;
  EditorGuixParser reader;

 private:
  DRect m_saved;
  ScopedTempFolder m_folder{"orvix-editor-skin"};
};

}  // namespace

// A text inside the window is placed in percent of the window's client area.
TEST(EditorGuixParser, PlacesControlsInPercentOfTheirParent) {
  EditorRead e;
  e.root.MoveWindow(DRect{0, 0, 800, 600});
  e.root.keepPosition = true;
  ASSERT_TRUE(e.Read(u"<WINDOW>{(POS) [0, 0, 50, 50]\r\n<TEXT>{(POS) [10, 20, 30, 5]}}"));
  EXPECT_EQ(e.root.WindowRect(), (DRect{0, 0, 800, 600}));  // kept where it was
  ASSERT_EQ(e.root.Controls().size(), 1u);
  EXPECT_EQ(e.Control(0).WindowRect(), (DRect{80, 120, 320, 150}));
  EXPECT_EQ(e.Control(0).Parent(), &e.root);

  // Edges are rounded to the nearest pixel, halves up, each edge on its own.
  EditorRead f;
  f.root.MoveWindow(DRect{0, 0, 1001, 200});
  f.root.keepPosition = true;
  ASSERT_TRUE(f.Read(u"<WINDOW>{<TEXT>{(POS) [0.05, 25.25, 0.1, 0.25]}}"));
  // 0.05 % of 1001 = 0.5005 -> 1; 0.15 % -> 1.5015 -> 2; 25.25 % of 200 = 50.5 -> 51; 25.5 % -> 51
  EXPECT_EQ(f.Control(0).WindowRect(), (DRect{1, 51, 2, 51}));
}

TEST(EditorGuixParser, TheWindowIsPlacedOnTheDesktopHalvedWhenItSpansTwoScreens) {
  struct Case {
    DRect desktop;
    DRect placed;
    int fontHeight, fontWidth;  // the window's default font: 15 and 6 thousandths of the reference
  } cases[] = {
      {DRect{0, 0, 1920, 1080}, DRect{0, 540, 960, 1080}, 16, 12},
      {DRect{0, 0, 3840, 1080}, DRect{0, 540, 960, 1080}, 16, 12},   // two screens side by side: one counts
      {DRect{0, 0, 2000, 1000}, DRect{0, 500, 1000, 1000}, 15, 12},  // exactly twice as wide: not halved
  };
  for (const Case& c : cases) {
    EditorRead e(c.desktop);
    ASSERT_TRUE(e.Read(u"<WINDOW>{(POS) [0, 50, 50, 50]}"));
    EXPECT_EQ(e.root.WindowRect(), c.placed) << c.desktop.Width();
    ASSERT_TRUE(e.root.font.has_value());
    EXPECT_EQ(*e.root.font, (EditorFont{u"Futura Md BT", c.fontHeight, c.fontWidth, 400})) << c.desktop.Width();
  }
}

TEST(EditorGuixParser, FontsAreThousandthsOfTheDesktopScaledByTheFixedRectangle) {
  {
    EditorRead e;
    ASSERT_TRUE(e.Read(u"<WINDOW>{<TEXT>{(FONT) \"Tahoma\" [10, 20, 700]}}"));
    ASSERT_TRUE(e.Control(0).GetFont().has_value());
    EXPECT_EQ(*e.Control(0).GetFont(), (EditorFont{u"Tahoma", 22, 19, 700}));  // 21.6 and 19.2
    EXPECT_EQ(e.Control(0).FontFace(), u"Tahoma");
    EXPECT_DOUBLE_EQ(e.Control(0).FontHeightFactor(), 20.0);
  }
  {
    // Held at 400 x 300 while its position computes 800 x 600: half scale.
    EditorRead e(DRect{0, 0, 1600, 1200});
    e.root.fixedRect = DRect{10, 20, 410, 320};
    e.root.useFixedRect = true;
    ASSERT_TRUE(
        e.Read(u"<WINDOW>{(POS) [0, 0, 50, 50]\r\n(FONT) \"Arial\" [10, 20]\r\n<TEXT>{(FONT) \"Tahoma\" [10, 20]}}"));
    EXPECT_DOUBLE_EQ(e.reader.ScaleX(), 0.5);
    EXPECT_DOUBLE_EQ(e.reader.ScaleY(), 0.5);
    EXPECT_EQ(e.root.WindowRect(), (DRect{10, 20, 410, 320}));
    EXPECT_EQ(*e.root.font, (EditorFont{u"Arial", 12, 8, 400}));
    EXPECT_EQ(*e.Control(0).GetFont(), (EditorFont{u"Tahoma", 12, 8, 400}));
  }
  {
    // A window that computes to no size keeps the scale (no division by zero).
    EditorRead e;
    e.root.fixedRect = DRect{0, 0, 400, 300};
    e.root.useFixedRect = true;
    ASSERT_TRUE(e.Read(u"<WINDOW>{(POS) [0, 0, 0, 0]\r\n<TEXT>{(FONT) \"Tahoma\" [10, 20]}}"));
    EXPECT_DOUBLE_EQ(e.reader.ScaleX(), 1.0);
    EXPECT_EQ(*e.Control(0).GetFont(), (EditorFont{u"Tahoma", 22, 19, 400}));
  }
}

TEST(EditorGuixParser, ControlsWithoutAFontTakeTheWindowsAtTheirEnd) {
  EditorRead e;
  ASSERT_TRUE(e.Read(u"<WINDOW>{(POS) [0, 0, 100, 100]\r\n<TEXT>{(ID) [1]}\r\n<BUTTON>{(FONT) \"Arial\" [5, 10]}}"));
  ASSERT_EQ(e.root.Controls().size(), 2u);
  EXPECT_EQ(*e.Control(0).GetFont(), *e.root.font);
  EXPECT_EQ(e.Control(0).GetFont()->face, u"Futura Md BT");
  EXPECT_EQ(e.Control(1).GetFont()->face, u"Arial");
}

// Each element kind makes its control (or none), and each property reaches only the
// kinds it belongs to.
TEST(EditorGuixParser, MakesTheControlOfEachElementWithItsProperties) {
  EditorRead e;
  ASSERT_TRUE(e.Read(
      u"<WINDOW>{(CAPTION) \"Panel\"\r\n(ID) [77]\r\n(BACK COL) [1, 2, 3]\r\n(BACKGROUND IMG) \"back.bmp\"\r\n"
      u"(TRANSPARENT COL) [255, 0, 255]\r\n(VISIBLE) [0]\r\n"
      u"<TEXT>{(ID) [1800]\r\n(CAPTION) \"Time\"\r\n(TEXT COL) [10, 20, 30]\r\n(BACK COL) [40, 50, 60]\r\n"
      u"(HORZ ALIGN) [2]\r\n(BORDER) [1]\r\n(TRANSPARENT COL) [255, 0, 255]\r\n(VISIBLE) [0]}\r\n"
      u"<BUTTON>{(ID) [2]\r\n(ON UP IMG) \"up.bmp\"\r\n(ON DOWN IMG) \"down.bmp\"\r\n(OFF UP IMG) \"off.bmp\"\r\n"
      u"(ACTION) \"play\" [1, 2]\r\n(STATE VAR) \"IsPlaying\"\r\n(HORZ ALIGN) [0]\r\n(TRANSPARENCY) [1]}\r\n"
      u"<COMBO>{(ID) [3]\r\n(TEXT COL) [1, 1, 1]\r\n(BORDER) [1]}\r\n"
      u"<EDIT>{(ID) [4]}\r\n<CHECKBOX>{(ID) [5]}\r\n"
      u"<CHILD_WINDOW>{(ID) [6]\r\n(POS) [1, 2, 3, 4]\r\n(TYPE) \"CDDMenu\"\r\n(FIXED_POS) [1, 0, 1, 0]\r\n"
      u"(SELECT COL) [9, 9, 9]\r\n(EXIT MENU BUTTON PICTURES) \"x.bmp\" \"y.bmp\"}\r\n"
      u"<LIST>{(ID) [8]\r\n(CAPTION) \"list\"\r\n(POS) [0, 0, 100, 100]\r\n(VISIBLE) [0]}\r\n"
      u"<RADIO>{(ID) [9]}}"));
  EXPECT_EQ(e.root.GetWindowText(), u"Panel");
  EXPECT_EQ(e.root.GetDlgCtrlID(), 77);
  EXPECT_EQ(e.root.backColour & 0xFFFFFFu, 0x010203u);
  EXPECT_EQ(e.root.backgroundImageName, u"back.bmp");
  EXPECT_EQ(e.root.transparentColour.value_or(0) & 0xFFFFFFu, 0xFF00FFu);
  ASSERT_EQ(e.root.Controls().size(), 6u);  // LIST and RADIO make none
  const EditorControl& text = e.Control(0);
  EXPECT_EQ(text.GetType(), kGuixText);
  EXPECT_EQ(text.GetDlgCtrlID(), 1800);
  EXPECT_EQ(text.GetWindowText(), u"Time");
  EXPECT_EQ(text.GetTextColour() & 0xFFFFFFu, 0x0A141Eu);
  EXPECT_EQ(text.GetBackColour() & 0xFFFFFFu, 0x28323Cu);
  EXPECT_EQ(text.GetHorzAlign(), 2);
  EXPECT_EQ(text.GetBorder(), 1);
  EXPECT_TRUE(text.IsTransparent() && text.HasTransparentColour());
  EXPECT_FALSE(text.IsVisible());
  const auto& button = dynamic_cast<const ButtonControl&>(e.Control(1));
  EXPECT_EQ(button.GetType(), kGuixButton);
  EXPECT_EQ(button.BackgroundImageName(), u"up.bmp");
  EXPECT_EQ(button.onDownImage, u"down.bmp");
  EXPECT_EQ(button.offUpImage, u"off.bmp");
  EXPECT_TRUE(button.offDownImage.empty());
  EXPECT_EQ(button.actionName, u"play");
  EXPECT_EQ(button.actionFirst, 1);
  EXPECT_EQ(button.actionSecond, 2);
  EXPECT_EQ(button.stateVariable, u"IsPlaying");
  EXPECT_EQ(button.GetHorzAlign(), 1);  // alignment is for texts only
  EXPECT_EQ(button.GetTextColour(), 0x70B0FFu);
  EXPECT_TRUE(button.IsTransparent());
  EXPECT_FALSE(button.HasTransparentColour());
  const EditorControl& combo = e.Control(2);
  EXPECT_EQ(combo.GetType(), kGuixText);
  EXPECT_EQ(combo.GetTextColour(), 0u);  // text colours are for texts, buttons and child windows
  EXPECT_EQ(combo.GetBorder(), 1);
  EXPECT_EQ(e.Control(3).GetType(), kGuixText);
  EXPECT_NE(dynamic_cast<const EditControl*>(&e.Control(3)), nullptr);
  EXPECT_NE(dynamic_cast<const CheckButtonControl*>(&e.Control(4)), nullptr);
  const auto& child = dynamic_cast<const CChildWindowControl&>(e.Control(5));
  EXPECT_EQ(child.GetType(), kGuixChildWindow);
  EXPECT_DOUBLE_EQ(child.pos[3], 4.0);
  EXPECT_EQ(child.typeName, u"CDDMenu");
  EXPECT_TRUE(child.fixedPos[0] && !child.fixedPos[1] && child.fixedPos[2] && !child.fixedPos[3]);
  EXPECT_EQ(child.selectColour & 0xFFFFFFu, 0x090909u);
  EXPECT_EQ(child.exitUp, u"x.bmp");
  EXPECT_EQ(child.exitDown, u"y.bmp");
}

TEST(EditorGuixParser, AFrozenReaderKeepsPictureNamesAndPaintsNothing) {
  EditorRead e;
  ASSERT_TRUE(
      e.Read(u"<WINDOW>{(POS) [0, 0, 10, 10]\r\n<TEXT>{(POS) [0, 0, 50, 50]\r\n(BACKGROUND IMG) \"back.bmp\"\r\n"
             u"(CAPTION) \"a\"\r\n(TEXT COL) [1, 2, 3]}}",
             true));
  const EditorControl& text = e.Control(0);
  EXPECT_EQ(text.BackgroundImageName(), u"back.bmp");
  EXPECT_TRUE(text.IsFrozen());
  EXPECT_FALSE(text.HasOffscreenPicture());
  EXPECT_EQ(text.RedrawCount(), 0);

  // An editor control repaints when a property changes, not for the same caption again.
  EditorControl live(nullptr, u"", DRect{0, 0, 10, 10}, 1);
  live.SetWindowText(u"x");
  live.SetWindowText(u"x");
  EXPECT_EQ(live.RedrawCount(), 1);
  EXPECT_TRUE(live.HasOffscreenPicture());
}

// What a hostile file can ask for is held within bounds: positions, font sizes, the
// number of controls, bodies past the deepest level.
TEST(EditorGuixParser, HoldsWhatAFileAsksForWithinBounds) {
  EditorRead e;
  e.root.MoveWindow(DRect{0, 0, 800, 600});
  e.root.keepPosition = true;
  std::u16string body = u"<WINDOW>{<TEXT>{(POS) [1e30, -1e30, 1e38, nan]\r\n(FONT) \"x\" [1e30, inf]}";
  for (int i = 0; i < EditorGuixParser::kMaxControls + 5; ++i) body += u"<TEXT>{}";
  body += u"<TEXT>";
  for (int i = 0; i < 12; ++i) body += u"{";
  for (int i = 0; i < 12; ++i) body += u"}";
  body += u"}";
  LogCapture log;
  ASSERT_TRUE(e.Read(body));
  const DRect r = e.Control(0).WindowRect();
  EXPECT_EQ(r.left, EditorGuixParser::kCoordinateLimit);
  EXPECT_EQ(r.top, -EditorGuixParser::kCoordinateLimit);
  EXPECT_EQ(r.bottom, 0);  // not a number
  EXPECT_EQ(e.Control(0).GetFont()->height, EditorGuixParser::kFontLimit);
  EXPECT_EQ(e.root.Controls().size(), static_cast<size_t>(EditorGuixParser::kMaxControls));
  EXPECT_EQ(log.Count("controls; the rest are left out"), 1);
}

TEST(CDialogEditor, HoldsTheControlsOfAPartialReadUntilDestroyed) {
  EditorRead empty;
  ASSERT_TRUE(empty.Read(u"<WINDOW>{(POS) [0, 0, 10, 10]}"));
  EXPECT_TRUE(empty.root.Controls().empty());

  EditorRead e;
  EXPECT_FALSE(e.Read(u"<WINDOW>{<TEXT>{(ID) [1]}\r\n<BUTTON>{(ID) [2]}\r\n<SLIDER>{(ID) [3]}\r\n<TEXT>{(ID) [4]}}"));
  ASSERT_EQ(e.root.Controls().size(), 2u);  // what was made before the failure stays
  EXPECT_EQ(e.Control(1).GetDlgCtrlID(), 2);
  e.root.DestroyWindow();
  EXPECT_TRUE(e.root.Controls().empty());
  EXPECT_FALSE(e.root.font.has_value());
}
