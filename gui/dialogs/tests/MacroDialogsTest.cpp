// The macro management dialog, the macro editor and toolbox, the action history and the
// VIR Uzuveva panels.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "actions/ActionMacros.h"
#include "actions/Actions.h"
#include "actions/Macros.h"
#include "engines/DSPFactoryMix.h"
#include "gui/dialogs/CActionHistory.h"
#include "gui/dialogs/CDSPFactoryChannels.h"
#include "gui/dialogs/CDspFactoryEffectDlg.h"
#include "gui/dialogs/CMacroDlg.h"
#include "gui/dialogs/CMacroEditor.h"
#include "gui/dialogs/CMacroToolbox.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "gui/draw/CFileDropListCtrl.h"
#include "mixer/TestAutomation.h"
#include "platform/DriveTable.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "platform/tests/StreamBytes.h"

namespace {

/// A base folder of its own on drive B:, with its macros folder.
class MacroFolderTest : public ::testing::Test {
 protected:
  // The base folder is shared by the whole process, so the old one is read before it is replaced.
  // Drive B: is mapped before the base is set to a path on it, which keeps both the program path
  // and the native path pointing at the same temporary folder.
  void SetUp() override {
    previousBase = GetBaseFolder();
    plat::DriveTable::Get().SetMapping('B', base.Path().string());
    SetBaseDirectory(u"B:\\");
    std::filesystem::create_directories(MacroFolder());
  }
  // Runs before the fixture's members are destroyed, so neither the mapping nor the base folder
  // still points at the temporary folder when `base` goes.
  void TearDown() override {
    plat::DriveTable::Get().ClearMapping('B');
    SetBaseDirectory(previousBase.c_str());
  }
  std::filesystem::path MacroFolder() const { return base.Path() / "Macros"; }
  // Binary mode returns the mark and the CR LF pairs unchanged, so a result can be compared byte
  // for byte with Utf16File.
  std::string Read(const std::filesystem::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return StreamBytes<std::string>(in);
  }
  /// UTF-16LE with the mark FF FE, CR LF after each line.
  static std::string Utf16File(const std::u16string& text) {
    // Nothing but the mark is added here: line ends have to be in the text that the caller passes.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
      // Low byte first: u'P' (0x0050) becomes 50 00.
      bytes += char(c & 0xFF);
      bytes += char(c >> 8);
    }
    return bytes;
  }
  ScopedConfigFolder config;
  ScopedTempFolder base{"orvix-macro-base"};
  // Filled in SetUp and put back in TearDown, so that later tests in the process find the base
  // folder they started with.
  std::u16string previousBase;
};

// Looks the colour up in the document's own character formats, so it sees colours set on the text
// itself and not formats laid over it by a layout. A column outside every fragment gives an
// invalid QColor, which equals none of the colours the tests expect.
QColor ColourAt(CMacroEditor& editor, int line, int column) {
  const QTextBlock block = editor.Text()->document()->findBlockByNumber(line);
  for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    // A fragment's position counts from the start of the document, so the block's position is
    // taken off to get a column in the line.
    const int start = f.position() - block.position();
    // The end is exclusive: a fragment at 0 of length 8 covers columns 0 to 7, and column 8
    // belongs to the next one.
    if (column >= start && column < start + f.length()) return f.charFormat().foreground().color();
  }
  return QColor();
}

}  // namespace

