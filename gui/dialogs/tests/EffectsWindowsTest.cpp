// The windows of the effects: the Filter Manager and the track filter commands, the
// generic filter editor over an swh LADSPA plug-in (checked against analyseplugin), and
// the dissolve editor with its Bezier window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "effects/DMOFilter.h"
#include "engines/VAVEngine.h"
#include "effects/LadspaPlugins.h"
#include "effects/VSTAudioPluggin.h"
#include "gui/dialogs/CBezierEditWnd.h"
#include "gui/dialogs/DissolveEditor.h"
#include "gui/dialogs/FilterDlg.h"
#include "gui/dialogs/GenericFilterEditor.h"
#include "gui/dialogs/TrackFilterCommands.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "gui/draw/WidgetTree.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelEditAdapter.h"
#include "mixer/TestAutomation.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/DissolveCurve.h"
#include "timeline/model/LinearDissolve.h"

namespace {

namespace fs = std::filesystem;

// Runs the line through the shell and gathers its standard output in blocks of up to 4096 bytes. A
// pipe that cannot be opened gives an empty string, and the exit status is dropped, so to a caller
// a failed command and a silent one look alike. Quoting of paths is up to the caller.
std::string RunCommandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The shell's `command -v` prints where it found the program and prints nothing when it is not
// found, so the answer can be read from the output alone.
bool HaveProgram(const char* name) { return !RunCommandOutput(std::string("command -v ") + name).empty(); }

/// Every entry of the Filter Manager's list: name -> kind.
std::map<std::string, int> ListedFilters(FilterDlg& dialog) {
  // The map is keyed by the row's text: two rows of the same text would leave one entry, with the
  // kind of the later one. It also sorts by name, so a check of the list box's own order has to
  // walk the widget instead.
  std::map<std::string, int> listed;
  QListWidget* list = dialog.List();
  for (int i = 0; i < list->count(); ++i)
    listed[list->item(i)->text().toStdString()] = list->item(i)->data(Qt::UserRole + 1).toInt();
  return listed;
}

/// A project of three audio tracks, the first and the third selected.
class FilterProject {
 public:
  // Both engines are installed as globals before the project is made, so that NewProject and
  // AddTrack already run against them. Nothing is copied in: the globals refer to the two members
  // of this object, and one FilterProject at a time can therefore stand.
  FilterProject() : m_studio(MakeStudioModelEditAdapter()) {
    EditEngineStudio::Install(m_studio.get());
    EditEngine::Install(&m_edit);
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Filters";
    info->sampleRateNumerator = 48000;
    m_edit.NewProject(info);
    for (int i = 0; i < 3; ++i) {
      Ptr<VTrack> track(new AudioTrack());
      track->SetName(u"Audio");
      m_edit.AddTrack(track);
    }
    // The unselected track lies between the two selected ones, so a command that runs over a range
    // instead of asking each track for its selection shows up on track 1.
    m_edit.GetTrack(0)->SetSelected(true, nullptr);
    m_edit.GetTrack(1)->SetSelected(false, nullptr);
    m_edit.GetTrack(2)->SetSelected(true, nullptr);
  }
  ~FilterProject() {
    // The globals are cleared here, in the body, because the members they refer to are destroyed
    // right after it.
    EditEngine::Install(nullptr);
    EditEngineStudio::Install(nullptr);
  }
  EditEngine& Edit() { return m_edit; }
  // Gives null when the track's slot is empty; the tests use that as their sign for "no filter".
  Ptr<VObject> FilterOf(int track) { return m_edit.GetTrack(track)->GetFilter(); }

 private:
  std::unique_ptr<EditEngineStudio> m_studio;
  EditEngine m_edit;
};

TEST(FilterManager, ListsEachKindOfFilterItsRadioChooses) {
  // The folder holds links to two known plug-ins at most, so the expected list does not depend on
  // what else the machine has in its VST folder. With neither installed, the test still runs and
  // expects no VST entries.
  ScopedTempFolder vst("orvix-vst");
  for (const char* name : {"3BandEQ-vst.so", "Kars-vst.so"}) {
    if (fs::exists(fs::path("/usr/lib/vst") / name)) fs::create_symlink(fs::path("/usr/lib/vst") / name, vst.Path() / name);
  }
  // The search folders are kept by the class and not by the dialog, so the old ones are saved here
  // and put back at the end for the tests that follow.
  const std::vector<std::string> folders = VSTAudioPluggin::GetFolders();
  VSTAudioPluggin::SetFolders({vst.Path().string()});
  std::set<std::string> vstNames;
  // The list is expected to show file names without their extension: "3BandEQ-vst.so" is looked
  // for as "3BandEQ-vst".
  for (const auto& entry : fs::directory_iterator(vst.Path())) vstNames.insert(entry.path().stem().string());

  // The labels Debian's listplugins lists for the folders the catalogue reads.
  std::set<std::string> labels;
  std::string path;
  // Joins the folders with colons as LADSPA_PATH wants them: "a" and "b" give "a:b", with no colon
  // in front of the first. listplugins thus searches the same folders as the catalogue, and the
  // two label sets can be compared one to one.
  for (const std::string& folder : LadspaCatalog::Instance().GetFolders()) path += (path.empty() ? "" : ":") + folder;
  const bool haveListPlugins = HaveProgram("listplugins");
  if (haveListPlugins) {
    const std::string listed = RunCommandOutput("LADSPA_PATH='" + path + "' listplugins 2>/dev/null");
    // Takes the label from the bracket that ends a line: "(1913/fastLookaheadLimiter)" gives
    // "fastLookaheadLimiter" as the second group. The anchor at the line's end keeps a bracket
    // inside the plug-in's own name from being taken for it.
    const std::regex label(R"(\((\d+)/([^)]+)\)\s*$)");
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_search(line, m, label)) labels.insert(m[2].str());
    }
  }

  FilterDlg dialog;
  dialog.show();
  struct Case {
    int radio;
    std::set<int> kinds;
  };
  // The four cases run on the same open dialog, so each click has to replace the rows of the case
  // before it; a row left over fails the check of its kind.
  for (const Case& c : {Case{FilterDlg::kVst, {FilterDlg::kVstCode}}, Case{FilterDlg::kLadspa, {FilterDlg::kLadspaCode}},
                        Case{FilterDlg::kBuiltIn, {FilterDlg::kFlashCode, FilterDlg::kInverseCode}},
                        Case{FilterDlg::kAllTypes, {1, 3, 4, 5}}}) {
    SCOPED_TRACE(c.radio);
    QTest::mouseClick(static_cast<QRadioButton*>(dialog.Control(c.radio)), Qt::LeftButton);
    // The effect type counts from the VST radio, which gives 0. This holds only while the radios'
    // ids follow one another in the order of the types.
    EXPECT_EQ(dialog.GetEffectType(), c.radio - FilterDlg::kVst);
    const std::map<std::string, int> listed = ListedFilters(dialog);
    std::set<std::string> ladspa, vstListed, builtIn;
    // The rows are sorted into one set per family, so that the case of all types can be checked
    // family by family with the same expectations as the single ones.
    for (const auto& [name, kind] : listed) {
      EXPECT_TRUE(c.kinds.count(kind)) << name << " of kind " << kind;
      if (kind == FilterDlg::kLadspaCode) ladspa.insert(name);
      if (kind == FilterDlg::kVstCode) vstListed.insert(name);
      if (kind == FilterDlg::kFlashCode || kind == FilterDlg::kInverseCode) builtIn.insert(name);
    }
    if (c.kinds.count(FilterDlg::kVstCode)) {
      EXPECT_EQ(vstListed, vstNames);
    }
    // Without listplugins the set of labels is empty and says nothing about the plug-ins
    // installed, so the comparison is left out.
    if (c.kinds.count(FilterDlg::kLadspaCode) && haveListPlugins) {
      EXPECT_EQ(ladspa, labels);
    }
    if (c.kinds.count(FilterDlg::kFlashCode)) {
      EXPECT_EQ(builtIn, (std::set<std::string>{"Quillon Flash Effect", "Quillon Inverse Effect"}));
    }
    // Sorted, as the list box keeps them.
    for (int i = 1; i < dialog.List()->count(); ++i)
      EXPECT_LE(dialog.List()->item(i - 1)->text(), dialog.List()->item(i)->text());
  }
  VSTAudioPluggin::SetFolders(folders);
}

