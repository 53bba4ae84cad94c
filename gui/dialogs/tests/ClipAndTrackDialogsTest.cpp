// The track, clip-rate, consolidation and insert-clip dialogs, the open-project and
// project media lists, and the clip information panel.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "gui/dialogs/CClipInfoDisplay.h"
#include "gui/dialogs/CFrameRateConvertDlg.h"
#include "gui/dialogs/CInsertClipDlg.h"
#include "gui/dialogs/CProjectMediaDlg.h"
#include "gui/dialogs/CProjectNameDisplay.h"
#include "gui/dialogs/CProjectOpenDlg.h"
#include "gui/dialogs/CSampleRateConvertDlg.h"
#include "gui/dialogs/CTrackPropDlg.h"
#include "gui/dialogs/ConsolidationDlg.h"
#include "gui/dialogs/ProjectDialogCommands.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "gui/draw/CFileDropListCtrl.h"
#include "gui/draw/CustomEditField.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/WaveSound.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "runtime/ConfigSections.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VideoTrack.h"

namespace {

// A track that is not a group gives an empty list, which is what the cases for single tracks
// expect.
QStringList Members(const Ptr<VTrack>& track) {
  QStringList names;
  auto* group = dynamic_cast<GroupTrack*>(track.get());
  if (group == nullptr) return names;
  TrackList::Position position;
  // `position` turns false after the last member and ends the loop.
  for (Ptr<VTrack> m = group->GetMembers().GetFirst(position); position; m = group->GetMembers().GetNext(position)) {
    names << QString::fromUtf16(m->GetName());
  }
  return names;
}

/// A click on the button's own part (a radio button takes clicks on its mark and text only).
void Click(QWidget* dialog, int id) {
  // The control is cast without a check, so the id must name a button of this dialog.
  auto* button = static_cast<QAbstractButton*>(FindControl(dialog, id));
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

std::vector<std::u16string> Warned(const WarningsSeen& seen) { return seen.Warnings(); }

/// An engine with a project of `tracks` audio tracks (a video track first when asked).
std::unique_ptr<EditEngine> Project(bool video, int tracks) {
  auto engine = std::make_unique<EditEngine>();
  Ptr<VProjectInfo> info(new VProjectInfo());
  info->name = u"Dialogs";
  // EXPECT is used because ASSERT needs a function that returns nothing. A failure is recorded and
  // the engine is still handed back.
  EXPECT_TRUE(engine->NewProject(info));
  if (video) {
    // Added first, the video track takes index 0 and the audio tracks follow from 1.
    EXPECT_TRUE(engine->AddTrack(Ptr<VTrack>(new VideoTrack())));
  }
  for (int i = 0; i < tracks; ++i) EXPECT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
  return engine;
}

}  // namespace

TEST(CTrackPropDlg, EachTypeBuildsItsTrackWithItsChannelsInOrder) {
  ScopedConfigFolder config;
  struct Case {
    int type;
    const char* kind;
    QStringList members;
  } const cases[] = {
      {CTrackPropDlg::kMonoId, "audio", {}},
      {CTrackPropDlg::kStereoId, "group", {"Left", "Right"}},
      {CTrackPropDlg::kSurroundId, "group", {"Left", "Right", "Centre", "SLeft", "SRight", "LFE"}},
      {CTrackPropDlg::kVideoId, "video", {}},
  };
  // The names are C strings, which is why the check below compares them with EXPECT_STREQ and not
  // by pointer.
  const auto kindOf = [](const Ptr<VTrack>& t) {
    if (dynamic_cast<GroupTrack*>(t.get()) != nullptr) return "group";
    if (dynamic_cast<VideoTrack*>(t.get()) != nullptr) return "video";
    return dynamic_cast<AudioTrack*>(t.get()) != nullptr ? "audio" : "?";
  };
  for (const Case& c : cases) {
    CTrackPropDlg dialog;
    // The argument is a count of tracks and the name is one higher: 7 gives "Track #8".
    dialog.name = CTrackPropDlg::DefaultName(7);
    dialog.show();
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.Control(CTrackPropDlg::kNameId))->text(), "Track #8");
    Click(&dialog, c.type);
    dialog.OnOK();
    ASSERT_TRUE(dialog.track) << c.kind;
    EXPECT_STREQ(kindOf(dialog.track), c.kind);
    EXPECT_EQ(QString::fromUtf16(dialog.track->GetName()), "Track #8");
    EXPECT_EQ(Members(dialog.track), c.members) << c.kind;
    // No project takes over this track, so it is given up here before the next case.
    CTrackPropDlg::DiscardTrack(dialog.track);
  }
  WarningsSeen seen;
  CTrackPropDlg dialog;
  dialog.show();
  // One character over the limit of 64. The dialog must warn, stay open and build no track.
  static_cast<QLineEdit*>(dialog.Control(CTrackPropDlg::kNameId))->setText(QString(65, QLatin1Char('x')));
  dialog.OnOK();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.track);
  EXPECT_EQ(Warned(seen), std::vector<std::u16string>{u"Enter no more than 64 characters."});
}

