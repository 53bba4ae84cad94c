// The developer windows: the debug flags with their filters, clicks and Reset; the cache
// status rows (audio bars, video cells, the row height of a large project, with a
// reviewed picture); the video disk caches; the holder's toggles.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cctype>
#include <set>

#include "base/SDebug.h"
#include "base/SDebugsHolder.h"
#include "base/tests/LogCapture.h"
#include "gui/dialogs/CCacheDisplayDlg.h"
#include "gui/dialogs/CSetupDebug.h"
#include "gui/dialogs/CSmallView.h"
#include "gui/dialogs/DiagnosticWindows.h"
#include "gui/dialogs/SetupVuvevedUvide.h"
#include "gui/draw/PictureCheck.h"
#include "gui/draw/WindowTimers.h"
#include "gui/draw/testing/GuiTest.h"
#include "media/audio/AudioCache.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/TimeDomain.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VCache.h"
#include "timeline/model/VideoTrack.h"
#include "video/DiskCache.h"

namespace {

// Flags of this test program, beside every flag the linked libraries register.
SDebug g_cacheMixed("DiagWinCacheReads", "Reads of the cache", 0, false, false, SDebug::kAudioCache);
// Both defaults differ from the plain ones on purpose: a ticked box stores level 1, so only a
// default of 2 lets the Reset test tell a restored default from a flag that was merely switched
// on.
SDebug g_cacheUpper("DIAGWIN CACHE FILL", "Fills", 2, true);
// The one flag here in the OMF category, so filtering by that category alone must leave just this
// one of the program's own flags.
SDebug g_cacheLower("diagwin cache misses", "Misses", 0, true, false, SDebug::kOmf);
// Level 0 by default, which gives the click test a flag to raise to 1 and Reset a flag to lower
// again.
SDebug g_other("DiagWinOther", "Something else");
// The name contains "cache", so a filter that forgot about hiding would list it in the very first
// case.
SDebug g_hiddenCache("DiagWinHiddenCache", "Never listed", 0, false, true);

// The cast matters: std::tolower is undefined for negative values, which a plain char can hold for
// bytes above 127.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Returns a set, so comparisons ignore the order of the rows; two rows of the same name would
// count as one.
std::set<std::string> Listed(const CSetupDebug& dialog) {
  std::set<std::string> names;
  for (int i = 0; i < dialog.List()->topLevelItemCount(); ++i)
    names.insert(dialog.List()->topLevelItem(i)->text(CSetupDebug::kNameColumn).toStdString());
  return names;
}

/// The names of the holder's flags that are not hidden and whose lower-cased name and
/// category hold the two texts.
std::set<std::string> Expected(const std::string& name, const std::string& category) {
  // Both texts must arrive in lower case, because only the flag's side is lowered here. An empty
  // text is found at position 0 of every string and so filters nothing out.
  std::set<std::string> names;
  SDebugsHolder& holder = SDebugsHolder::Get();
  for (int i = 0; i < holder.GetCount(); ++i) {
    const SDebug* flag = holder.GetDebug(i);
    // The holder may answer null for an index, so that is tested before the flag is touched.
    if (flag == nullptr || flag->IsHidden()) continue;
    if (Lower(flag->GetName()).find(name) == std::string::npos) continue;
    // The category name is UTF-16 and has to become UTF-8 before it can be lowered and searched
    // like the name.
    if (Lower(plat::Utf16ToUtf8(flag->GetCategoryName())).find(category) == std::string::npos) continue;
    names.insert(flag->GetName());
  }
  return names;
}

// Matches the whole name with its letter case. `row` is written only when the flag is found, so a
// caller's starting value such as -1 survives a miss; the index is the one OnRowClicked and
// RowFlagNumber take.
QTreeWidgetItem* RowNamed(const CSetupDebug& dialog, const char* name, int* row = nullptr) {
  for (int i = 0; i < dialog.List()->topLevelItemCount(); ++i) {
    if (dialog.List()->topLevelItem(i)->text(0) == QString::fromLatin1(name)) {
      if (row != nullptr) *row = i;
      return dialog.List()->topLevelItem(i);
    }
  }
  return nullptr;
}

}  // namespace

