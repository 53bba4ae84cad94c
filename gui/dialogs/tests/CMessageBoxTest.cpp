/*
 * Checks the message box by setting its texts first, showing it second and reading the controls
 * back by their template ids. Tests of the layout use show(), which returns at once. Tests of the
 * answer use DoModal(), which returns when the box is closed, so what happens inside it is handed
 * to WhenModalShows beforehand. The last test starts from MultiChoiceBox instead and meets the
 * same dialog in its handler.
 */
#include "gui/dialogs/CMessageBox.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "gui/draw/WidgetTree.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {
// Goes from a button index to the control by way of kButtonIds. The cast is unchecked, so the
// index must lie within that table.
QAbstractButton* Button(CMessageBox& box, int index) {
  return static_cast<QAbstractButton*>(box.Control(CMessageBox::kButtonIds[index]));
}
}  // namespace

// The box's make-up as it opens, with the ids of its template.
TEST(CMessageBox, OpensWithItsControlIds) {
  ScopedConfigFolder config;
  CMessageBox box;
  box.SetMessage("Save changes?");
  box.SetCaption("Project");
  box.SetButtonText(0, "Save");
  box.SetButtonText(1, "Discard");
  box.show();
  // section('\n', 1) drops the dump's first line, the box itself, and leaves its children. Buttons
  // 2 and 3 were given no text, so they are expected hidden and disabled.
  EXPECT_EQ(DumpWidgetTree(&box).section('\n', 1).toStdString(),
            "  QLabel 1057 \"Save changes?\" 11,11 366x57 visible\n"
            "  QCheckBox 1755 \"Apply to all Items\" 11,68 180x15 hidden disabled unchecked\n"
            "  CCoolButton 1747 \"Save\" 11,87 84x21 visible\n"
            "  CCoolButton 1748 \"Discard\" 104,87 84x21 visible\n"
            "  CCoolButton 1749 \"\" 197,87 84x21 hidden disabled\n"
            "  CCoolButton 1750 \"\" 290,87 84x21 hidden disabled\n");
  EXPECT_EQ(box.windowTitle(), "Project");
}

TEST(CMessageBox, AnswersWithTheIndexOfThePressedButton) {
  ScopedConfigFolder config;
  CMessageBox box;
  box.SetButtonText(2, "Only");
  box.SetButtonText(4, "Ignored");  // no button 4
  WhenModalShows([](QWidget* w) {
    // Id 1749 belongs to button index 2, counting from 1747 for index 0.
    QTest::mouseClick(static_cast<QAbstractButton*>(static_cast<CMessageBox*>(w)->Control(1749)), Qt::LeftButton);
  });
  EXPECT_EQ(box.DoModal(), QDialog::Accepted);
  EXPECT_EQ(box.GetPressedIndex(), 2);
  int shown = 0;
  // isVisibleTo ignores that the box itself is closed by now; isVisible would be false for all
  // four buttons.
  for (int i = 0; i < 4; ++i) shown += Button(box, i)->isVisibleTo(&box) ? 1 : 0;
  EXPECT_EQ(shown, 1);
}

TEST(CMessageBox, CheckBoxShowsOnlyWithPermissionAndText) {
  ScopedConfigFolder config;
  struct Case {
    bool allowed;
    const char* text;
    bool visible;
  } const cases[] = {{false, "Apply to all", false}, {true, "", false}, {true, "Apply to all", true}};
  for (const Case& c : cases) {
    CMessageBox box;
    box.SetButtonText(0, "OK");
    box.AllowCheckBox(c.allowed);
    box.SetCheckBoxText(c.text);
    box.show();
    EXPECT_EQ(box.Control(CMessageBox::kCheckBoxId)->isVisible(), c.visible) << c.allowed << " " << c.text;
  }
}

TEST(CMessageBox, DefaultIndexOutsideTheButtonsKeepsTheTemplateDefault) {
  ScopedConfigFolder config;
  // 7 and -1 fall outside 0 to 3 and must leave button 0 as the default, while 2 is valid and
  // moves it.
  for (const auto& [index, expected] : std::vector<std::pair<int, int>>{{7, 0}, {-1, 0}, {2, 2}}) {
    CMessageBox box;
    for (int i = 0; i < 4; ++i) box.SetButtonText(i, QString::number(i));
    box.SetDefaultButton(index);
    box.show();
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(static_cast<QPushButton*>(Button(box, i))->isDefault(), i == expected) << index << " " << i;
  }
}

TEST(CMessageBox, EnterDoesNotCloseItEscapeCancels) {
  ScopedConfigFolder config;
  CMessageBox box;
  box.SetButtonText(0, "Yes");
  box.SetButtonText(1, "No");
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  // Return goes to the button itself, so neither the button nor the dialog may treat it as an
  // answer.
  QTest::keyClick(Button(box, 0), Qt::Key_Return);
  EXPECT_TRUE(box.isVisible());
  QTest::keyClick(&box, Qt::Key_Escape);
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(box.result(), QDialog::Rejected);
}

// The service's multiple-choice box is this box: the answer comes from the dialog.
TEST(MultiChoiceBox, RunsTheMessageBox) {
  ScopedConfigFolder config;
  MultiChoiceBox box;
  box.SetMessage(u"Media offline");
  box.SetButtonText(0, u"Relink");
  box.SetButtonText(1, u"Skip");
  box.SetCheckBoxText(u"Apply to all Items");
  box.ShowCheckBox(true);
  WhenModalShows([](QWidget* w) {
    auto* dialog = static_cast<CMessageBox*>(w);
    // The box is ticked before the button is clicked, because the click ends the dialog. Id 1748
    // is button index 1, the answer expected below.
    static_cast<QAbstractButton*>(dialog->Control(CMessageBox::kCheckBoxId))->setChecked(true);
    static_cast<QAbstractButton*>(dialog->Control(1748))->click();
  });
  EXPECT_EQ(box.DoModal(), 1);
  EXPECT_EQ(box.GetResult(), 1);
  EXPECT_TRUE(box.IsChecked());
}
