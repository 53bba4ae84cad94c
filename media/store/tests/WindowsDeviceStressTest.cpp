// Threads that name files in folders the device does not list yet make each folder
// once, while another thread rebuilds the media folder list from the device's folders
// and walks them: a rebuild for each folder the makers ask for
// (base/tests/StressPace.h), as rebuilding freely could keep the device's and the
// manager's locks from the makers.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/StressPace.h"
#include "media/store/WindowsDeviceFolder.h"
#include "media/store/tests/DataSourceManagerFixture.h"

namespace {

constexpr int kThreads = 6;
constexpr int kFolders = 8;

std::u16string ReelFile(int reel) {
  return u"M:\\TarvexAU\\Media\\Reel " + plat::Utf8ToUtf16(std::to_string(reel)) + u"\\take.wav";
}

std::multiset<std::u16string> PathsOf(const Ptr<DeviceFolderList>& folders) {
  std::multiset<std::u16string> paths;
  if (!folders) return paths;
  DeviceFolderList::Position position;
  for (Ptr<DeviceFolder> f = folders->GetFirst(position); position; f = folders->GetNext(position)) {
    paths.insert(static_cast<WindowsDeviceFolder*>(f.get())->GetPath());
  }
  return paths;
}

TEST_F(DataSourceManagerTest, FoldersMadeForPathsFromManyThreadsAreListedOnce) {
  FormatDevice(u"M:\\", u"Alpha");
  for (int reel = 0; reel < kFolders; ++reel) {
    WriteWave("TarvexAU/Media/Reel " + std::to_string(reel) + "/take.wav", 64);
  }
  Start();
  Ptr<WindowsDevice> device = manager->FindDeviceForPath(u"M:\\x");
  ASSERT_TRUE(device);

  std::vector<std::vector<DeviceFolder*>> seen(kThreads, std::vector<DeviceFolder*>(kFolders, nullptr));
  std::atomic<int> ready{0};
  StressPace asked(1);
  std::thread walker([&] {
    // Rebuilds and walks the lists the makers grow, as the media device dialog does.
    StressPace::Turns turns(asked);
    while (turns.Take()) {
      manager->RebuildMediaFoldersList();
      device->SetPermanent(true);
      for (const auto& path : PathsOf(device->GetFolders())) EXPECT_FALSE(path.empty());
      EXPECT_TRUE(device->GetFolder(0));
    }
  });
  std::vector<std::thread> makers;
  for (int t = 0; t < kThreads; ++t) {
    makers.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kFolders; ++i) {
        const int reel = (i + t) % kFolders;
        const std::u16string file = ReelFile(reel);
        asked.Step();
        // Half the threads come through the manager, half give the device a file.
        Ptr<DeviceFolder> folder = t % 2 == 0 ? manager->FindFolderForPath(file.c_str())
                                              : device->FindOrMakeFolder(file.c_str());
        ASSERT_TRUE(folder) << reel;
        seen[t][reel] = folder.get();
      }
    });
  }
  for (auto& thread : makers) thread.join();
  asked.End();
  walker.join();

  for (int reel = 0; reel < kFolders; ++reel) {
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][reel], seen[0][reel]) << t << " " << reel;
  }
  const std::multiset<std::u16string> listed = PathsOf(device->GetFolders());
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(kFolders + 1));
  for (int reel = 0; reel < kFolders; ++reel) {
    EXPECT_EQ(listed.count(u"TarvexAU\\Media\\Reel " + plat::Utf8ToUtf16(std::to_string(reel))), 1u) << reel;
  }
  // The manager lists each folder once, and the device file keeps every one of them.
  Ptr<MediaFolderList> folders = manager->GetMediaFolders();
  ASSERT_TRUE(folders);
  std::multiset<std::u16string> entered;
  MediaFolderList::Position position;
  for (Ptr<DeviceFolder> f = folders->GetFirst(position); position; f = folders->GetNext(position)) {
    entered.insert(static_cast<WindowsDeviceFolder*>(f.get())->GetPath());
  }
  EXPECT_EQ(entered, listed);
  Ptr<WindowsDevice> reread(new WindowsDevice(u"M:\\"));
  ASSERT_TRUE(reread->ProbeDevice());
  EXPECT_EQ(PathsOf(reread->GetFolders()), listed);
}

}  // namespace