TEST(SetupDebug, TheFiltersListFlagsByNameAndCategoryInAnyLetterCase) {
  ScopedConfigFolder config;
  CSetupDebug dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.List()->headerItem()->text(2), QStringLiteral("Dbg out"));
  EXPECT_EQ(dialog.List()->columnWidth(1), 330);
  // Both filters empty: every flag that is not hidden.
  EXPECT_EQ(Listed(dialog), Expected("", ""));
  // Checked by name as well, since the set comparison above relies on IsHidden on its expected
  // side.
  EXPECT_EQ(RowNamed(dialog, "DiagWinHiddenCache"), nullptr);

  struct Case {
    const char* name;
    const char* category;
    std::set<std::string> ours;  // this program's flags among those listed
  };
  // Each case gives the filters in mixed letter case and names the program's own flags that must
  // remain. "audiocache" keeps one of the three cache flags because the other two belong to other
  // categories; the last case must empty the list.
  const Case cases[] = {
      {"cache", "", {"DiagWinCacheReads", "DIAGWIN CACHE FILL", "diagwin cache misses"}},
      {"CACHE", "", {"DiagWinCacheReads", "DIAGWIN CACHE FILL", "diagwin cache misses"}},
      {"cache", "audiocache", {"DiagWinCacheReads"}},
      {"", "OMF", {"diagwin cache misses"}},
      {"diagwinother", "", {"DiagWinOther"}},
      {"no such flag at all", "", {}},
  };
  for (const Case& c : cases) {
    dialog.NameFilter()->setText(QString::fromLatin1(c.name));
    dialog.CategoryFilter()->setText(QString::fromLatin1(c.category));
    // Called outright, so these cases do not depend on whether setText refills the list by itself.
    dialog.FillList();
    const std::set<std::string> listed = Listed(dialog);
    EXPECT_EQ(listed, Expected(Lower(c.name), Lower(c.category))) << c.name << " / " << c.category;
    // The linked libraries may register flags that match too, so the hand-written expectation is
    // compared only with names starting with "diagwin". This second check also guards against
    // Expected and the dialog sharing the same mistake.
    std::set<std::string> ours;
    for (const std::string& n : listed)
      if (Lower(n).starts_with("diagwin")) ours.insert(n);
    EXPECT_EQ(ours, c.ours) << c.name << " / " << c.category;
  }
  // Typing into a filter refills the list at once.
  dialog.NameFilter()->clear();
  // The last case left a filter that matches nothing, so both are emptied before the typing
  // starts.
  dialog.CategoryFilter()->clear();
  // Real key events and no call to FillList. The space in the text is what drops
  // DiagWinCacheReads, whose lowered name has "diagwincache" in one piece.
  QTest::keyClicks(dialog.NameFilter(), QStringLiteral("Diagwin Cache"));
  EXPECT_EQ(Listed(dialog), (std::set<std::string>{"DIAGWIN CACHE FILL", "diagwin cache misses"}));
}

