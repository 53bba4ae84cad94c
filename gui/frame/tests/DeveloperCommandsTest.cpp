// The developer commands of the Help menu: shown only with "-PEMRICK", their names and
// ids, the error report of index 9, the generated clips, and the ids past the last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/VException.h"
#include "gui/draw/MenuResource.h"
#include "gui/frame/DeveloperCommands.h"
#include "gui/frame/MainFrameMenus.h"
#include "platform/WinText.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoTrack.h"

namespace {

// Builds real main frame menus and runs developer commands by index against a real edit engine,
// then compares what the menu and the tracks hold afterwards. The menu half sets the command line,
// makes the menu, finds the Help popup and reduces it to name and id pairs. The command half makes
// a project, picks a current track, calls Run and reads the clips back from the tracks. The
// command line and the exception handler are shared by the whole process, so the test that sets
// one also clears it before it ends.
std::shared_ptr<MenuResource> HelpPopup(const MenuResource& bar) {
  for (int i = 0; i < bar.GetMenuItemCount(); ++i)
    if (bar.GetMenuString(i) == u"&Help") return bar.GetSubMenu(i);
  return nullptr;
}

// Keeps the menu's own order, so an entry's place in the result can be checked against the number
// in its name. Entries with ids outside the developer range are dropped.
std::vector<std::pair<std::u16string, int>> DeveloperItems(const MenuResource& help) {
  std::vector<std::pair<std::u16string, int>> items;
  for (int i = 0; i < help.GetMenuItemCount(); ++i) {
    const int id = help.GetMenuItemID(i);
    if (id >= DeveloperCommands::kFirstCommand && id <= DeveloperCommands::kLastCommand)
      items.emplace_back(help.GetMenuString(i), id);
  }
  return items;
}

// Only non-fatal reports leave a message; the other callbacks are empty. Comparing the whole
// vector therefore also shows how many reports came.
struct SeenErrors : VExceptionHandler {
  void OnNonFatalException(const VException& record) override { messages.emplace_back(record.GetMessage()); }
  void OnFatalException() override {}
  void OnDirectXException(const DirectXException&) override {}
  void OnFatalExceptionText(char16_t*, std::size_t) override {}
  std::vector<std::u16string> messages;
};

TEST(DeveloperCommands, TheHelpMenuGainsTheTwentyTwoOnlyWithTheSwitch) {
  ScopedConfigFolder config;
  // Expected counts are 0, 0 and 22: the lower case spelling does not match, while the trailing S
  // still leaves the switch inside the line.
  for (const char16_t* line : {u"orvixzet", u"orvixzet -pemrick", u"orvixzet -PEMRICKS"}) {
    SetConfigCommandLine(line);
    // Made anew on each pass, after the command line is set, because the items depend on the
    // switch.
    const auto bar = MakeMainFrameMenu(kStandardMenu);
    ASSERT_TRUE(bar);
    const auto help = HelpPopup(*bar);
    ASSERT_TRUE(help);
    // Case counts; the switch is found anywhere in the line.
    const bool wanted = std::u16string(line).find(u"-PEMRICK") != std::u16string::npos;
    EXPECT_EQ(DeveloperItems(*help).size(), wanted ? 22u : 0u) << plat::Utf16ToUtf8(line);
  }
  SetConfigCommandLine(u"orvixzet -PEMRICK");
  const auto items = DeveloperItems(*HelpPopup(*MakeMainFrameMenu(kStandardMenu)));
  ASSERT_EQ(items.size(), 22u);
  // Ids run on from the first by index: 34329 + 10 = 34339 and 34329 + 21 = 34350. Index 10 has no
  // name but still keeps its number and its place.
  EXPECT_EQ(items[0], std::make_pair(std::u16string(u"0: DSM Diagnostic"), 34329));
  EXPECT_EQ(items[10], std::make_pair(std::u16string(u"10: "), 34339));
  EXPECT_EQ(items[21], std::make_pair(std::u16string(u"21: Sync Clip"), 34350));
  // Valid indexes are 0 to 21, so 22 and -1 test the fallback name just past the end and just
  // before the start.
  EXPECT_STREQ(DeveloperCommands::Name(22), "Pemrick");
  EXPECT_STREQ(DeveloperCommands::Name(-1), "Pemrick");
  SetConfigCommandLine(u"");
}

TEST(DeveloperCommands, TheErrorReportGoesOnAndTheGeneratedClipsLandOnTheCurrentTrack) {
  ScopedConfigFolder config;
  EditEngine edit;
  Ptr<VProjectInfo> info(new VProjectInfo());
  info->name = u"Developer";
  ASSERT_TRUE(edit.NewProject(info));
  // The project gets a sound track alone, which is what lets index 20 be tested without a video
  // track.
  ASSERT_TRUE(edit.AddTrack(Ptr<VTrack>(new AudioTrack())));
  edit.SetCurrentTrack(0);
  const Ptr<VTrack> track = edit.GetCurrentTrack();
  ASSERT_TRUE(track);

  SeenErrors errors;
  // The handler is a local object passed by address, so it is taken out again right after the one
  // command whose report is wanted.
  SetExceptionHandler(&errors);
  DeveloperCommands::Run(9, &edit, nullptr);
  SetExceptionHandler(nullptr);
  EXPECT_EQ(errors.messages, std::vector<std::u16string>{u"WHAT"});

  // Indexes that do nothing, and those past the last, change nothing.
  for (const int index : {8, 10, 11, 12, 22, 70}) DeveloperCommands::Run(index, &edit, nullptr);
  EXPECT_EQ(track->GetClipCount(), 0);

  // No video track: the video generator places nothing (never a picture on a sound track).
  DeveloperCommands::Run(20, &edit, nullptr);
  EXPECT_EQ(track->GetClipCount(), 0);

  struct Case {
    int index;
    const char16_t* name;
  };
  for (const Case& c : {Case{18, u"Sine wave"}, Case{19, u"Triangle wave"}, Case{21, u"Sync"}}) {
    // Clips pile up over the passes, so the count is compared with the one just before: 0 to 1, 1
    // to 2, 2 to 3.
    const int before = track->GetClipCount();
    DeveloperCommands::Run(c.index, &edit, nullptr);
    ASSERT_EQ(track->GetClipCount(), before + 1) << c.index;
    // Each lands at the play head (0 without an engine), 300 frames long, on top.
    const Ptr<VClip> clip = track->GetTopLayeredClip(SAMPLE64(int64_t(0)));
    ASSERT_TRUE(clip) << c.index;
    EXPECT_EQ(std::u16string(clip->GetName()), c.name);
    EXPECT_EQ(clip->GetDuration(), SAMPLE64(FRAME(300))) << c.index;
  }
}

}  // namespace