TEST(CTrackPropDlg, TheAddTrackCommandRefusesASecondVideoTrack) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  std::unique_ptr<EditEngine> engine = Project(true, 2);
  ProjectDialogCommands commands(*engine, nullptr, nullptr);
  // The video track comes first and is refused because the project has one. The surround track
  // that follows shows that the command still works afterwards.
  for (const int type : {CTrackPropDlg::kVideoId, CTrackPropDlg::kSurroundId}) {
    // The handler is set before the command runs, since the command opens the dialog and waits for
    // it. `type` is captured by value for the later call.
    WhenModalShows([type](QWidget* modal) {
      Click(modal, type);
      // Control 1 is the button that accepts the dialog.
      Click(modal, 1);
    });
    commands.RunFrameCommand(FrameCommand::AddTrackMenu, {}, nullptr);
  }
  EXPECT_EQ(Warned(seen), std::vector<std::u16string>{u"Video Track already exists"});
  // The 5.1 track's six channels join the project as tracks of their group.
  ASSERT_EQ(engine->GetTrackCount(), 9);
  QStringList names;
  for (int32_t i = 3; i < 9; ++i) names << QString::fromUtf16(engine->GetTrack(i)->GetName());
  EXPECT_EQ(names, (QStringList{"Left", "Right", "Centre", "SLeft", "SRight", "LFE"}));
  ASSERT_TRUE(engine->GetTrack(3)->GetGroupTrack());
  // The name was offered while the project had three tracks, hence number 4.
  EXPECT_EQ(QString::fromUtf16(engine->GetTrack(3)->GetGroupTrack()->GetName()), "Track #4");
}