// An accepted line yields the action's number, a refused one a code from MacroLineCheck or
// ActionMacro. The numbers 133 and 6 are the ones that CActionHistory's test below shows as
// "Locate" and "PlayStop".
TEST(CMacroEditor, LinesAreCheckedAgainstTheActionsAndTheirParameters) {
  struct Case {
    const char16_t* line;
    int result;
    const char16_t* tableName;
    // Counts the accepted parameters without the action's name. "Locate 1 2 3 4" is refused but
    // still reports the 3 words that Locate takes, and "PlayStop now" reports 0.
    int words;
  } const cases[] = {
      {u"locate 00:00:00:10", 133, u"Locate", 1},
      {u"Locate", MacroLineCheck::kNotEnoughWords, u"Locate", 0},
      {u"TransportMode 1", MacroLineCheck::kNotEnoughWords, u"TransportMode", 1},
      {u"TransportMode 1 00:00:01:00 -- at one second", 300, u"TransportMode", 2},
      // Parameters without a help word may be given, or left to their defaults.
      {u"Locate 00:00:00:10 1 0", 133, u"Locate", 3},
      {u"PlayStop now", ActionMacro::kTooManyWords, u"PlayStop", 0},
      {u"Locate 1 2 3 4", ActionMacro::kTooManyWords, u"Locate", 3},
      {u"Bogus 1", ActionMacro::kUnknownAction, u"", 0},
      {u"   -- only a comment", ActionMacro::kNoWord, u"", 0},
      {u"", ActionMacro::kNoWord, u"", 0},
      {u"PlayStop--comment", 6, u"PlayStop", 0},
  };
  for (const Case& c : cases) {
    const MacroLineCheck check = CMacroEditor::CheckLine(c.line);
    EXPECT_EQ(check.result, c.result) << QString::fromUtf16(c.line).toStdString();
    // The table's spelling is expected even where the line was typed in lower case, and an empty
    // name where no action was found.
    EXPECT_EQ(check.tableName, c.tableName) << QString::fromUtf16(c.line).toStdString();
    EXPECT_EQ(int(check.words.size()), c.words) << QString::fromUtf16(c.line).toStdString();
  }
  const MacroLineCheck comment = CMacroEditor::CheckLine(u"Locate 00:00:00:10 -- home");
  // Both are character offsets. "Locate" (6), a blank and the 11 characters of the time end at 18,
  // one past the last accepted character; the blank at 18 then puts the "--" at 19.
  EXPECT_EQ(comment.acceptedEnd, 18);
  EXPECT_EQ(comment.commentStart, 19);
}

TEST_F(MacroFolderTest, TheEditorColoursRecapitalisesAndRefusesAMissingParameter) {
  WarningsSeen seen;
  // The stream is a temporary that closes at the end of this statement, so the whole file is on
  // disk before the editor opens it.
  std::ofstream(MacroFolder() / "Cue.mcr", std::ios::binary)
      << Utf16File(u"playstop -- start\r\nLocate\r\nPlayStop extra\r\n");
  CMacroEditor editor;
  editor.SetFilePath(u"B:\\Macros\\Cue.mcr");
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  // The file says "playstop": the spelling is already corrected on loading, before the caret has
  // moved.
  EXPECT_EQ(editor.Text()->document()->findBlockByNumber(0).text(), "PlayStop -- start");
  EXPECT_EQ(ColourAt(editor, 0, 0), QColor(0, 0, 128));
  EXPECT_EQ(ColourAt(editor, 0, 9), QColor(0, 125, 0)) << "the comment is green";
  EXPECT_EQ(ColourAt(editor, 2, 9), QColor(255, 0, 0)) << "a word the action does not take is red";
  EXPECT_EQ(editor.LabelText(CMacroEditor::kFileId), "Cue");
  // The caret on a line shows its action's texts.
  QTextCursor caret(editor.Text()->document()->findBlockByNumber(1));
  editor.Text()->setTextCursor(caret);
  EXPECT_EQ(editor.LabelText(CMacroEditor::kNameId), "None") << "a line missing its parameter has no valid action";
  editor.OnOK();
  // The message counts lines from zero, as the block numbers do: "Locate" is the second line of
  // the file.
  EXPECT_EQ(seen.Warnings(), (std::vector<std::u16string>{u"Not enough parameters, line 1"}));
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.Text()->textCursor().blockNumber(), 1);
  // The editor already shows "PlayStop", so the lower-case name still in the file proves that the
  // refused OK did not write even the corrected spelling.
  EXPECT_EQ(Read(MacroFolder() / "Cue.mcr"), Utf16File(u"playstop -- start\r\nLocate\r\nPlayStop extra\r\n"))
      << "nothing is written";
  // A lower-case action name gets the table's spelling as the caret passes it.
  editor.Text()->setPlainText("locate 00:00:00:10\nplaystop");
  // Moving the caret is what makes the editor look at the line again, so the text is checked only
  // after it.
  QTextCursor second(editor.Text()->document()->findBlockByNumber(1));
  editor.Text()->setTextCursor(second);
  EXPECT_EQ(editor.Text()->document()->findBlockByNumber(1).text(), "PlayStop");
  EXPECT_EQ(editor.LabelText(CMacroEditor::kNameId), "PlayStop");
}