TEST(SetupDebug, ARowClickStoresItsBoxesAndResetShowsTheDefaults) {
  ScopedConfigFolder config;
  CSetupDebug dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  int row = -1;
  QTreeWidgetItem* item = RowNamed(dialog, "DIAGWIN CACHE FILL", &row);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->checkState(CSetupDebug::kOutputColumn), Qt::Checked);
  EXPECT_EQ(item->checkState(CSetupDebug::kDebuggerColumn), Qt::Checked);
  EXPECT_EQ(item->text(CSetupDebug::kCategoryColumn), QStringLiteral("default"));
  // Ties the row to its flag by the flag's own index, not by its position in the list, which
  // changes with the filters.
  EXPECT_EQ(dialog.RowFlagNumber(row), g_cacheUpper.GetIndex());

  // Output off and on again keeps nothing of the old level but "on"; the debugger box
  // goes straight into the flag.
  item->setCheckState(CSetupDebug::kOutputColumn, Qt::Unchecked);
  item->setCheckState(CSetupDebug::kDebuggerColumn, Qt::Unchecked);
  // Changing the boxes alters only the list item; the flag takes the values over when the row
  // click is handled.
  dialog.OnRowClicked(row);
  EXPECT_EQ(g_cacheUpper.GetLevel(), 0);
  EXPECT_FALSE(g_cacheUpper.GetDebuggerOutput());
  // `row` is reused and now points at the other flag's row.
  QTreeWidgetItem* other = RowNamed(dialog, "DiagWinOther", &row);
  other->setCheckState(CSetupDebug::kOutputColumn, Qt::Checked);
  dialog.OnRowClicked(row);
  EXPECT_EQ(g_other.GetLevel(), 1);

  // Must undo both directions: the first flag goes from 0 back to 2, the second from 1 back to 0.
  dialog.OnReset();
  EXPECT_EQ(g_cacheUpper.GetLevel(), 2);
  EXPECT_TRUE(g_cacheUpper.GetDebuggerOutput());
  EXPECT_EQ(g_other.GetLevel(), 0);
  for (int i = 0; i < dialog.List()->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* shown = dialog.List()->topLevelItem(i);
    // Row flag numbers start at 1 while GetDebug counts from 0, hence the minus one.
    const SDebug* flag = SDebugsHolder::Get().GetDebug(dialog.RowFlagNumber(i) - 1);
    ASSERT_NE(flag, nullptr);
    // A box knows only on and off, so any default level other than 0 must show as ticked.
    EXPECT_EQ(shown->checkState(CSetupDebug::kOutputColumn) == Qt::Checked, flag->GetDefaultLevel() != 0)
        << flag->GetName();
    EXPECT_EQ(shown->checkState(CSetupDebug::kDebuggerColumn) == Qt::Checked, flag->GetDefaultDebuggerOutput())
        << flag->GetName();
  }
}

TEST(SetupDebug, ARowWhoseFlagIsGoneChangesNothingAndSaysSo) {
  ScopedConfigFolder config;
  LogCapture log;
  // Made on the heap so that it can be destroyed while the dialog still has a row for it.
  auto* passing = new SDebug("DiagWinPassing", "Goes before its row is clicked", 0);
  CSetupDebug dialog;
  dialog.NameFilter()->setText(QStringLiteral("diagwinpassing"));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // With exactly one row left by the filter, row 0 below is certain to be the passing flag's.
  ASSERT_EQ(dialog.List()->topLevelItemCount(), 1);
  // From here on the row stands for a flag that no longer exists, and the click has to notice this
  // and log it.
  delete passing;
  dialog.List()->topLevelItem(0)->setCheckState(CSetupDebug::kOutputColumn, Qt::Checked);
  dialog.OnRowClicked(0);
  EXPECT_TRUE(log.Contains("somehow the list of SDebug's and the actual number of SDebugs got out of step"));
}

namespace {

/// Silence, rendered as asked.
class SilentSource : public AudioCacheSource {
 public:
  bool FillBufferWithSamples(void* buffer, const SAMPLE64&, int32_t count, int32_t bytesPerSample, bool, bool,
                             bool) override {
    // `count` is in samples, so the number of bytes is their product; the true result reports the
    // samples as delivered.
    std::memset(buffer, 0, std::size_t(count) * std::size_t(bytesPerSample));
    return true;
  }
};

/// Stopped at a position: the cache fills centred on it.
class StoppedAt : public AudioCacheEngine {
 public:
  explicit StoppedAt(int64_t at) : m_at(at) {}
  // Velocity 0 means standing still, so the cache has no direction of play to favour and spreads
  // evenly about the position.
  double GetPlayVelocity() override { return 0; }
  SAMPLE64 GetPlayPosition() override { return SAMPLE64(m_at); }
  double GetCacheVelocityLimit() override { return 20000; }