TEST(CFrameRateConvertDlg, TheChosenRateShowsItsEntryAndAZeroFactorIsRefused) {
  ScopedConfigFolder config;
  struct Case {
    // Both 30000/1001 cases show the same number and differ only in the drop flag, which decides
    // the entry. 30 fps matches none of the fixed entries and falls to the custom one.
    FrameRate rate;
    int entry;
    const char* fps;
  } const cases[] = {
      {FrameRate(25, 1), CFrameRateConvertDlg::kPal, "25.000000"},
      {FrameRate(30000, 1001, true), CFrameRateConvertDlg::kNtscDrop, "29.970030"},
      {FrameRate(30000, 1001), CFrameRateConvertDlg::kNtscNonDrop, "29.970030"},
      {FrameRate(24, 1), CFrameRateConvertDlg::kFilm, "24.000000"},
      {FrameRate(25, 2), CFrameRateConvertDlg::kLowQuality, "12.500000"},
      {FrameRate(30, 1), CFrameRateConvertDlg::kCustom, "30.000000"},
  };
  for (const Case& c : cases) {
    CFrameRateConvertDlg dialog;
    Ptr<VideoClip> clip(new VideoClip());
    clip->SetFrameRate(c.rate);
    // The clip is passed without a track.
    dialog.clips.push_back(ClipOnTrack{Ptr<VClip>(clip), Ptr<VTrack>()});
    dialog.show();
    EXPECT_EQ(dialog.List()->currentIndex(), c.entry) << c.fps;
    EXPECT_EQ(dialog.Edit(CFrameRateConvertDlg::kFpsId)->text(), c.fps);
    // The rate can be typed only while the custom entry is chosen.
    EXPECT_EQ(dialog.Edit(CFrameRateConvertDlg::kFpsId)->isEnabled(), c.entry == CFrameRateConvertDlg::kCustom);
  }
  WarningsSeen seen;
  CFrameRateConvertDlg dialog;
  // The clip keeps the rate it is created with. A factor of 2 leads to 50 fps below, so that rate
  // is 25.
  Ptr<VideoClip> clip(new VideoClip());
  dialog.clips.push_back(ClipOnTrack{Ptr<VClip>(clip), Ptr<VTrack>()});
  dialog.show();
  QLineEdit* factor = dialog.Edit(CFrameRateConvertDlg::kFactorId);
  factor->selectAll();
  // Selecting first makes the typed text replace the old. The keys are typed because setText does
  // not emit Qt's textEdited signal.
  QTest::keyClicks(factor, "2");
  EXPECT_EQ(dialog.chosen, FrameRate(50, 1));
  // 50 fps has no entry of its own, so the list moves to the custom one.
  EXPECT_EQ(dialog.List()->currentIndex(), CFrameRateConvertDlg::kCustom);
  factor->selectAll();
  QTest::keyClicks(factor, "0");
  // The zero is accepted while typing and refused at OK, so that a half-typed number does not
  // bring up a warning.
  dialog.OnOK();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Warned(seen), std::vector<std::u16string>{u"Speed can not be 0 fps."});
}