TEST_F(MacroFolderTest, TheSavedFileHoldsTheTextAsTypedAndAFailedSaveKeepsTheEditorOpen) {
  WarningsSeen seen;
  // With the 22 characters before it the line is 172 long, enough to show a cut at a shorter line
  // length.
  const std::u16string longComment(150, u'x');
  CMacroEditor editor;
  editor.SetFilePath(u"B:\\Macros\\Take.mcr");
  editor.show();
  const std::u16string text = u"Locate 00:00:00:10 -- " + longComment + u"\n\nPlayStop\n";
  editor.Text()->setPlainText(QString::fromStdU16String(text));
  editor.OnOK();
  EXPECT_TRUE(seen.Warnings().empty());
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  // The editor's LF line ends become CR LF. The empty last line after "PlayStop" is dropped as
  // well as the blank one in the middle, so there is just one line end at the end of the file.
  EXPECT_EQ(Read(MacroFolder() / "Take.mcr"),
            Utf16File(u"Locate 00:00:00:10 -- " + longComment + u"\r\nPlayStop\r\n"))
      << "the long line whole, the blank line left out";
  // The macro kept by the editor and the one read back from disk must agree on two lines: a blank
  // line is no step.
  EXPECT_EQ(editor.GetMacro().GetCount(), 2);
  ActionMacro reread;
  ASSERT_TRUE(reread.Load(u"B:\\Macros\\Take.mcr"));
  EXPECT_EQ(reread.GetCount(), 2);

  // The file's place is taken by a folder: nothing replaces it; the text stays.
  std::filesystem::create_directories(MacroFolder() / "Held.mcr");
  CMacroEditor held;
  held.SetFilePath(u"B:\\Macros\\Held.mcr");
  held.show();
  held.Text()->setPlainText("PlayStop -- keep me");
  held.OnOK();
  // A dialog that was never closed has a result other than Accepted, so the visibility check is
  // needed to tell "still open" from "cancelled".
  EXPECT_NE(held.result(), QDialog::Accepted);
  EXPECT_TRUE(held.isVisible());
  EXPECT_EQ(held.Text()->toPlainText(), "PlayStop -- keep me");
  // The first save warned of nothing, so this one entry can come only from the failed save.
  ASSERT_EQ(seen.Warnings().size(), 1u);
  EXPECT_EQ(seen.Warnings()[0], u"The macro could not be saved as Held; it is still in the editor");
  EXPECT_TRUE(std::filesystem::is_directory(MacroFolder() / "Held.mcr"));
}

TEST_F(MacroFolderTest, ManagementFillsTheLowestFreeSlotAndALaterRowWinsAKey) {
  WarningsSeen seen;
  // The slots are global arrays, and an empty first character marks a free slot. The loop takes
  // them by reference, since it has to change the table itself.
  for (auto& slot : g_macroFilenames) slot[0] = u'\0';
  plat::WideCopy(g_macroFilenames[0], 260, u"B:\\Macros\\One.mcr");
  plat::WideCopy(g_macroFilenames[1], 260, u"B:\\Macros\\Two.mcr");
  // Index 2 is left free on purpose, as the gap that AddMacro has to find.
  plat::WideCopy(g_macroFilenames[3], 260, u"B:\\Macros\\Four.mcr");
  SaveMacrosConfig();
  CMacroDlg dialog;
  dialog.show();
  ASSERT_EQ(dialog.List()->topLevelItemCount(), 3);
  // The key shown is the slot index plus one: slots 0, 1 and 3 appear as 1, 2 and 4.
  EXPECT_EQ(dialog.List()->ColumnTexts(2), (QStringList{"1", "2", "4"}));
  EXPECT_EQ(dialog.List()->ColumnTexts(0), (QStringList{"One", "Two", "Four"}));
  dialog.AddMacro(u"B:\\Macros\\Three.mcr");
  EXPECT_EQ(dialog.List()->ColumnTexts(2), (QStringList{"1", "2", "3", "4"}));
  // The first row renumbered to 4: the later row of key 4 wins the slot.
  dialog.List()->topLevelItem(0)->setSelected(true);
  // Answers are queued before the call that asks for them, because nobody is there to reply while
  // the handler runs.
  seen.UI().PushAnswer(u"4");
  dialog.OnAssignKey();
  dialog.OnOK();
  // The table in memory is emptied before loading, so the checks below see what OK stored and not
  // what was left in memory.
  for (auto& slot : g_macroFilenames) slot[0] = u'\0';
  LoadMacrosConfig();
  // "One" gave up key 1 and then lost key 4 to the later row, so it ends in no slot at all.
  EXPECT_EQ(std::u16string(g_macroFilenames[0]), u"");
  EXPECT_EQ(std::u16string(g_macroFilenames[1]), u"B:\\Macros\\Two.mcr");
  EXPECT_EQ(std::u16string(g_macroFilenames[2]), u"B:\\Macros\\Three.mcr");
  EXPECT_EQ(std::u16string(g_macroFilenames[3]), u"B:\\Macros\\Four.mcr");
  for (int i = 4; i < 12; ++i) EXPECT_EQ(std::u16string(g_macroFilenames[i]), u"") << i;

  // Every slot taken: the user names the slot to override; a path no slot can hold is
  // refused.
  CMacroDlg full;
  full.show();
  // `i` only makes the file names differ; the loop ends on the row count, since the dialog already
  // starts with the macros kept above.
  for (int i = 0; full.List()->topLevelItemCount() < 12; ++i) full.AddMacro(u"B:\\Macros\\M" + std::u16string(1, char16_t(u'a' + i)) + u".mcr");
  seen.UI().PushAnswer(u"yes");
  seen.UI().PushAnswer(u"5");
  // Uses the two answers in order: yes to overriding, then key 5, which is row index 4. The row
  // count stays at 12 because the old entry is replaced.
  full.AddMacro(u"B:\\Macros\\Late.mcr");
  EXPECT_EQ(full.List()->topLevelItemCount(), 12);
  EXPECT_EQ(full.List()->topLevelItem(4)->text(0), "Late");
  EXPECT_EQ(full.List()->topLevelItem(4)->text(2), "5");
  // 3 + 300 + 4 = 307 characters, more than the 260 of a slot. It accounts for the single warning,
  // so the override before it was a question and not a warning.
  full.AddMacro(u"B:\\" + std::u16string(300, u'x') + u".mcr");
  EXPECT_EQ(seen.Warnings().size(), 1u);
}