#ifdef ORVIX_BROKEN_PLUGIN_DIR
TEST(FilterManager, ListsALibraryThatFaultedInItsScanAsUnavailable) {
  ScopedTempFolder vst("orvix-vst-broken");
  // The library is copied under another name, and the entry is expected to carry the name of the
  // file, "Crashy".
  fs::copy_file(fs::path(ORVIX_BROKEN_PLUGIN_DIR) / "broken_fault.so", vst.Path() / "Crashy.so");
  fs::permissions(vst.Path() / "Crashy.so", fs::perms(0755));
  fs::permissions(vst.Path(), fs::perms(0755));
  if (fs::exists("/usr/lib/vst/3BandEQ-vst.so")) fs::create_symlink("/usr/lib/vst/3BandEQ-vst.so", vst.Path() / "3BandEQ-vst.so");
  ::setenv("ORVIX_PLUGIN_SCAN_CACHE", (vst.Path() / "cache.txt").c_str(), 1);
  // The folders are switched after the scan cache has been pointed into the temporary folder, so
  // the verdict on the faulting library is kept out of a cache that outlives the test.
  const std::vector<std::string> folders = VSTAudioPluggin::GetFolders();
  VSTAudioPluggin::SetFolders({vst.Path().string()});

  FilterDlg dialog;
  dialog.show();
  QTest::mouseClick(static_cast<QRadioButton*>(dialog.Control(FilterDlg::kVst)), Qt::LeftButton);
  const std::map<std::string, int> listed = ListedFilters(dialog);
  QListWidgetItem* crashy = nullptr;
  // The row's text carries the reason after the name, so a lookup by the exact name "Crashy" would
  // not find it; the prefix does.
  for (int i = 0; i < dialog.List()->count(); ++i) {
    if (dialog.List()->item(i)->text().startsWith("Crashy")) crashy = dialog.List()->item(i);
  }
  ASSERT_NE(crashy, nullptr);
  // Signal 11 is the segmentation fault on Linux. The expected text stops after the number, which
  // leaves the rest of the wording open.
  EXPECT_TRUE(crashy->text().startsWith("Crashy (unavailable: it faulted (signal 11")) << crashy->text().toStdString();
  EXPECT_EQ(crashy->data(Qt::UserRole + 1).toInt(), FilterDlg::kUnavailableCode);
  EXPECT_FALSE(crashy->flags() & Qt::ItemIsSelectable);
  // A library that faults must not take the others with it: the working plug-in, where installed,
  // is still listed under its plain name.
  if (fs::exists(vst.Path() / "3BandEQ-vst.so")) {
    EXPECT_EQ(listed.count("3BandEQ-vst"), 1u);
  }
  // It cannot be chosen, nor loaded by name.
  dialog.List()->setCurrentItem(crashy);
  // The row is made current from code, past the flag that keeps a user from selecting it, so OnOK
  // itself has to turn it down and leave the dialog without a filter.
  dialog.OnOK();
  EXPECT_FALSE(dialog.GetFilter());
  EXPECT_FALSE(FilterDlg::MakeFilter(u"Crashy", FilterDlg::kVstCode, 48000));
  VSTAudioPluggin::SetFolders(folders);
  ::unsetenv("ORVIX_PLUGIN_SCAN_CACHE");
}
#endif

TEST(FilterManager, MakesTheChosenFilterAndNoneForABadChoice) {
  // The class name tells the two built-in effects apart, since MakeFilter hands both back through
  // the same kind of pointer.
  EXPECT_STREQ(FilterDlg::MakeFilter(u"Quillon Inverse Effect", FilterDlg::kInverseCode, 48000)->GetClassName(),
               "InverseFilter");
  EXPECT_STREQ(FilterDlg::MakeFilter(u"Quillon Flash Effect", FilterDlg::kFlashCode, 48000)->GetClassName(),
               "FlashXFilter");
  // A label no folder holds, a plug-in file that is not there, an unknown kind: nothing.
  EXPECT_FALSE(FilterDlg::MakeFilter(u"no_such_label_here", FilterDlg::kLadspaCode, 48000));
  EXPECT_FALSE(FilterDlg::MakeFilter(u"NoSuchPlugin", FilterDlg::kVstCode, 48000));
  EXPECT_FALSE(FilterDlg::MakeFilter(u"Anything", 7, 48000));
}

