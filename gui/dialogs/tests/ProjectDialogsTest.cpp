// The project set-up, new-project and save-as dialogs: the rates they offer and read
// back by value, the modifiers, the proposed name, and the checks of folder and name.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "gui/dialogs/CNewProjectDlg.h"
#include "gui/dialogs/CProjectSetupDlg.h"
#include "gui/dialogs/CSaveAsDialog.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "mixer/ProjectRateHandlers.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "runtime/TimeDomain.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

// Copies the time domain when built and writes it back through the reference from
// CurrentTimeDomain() when destroyed, so an SetFRC in one test can't leak into the next, even when
// an ASSERT leaves early. Declare it before the dialogs: they are then destroyed first, while the
// test's rate is still in force.
struct DomainKept {
  DomainKept() : saved(CurrentTimeDomain()) {}
  ~DomainKept() { CurrentTimeDomain() = saved; }
  TimeDomain saved;
};

QString LabelText(QWidget* dialog, int id) { return static_cast<QLabel*>(FindControl(dialog, id))->text(); }

// The ASSERT returns from this helper only; the calling test runs on with the old choice, so later
// checks may fail as a consequence of a missing entry.
void Choose(QComboBox* list, const QString& text) {
  const int at = list->findText(text);
  ASSERT_GE(at, 0) << text.toStdString();
  list->setCurrentIndex(at);
  // QComboBox emits activated only for a choice by the user, not for setCurrentIndex, so the
  // signal is sent by hand.
  emit list->activated(at);
}

QStringList Items(QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

/// A media store with the media device M: and the projects folder on it.
class ProjectFolderTest : public DataSourceManagerTest {
 protected:
  // The store's own set-up comes first; M: is then formatted before Start, and the folder is made
  // through its native path. The global UI gets a bare pointer to a member of this fixture, which
  // TearDown has to take back.
  void SetUp() override {
    DataSourceManagerTest::SetUp();
    SetGlobalUI(&seen);
    FormatDevice(u"M:\\", u"Alpha");
    Start();
    SetProjectsFolderOverride(u"M:\\Projects");
    std::filesystem::create_directories(Native("Projects"));
  }
  // Undoes the override and the UI pointer before the base class takes the store down; left set,
  // the pointer would outlive the fixture it points into.
  void TearDown() override {
    SetProjectsFolderOverride(nullptr);
    SetGlobalUI(nullptr);
    DataSourceManagerTest::TearDown();
  }
  // Gives the warnings in the order they were shown, without their nine-character prefix:
  // "warning: Invalid character / entered" becomes "Invalid character / entered". Other transcript
  // lines are dropped.
  std::vector<std::u16string> Warnings() const {
    std::vector<std::u16string> w;
    for (const auto& line : seen.Transcript())
      if (line.starts_with(u"warning: ")) w.push_back(line.substr(9));
    return w;
  }
  // Googletest builds a new fixture for each test, so the transcript starts out empty every time.
  HeadlessUI seen;
};

}  // namespace

// The two NTSC modifiers divide the base rate and the other two multiply it: 48000 / 1.001 =
// 47952.04795205 and 48000 / 0.999 = 48048.04804805, against 48000 * 1.001 = 48048 and 48000 *
// 0.999 = 47952.
TEST(ProjectSetupDlg, ModifiersPullTheBaseRates) {
  ScopedConfigFolder config;
  DomainKept domain;
  CurrentTimeDomain().SetFRC(kFrc25);
  struct Case {
    int modifier;
    const char* samples;
    const char* frames;
  } const cases[] = {
      {CProjectSetupDlg::kModifierNtscDownId, "47952.04795205", "24.97502498"},
      {CProjectSetupDlg::kModifierNtscUpId, "48048.04804805", "25.02502503"},
      {CProjectSetupDlg::kModifier1001Id, "48048.00000000", "25.02500000"},
      {CProjectSetupDlg::kModifier0999Id, "47952.00000000", "24.97500000"},
      {CProjectSetupDlg::kModifierNoneId, "48000.00000000", "25.00000000"},
  };
  CProjectSetupDlg dialog;
  dialog.modifiedSampleRate = RationalRate{48000, 1};
  dialog.show();
  // One dialog serves all the cases, which shows that each click starts from the base rate. If the
  // modifiers piled up, the second case would read about 48000.048 in place of 48048.048.
  for (const Case& c : cases) {
    QTest::mouseClick(static_cast<QAbstractButton*>(dialog.Control(c.modifier)), Qt::LeftButton);
    EXPECT_EQ(LabelText(&dialog, CProjectSetupDlg::kModifiedSampleRateId), c.samples) << c.modifier;
    EXPECT_EQ(LabelText(&dialog, CProjectSetupDlg::kModifiedFrameRateId), c.frames) << c.modifier;
  }
  QTest::mouseClick(static_cast<QAbstractButton*>(dialog.Control(CProjectSetupDlg::kModifierNtscDownId)),
                    Qt::LeftButton);
  // The labels round to eight decimals, so the fraction itself is checked: 48000 / 1.001 is
  // exactly 48000000/1001, and 25 / 1.001 is 25000/1001.
  EXPECT_EQ(dialog.modifiedSampleRate.numerator, 48000000);
  EXPECT_EQ(dialog.modifiedSampleRate.denominator, 1001);
  EXPECT_EQ(dialog.modifiedFrameRate, FrameRate(25000, 1001));
}

