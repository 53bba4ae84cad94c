/*
 * Drives UserStringDlg as a user would, with key presses, a paste and OK, and checks the text, the
 * caret, the warnings and the answer. One of the Setup calls comes first and settles what is
 * refused; then the dialog is shown and its line edit is filled. Forbidden characters are dealt
 * with as they arrive, while numbers and their range are judged in OnOK. Where warnings matter, a
 * WarningsSeen is made before the input so that it catches them all.
 */
#include "gui/dialogs/UserStringDlg.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "runtime/tests/ConfigTestSupport.h"

// File names: a forbidden character is taken out where it was typed, wherever that is,
// and the warning names it; the rest of the text and the caret stay.
TEST(UserStringDlg, FileNameEntryRefusesForbiddenCharactersAsTyped) {
  ScopedConfigFolder config;
  struct Case {
    const char* what;
    const char* start;
    int caret;
    const char* typed;
    const char* text;
    int caretAfter;
    // One entry for each refused key, in typing order: nine forbidden characters among ten letters
    // give nine warnings and leave the caret at 10.
    std::vector<std::u16string> warnings;
  } const cases[] = {
      {"a colon at the end", "Reel 1", 6, ":", "Reel 1", 6, {u"Invalid character : entered"}},
      {"a slash in the middle", "Reel1", 4, "/", "Reel1", 4, {u"Invalid character / entered"}},
      {"each of the forbidden", "", 0, "a\\b/c:d*e?f\"g<h>i|j", "abcdefghij", 10,
       {u"Invalid character \\ entered", u"Invalid character / entered", u"Invalid character : entered",
        u"Invalid character * entered", u"Invalid character ? entered", u"Invalid character \" entered",
        u"Invalid character < entered", u"Invalid character > entered", u"Invalid character | entered"}},
      {"allowed punctuation", "", 0, "Take 2 (alt).wav", "Take 2 (alt).wav", 16, {}},
  };
  for (const Case& c : cases) {
    WarningsSeen seen;
    UserStringDlg dialog;
    dialog.SetupText("Enter the new name", c.start, 64, true);
    dialog.show();
    QLineEdit* edit = dialog.Edit();
    // The first key would replace a selection, so it is cleared before the caret is placed; the
    // keys then insert into the start text.
    edit->deselect();
    edit->setCursorPosition(c.caret);
    QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(edit->text().toStdString(), c.text) << c.what;
    EXPECT_EQ(edit->cursorPosition(), c.caretAfter) << c.what;
    EXPECT_EQ(seen.Warnings(), c.warnings) << c.what;
  }
}

TEST(UserStringDlg, PastedFileNamesLoseOnlyTheForbiddenCharacters) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  UserStringDlg dialog;
  dialog.SetupText("Enter the new name", "Mix ", 64, true);
  dialog.show();
  QLineEdit* edit = dialog.Edit();
  edit->deselect();
  edit->setCursorPosition(4);
  // Both the slash and the question mark go, but one paste gives one warning, naming the first of
  // them. The six characters left follow the four of "Mix ", which puts the caret at 10.
  QApplication::clipboard()->setText("A/B?.wav");
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), "Mix AB.wav");
  EXPECT_EQ(edit->cursorPosition(), 10);
  EXPECT_EQ(seen.Warnings(), std::vector<std::u16string>{u"Invalid character / entered"});
}

TEST(UserStringDlg, WithoutTheCheckAnyCharacterIsTaken) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  UserStringDlg dialog;
  dialog.SetupText("Cue name", "", 64, false);
  dialog.show();
  QTest::keyClicks(dialog.Edit(), "A:B");
  EXPECT_EQ(dialog.Edit()->text(), "A:B");
  EXPECT_TRUE(seen.Warnings().empty());
}

TEST(UserStringDlg, TextRoomHoldsOneCharacterLessThanTheBuffer) {
  ScopedConfigFolder config;
  UserStringDlg dialog;
  dialog.SetupText("Name", "", 64, false);
  dialog.show();
  // A size of 64 leaves room for 63 characters, so the last seven of these 70 keys have no effect.
  QTest::keyClicks(dialog.Edit(), QString(70, QLatin1Char('x')));
  EXPECT_EQ(dialog.Edit()->text().size(), 63);
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Text().size(), 63);
}

// Numbers: a value that is no number or outside the range keeps the dialog open with
// the standard message.
TEST(UserStringDlg, RefusesNumbersOutsideTheirRange) {
  ScopedConfigFolder config;
  struct Case {
    bool real;
    const char* typed;
    const char* refusal;
  } const cases[] = {
      {false, "12", ""},
      {false, "abc", "Please enter an integer."},
      {false, "120", "Please enter an integer between 1 and 99."},
      {true, "2.5", ""},
      {true, "x", "Please enter a number."},
      {true, "-1", "Please enter a number between 0 and 10."},
  };
  for (const Case& c : cases) {
    UserStringDlg dialog;
    if (c.real)
      dialog.SetupReal("Gain", 1.0, 0.0, 10.0);
    else
      dialog.SetupInteger("Count", 5, 1, 99);
    dialog.show();
    dialog.Edit()->setText(c.typed);
    dialog.OnOK();
    EXPECT_EQ(dialog.LastRefusal().toStdString(), c.refusal) << c.typed;
    // An empty refusal stands for an accepted value, after which OnOK has closed the dialog.
    EXPECT_EQ(dialog.isVisible(), *c.refusal != 0) << c.typed;
    // OnOK returns with the message box of a refusal still open as a child of the dialog, so it is
    // closed here before the next row.
    for (QMessageBox* box : dialog.findChildren<QMessageBox*>()) box->close();
  }
  UserStringDlg integer;
  integer.SetupInteger("Count", 5, 1, 99);
  integer.show();
  integer.Edit()->setText("42");
  integer.OnOK();
  EXPECT_EQ(integer.IntegerValue(), 42);
}