TEST(CSampleRateConvertDlg, NaturalRatesLinkTheRateAndSpeedBoxes) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  ScopedConfigFolder config;
  ScopedTempFolder folder("orvix-src-dialog");
  // Makes a tone of a tenth of a second at the given rate and opens it as a sound. The rate is
  // part of the file name, so the two sounds do not overwrite each other.
  auto sound = [&folder](int rate) {
    const std::filesystem::path path = folder.Path() / ("tone" + std::to_string(rate) + ".wav");
    EXPECT_TRUE(sound_test::Run("sox -D -n -r " + std::to_string(rate) + " -b 16 '" + path.string() +
                                "' synth 0.1 sine 440"));
    Ptr<WaveSound> s(new WaveSound());
    EXPECT_TRUE(s->SetFilename(sound_test::Wide(path).c_str()));
    return Ptr<VSound>(s);
  };
  const Ptr<VSound> at48 = sound(48000), at441 = sound(44100);
  auto clip = [](const Ptr<VSound>& s, const char16_t* name) {
    Ptr<SimpleClip> c(new SimpleClip(s));
    c->SetName(name);
    return ClipOnTrack{Ptr<VClip>(c), Ptr<VTrack>()};
  };
  {
    CSampleRateConvertDlg dialog;
    // Two clips at 48000 Hz and one at 44100 Hz have no natural rate in common, so the button that
    // would set it is disabled and says why.
    dialog.clips = {clip(at48, u"a"), clip(at48, u"b"), clip(at441, u"c")};
    dialog.show();
    auto* native = static_cast<QPushButton*>(dialog.Control(CSampleRateConvertDlg::kNativeId));
    EXPECT_EQ(native->text(), "Different Natural\nRates Exist");
    EXPECT_FALSE(native->isEnabled());
    EXPECT_EQ(static_cast<QLabel*>(dialog.Control(CSampleRateConvertDlg::kSelectionId))->text(), "3 Clips Selected");
    // Remembered before typing, to show that the speed leaves it alone.
    const QString rate = dialog.Rates()->currentText();
    QLineEdit* speed = dialog.Edit(CSampleRateConvertDlg::kSpeedId);
    speed->selectAll();
    QTest::keyClicks(speed, "0.5");
    EXPECT_EQ(dialog.Rates()->currentText(), rate) << "mixed rates: the speed does not change the rate";
  }
  {
    CSampleRateConvertDlg dialog;
    dialog.clips = {clip(at48, u"Dialogue 4")};
    dialog.show();
    EXPECT_EQ(static_cast<QLabel*>(dialog.Control(CSampleRateConvertDlg::kSelectionId))->text(),
              "Dialogue 4 selected");
    EXPECT_EQ(static_cast<QPushButton*>(dialog.Control(CSampleRateConvertDlg::kNativeId))->text(),
              "\nNatural Rate\n(48000 Hz)");
    QLineEdit* speed = dialog.Edit(CSampleRateConvertDlg::kSpeedId);
    speed->selectAll();
    QTest::keyClicks(speed, "0.5");
    // With one natural rate the boxes drive each other: 48000 at half speed is 24000, and typing
    // 96000 below turns the speed into 2.00.
    EXPECT_EQ(dialog.Rates()->currentText(), "24000.000000");
    QLineEdit* rate = dialog.Rates()->lineEdit();
    rate->selectAll();
    QTest::keyClicks(rate, "96000");
    EXPECT_EQ(speed->text(), "2.00");
    // A rendered type names the button and opens the range choice; Advanced shows its part.
    Click(&dialog, CSampleRateConvertDlg::kAdvancedTypeId);
    EXPECT_EQ(static_cast<QPushButton*>(dialog.Control(1))->text(), "RENDER");
    EXPECT_TRUE(dialog.Control(CSampleRateConvertDlg::kHandlesId)->isEnabled());
    EXPECT_TRUE(dialog.Control(CSampleRateConvertDlg::kOrderId)->isEnabled());
    EXPECT_TRUE(dialog.advancedShown);
    // Going back to Quick must undo what the rendered type changed: the button reads OK again and
    // the handles are disabled.
    Click(&dialog, CSampleRateConvertDlg::kQuickId);
    EXPECT_EQ(static_cast<QPushButton*>(dialog.Control(1))->text(), "OK");
    EXPECT_FALSE(dialog.Control(CSampleRateConvertDlg::kHandlesId)->isEnabled());
  }
  {
    // A clip playing at a rate of its own opens with Quick chosen and that rate.
    ClipOnTrack own = clip(at48, u"fast");
    // This rate differs from the sound's natural 48000 Hz, so the 44100 shown below must come from
    // the clip.
    own.clip->SetRate(ClipRate{44100, 1});
    g_srcSettings.srcTypeUsed = 2;
    CSampleRateConvertDlg dialog;
    dialog.clips = {own};
    dialog.show();
    EXPECT_EQ(dialog.Type(), kSrcQuick);
    EXPECT_EQ(dialog.Rates()->currentText(), "44100");
  }
}

TEST(ConsolidationDlg, HandlesFollowTheirSwitchAndAreStoredAsNumbers) {
  ScopedConfigFolder config;
  ConsolidationConfig record;
  record.useConsolidation = true;
  record.headHandleSeconds = u"2";
  record.tailHandleSeconds = u"3.5";
  // The dialog keeps working on `record` itself, and OK writes into it, so the record has to
  // outlive the dialog.
  ConsolidationDlg dialog(record, QStringLiteral("Stuff Zabs"), false);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Stuff Zabs");
  EXPECT_FALSE(dialog.Control(ConsolidationDlg::kSelectedOnlyId)->isVisible());
  EXPECT_TRUE(dialog.Field(ConsolidationDlg::kHeadId)->isEnabled());
  // The record opened with handles switched on, so this click turns them off and disables both
  // fields.
  Click(&dialog, ConsolidationDlg::kHandlesId);
  EXPECT_FALSE(dialog.Field(ConsolidationDlg::kHeadId)->isEnabled());
  EXPECT_FALSE(dialog.Field(ConsolidationDlg::kTailId)->isEnabled());
  dialog.OnOK();
  EXPECT_FALSE(record.useConsolidation);
  // Handles that are switched off are stored all the same, rewritten as numbers with six decimals:
  // "2" becomes "2.000000".
  EXPECT_EQ(record.headHandleSeconds, u"2.000000");
  EXPECT_EQ(record.tailHandleSeconds, u"3.500000");
}