TEST(ProjectSetupDlg, TheListsShowTheProjectsRatesOrCustom) {
  ScopedConfigFolder config;
  DomainKept domain;
  struct Case {
    const char* what;
    RationalRate samples;
    FRC domain;
    // Selects which frame rates the list offers. 60 fps has an entry under kAllRates but falls to
    // "Custom" under kStandardRates.
    uint32_t flags;
    const char* sampleItem;
    const char* frameItem;
    FrameRate base;
  } const cases[] = {
      {"44.1 kHz", {44100, 1}, kFrc24, CProjectFrameRates::kAllRates, "44100", "24 fps", FrameRate(24, 1)},
      {"32 kHz is custom", {32000, 1}, kFrc25, CProjectFrameRates::kAllRates, "Custom", "25 fps", FrameRate(25, 1)},
      {"192 kHz has its entry", {192000, 1}, kFrc5994ND, CProjectFrameRates::kAllRates, "192000", "59.94 fps",
       FrameRate(60000, 1001)},
      {"60 fps in standard definition is custom", {48000, 1}, kFrc60ND, CProjectFrameRates::kStandardRates, "48000",
       "Custom", FrameRate(60, 1)},
  };
  for (const Case& c : cases) {
    CurrentTimeDomain().SetFRC(c.domain);
    CProjectSetupDlg dialog;
    // The rates and flags are set before show(), and the lists are read only after it.
    dialog.modifiedSampleRate = c.samples;
    dialog.modifiedFrameRate = CurrentTimeDomain().GetFrameRate();
    dialog.frameRateFlags = c.flags;
    dialog.show();
    EXPECT_EQ(dialog.List(CProjectSetupDlg::kSampleRateListId)->currentText(), c.sampleItem) << c.what;
    EXPECT_EQ(dialog.List(CProjectSetupDlg::kFrameRateListId)->currentText(), c.frameItem) << c.what;
    // The base rates stay exact even where the list can only say "Custom", as with 32000 Hz.
    EXPECT_EQ(dialog.baseFrameRate, c.base) << c.what;
    EXPECT_EQ(dialog.baseSampleRate.Value(), c.samples.Value()) << c.what;
  }
  // In high definition the list is the handler's, with no entry for a code it lacks,
  // and choosing "59.94 fps" gives 59.94, not the entry's place.
  CurrentTimeDomain().SetFRC(kFrc25);
  CProjectSetupDlg dialog;
  dialog.frameRateFlags = CProjectFrameRates::kAllRates;
  dialog.show();
  EXPECT_EQ(Items(dialog.List(CProjectSetupDlg::kFrameRateListId)),
            (QStringList{"23.98 fps", "24 fps", "25 fps", "29.97 fps drop", "29.97 fps non-drop", "30 fps drop",
                         "30 fps non-drop", "50 fps", "59.94 fps", "60 fps", "Custom"}));
  Choose(dialog.List(CProjectSetupDlg::kFrameRateListId), "59.94 fps");
  EXPECT_EQ(dialog.modifiedFrameRate, FrameRate(60000, 1001));
  // 60000 / 1001 to eight decimals.
  EXPECT_EQ(LabelText(&dialog, CProjectSetupDlg::kModifiedFrameRateId), "59.94005994");
  QTest::mouseClick(static_cast<QAbstractButton*>(dialog.Control(CProjectSetupDlg::kShiftedId)), Qt::LeftButton);
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.scaleChoice, 1);
  // Nothing in this test touches the sample type, so 2 is what an untouched dialog hands back.
  EXPECT_EQ(dialog.sampleType, 2);
}