TEST(TrackFilterCommands, AddFilterGivesTheChosenFilterToTheSelectedTracksAndOkWithoutAChoiceChangesNothing) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  FilterProject project;
  const Ptr<VFilter> before(new VFlashFilter());
  // Puts one and the same object on both selected tracks. The later checks compare addresses, so
  // they notice a filter replaced by a new one of the same class.
  SetFilterOnSelectedTracks(project.Edit(), before);

  // OK with nothing chosen: every track keeps its filter.
  WhenModalShows([](QWidget* modal) { ButtonNamed(modal, QStringLiteral("OK"))->click(); });
  // The call sits in the modal dialog until it is closed, which is why the click on OK is arranged
  // before it. The result counts the tracks that were given a filter, so 0 means that nothing was
  // changed.
  EXPECT_EQ(AddFilterToSelectedTracks(project.Edit(), nullptr), 0);
  EXPECT_EQ(project.FilterOf(0).get(), before.get());
  EXPECT_EQ(project.FilterOf(2).get(), before.get());
  EXPECT_FALSE(project.FilterOf(1));

  // The inverse effect chosen: it goes onto the selected tracks and the automation plays into it.
  WhenModalShows([](QWidget* modal) {
    auto* dialog = static_cast<FilterDlg*>(modal);
    // The radio is clicked before the search because it decides what the list holds, and item
    // pointers taken before a refill would not outlast it.
    QTest::mouseClick(static_cast<QRadioButton*>(dialog->Control(FilterDlg::kBuiltIn)), Qt::LeftButton);
    const QList<QListWidgetItem*> found = dialog->List()->findItems(QStringLiteral("Quillon Inverse Effect"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    dialog->List()->setCurrentItem(found.front());
    ButtonNamed(modal, QStringLiteral("OK"))->click();
  });
  EXPECT_EQ(AddFilterToSelectedTracks(project.Edit(), nullptr), 2);
  ASSERT_TRUE(project.FilterOf(0));
  EXPECT_STREQ(project.FilterOf(0)->GetClassName(), "InverseFilter");
  // The selected tracks share a single filter object; they are not given one each. A parameter
  // changed through one track is therefore changed for the other.
  EXPECT_EQ(project.FilterOf(0).get(), project.FilterOf(2).get());
  EXPECT_FALSE(project.FilterOf(1));
  // The slot holds a plain VObject, so it is cast to the machine type before the addresses are
  // compared. The target must be the very object on the tracks.
  EXPECT_EQ(VSTAudioPluggin::GetAutomationEngine().GetTarget().get(),
            dynamic_cast<VAutomatableMachine*>(project.FilterOf(0).get()));

  // Cancel changes nothing either.
  const Ptr<VObject> chosen = project.FilterOf(0);
  // `chosen` holds a reference of its own, so the old filter stays alive and its address cannot be
  // taken by a new object before the comparison.
  WhenModalShows([](QWidget* modal) { ButtonNamed(modal, QStringLiteral("Cancel"))->click(); });
  EXPECT_EQ(AddFilterToSelectedTracks(project.Edit(), nullptr), 0);
  EXPECT_EQ(project.FilterOf(0).get(), chosen.get());

  // Remove empties the selected tracks' slots only.
  project.Edit().GetTrack(1)->SetFilter(Ptr<VObject>(new InverseFilter()));
  // Track 1 was given a filter of its own just before, so that the check on the unselected track
  // has something to lose. The count is that of the selected tracks, 2.
  EXPECT_EQ(RemoveFiltersOfSelectedTracks(project.Edit()), 2);
  EXPECT_FALSE(project.FilterOf(0));
  EXPECT_FALSE(project.FilterOf(2));
  EXPECT_TRUE(project.FilterOf(1));
  // Track 1 still has a filter but is not selected, and the selected tracks have none, so there is
  // nothing to edit.
  EXPECT_FALSE(EditFilterOfSelectedTrack(project.Edit()));
  // The automation engine outlives this test; left alone, it would go on holding the filter chosen
  // here as its target.
  VSTAudioPluggin::GetAutomationEngine().SetTarget(Ptr<VAutomatableMachine>());
}

/// The bounds analyseplugin prints for a control port: "NAME" input, control, LOW to HIGH.
bool AnalysedBounds(const std::string& file, const std::string& port, double& low, double& high) {
  const std::string text = RunCommandOutput("analyseplugin '" + file + "' 2>/dev/null");
  // Port names may hold characters that mean something in a regex, so a backslash goes in front of
  // each: "Limit (dB)" becomes "Limit \(dB\)". In the replacement, $& stands for the character
  // matched.
  const std::string quoted = std::regex_replace(port, std::regex(R"([()\[\].*+?^$|{}\\])"), R"(\$&)");
  // Matches a port whose two bounds are printed as plain numbers. A port printed in another form,
  // or one not in the output, makes the function return false with low and high left as they were.
  const std::regex line("\"" + quoted + R"(" input, control, (-?[0-9.e+-]+) to (-?[0-9.e+-]+))");
  std::smatch m;
  if (!std::regex_search(text, m, line)) return false;
  low = std::stod(m[1].str());
  high = std::stod(m[2].str());
  return true;
}

TEST(GenericFilterEditor, ThreeParametersGiveThreeSlidersThatSetTheLadspaPortsOverTheirRange) {
  const std::string file = "/usr/lib/ladspa/fast_lookahead_limiter_1913.so";
  Ptr<DMOFilter> filter(new DMOFilter());
  // The order matters: Load comes last, so it is tried only when the tool and the file are there,
  // and on success the filter is already loaded for the rest of the test.
  if (!HaveProgram("analyseplugin") || !fs::exists(file) || !filter->Load("fastLookaheadLimiter"))
    GTEST_SKIP() << "swh-plugins or ladspa-sdk not installed";
  ASSERT_EQ(filter->GetNumParameters(), 3);

  WarningsSeen seen;
  QWidget owner;
  // Registers the opener that ShowEditor goes through, with the local widget as owner of the
  // windows. It has to be taken out again before the widget goes, as the last line of the test
  // does.
  GenericFilterEditor::InstallAsFilterEditor(&owner);
  filter->ShowEditor();
  GenericFilterEditor* editor = GenericFilterEditor::Find(filter.get());
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
  // The three sliders stand at y 20, 60 and 100. The last one ends at 120, which leaves 40 pixels
  // below it in the height of 160.
  EXPECT_EQ(editor->size(), QSize(130, 160));
  for (int i = 0; i < 3; ++i) {
    QWidget* slider = FindControl(editor, 1000 + i);
    ASSERT_NE(slider, nullptr) << i;
    EXPECT_EQ(slider->geometry(), QRect(10, 40 * i + 20, 100, 20)) << i;
  }
  // A second Edit Filter brings the same window up.
  filter->ShowEditor();
  EXPECT_EQ(GenericFilterEditor::Find(filter.get()), editor);
  EXPECT_EQ(owner.findChildren<GenericFilterEditor*>().size(), 1);

  double low = 0, high = 0;
  // The expected bounds come from analyseplugin and not from the filter under test, so a range
  // that the filter reads wrongly cannot confirm itself.
  ASSERT_TRUE(AnalysedBounds(file, plat::Utf16ToUtf8(filter->GetParameterName(1)), low, high));
  auto* slider = static_cast<QSlider*>(FindControl(editor, 1001));
  // Down, move, up is the sequence of a drag of the thumb. Position 600 stands for 0.6 of the
  // port's range: with bounds of -20 and 0 it would set -20 + 0.6 * 20 = -8. The tolerance is
  // scaled by the range, so it suits ports of different sizes.
  slider->setSliderDown(true);
  slider->setSliderPosition(600);
  slider->setSliderDown(false);
  EXPECT_NEAR(filter->GetPortValue(1), low + 0.6 * (high - low), 1e-4 * (high - low));
  // A page step of the groove is not a move of the thumb: the port keeps its value.
  const float kept = filter->GetPortValue(1);
  // Qt sends sliderMoved only while the slider is held down. Here it is up, so the slider's own
  // value steps on while the port is compared for exact equality.
  slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(filter->GetPortValue(1), kept);

  // Closed, the next Edit Filter opens a new window.
  editor->close();
  filter->ShowEditor();
  EXPECT_TRUE(GenericFilterEditor::Find(filter.get())->isVisible());
  // Deleted by hand while the filter and the owner are both still alive, and before the opener is
  // cleared.
  delete GenericFilterEditor::Find(filter.get());
  VFilter::SetEditorOpener({});
}

// --- The dissolve editor. ---

TEST(DissolvePanes, BandsFollowThePanesShown) {
  // Three bands stand from the start, and the track pane has the last of them, number 2; the first
  // two are not numbered to a pane that can be toggled here.
  DissolvePanes panes;
  EXPECT_EQ(panes.bands, 3);
  EXPECT_EQ(panes.BandOf(DissolvePanes::kTrack), 2);
  panes.Toggle(DissolvePanes::kSource);
  panes.Toggle(DissolvePanes::kDestination);
  panes.Toggle(DissolvePanes::kDissolve);
  // Three panes more make 3 + 3 = 6 bands. Their places follow a fixed order and not the order of
  // the toggles: the source was switched on first, yet the dissolve pane comes above it.
  EXPECT_EQ(panes.bands, 6);
  EXPECT_EQ(panes.BandOf(DissolvePanes::kDissolve), 2);
  EXPECT_EQ(panes.BandOf(DissolvePanes::kSource), 3);
  EXPECT_EQ(panes.BandOf(DissolvePanes::kDestination), 4);
  EXPECT_EQ(panes.BandOf(DissolvePanes::kTrack), 5);
  panes.Toggle(DissolvePanes::kCombined);
  // The combined pane takes the place of source and destination: 6 - 2 + 1 = 5.
  EXPECT_EQ(panes.bands, 5);
  EXPECT_FALSE(panes.source);
  EXPECT_FALSE(panes.destination);
  EXPECT_EQ(panes.BandOf(DissolvePanes::kCombined), 3);
  // A pane that is not shown has no band and gives -1, so a caller must test for it before working
  // out a position.
  EXPECT_EQ(panes.BandOf(DissolvePanes::kSource), -1);
  panes.Toggle(DissolvePanes::kCombined);
  panes.Toggle(DissolvePanes::kDissolve);
  // Switching the combined pane off does not bring source and destination back: 5 - 1 - 1 = 3, the
  // count at the start.
  EXPECT_EQ(panes.bands, 3);
  // Without the dissolve pane the source takes its band.
  panes.Toggle(DissolvePanes::kSource);
  EXPECT_EQ(panes.BandOf(DissolvePanes::kSource), 2);
}

// The dissolve runs from sample 96000 to 144000, at 48 kHz the third second of the project. Its
// segment list is present but empty, so an untouched curve is told by a count of 0 and not by a
// null pointer.
Ptr<LinearDissolve> EmptyDissolve() {
  Ptr<LinearDissolve> dissolve(new LinearDissolve());
  dissolve->SetStart(SAMPLE64(int64_t(96000)));
  dissolve->SetDuration(SAMPLE64(int64_t(48000)));
  dissolve->SetSegments(Ptr<DissolveSegments>(new DissolveSegments()));
  return dissolve;
}

TEST(DissolveEditor, TheMenuSwitchesPanesModesAndTheSpanIsASecondOfTheProjectRateEitherSide) {
  DissolveEditor editor(EmptyDissolve(), Ptr<VTrack>(), Ptr<VAVEngine>(), nullptr);
  // The span's margin is one second, so the rate has to be set before the layout is asked for; the
  // figures below rest on 48000.
  editor.SetSamplesPerSecond(48000);
  editor.resize(700, 420);
  editor.show();
  for (const int id : {DissolveEditor::kSourcePane, DissolveEditor::kDestinationPane, DissolveEditor::kDissolvePane})
    editor.RunCommand(id);
  EXPECT_EQ(editor.Panes().bands, 6);
  EXPECT_TRUE(editor.IsChecked(DissolveEditor::kSourcePane));
  editor.RunCommand(DissolveEditor::kCombinedPane);
  EXPECT_EQ(editor.Panes().bands, 5);
  EXPECT_FALSE(editor.IsChecked(DissolveEditor::kSourcePane));

  const DissolveLayout layout = editor.Layout();
  // 96000 - 48000 = 48000 and 96000 + 48000 + 48000 = 192000. The span is thus 144000 samples
  // long, with the dissolve as its middle third.
  EXPECT_EQ(layout.spanStart.GetSamples(), 48000.0);
  EXPECT_EQ(layout.spanEnd.GetSamples(), 192000.0);
  // The curve spans the middle third (the dissolve between its two seconds), down to 2/N.
  EXPECT_NEAR(layout.Curve().left(), 700 / 3, 1);
  // QRect::right() is the last column inside the rectangle, hence the + 1 to get its edge: 2 * 700
  // / 3 = 466. The slack of one pixel covers the rounding.
  EXPECT_NEAR(layout.Curve().right() + 1, 2 * 700 / 3, 1);
  // With five bands on show the curve reaches down over the first two, so its bottom lies at 2/5
  // of the client height.
  EXPECT_NEAR(layout.Curve().bottom() + 1, layout.client.top() + layout.client.height() * 2 / 5, 1);

  editor.RunCommand(DissolveEditor::kBezierMode);
  EXPECT_TRUE(editor.IsBezierMode());
  EXPECT_TRUE(editor.BezierWindow()->isVisible());
  // The Bezier window lies exactly over the curve's area, so a point means the same place in both
  // modes.
  EXPECT_EQ(editor.BezierWindow()->geometry(), layout.Curve());
  editor.RunCommand(DissolveEditor::kPointMode);
  EXPECT_FALSE(editor.BezierWindow()->isVisible());
}

TEST(DissolveEditor, AClickOnAnEmptyCurveDrawsOneSegmentAndBezierModeFitsTheCurveOnce) {
  Ptr<LinearDissolve> dissolve = EmptyDissolve();
  DissolveEditor editor(dissolve, Ptr<VTrack>(), Ptr<VAVEngine>(), nullptr);
  editor.resize(700, 420);
  editor.show();
  const DissolveLayout layout = editor.Layout();
  // The layout turns position and level into pixels, so the test clicks where the editor itself
  // would draw that value.
  QTest::mouseClick(&editor, Qt::LeftButton, {}, QPoint(layout.XOfPosition(0.5), layout.YOfLevel(0.3)));
  const Ptr<DissolveSegments> curve = dissolve->GetSegments();
  ASSERT_TRUE(curve);
  ASSERT_EQ(curve->GetCount(), 1);
  const std::vector<CurvePoint> points = dissolve_curve::ToPoints(*curve);
  // The first click on an empty curve does not add a point at 0.5. It makes one segment over the
  // full width, from the clicked level at the start to level 1 at the end.
  ASSERT_EQ(points.size(), 2u);
  EXPECT_FLOAT_EQ(points[0].x, 0.0f);
  // A curve point's y runs downwards, so the level is 1 - y: level 0.3 is stored as about 0.7. The
  // level went through whole pixels on its way, hence the tolerance of 0.01.
  EXPECT_NEAR(1.0 - points[0].y, 0.3, 0.01);
  EXPECT_FLOAT_EQ(points[1].x, 1.0f);
  EXPECT_NEAR(1.0 - points[1].y, 1.0, 1e-6);

  editor.RunCommand(DissolveEditor::kBezierMode);
  const std::vector<CurvePoint> fitted = editor.BezierWindow()->Chain().GetPoints();
  // A chain is made of triples: incoming handle, anchor, outgoing handle. Two end anchors are the
  // least a fitted curve can have, which makes 2 * 3 = 6 points.
  EXPECT_GE(fitted.size(), 6u);
  // Switching again does not fit the chain again.
  editor.BezierWindow()->Chain().SetPoints({{0.0f, 0.5f}, {0.0f, 0.5f}, {0.2f, 0.5f}, {0.8f, 0.1f}, {1.0f, 0.1f}, {1.0f, 0.1f}});
  editor.RunCommand(DissolveEditor::kBezierMode);
  EXPECT_EQ(editor.BezierWindow()->Chain().GetPoints().size(), 6u);
}

TEST(BezierEditWindow, RefusesAnAnchorPast996PointsAndKeepsTheOppositeHandleInLine) {
  CBezierEditWnd window;
  // At 200 by 200 a pixel is 0.005 of the curve, so the clicks below can be worked out by hand:
  // (150, 40) is the point (0.75, 0.2).
  window.resize(200, 200);
  window.show();
  window.SetEditMode(BezierChain::kInsert);
  // An anchor brings its two handles and so adds three points. From 996 the chain grows to 999;
  // from 997 it would reach 1000, and the click leaves it as it was.
  for (const auto& [count, added] : {std::pair<int, bool>{996, true}, {997, false}}) {
    std::vector<CurvePoint> points;
    // The points lie on a line at y 0.9, pixel 180, far from the click at 40, so the click meets
    // empty ground and does not pick up an existing point.
    for (int i = 0; i < count; ++i) points.push_back({0.001f * i, 0.9f});
    window.Chain().SetPoints(points);
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(150, 40));
    EXPECT_EQ(int(window.Chain().GetPoints().size()), added ? count + 3 : count) << count;
  }

  // Anchor 4 at the middle, its incoming handle 20 pixels left, its outgoing 40 right.
  window.SetEditMode(BezierChain::kAdjust);
  window.Chain().SetPoints({{0.05f, 0.5f}, {0.1f, 0.5f}, {0.15f, 0.5f}, {0.4f, 0.5f}, {0.5f, 0.5f}, {0.7f, 0.5f}, {0.9f, 0.5f}});
  int drags = 0;
  QObject::connect(&window, &CBezierEditWnd::DragEnded, [&drags] { ++drags; });
  // Pixel 80 of 200 is x 0.4 and pixel 100 is y 0.5, which is point 3, the incoming handle of
  // anchor 4.
  QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(80, 100));
  ASSERT_EQ(window.Chain().GetSelected(), 3);
  // In a move event no button changes, so the button is NoButton; the held left button stands in
  // the set of buttons, and that makes the move a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(100, 60), window.mapToGlobal(QPointF(100, 60)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &move);
  QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(100, 60));
  EXPECT_EQ(drags, 1);
  const std::vector<CurvePoint>& p = window.Chain().GetPoints();
  // The handle goes to (100, 60), that is (0.5, 0.3), straight above the anchor at (0.5, 0.5). The
  // opposite handle turns to stay in line but keeps its own length, 0.7 - 0.5 = 0.2, and so ends
  // at (0.5, 0.7).
  EXPECT_NEAR(p[3].x, 0.5, 1e-5);
  EXPECT_NEAR(p[3].y, 0.3, 1e-5);
  EXPECT_NEAR(p[5].x, 0.5, 1e-5);  // straight below the anchor
  EXPECT_NEAR(p[5].y, 0.7, 1e-5);  // at its old distance of 0.2
}