 private:
  int64_t m_at;
};

/// A track cache holding `capacity` samples centred on `centre`.
Ptr<AudioTrack> CachedTrack(int32_t capacity, int64_t centre) {
  // The cache is sized in bytes, at 4 for each sample: 200,000 samples ask for 800,000 bytes.
  Ptr<AudioCache> cache(new AudioCache(capacity * 4));
  SilentSource source;
  StoppedAt engine(centre);
  // Source and engine are locals that end with this function, so the filling has to be done within
  // this call; a result of 1 is taken as success.
  EXPECT_EQ(cache->SetupCache(source, engine, true, false, nullptr), 1);
  return Ptr<AudioTrack>(new AudioTrack(cache));
}

/// A video cache of a number of frame slots, every third frame loaded.
class SlotCache : public VCache {
 public:
  // The slot count decides how many cells the window has to draw; the overrides that return frames
  // hand back empty pointers, as only the count and the cached state matter here.
  explicit SlotCache(int32_t count) : m_slots(count) {}
  const char* GetClassName() const override { return "SlotCache"; }
  int32_t Setup(const Ptr<SimplePlaylist>&, const Ptr<VObject>&, bool, bool, int32_t) override { return 0; }
  int32_t Update(const Ptr<SimplePlaylist>&, const Ptr<VObject>&, const SAMPLE64&) override { return 0; }
  Ptr<VVideoFrameBuffer> GetFrame(Ptr<VVideoFrameBuffer>*, int32_t) override { return {}; }
  Ptr<VVideoFrameBuffer> FindFrame(Ptr<VVideoFrameBuffer>*, int32_t) override { return {}; }
  Ptr<VVideoFrameBuffer> AddTimeCodeToFrame(const Ptr<VVideoFrameBuffer>&, int32_t, int32_t) override { return {}; }
  Ptr<VVideoFrameBuffer> GetFrameAt(Ptr<VVideoFrameBuffer>*, int32_t) override { return {}; }
  Ptr<VVideoFrameBuffer> GetHeldFrame(Ptr<VVideoFrameBuffer>*) override { return {}; }
  void ClearFrameFlags() override {}
  void GetDimensions(int32_t*, int32_t*) override {}
  void GetTextExtent(int32_t*, int32_t*) override {}
  int32_t GetMode() override { return 0; }
  void PrepareFrames(int32_t, int32_t, const Ptr<VObject>&) override {}
  void SetFlag(uint8_t) override {}
  void RequestReset() override {}
  bool TakeReloaded() override { return false; }
  bool IsBusy() override { return false; }
  int32_t GetFrameSlotCount() override { return m_slots; }
  // Any thirty consecutive frames hold exactly ten multiples of three, so the expected number of
  // blue cells does not depend on which frame the row starts with.
  bool IsFrameCached(const FRAME& f) override { return f.GetValue() % 3 == 0; }

 private:
  int32_t m_slots;
};

Ptr<VideoTrack> VideoTrackWithSlots(int32_t count) {
  Ptr<VideoTrack> track(new VideoTrack());
  track->SetVideoCache(Ptr<VCache>(new SlotCache(count)));
  return track;
}

// Both the window's time and the centre of the test caches are based on this position, which is
// what places the bars relative to the play head.
constexpr int64_t kNow = 2000000;

/// Opens the window over the tracks, stopped at kNow, and lets the first tick size it.
void OpenOver(CCacheDisplayDlg& dialog, const Ptr<TrackList>& tracks, int32_t speed = 0) {
  // Set before the window is shown, so that its refresh waits for the test clock and not for real
  // time.
  dialog.Timers().SetClockDriven(true);
  dialog.SetTracks(tracks);
  // `speed` is captured by value because the dialog keeps calling these functions after this
  // helper has returned.
  dialog.SetTimeSource([] { return SAMPLE64(kNow); }, [speed] { return speed; });
  dialog.show();
  // A failed ASSERT leaves only this helper; the calling test carries on with a window that has
  // had no tick.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The clock must move a full refresh period first, otherwise DeliverDue finds nothing due and
  // the window keeps its unsized state.
  GuiTestClock().AdvanceMilliseconds(CCacheDisplayDlg::kRefreshMs);
  dialog.Timers().DeliverDue();
}

QImage Rows(CCacheDisplayDlg& dialog) {
  QImage image(dialog.size(), QImage::Format_ARGB32);
  // This grey doubles as the mark for "nothing painted here": the tests look for it where a row
  // must stay empty.
  image.fill(0xFF404040u);
  QPainter painter(&image);
  dialog.DrawRows(painter);
  return image;
}

}  // namespace