// The plain name is tried before the numbered ones. With "New Project" and "New Project1" on the
// disk, the first free one is "New Project2". The folder shows a closing separator that the
// override lacks.
TEST_F(ProjectFolderTest, NewProjectProposesTheFirstFreeName) {
  Touch("Projects/New Project.quillon");
  Touch("Projects/New Project1.quillon");
  CNewProjectDlg dialog;
  dialog.show();
  EXPECT_EQ(dialog.Edit(CNewProjectDlg::kFolderId)->text(), "M:\\Projects\\");
  EXPECT_EQ(dialog.Edit(CNewProjectDlg::kNameId)->text(), "New Project2");
  EXPECT_TRUE(static_cast<QAbstractButton*>(dialog.Control(CNewProjectDlg::kFortyEightTrackId))->isChecked());
}

TEST_F(ProjectFolderTest, NewProjectReadsTheChosenRatesByTheirCodes) {
  StudioModel& model = StudioModel::Instance();
  model.StartUp();
  CProjectFrameRates frames;
  CProjectSampleRates samples;
  // The model is given pointers to handlers on this test's stack, so they must be unregistered
  // before the function ends. The inner block makes sure the dialog, which points at them too, is
  // gone by then.
  model.RegisterIntParameterHandler(studio::FRAME_RATE, &frames);
  model.RegisterIntParameterHandler(studio::SAMPLE_RATE, &samples);
  frames.BuildRateList(CProjectFrameRates::kAllRates);
  samples.BuildRateList();
  {
    CNewProjectDlg dialog;
    dialog.frameRates = &frames;
    dialog.sampleRates = &samples;
    dialog.show();
    QComboBox* frameList = dialog.List(CNewProjectDlg::kFrameRateListId);
    EXPECT_EQ(frameList->currentText(), "25 fps");
    // Ten rates and no "Custom", which the set-up dialog adds as its eleventh entry.
    EXPECT_EQ(frameList->count(), 10) << "no entry for a code the handler lacks";
    EXPECT_EQ(Items(dialog.List(CNewProjectDlg::kSampleRateListId)), (QStringList{"44K1", "48K", "96K", "192K"}));
    Choose(frameList, "59.94 fps");
    Choose(dialog.List(CNewProjectDlg::kSampleRateListId), "192K");
    QTest::mouseClick(static_cast<QAbstractButton*>(dialog.Control(CNewProjectDlg::kEightTrackId)), Qt::LeftButton);
    // The blanks around the name are expected to be trimmed. The folder is typed without a closing
    // separator, and ProjectFile puts one in when it joins the two.
    dialog.Edit(CNewProjectDlg::kNameId)->setText("  Reel 5  ");
    dialog.Edit(CNewProjectDlg::kFolderId)->setText("M:\\Projects\\Film");
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << plat::Utf16ToUtf8(Warnings().empty() ? u"" : Warnings().back());
    EXPECT_EQ(dialog.frameRateCode, kFrc5994ND);
    // "192K" is the fourth entry, so here the code equals the place counted from zero.
    EXPECT_EQ(dialog.sampleRateCode, 3);
    EXPECT_EQ(dialog.trackCount, 8);
    EXPECT_EQ(dialog.name, "Reel 5");
    EXPECT_EQ(CNewProjectDlg::ProjectFile(dialog.folder, dialog.name), "M:\\Projects\\Film\\Reel 5.quillon");
    EXPECT_TRUE(std::filesystem::is_directory(Native("Projects/Film"))) << "the missing folder is made";
  }
  model.UnregisterIntParameterHandler(studio::FRAME_RATE, &frames);
  model.UnregisterIntParameterHandler(studio::SAMPLE_RATE, &samples);
  model.ShutDown();
}