TEST(DissolveEditor, SaveAsOntoAnExistingPresetWarnsAndAsksAgain) {
  ScopedConfigFolder config;
  ScopedTempFolder base("orvix-dissolves");
  SetBaseDirectory(NativeToProgramPath(base.Path().string()).c_str());
  // The folders are made under the temporary base, so the base has to be set first; the preset
  // saved below needs its folder to exist.
  CreateStartUpFolders();
  WarningsSeen seen;
  Ptr<LinearDissolve> dissolve = EmptyDissolve();
  // Gives the empty curve a level, so that there is something to write into the preset that will
  // stand in the way.
  dissolve_curve::EditCurve(*dissolve, [](DissolveSegments& c) { return dissolve_curve::SetLevel(c, 0.5, 0.3); });
  ASSERT_TRUE(dissolve_curve::SavePreset(*dissolve->GetSegments(), GetDissolvesFolder(u"Mine.dsv")));
  DissolveEditor editor(dissolve, Ptr<VTrack>(), Ptr<VAVEngine>(), nullptr);
  // The answers are used up in this order, one for each time the name is asked: two are refused
  // and the third is taken. That makes two warnings for three answers.
  seen.UI().PushAnswer(u"Mine");
  seen.UI().PushAnswer(u"..");
  seen.UI().PushAnswer(u"Other");
  editor.RunCommand(DissolveEditor::kSaveAs);
  const std::vector<std::u16string> warnings = seen.Warnings();
  // The name that exists is warned about, and so is a name that would leave the folder.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], u"Dissolve Mine already exists.");
  EXPECT_EQ(editor.PresetName(), u"Other");
  EXPECT_TRUE(fs::exists(base.Path() / "Dissolves" / "Other.dsv"));
  EXPECT_FALSE(fs::exists(base.Path() / ".dsv"));
  // Save writes over the preset of the current name; the saved curve reads back alike.
  dissolve_curve::EditCurve(*dissolve, [](DissolveSegments& c) { return dissolve_curve::SetLevel(c, 0.8, 0.9); });
  // No answer is left in the queue, so Save has to go by the name that Save As kept and must not
  // ask.
  editor.RunCommand(DissolveEditor::kSave);
  const Ptr<DissolveSegments> read = dissolve_curve::ReadPreset(GetDissolvesFolder(u"Other.dsv"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetCount(), dissolve->GetSegments()->GetCount());
  // A preset that is not there: the curve stays.
  const int before = dissolve->GetSegments()->GetCount();
  editor.RunCommand(DissolveEditor::kZigZag);
  EXPECT_EQ(dissolve->GetSegments()->GetCount(), before);
  // The base directory is a global setting and must not go on naming the temporary folder once
  // that is removed.
  SetBaseDirectory(u"");
}

}  // namespace