TEST(CInsertClipDlg, TheTrackListNamesTheVideoTrackFirstAndChoosesTheFirstAudioTrack) {
  ScopedConfigFolder config;
  std::unique_ptr<EditEngine> engine = Project(true, 3);
  CInsertClipDlg dialog;
  dialog.editEngine = engine.get();
  dialog.show();
  QStringList items;
  for (int i = 0; i < dialog.Tracks()->count(); ++i) items << dialog.Tracks()->itemText(i);
  EXPECT_EQ(items, (QStringList{"Video", "1", "2", "3"}));
  EXPECT_EQ(dialog.Tracks()->currentText(), "1");
  EXPECT_EQ(dialog.Edit(CInsertClipDlg::kClipNameId)->text(), "New Clip");
  // A path typed by hand names the clip after the file, as a chosen one does; a name the
  // user typed stays whatever path follows.
  QLineEdit* file = dialog.Edit(CInsertClipDlg::kFileId);
  QLineEdit* name = dialog.Edit(CInsertClipDlg::kClipNameId);
  file->setFocus();
  // Only the last extension is dropped, so "tone take.2.wav" gives "tone take.2".
  QTest::keyClicks(file, "H:\\Music\\tone take.2.wav");
  EXPECT_EQ(name->text(), "tone take.2");
  // One typed character is enough to make the name the user's own, and the next path must leave it
  // alone.
  QTest::keyClicks(name, "!");
  file->selectAll();
  // This path uses forward slashes, and OK must hand it back just as typed.
  QTest::keyClicks(file, "H:/Music/other.wav");
  EXPECT_EQ(name->text(), "tone take.2!");
  // Row 0 is the video track, so row 3 is audio track 2 when counted from zero.
  dialog.Tracks()->setCurrentIndex(3);
  dialog.OnOK();
  EXPECT_EQ(dialog.AudioTrackChosen(), 2);
  EXPECT_FALSE(dialog.VideoChosen());
  EXPECT_EQ(dialog.path, "H:/Music/other.wav");
  EXPECT_EQ(dialog.clipName, "tone take.2!");
}

TEST(CClipInfoDisplay, OneLineATrackWithTheClipUnderThePlayHead) {
  ScopedConfigFolder config;
  std::unique_ptr<EditEngine> engine = Project(false, 2);
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetName(u"Take 3");
  // The clip covers samples 48000 to 96000, and the play head set below stands inside it at 60000.
  clip->SetStart(SAMPLE64(int64_t(48000)));
  clip->SetDuration(SAMPLE64(int64_t(48000)));
  ASSERT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetTrack(0), false, true, false, false));
  CClipInfoDisplay panel;
  EXPECT_EQ(panel.GetText(0), "Error");
  panel.editEngine = engine.get();
  EXPECT_EQ(panel.GetText(0), "Error") << "no play head yet";
  // The panel asks for the time through this function, so it needs both the engine and the
  // function before it can show a line.
  panel.currentTime = [] { return SAMPLE64(int64_t(60000)); };
  EXPECT_EQ(panel.GetLineCount(), engine->GetDisplayedTrackCount());
  EXPECT_TRUE(panel.GetText(0).startsWith("recorded @ ")) << panel.GetText(0).toStdString();
  EXPECT_TRUE(panel.GetText(0).endsWith(" Take 3"));
  // The second track has no clip, which gives a dash; an index below zero is an error.
  EXPECT_EQ(panel.GetText(1), "-");
  EXPECT_EQ(panel.GetText(-1), "Error");
  CProjectNameDisplay name;
  EXPECT_EQ(name.GetText(0), "You need to give CProjectNameDisplay a pointer to editEngine");
  name.editEngine = engine.get();
  EXPECT_EQ(name.GetText(0), "Dialogs");
}