TEST(CacheDisplay, ThirtyThreeTracksDrawFourPixelRowsAroundThePlayHead) {
  ScopedConfigFolder config;
  Ptr<TrackList> tracks(new TrackList());
  // Sizes cycle from 100,000 to 280,000 samples, while the centres run from 1,600,000 to
  // 2,400,000, so the bars wander from left of the play head to right of it.
  for (int i = 0; i < 33; ++i)
    tracks->AddTail(Ptr<VTrack>(CachedTrack(100000 + 30000 * (i % 7), kNow - 400000 + 25000 * i)));
  CCacheDisplayDlg dialog;
  // The label shows the speed divided by 10,000, so 25000 reads "2.5".
  OpenOver(dialog, tracks, 25000);
  EXPECT_EQ(dialog.RowHeight(), 4);
  EXPECT_TRUE(dialog.IsSized());
  // Each track adds its row height plus 3 to the window: 33 x 7 + 50 = 281 pixels.
  EXPECT_EQ(dialog.size(), QSize(360, 33 * 7 + 50));
  EXPECT_EQ(static_cast<QLabel*>(dialog.Control(CCacheDisplayDlg::kVelocityId))->text(), QStringLiteral("2.5"));
  const QImage rows = Rows(dialog);
  // Row 32 stands 32 x 6 pixels down: blue over the cache, red outside it, the play head white.
  const int y = 32 * 6 + 28 + 1;
  EXPECT_EQ(rows.pixel(CCacheDisplayDlg::kPlayHeadX, y), 0xFFFFFFFFu);
  // The last cache holds 220,000 samples around 2,400,000 and so begins 290,000 after the play
  // head, which leaves the bar's left end outside it.
  EXPECT_EQ(rows.pixel(CCacheDisplayDlg::kBarLeft, y), 0xFFFF0000u);
  const PictureCheckResult r =
      CheckPicture(rows, QStringLiteral(ORVIX_TEST_DATA_DIR "/goldens/CacheDisplay_33_tracks.png"),
                   GuiPictureFolder("gui_dialogs"), QStringLiteral("CacheDisplay_33_tracks"), {8, 0.01});
  EXPECT_TRUE(r.matches) << r.message.toStdString();
}

TEST(CacheDisplay, FewTracksDrawTwentyPixelRowsAndATrackWithoutACacheStaysEmpty) {
  ScopedConfigFolder config;
  Ptr<TrackList> tracks(new TrackList());
  tracks->AddTail(Ptr<VTrack>(CachedTrack(200000, kNow)));
  tracks->AddTail(Ptr<VTrack>(new AudioTrack()));  // no cache
  tracks->AddTail(Ptr<VTrack>(VideoTrackWithSlots(30)));
  CCacheDisplayDlg dialog;
  OpenOver(dialog, tracks);
  EXPECT_EQ(dialog.RowHeight(), 20);
  // The same sum with 20-pixel rows: 3 x 23 + 50 = 119.
  EXPECT_EQ(dialog.size(), QSize(360, 3 * 23 + 50));
  EXPECT_EQ(static_cast<QLabel*>(dialog.Control(CCacheDisplayDlg::kVelocityId))->text(), QStringLiteral("0.0"));
  const QImage rows = Rows(dialog);
  // Row 0: the cache's 100,000 samples each side are about 25 pixels each side of the play head.
  EXPECT_EQ(rows.pixel(CCacheDisplayDlg::kPlayHeadX + 20, 38), 0xFF0000FFu);
  // 200,000 samples put 25 pixels on each side at about 4,000 samples a pixel, so 20 pixels out is
  // still cached and 30 is not.
  EXPECT_EQ(rows.pixel(CCacheDisplayDlg::kPlayHeadX + 30, 38), 0xFFFF0000u);
  EXPECT_EQ(rows.pixel(CCacheDisplayDlg::kPlayHeadX - 30, 38), 0xFFFF0000u);
  // Row 1 (no cache): nothing between its top and bottom.
  for (int x = 0; x < 360; ++x) ASSERT_EQ(rows.pixel(x, 22 + 28 + 10), 0xFF404040u) << x;
  // Row 2 (video, 30 frames): cells 10 pixels wide from y = 2 x 27 + 28, every third one blue.
  int blue = 0, red = 0;
  // Samples the middle of each cell, 5 pixels in, to keep clear of its edges.
  for (int cell = 0; cell < 30; ++cell) {
    const QRgb p = rows.pixel(CCacheDisplayDlg::kBarLeft + cell * 10 + 5, 2 * 27 + 28 + 10);
    blue += p == 0xFF0000FFu;
    red += p == 0xFFFF0000u;
  }
  EXPECT_EQ(blue, 10);
  // Ten and twenty add up to all thirty cells, so none was left unpainted or drawn in another
  // colour.
  EXPECT_EQ(red, 20);
}