// --- The plug-in editor and the overlay mirror. ---

#include "actions/ActionPrototypes.h"
#include "actions/GenericActionArguments.h"
#include "effects/EffectsRig.h"
#include "gui/dialogs/EffectWindows.h"
#include "gui/draw/testing/GuiTest.h"
#include "mixer/StudioIds.h"

namespace {

// Builds the action that shows or hides the editor of the effect with this handle. The flag goes
// in as a bool, since the action refuses a show flag of another type.
Ptr<Action> ShowEditorAction(int32_t handle, bool show) {
  Ptr<Action> a = CreateAction(266);
  a->GetArguments()->SetParam1(handle);
  a->GetArguments()->SetParam2(show);
  return a;
}

// Gives the dialog only when the owner has exactly one and it is visible. Two windows give null
// just as none does, so waiting on this also fails if a second one stays open.
PluginEditorDialog* OpenEditorDialog(QWidget& owner) {
  const QList<PluginEditorDialog*> found = owner.findChildren<PluginEditorDialog*>();
  return found.size() == 1 && found.front()->isVisible() ? found.front() : nullptr;
}

TEST(EffectWindows, ShowPluginEditorTwiceShowsOneWindowAndTheOverlayMirrorsItAtItsOwnSizeCentred) {
  EffectsRig rig(256, 1, true, false);
  if (!rig.Load("LADSPA:amp_mono", 5)) GTEST_SKIP() << "the LADSPA SDK's amp plug-in is not installed";
  QWidget owner;
  owner.resize(400, 300);
  owner.show();
  GuiEffectEditorFactory factory(&owner);
  rig.effects->SetEditorFactory(&factory);
  ASSERT_TRUE(rig.dispatcher.Dispatch(ShowEditorAction(5, true)));
  ASSERT_TRUE(rig.dispatcher.Dispatch(ShowEditorAction(5, true)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return OpenEditorDialog(owner) != nullptr; }, 30000));
  // The windows open from the event loop, after Dispatch has returned. The extra wait gives a
  // second window time to appear before they are counted.
  QTest::qWait(50);
  EXPECT_EQ(owner.findChildren<PluginEditorDialog*>().size(), 1);
  PluginEditorDialog* editor = OpenEditorDialog(owner);
  ASSERT_NE(editor, nullptr);
  // Its value sets the plug-in's parameter.
  ASSERT_NE(editor->Value(0), nullptr);
  editor->Value(0)->setValue(0.25);
  EXPECT_FLOAT_EQ(rig.effects->FindEffect(5)->GetPlugin()->GetParameter(0), 0.25f);
  // A fixed size makes the centring exact: in the overlay of 300 by 200 the margins are (300 -
  // 150) / 2 = 75 and (200 - 100) / 2 = 50.
  editor->setFixedSize(150, 100);
  // No caret blinking in the pictures compared.
  for (QWidget* w : editor->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
  editor->Value(0)->clearFocus();

  // The overlay: a window 300 x 200 at (10, 20) of its owner, the whole editor, no enlarging.
  QWidget overlay(&owner);
  overlay.setGeometry(10, 20, 300, 200);
  overlay.show();
  const HWND handle = RegisterWindowHandle(&overlay);
  Ptr<Action> set = CreateAction(273);
  set->GetArguments()->SetParam1(5);
  set->GetArguments()->SetParam2(handle);
  set->GetArguments()->SetParam3(int64_t(0x8000));
  ASSERT_TRUE(rig.dispatcher.Dispatch(set));
  // Taken after the last change to the editor. The pictures compared are brought to the same
  // format, so that equality is decided by the pixels.
  const QImage expected = editor->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  // The mirror is filled some time after the action, so one pixel is polled first: (150, 100) of
  // the overlay is (150 - 75, 100 - 50) = (75, 50) of the editor.
  const auto mirrored = [&] {
    const QImage picture = GuiEffectEditorFactory::OverlayPicture(handle);
    return !picture.isNull() && picture.pixel(150, 100) == expected.pixel(75, 50);
  };
  ASSERT_TRUE(QTest::qWaitFor(mirrored, 30000));
  const QImage picture = GuiEffectEditorFactory::OverlayPicture(handle).convertToFormat(QImage::Format_ARGB32);
  // Centred at its own size: the editor's pixels from (75, 50), black around it inside the edge.
  EXPECT_EQ(picture.copy(75, 50, 150, 100), expected);
  EXPECT_EQ(QColor(picture.pixel(10, 10)), QColor(Qt::black));
  // The editor covers columns 75 to 224. Column 74 is the last one before it, and 226 lies just
  // past its other side.
  EXPECT_EQ(QColor(picture.pixel(74, 100)), QColor(Qt::black));
  EXPECT_EQ(QColor(picture.pixel(226, 100)), QColor(Qt::black));
  const PictureCheckResult r = CheckPicture(picture, QStringLiteral(ORVIX_TEST_DATA_DIR "/goldens/overlay-mirror.png"),
                                            GuiPictureFolder("gui_dialogs"), QStringLiteral("overlay-mirror"), {8, 0.005});
  EXPECT_TRUE(r.matches) << r.message.toStdString();

  // Hidden, the editor stays; the close lets it go.
  ASSERT_TRUE(rig.dispatcher.Dispatch(ShowEditorAction(5, false)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isVisible(); }, 30000));
  // Hiding keeps the editor for the next show, so it still counts.
  EXPECT_EQ(rig.effects->GetEditorCount(), 1u);
  // The rig was declared first and is destroyed last, after the factory and the owner. Shutdown
  // therefore runs here, while both still stand, and the wait lets the event loop finish taking
  // the dialog down.
  rig.effects->Shutdown();
  ASSERT_TRUE(QTest::qWaitFor([&] { return owner.findChildren<PluginEditorDialog*>().isEmpty(); }, 30000));
}