namespace {

/// A media device M: holding native projects in its projects folder.
class ProjectListsTest : public DataSourceManagerTest {
 protected:
  // The device is formatted before Start, so it is already there when the manager begins.
  void SetUp() override {
    DataSourceManagerTest::SetUp();
    FormatDevice(u"M:\\", u"Alpha");
    Start();
  }
  /// Saves a project with two clips on the same media (and one of another) as `name`
  /// in `folder` (empty: the device's projects folder); answers its path.
  std::u16string SaveProject(const std::u16string& name, int32_t projectNumberB, std::u16string folder = {}) {
    const Ptr<DataSourceDeviceList> devices = manager->GetDeviceList();
    if (folder.empty()) {
      EXPECT_TRUE(devices && devices->GetCount() > 0 && (*devices)[0]->GetProjectsFolder(folder));
    }
    // The folder is a path on a mapped drive and has to be translated for std::filesystem. It is
    // created here so that the save has somewhere to go.
    std::filesystem::create_directories(plat::DriveTable::Get().ToNative(std::u16string_view(folder)));
    std::unique_ptr<EditEngine> engine = Project(false, 2);
    engine->GetProjectInfo()->projectNumberB = projectNumberB;
    // The first two clips carry the shared id and the third its own: three clips, but two
    // different media.
    const MediaGuid shared = AllocMediaGuid(0, 1), other = AllocMediaGuid(0, 1);
    for (int i = 0; i < 3; ++i) {
      Ptr<SimpleClip> clip(new SimpleClip());
      clip->SetName(i == 2 ? u"other" : u"shared");
      clip->SetStoredMediaGuid(i == 2 ? other : shared);
      // The clips start at 96000, 192000 and 288000 and last 48000 each, so they never overlap,
      // even where two are on the same track.
      clip->SetStart(SAMPLE64(int64_t(48000 * (i + 1) * 2)));
      clip->SetDuration(SAMPLE64(int64_t(48000)));
      EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetTrack(i % 2), false, true, false, false));
    }
    // The separator is added only when the folder does not already end in one.
    const std::u16string path = folder + (folder.ends_with(u'\\') ? u"" : u"\\") + name + u".quillon";
    EXPECT_TRUE(engine->Save(path.c_str(), false));
    return path;
  }
};

}  // namespace

TEST_F(ProjectListsTest, OpenListsBackupsOnlyWhenAskedAndSortsDurationsAsText) {
  const std::u16string reel = SaveProject(u"Reel", 100);
  SaveProject(u"Short", 20);
  const std::string native = plat::DriveTable::Get().ToNative(std::u16string_view(reel));
  // Copies with this ending count as backups of the project beside them and are listed as "Reel~1"
  // and "Reel~2".
  std::filesystem::copy_file(native, native + "-Backup1");
  std::filesystem::copy_file(native, native + "-Backup2");
  CProjectOpenDlg dialog;
  dialog.show();
  auto names = [&dialog] {
    QStringList n = dialog.Projects()->ColumnTexts(CProjectOpenDlg::kProject);
    // Sorted so that the comparison does not depend on the order of the rows.
    n.sort();
    return n;
  };
  EXPECT_EQ(names(), (QStringList{"Reel", "Short"}));
  Click(&dialog, CProjectOpenDlg::kBackupsId);
  EXPECT_EQ(names(), (QStringList{"Reel", "Reel~1", "Reel~2", "Short"}));
  // As text "100" comes before "20" because '1' is less than '2'; as numbers the order turns
  // round.
  EXPECT_LT(dialog.CompareItems("100", "20", CProjectOpenDlg::kDuration), 0) << "durations sort as text";
  EXPECT_GT(dialog.CompareItems("100", "20", CProjectOpenDlg::kClips), 0) << "clips sort as numbers";
  // No project is selected yet, so OK must refuse and show the message.
  dialog.OnOK();
  EXPECT_TRUE(Shown(u"You must select a valid project"));
  dialog.Projects()->topLevelItem(0)->setSelected(true);
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_TRUE(dialog.GetSelectedProject());
}