TEST_F(MacroFolderTest, TheToolboxListsTheMacrosAndFollowsTheRecorder) {
  std::ofstream(MacroFolder() / "Beta.mcr") << "PlayStop\n";
  std::ofstream(MacroFolder() / "Alpha.mcr") << "PlayStop\n";
  std::ofstream(MacroFolder() / "notes.txt") << "x";
  // The recorder is built on the dispatcher and the toolbox is handed the recorder, so they are
  // declared in this order and destroyed in the reverse one.
  Actions dispatcher;
  ::Macros recorder(dispatcher);
  CMacroToolbox toolbox;
  toolbox.SetRecorder(&recorder);
  toolbox.show();
  // Two entries for three files: "notes.txt" is filtered out. Alpha comes first although Beta was
  // written first.
  ASSERT_EQ(toolbox.MacroList()->count(), 2);
  EXPECT_EQ(toolbox.MacroList()->itemText(0), "Alpha");
  // Gives the pair (checked, enabled), in that order.
  const auto state = [&toolbox](int id) {
    const QAbstractButton* b = toolbox.Button(id);
    return std::pair<bool, bool>(b->isChecked(), b->isEnabled());
  };
  using State = std::pair<bool, bool>;
  EXPECT_EQ(state(CMacroToolbox::kRecordId), State(false, true));
  EXPECT_EQ(state(CMacroToolbox::kStopId), State(false, false));
  // Recording starts at the recorder, not through the toolbox's button, so the toolbox can learn
  // of it only by polling in OnTimer, which is called directly to avoid waiting for a real timer.
  recorder.StartRecording();
  toolbox.OnTimer();
  EXPECT_EQ(state(CMacroToolbox::kRecordId), State(true, false));
  EXPECT_EQ(state(CMacroToolbox::kPlayId), State(false, false));
  EXPECT_EQ(state(CMacroToolbox::kEditId), State(false, false));
  EXPECT_EQ(state(CMacroToolbox::kStopId), State(false, true));
  EXPECT_EQ(state(CMacroToolbox::kPauseId), State(false, true));
}