// The insert window lists each effect with the latency it reports, which the mixer makes
// up for.
TEST(EffectWindows, TheInsertWindowShowsTheLatencyOfEachEffect) {
  EffectsRig rig(256, 1, true, false);
  ASSERT_TRUE(rig.Load("pass", 4));
  ASSERT_TRUE(rig.Load("latency:300", 5));
  ASSERT_TRUE(rig.PatchInsert(studio::MT_TRACK, 2, 4));
  ASSERT_TRUE(rig.PatchInsert(studio::MT_TRACK, 2, 5));
  // Sets the global instance, which refers to an object the rig owns; it is cleared again before
  // the rig goes.
  Effects::SetInstance(rig.effects.get());
  QWidget owner;
  GuiEffectEditorFactory factory(&owner);
  rig.effects->SetEditorFactory(&factory);
  Ptr<Action> insert = CreateAction(268);
  insert->GetArguments()->SetParam1(int(studio::MT_TRACK));
  insert->GetArguments()->SetParam2(2);
  ASSERT_TRUE(rig.dispatcher.Dispatch(insert));
  PluginInsertDialog* window = nullptr;
  // The window is made and filled from the event loop, so the wait covers both: one window, and
  // two rows in its list.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QList<PluginInsertDialog*> found = owner.findChildren<PluginInsertDialog*>();
        window = found.size() == 1 ? found.front() : nullptr;
        return window != nullptr && static_cast<QListWidget*>(window->Control(PluginInsertDialog::kList))->count() == 2;
      },
      30000));
  auto* list = static_cast<QListWidget*>(window->Control(PluginInsertDialog::kList));
  std::set<std::string> rows;
  for (int i = 0; i < list->count(); ++i) rows.insert(list->item(i)->text().toStdString());
  // An effect that reports no latency is listed by its bare name. The rows are compared as a set,
  // so their order in the chain is not checked here.
  EXPECT_EQ(rows, (std::set<std::string>{"pass", "latency:300 (latency 300 samples)"}));
  // The mixer reads the track ahead by the chain's latency and the bridge's block.
  EXPECT_EQ(StudioModel::Instance().GetIntParameter(studio::MT_TRACK, 2, studio::DELAY_COMPENSATION),
            300 + rig.bridge.GetAddedLatency());
  rig.effects->Shutdown();
  Effects::SetInstance(nullptr);
}