TEST(CacheDisplay, AVideoCacheOfMoreThan128FramesPaintsNoCellsAndSaysSo) {
  ScopedConfigFolder config;
  LogCapture log;
  Ptr<TrackList> tracks(new TrackList());
  // One frame over the limit next to one exactly on it; the refused row must not stop the one
  // after it from being drawn.
  tracks->AddTail(Ptr<VTrack>(VideoTrackWithSlots(129)));
  tracks->AddTail(Ptr<VTrack>(VideoTrackWithSlots(128)));
  CCacheDisplayDlg dialog;
  OpenOver(dialog, tracks);
  const QImage rows = Rows(dialog);
  EXPECT_TRUE(log.Contains("Err - too many video frames to generate cache display"));
  for (int x = 0; x < 360; ++x) ASSERT_EQ(rows.pixel(x, 28 + 10), 0xFF404040u) << x;
  EXPECT_NE(rows.pixel(CCacheDisplayDlg::kBarLeft, 27 + 28 + 10), 0xFF404040u);  // 128 frames: 2-pixel cells
}

TEST(DiskCachesWindow, ShowsEachCacheAndSwitchesIt) {
  ScopedConfigFolder config;
  ScopedTempFolder folder("orvix-vuveveduvide");
  // A cache of 2 GiB of compressed blocks; its file is never built during the test.
  Ptr<DiskCache> cache(new DiskCache());
  cache->SetBuildPauses(600000, 10);
  // The size is one more than a 32-bit signed integer can hold, so it has to travel as 64 bits all
  // the way to the text in the window.
  ASSERT_TRUE(cache->Configure(DiskCache::kCompressedBlockSize,
                               plat::Utf8ToUtf16((folder / "vuveveduvide.cache").string()).c_str(),
                               int64_t(2147483648LL)));
  cache->SetEnabled(true);
  SetupVuvevedUvide dialog;
  dialog.Timers().SetClockDriven(true);
  // The window asks for its caches through functions, and a null answer stands for a cache that
  // does not exist. `cache` is captured by reference, which works because it is declared before
  // the dialog and so outlives it.
  dialog.SetCaches([] { return static_cast<DiskCache*>(nullptr); }, [&cache] { return cache.get(); });
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Reads through the Qt property, so one helper serves labels and check boxes alike.
  const auto text = [&dialog](int id) { return dialog.Control(id)->property("text").toString().toStdString(); };
  // 2,147,483,648 bytes in 8,192 blocks makes 262,144 bytes a block.
  EXPECT_NE(text(SetupVuvevedUvide::kCompressedFileId).find("\t2.000000 Gb \t8192 blocks"), std::string::npos)
      << text(SetupVuvevedUvide::kCompressedFileId);
  EXPECT_EQ(text(SetupVuvevedUvide::kCompressedCountsId), "0 frames cached\t 0 frames cache hit");
  auto* compressed = static_cast<QCheckBox*>(dialog.Control(SetupVuvevedUvide::kCompressedEnabledId));
  EXPECT_TRUE(compressed->isChecked());
  // The DV cache was never made: its part stays as the template has it, its switch does nothing.
  EXPECT_EQ(text(SetupVuvevedUvide::kDvStateId), "Idle");
  EXPECT_EQ(text(SetupVuvevedUvide::kDvFileId), "");
  auto* dv = static_cast<QCheckBox*>(dialog.Control(SetupVuvevedUvide::kDvEnabledId));
  QTest::mouseClick(dv, Qt::LeftButton);
  EXPECT_FALSE(dv->isChecked());
  // A click switches the cache at once.
  QTest::mouseClick(compressed, Qt::LeftButton);
  EXPECT_FALSE(cache->IsEnabled());
  // Switched behind the window's back this time: the box can only catch up at the next refresh,
  // which the clock step brings about.
  cache->SetEnabled(true);
  GuiTestClock().AdvanceMilliseconds(SetupVuvevedUvide::kRefreshMs);
  dialog.Timers().DeliverDue();
  EXPECT_TRUE(compressed->isChecked());
  dialog.close();
}