TEST_F(ProjectListsTest, OpenReachesTheBaseFoldersProjectsAfterTheDevices) {
  SaveProject(u"OnDevice", 10);
  const std::u16string saved = SaveProject(u"Saved Here", 30, GetProjectsFolder());
  auto rows = [](CProjectOpenDlg& dialog) {
    QStringList r;
    for (int i = 0; i < dialog.Devices()->topLevelItemCount(); ++i) r << dialog.Devices()->topLevelItem(i)->text(0);
    return r;
  };
  // Stands in for a click on a device row: the old selection is cleared, then the folder list and
  // the project list are refilled by direct calls, in that order.
  auto select = [](CProjectOpenDlg& dialog, int row) {
    dialog.Devices()->clearSelection();
    dialog.Devices()->topLevelItem(row)->setSelected(true);
    dialog.UpdateFolderList();
    dialog.FillProjectList();
  };
  {
    CProjectOpenDlg dialog;
    dialog.show();
    // ASSERT, because the lines below read the last row and select row 1, which must exist.
    ASSERT_EQ(rows(dialog).size(), 2) << rows(dialog).join(",").toStdString();
    EXPECT_EQ(rows(dialog).back(), "Base Folder");
    EXPECT_TRUE(dialog.Devices()->topLevelItem(0)->isSelected()) << "the device first while no project is open";
    EXPECT_EQ(dialog.Projects()->ColumnTexts(CProjectOpenDlg::kProject), QStringList{"OnDevice"});
    select(dialog, 1);
    EXPECT_TRUE(dialog.BaseFolderChosen());
    EXPECT_EQ(dialog.Projects()->ColumnTexts(CProjectOpenDlg::kProject), QStringList{"Saved Here"});
    dialog.Projects()->topLevelItem(0)->setSelected(true);
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.GetSelectedProject());
    EXPECT_EQ(dialog.GetSelectedProject()->GetFullPath(), saved);
  }
  // With the base folder's project open, the dialog opens on the base folder, and a
  // project saved there since is listed.
  std::unique_ptr<EditEngine> engine = Project(false, 2);
  // Giving the engine the path is enough to make this the open project; the file itself is not
  // loaded.
  engine->SetProjectPath(saved.c_str());
  // Saved before the dialog is created, so the dialog has to find it when it fills its list.
  SaveProject(u"Later", 40, GetProjectsFolder());
  CProjectOpenDlg dialog;
  dialog.editEngine = engine.get();
  dialog.show();
  EXPECT_TRUE(dialog.BaseFolderChosen());
  QStringList names = dialog.Projects()->ColumnTexts(CProjectOpenDlg::kProject);
  names.sort();
  EXPECT_EQ(names, (QStringList{"Later", "Saved Here"}));
}

TEST_F(ProjectListsTest, ProjectMediaListsEachMediaOnceUnlessAskedForEveryClip) {
  CProjectMediaDlg dialog;
  dialog.SetProjects({SaveProject(u"Media", -1)});
  dialog.show();
  // The project has three clips on two media, so there are two rows, and three once every clip is
  // asked for.
  EXPECT_EQ(dialog.List()->topLevelItemCount(), 2);
  // The media ids were only allocated, with no media stored for them, so the device column reads
  // "Offline".
  EXPECT_EQ(dialog.List()->topLevelItem(0)->text(CProjectMediaDlg::kDevice), "Offline");
  // The column shows the name kept in the project's information, not the file name "Media".
  EXPECT_EQ(dialog.List()->topLevelItem(0)->text(CProjectMediaDlg::kProject), "Dialogs");
  Click(&dialog, CProjectMediaDlg::kMultipleId);
  EXPECT_EQ(dialog.List()->topLevelItemCount(), 3);
  dialog.SetProjects({});
  // The dialog is already open, so the list is refilled by hand after its projects are taken away.
  dialog.FillList();
  EXPECT_EQ(dialog.List()->topLevelItemCount(), 0);
}