// Each case has one thing wrong, so the refusal text shows which check stopped it. Three blanks
// count as no name, and "Taken" is found although its folder has no closing separator.
TEST_F(ProjectFolderTest, NewProjectAndSaveAsRefuseWhatCannotNameAProject) {
  Touch("Projects/Taken.quillon");
  struct Case {
    const char* what;
    const char* folder;
    const char* name;
    // Chooses the free track count. Its two cases sit just outside the limits: 0 below 1, and
    // 1000000 above 999999.
    bool other;
    const char* otherCount;
    const char* warning;
  } const cases[] = {
      {"no name", "M:\\Projects\\", "   ", false, "", "The project must have a name"},
      {"a parent folder", "M:\\Projects\\", "..", false, "", "The project name .. is not valid"},
      {"a name that exists", "M:\\Projects", "Taken", false, "", "The project Taken already exists"},
      {"a folder off the media devices", "B:\\Projects\\", "Fresh", false, "",
       "Folder must be located on a Media device"},
      {"no tracks", "M:\\Projects\\", "Fresh", true, "0", "Please enter an integer between 1 and 999999."},
      {"too many tracks", "M:\\Projects\\", "Fresh", true, "1000000", "Please enter an integer between 1 and 999999."},
  };
  for (const Case& c : cases) {
    for (bool saveAs : {false, true}) {
      // The track count is set through controls of CNewProjectDlg, so those cases are not run on
      // the save-as dialog.
      if (saveAs && c.other) continue;
      std::unique_ptr<ProjectFolderDialog> dialog;
      if (saveAs) {
        dialog = std::make_unique<CSaveAsDialog>();
      } else {
        dialog = std::make_unique<CNewProjectDlg>();
      }
      dialog->show();
      dialog->Edit(ProjectFolderDialog::kFolderId)->setText(c.folder);
      dialog->Edit(ProjectFolderDialog::kNameId)->setText(c.name);
      if (c.other) {
        QTest::mouseClick(static_cast<QAbstractButton*>(dialog->Control(CNewProjectDlg::kOtherId)), Qt::LeftButton);
        dialog->Edit(CNewProjectDlg::kOtherCountId)->setText(c.otherCount);
      }
      dialog->OnOK();
      // A refusal must leave the dialog open for the user to correct the entry.
      EXPECT_TRUE(dialog->isVisible()) << c.what << (saveAs ? " (save as)" : "");
      EXPECT_EQ(dialog->LastRefusal(), c.warning) << c.what << (saveAs ? " (save as)" : "");
    }
  }
}

TEST_F(ProjectFolderTest, ATypedSeparatorIsTakenOutOfTheName) {
  for (bool saveAs : {false, true}) {
    std::unique_ptr<ProjectFolderDialog> dialog;
    if (saveAs) {
      dialog = std::make_unique<CSaveAsDialog>();
    } else {
      dialog = std::make_unique<CNewProjectDlg>();
    }
    dialog->show();
    QLineEdit* name = dialog->Edit(ProjectFolderDialog::kNameId);
    // The keys go in at the caret, so any proposed name has to be cleared first.
    name->clear();
    QTest::keyClicks(name, "Re/el");
    EXPECT_EQ(name->text(), "Reel");
    // The caret must step back along with the removed character; otherwise the "el" typed after it
    // would land in the wrong place.
    EXPECT_EQ(name->cursorPosition(), 4);
  }
  // One warning for each of the two dialogs, sent to the UI as the key is typed and not held back
  // until OK.
  EXPECT_EQ(Warnings(), (std::vector<std::u16string>{u"Invalid character / entered", u"Invalid character / entered"}));
}

TEST_F(ProjectFolderTest, TheDriveOfTheFolderCannotBeTypedOver) {
  CSaveAsDialog dialog;
  dialog.folder = "M:\\Projects\\";
  dialog.show();
  QLineEdit* folder = dialog.Edit(ProjectFolderDialog::kFolderId);
  struct Case {
    // Counts the characters to the left of the caret. "M:\" takes three, so 3 is the first place
    // where typing is let through, while Backspace there would still eat the separator.
    int caret;
    Qt::Key key;
    const char* text;
  } const cases[] = {
      {1, Qt::Key_X, "M:\\Projects\\"},          // inside the drive
      {2, Qt::Key_Delete, "M:\\Projects\\"},     // the separator after it
      {3, Qt::Key_Backspace, "M:\\Projects\\"},  // the separator from behind
      {3, Qt::Key_X, "M:\\xProjects\\"},         // after the separator
  };
  for (const Case& c : cases) {
    // Setting the text from code restores the whole path, so no case depends on the one before.
    folder->setText("M:\\Projects\\");
    folder->setCursorPosition(c.caret);
    QTest::keyClick(folder, c.key);
    EXPECT_EQ(folder->text(), c.text) << c.caret << " " << c.key;
  }
  // A selection over the drive keeps the drive and replaces the rest.
  folder->setText("M:\\Projects\\");
  folder->selectAll();
  // A plain line edit would be left with "y" alone. The key is sent without Shift, hence the small
  // letter.
  QTest::keyClick(folder, Qt::Key_Y);
  EXPECT_EQ(folder->text(), "M:\\y");
}