// The insert window: picking an effect names its mirror pane as that effect's overlay,
// so the editor, once open, shows there; closing the window lets the overlay go.
TEST(EffectWindows, TheInsertWindowMirrorsTheEditorOfTheEffectPickedIntoItsPane) {
  EffectsRig rig(256, 1, true, false);
  if (!rig.Load("LADSPA:amp_mono", 5)) GTEST_SKIP() << "the LADSPA SDK's amp plug-in is not installed";
  ASSERT_TRUE(rig.PatchInsert(studio::MT_TRACK, 1, 5));
  Effects::SetInstance(rig.effects.get());
  QWidget owner;
  owner.resize(600, 500);
  owner.show();
  GuiEffectEditorFactory factory(&owner);
  rig.effects->SetEditorFactory(&factory);
  Ptr<Action> insert = CreateAction(268);
  insert->GetArguments()->SetParam1(int(studio::MT_TRACK));
  insert->GetArguments()->SetParam2(1);
  ASSERT_TRUE(rig.dispatcher.Dispatch(insert));
  PluginInsertDialog* window = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QList<PluginInsertDialog*> found = owner.findChildren<PluginInsertDialog*>();
        window = found.size() == 1 && found.front()->isVisible() ? found.front() : nullptr;
        return window != nullptr;
      },
      30000));
  auto* list = static_cast<QListWidget*>(window->Control(PluginInsertDialog::kList));
  ASSERT_EQ(list->count(), 1);
  QWidget* pane = window->Control(PluginInsertDialog::kMirror);
  ASSERT_NE(pane, nullptr);
  // The overlay's picture is asked for by this handle later, so it must be the one under which the
  // dialog names its pane.
  const HWND paneHandle = RegisterWindowHandle(pane);

  // A click on the row names the pane; Edit opens the editor (it once asked with a show
  // flag of the wrong type, which the action refused), which the pane then shows.
  const QRect row = list->visualItemRect(list->item(0));
  // visualItemRect counts in the coordinates of the viewport, so the click goes to the viewport
  // and not to the list itself.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(window->MirroredEffect(), 5);
  // The overlay is named while no editor is open yet. The dialog knows its choice at once; the
  // effects learn of it through the event loop, hence the wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.effects->GetOverlayHandle() == 5; }, 30000));
  EXPECT_TRUE(rig.effects->GetOverlayArea().noEnlarge);
  static_cast<QPushButton*>(window->Control(PluginInsertDialog::kEdit))->click();
  PluginEditorDialog* editor = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = OpenEditorDialog(owner)) != nullptr; }, 30000));
  // The editor fits the pane: at its own size, centred.
  const auto mirrored = [&] {
    const QImage picture = GuiEffectEditorFactory::OverlayPicture(paneHandle).convertToFormat(QImage::Format_ARGB32);
    // The editor is grabbed anew on each try, as it may still be laying itself out when the first
    // ones run.
    const QImage shown = editor->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Asks for 8 pixels to spare each way, so the centred editor starts at 4 or further in and
    // pixel (3, 3) is sure to be background.
    if (picture.isNull() || shown.width() + 8 > pane->width() || shown.height() + 8 > pane->height()) return false;
    // The halves are rounded one by one, which can differ from halving the difference: a pane of
    // 300 and an editor of 151 give 150 - 75 = 75, not 149 / 2 = 74.
    const QPoint at(pane->width() / 2 - shown.width() / 2, pane->height() / 2 - shown.height() / 2);
    return picture.copy(QRect(at, shown.size())) == shown && QColor(picture.pixel(3, 3)) == QColor(Qt::black);
  };
  ASSERT_TRUE(QTest::qWaitFor(mirrored, 30000));

  // Closed, the window lets the overlay go.
  window->close();
  // -1 stands for no overlay.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.effects->GetOverlayHandle() == -1; }, 30000));
  rig.effects->Shutdown();
  Effects::SetInstance(nullptr);
}

}  // namespace