TEST(CActionHistory, RowsFollowTheUndoListAndAClickJumpsToAnUndoPoint) {
  ScopedConfigFolder config;
  EditEngine engine;
  Ptr<VProjectInfo> info(new VProjectInfo());
  info->name = u"History";
  ASSERT_TRUE(engine.NewProject(info));
  // The new project is the first undo point; four edits follow.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(engine.AddTrack(Ptr<VTrack>(new AudioTrack())));
    // The number passed names the row: 133 for the first edit, 6 for the other three.
    ASSERT_TRUE(engine.CreateUndo(i == 0 ? 133 : 6));
  }
  ASSERT_EQ(engine.GetUndoCount(), 5);
  ASSERT_TRUE(engine.Undo(2));
  // The count is the number of applied undo points and the top is the number kept. Undo(2) lowers
  // the count from 5 to 3 and leaves the top at 5, so the two undone edits can still be redone.
  ASSERT_EQ(engine.GetUndoCount(), 3);
  ASSERT_EQ(engine.GetUndoTop(), 5);
  CActionHistory history;
  // Set before the window is shown, so that its rows are there for the checks that follow at once.
  history.editEngine = &engine;
  history.show();
  QTreeWidget* list = history.List();
  ASSERT_EQ(list->topLevelItemCount(), 5);
  for (int i = 0; i < 5; ++i) {
    // Rows 0 to 2 are applied; rows 3 and 4 stay listed, marked as undone.
    EXPECT_EQ(list->topLevelItem(i)->data(0, CActionHistory::kAppliedRole).toBool(), i < 3) << i;
  }
  EXPECT_EQ(list->topLevelItem(1)->text(0), "Locate");
  EXPECT_EQ(list->topLevelItem(2)->text(0), "PlayStop");
  EXPECT_FALSE(list->topLevelItem(0)->text(2).isEmpty());
  ASSERT_EQ(list->selectedItems().size(), 1);
  // The selection marks the current state, the last applied row: count 3 minus one.
  EXPECT_EQ(list->indexOfTopLevelItem(list->selectedItems().front()), 2);
  // Jumping to a row leaves row + 1 points applied. Row 0 undoes back to the new project, and row
  // 4 then redoes all four edits.
  history.JumpToRow(0);
  EXPECT_EQ(engine.GetUndoCount(), 1);
  history.JumpToRow(4);
  EXPECT_EQ(engine.GetUndoCount(), 5);
  EXPECT_EQ(engine.GetUndoTop(), 5);
  EXPECT_EQ(list->indexOfTopLevelItem(list->selectedItems().front()), 4);
  history.resize(300, 200);
  // A margin of 5 on each side leaves 290 by 190 of 300 by 200. The resize may reach the list only
  // through the event loop, hence the wait.
  EXPECT_TRUE(QTest::qWaitFor([list] { return list->geometry() == QRect(5, 5, 290, 190); }, 10000))
      << list->geometry().width() << "x" << list->geometry().height();
}

TEST(CDSPFactoryChannels, MovesAreRecordedAsAutomationAndNoValueLeavesTheFader) {
  ScopedConfigFolder config;
  TestAutomation recorder;
  recorder.SetMode(2);
  CDSPFactoryChannels panel;
  panel.SetMachine(Ptr<DSPFactoryMix>(new DSPFactoryMix()));
  panel.SetRecorder(&recorder);
  panel.show();
  QSlider* fader = panel.Fader(3);
  ASSERT_NE(fader, nullptr);
  EXPECT_EQ(fader->maximum(), 127);
  // Pressing, moving and releasing the slider plays a user's drag, which is what gets recorded as
  // one move.
  fader->setSliderDown(true);
  fader->setSliderPosition(27);
  fader->setSliderDown(false);
  // The fader's scale runs the other way from the slider's: 127 - 27 = 100.
  EXPECT_EQ(panel.FaderValue(3), 100.0f);
  panel.Pan(5)->setSliderDown(true);
  panel.Pan(5)->setSliderPosition(75);
  panel.Pan(5)->setSliderDown(false);
  EXPECT_EQ(panel.PanValue(5), 0.5f);
  const std::vector<AutomationEvent> events = recorder.CopyEvents();
  // One event for each drag, not one for each signal the slider sends.
  ASSERT_EQ(events.size(), 2u);
  bool fader3 = false, pan5 = false;
  for (const AutomationEvent& e : events) {
    // The old value -1 is the machine's answer for "no value", as nothing had set this fader
    // before. The events are searched and not indexed, so their order does not matter.
    if (e.key == 3 && e.newValue == 100.0f && e.oldValue == -1.0f) fader3 = true;
    // The control's kind sits above bit 16 and the channel below it, so pan 5 has the key 65541
    // and cannot be taken for fader 5.
    if (e.key == ((1 << 16) | 5) && e.newValue == 0.5f) pan5 = true;
  }
  EXPECT_TRUE(fader3);
  EXPECT_TRUE(pan5);
  // The timer reads the values back from the machine; taking its -1 for a position would move the
  // fader.
  panel.OnTimer();
  EXPECT_EQ(fader->value(), 27) << "the machine's no-value answer leaves the fader";
  CDspFactoryEffectDlg effects;
  effects.show();
  EXPECT_EQ(effects.EffectIndex(), 0);
  EXPECT_EQ(effects.TypeIndex(), -1);
  EXPECT_STREQ(CDspFactoryEffectDlg::TypeName(39), "DIST->DELAY");
}