TEST(DiagnosticWindows, EachCommandShowsItsWindowAndTakesItDownAgain) {
  ScopedConfigFolder config;
  // Declared before the holder, so the parent widget is still there when the holder is destroyed.
  QWidget frame;
  DiagnosticWindows windows(&frame);
  windows.ToggleDebugFlags();
  ASSERT_NE(windows.DebugFlags(), nullptr);
  EXPECT_TRUE(windows.IsDebugFlagsShown());
  windows.ToggleDebugFlags();
  EXPECT_EQ(windows.DebugFlags(), nullptr);
  // A hidden window is made afresh.
  windows.ToggleCacheStatus(Ptr<TrackList>(new TrackList()));
  // QPointer turns null when its object is destroyed, so the check below proves that the old
  // window was deleted and not just left hidden.
  QPointer<CCacheDisplayDlg> first = windows.CacheStatus();
  ASSERT_NE(first, nullptr);
  first->hide();
  // A toggle that went by existence would only remove the hidden window; this one has to replace
  // it and show the new one within the same call.
  windows.ToggleCacheStatus(Ptr<TrackList>(new TrackList()));
  EXPECT_EQ(first, nullptr);
  EXPECT_TRUE(windows.IsCacheStatusShown());
  // The disk caches by existence: a second command takes the window down.
  int hides = 0;
  windows.ToggleDiskCaches([&hides] { ++hides; });
  ASSERT_NE(windows.DiskCaches(), nullptr);
  // OK runs the callback once but leaves the window object in place, so the next toggle removes it
  // and does not open another.
  windows.DiskCaches()->OnOK();
  EXPECT_EQ(hides, 1);
  windows.ToggleDiskCaches({});
  EXPECT_EQ(windows.DiskCaches(), nullptr);
  // The cache status window is still open at this point, which gives CloseAll something to take
  // down.
  windows.CloseAll();
  EXPECT_EQ(windows.CacheStatus(), nullptr);
}

TEST(ProjectOverview, WithoutProjectTimesItSpansHalfADayAndSaysSo) {
  ScopedConfigFolder config;
  LogCapture log;
  CSmallView view;
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_TRUE(view.windowFlags() & Qt::FramelessWindowHint);
  SAMPLE64 start, end;
  view.ProjectTimes(start, end);
  EXPECT_EQ(start.GetSamples(), 0);
  // The end is the last sample inside the span, hence one less than the half day's count.
  EXPECT_EQ(end.GetSamples(), int64_t(GetHalfSamplesPerDay()) - 1);
  EXPECT_TRUE(log.Contains("Warning: GetProjectTimes: endTime < startTime"));
  const QImage picture = view.Picture();
  EXPECT_EQ(picture.size(), view.rect().size());
  QWidget frame;
  DiagnosticWindows windows(&frame);
  // Unlike the view above, this one is made and removed by the holder; null is accepted for both
  // commands.
  windows.ToggleProjectOverview(nullptr);
  EXPECT_NE(windows.ProjectOverview(), nullptr);
  windows.ToggleProjectOverview(nullptr);
  EXPECT_EQ(windows.ProjectOverview(), nullptr);
}