// --- Edit Dissolve. ---

#include "timeline/model/SimpleClip.h"

namespace {

TEST(EditDissolve, FindsTheDissolveClipAtTheTimeOnTheSelectedTracksOrSaysThereIsNone) {
  WarningsSeen seen;
  FilterProject project;
  Ptr<LinearDissolve> dissolve = EmptyDissolve();
  // Moves the dissolve to samples 10000 to 14800, away from the plain clip at 40000 to 44800. Both
  // clips lie on selected tracks, so the time and the kind of clip decide what is found.
  dissolve->SetStart(SAMPLE64(int64_t(10000)));
  dissolve->SetDuration(SAMPLE64(int64_t(4800)));
  ASSERT_TRUE(project.Edit().InsertClipOntoTrack(Ptr<VClip>(dissolve), project.Edit().GetTrack(0), false, true, false, false));
  Ptr<SimpleClip> plain(new SimpleClip());
  plain->SetStart(SAMPLE64(int64_t(40000)));
  plain->SetDuration(SAMPLE64(int64_t(4800)));
  ASSERT_TRUE(project.Edit().InsertClipOntoTrack(Ptr<VClip>(plain), project.Edit().GetTrack(2), false, true, false, false));

  const DissolveEditor::Found found = DissolveEditor::FindDissolve(project.Edit(), SAMPLE64(int64_t(12000)));
  EXPECT_EQ(found.dissolve.get(), dissolve.get());
  // The dissolve is a clip of its own here and not a fade belonging to another clip, so the clip
  // stays empty.
  EXPECT_FALSE(found.clip);
  EXPECT_EQ(found.track.get(), project.Edit().GetTrack(0).get());
  // A plain clip without fades, and a time with no clip, hold no dissolve.
  EXPECT_FALSE(DissolveEditor::FindDissolve(project.Edit(), SAMPLE64(int64_t(42000))).dissolve);
  EXPECT_FALSE(DissolveEditor::FindDissolve(project.Edit(), SAMPLE64(int64_t(90000))).dissolve);
  EXPECT_FALSE(DissolveEditor::EditDissolveAt(project.Edit(), Ptr<VAVEngine>(), nullptr));
  const std::vector<std::u16string> said = seen.UI().Transcript();
  // Looks for the message among all that was said, so other entries beside it do no harm.
  EXPECT_NE(std::find(said.begin(), said.end(), u"message: No dissolve found"), said.end());
}

}  // namespace

// --- The preview's play cursor. ---

#include "engines/DirectSoundAudioEngine.h"
#include "runtime/RegistryConfig.h"

namespace {

TEST(DissolveEditor, ThePlayCursorFollowsTheTransportAndASinglePreviewEndsAfterTheSpan) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  SetConfigCommandLine(u"orvixzet -NSD");
  Ptr<VAVEngine> engine(new DirectSoundAudioEngine(true));
  ASSERT_TRUE(engine->Start());
  {
    // The editor holds the engine, so the inner block ends the editor's life before the engine is
    // shut down.
    DissolveEditor editor(EmptyDissolve(), Ptr<VTrack>(), engine, nullptr);
    editor.SetSamplesPerSecond(48000);
    editor.resize(600, 300);
    editor.show();
    const DissolveLayout layout = editor.Layout();
    editor.RunCommand(DissolveEditor::kPreview);
    EXPECT_TRUE(editor.IsPreviewing());
    // Sample 120000 is (120000 - 48000) / 144000 = 0.5 of the span, which puts the cursor in the
    // middle. The tick is called by hand, so the test does not wait for a timer.
    engine->SetCurrentTime(SAMPLE64(int64_t(120000)));
    editor.OnCursorTick();
    EXPECT_EQ(editor.CursorX(), layout.XOfTime(SAMPLE64(int64_t(120000))));
    EXPECT_TRUE(editor.IsPreviewing());
    // A second after the dissolve's end has passed: the single preview stops.
    engine->SetCurrentTime(layout.spanEnd + SAMPLE64(int64_t(100)));
    // The end of the span is noticed in the tick and not when the time is set, so the state is
    // read after it.
    editor.OnCursorTick();
    EXPECT_FALSE(editor.IsPreviewing());
    // The loop plays again from the start of the span.
    editor.RunCommand(DissolveEditor::kLoopPreview);
    EXPECT_TRUE(editor.IsLoopPreview());
    EXPECT_TRUE(editor.IsChecked(DissolveEditor::kLoopPreview));
    editor.OnCursorTick();
    EXPECT_TRUE(editor.IsPreviewing());
    // The same command switches the loop off again, and with it the preview.
    editor.RunCommand(DissolveEditor::kLoopPreview);
    EXPECT_FALSE(editor.IsPreviewing());
  }
  engine->Shutdown();
  // The command line is a global setting too, and is set anew so that later tests do not run with
  // this one's option.
  SetConfigCommandLine(u"");
}

}  // namespace