namespace {

TEST(DeveloperCommands, TheVideoGeneratorGoesOntoTheVideoTrackWhateverTrackIsCurrent) {
  ScopedConfigFolder config;
  EditEngine edit;
  Ptr<VProjectInfo> info(new VProjectInfo());
  info->name = u"Developer";
  ASSERT_TRUE(edit.NewProject(info));
  ASSERT_TRUE(edit.AddTrack(Ptr<VTrack>(new VideoTrack())));
  ASSERT_TRUE(edit.AddTrack(Ptr<VTrack>(new AudioTrack())));
  ASSERT_TRUE(edit.HasVideoTrack());
  // Track 1 is the sound track. With it current, the clip can reach track 0 only if the command
  // looks for the video track itself.
  edit.SetCurrentTrack(1);
  const Ptr<VTrack> video = edit.GetTrack(0);
  DeveloperCommands::Run(20, &edit, nullptr);
  ASSERT_EQ(video->GetClipCount(), 1);
  const Ptr<VClip> clip = video->GetTopLayeredClip(SAMPLE64(int64_t(0)));
  ASSERT_TRUE(clip);
  EXPECT_EQ(std::u16string(clip->GetName()), u"Signal");
  // The video signal is 10 frames long, against 300 for the sound clips.
  EXPECT_EQ(clip->GetDuration(), SAMPLE64(FRAME(10)));
  EXPECT_EQ(edit.GetCurrentTrack()->GetClipCount(), 0);
  // A sound clip never goes onto the video track.
  edit.SetCurrentTrack(0);
  DeveloperCommands::Run(18, &edit, nullptr);
  // The one clip is still the signal placed above.
  EXPECT_EQ(video->GetClipCount(), 1);
}

}  // namespace
