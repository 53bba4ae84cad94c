// Sixteen threads look media up by identity while a rescan rebuilds the device and
// folder lists and the Dsm thread loads folder databases.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "media/store/DataSourceManager.h"
#include "media/store/VMedia.h"
#include "media/store/tests/DataSourceManagerFixture.h"

namespace {

constexpr int kThreads = 16;
constexpr int kFiles = 12;

TEST_F(DataSourceManagerTest, SixteenLookupThreadsARescanAndTheScanThreadShareOneObjectPerIdentity) {
  FormatDevice(u"M:\\", u"Alpha");
  for (int i = 0; i < kFiles; ++i) WriteWave("TarvexAU/Media/take" + std::to_string(i) + ".wav", 64);
  Start();
  std::vector<MediaGuid> guids;
  MediaFileIdentity any;
  for (int i = 0; i < kFiles; ++i) {
    const std::u16string path = u"M:\\TarvexAU\\Media\\take" + plat::Utf8ToUtf16(std::to_string(i)) + u".wav";
    guids.push_back(manager->GetGuidForFile(path.c_str(), any, nullptr, true));
    ASSERT_FALSE(guids.back().IsNull());
  }
  // A restart: the identities are known to the folder database only, and the scan
  // thread loads it while the lookups run.
  SetConfigCommandLine(u"");
  NewManager();
  Start();

  // Every thread misses every identity at about the same time: one object each.
  std::vector<std::vector<VMedia*>> seen(kThreads, std::vector<VMedia*>(kFiles, nullptr));
  std::atomic<int> ready{0};
  auto lookups = [&](int t, int rounds, bool firstPass) {
    ++ready;
    while (firstPass && ready.load() < kThreads) std::this_thread::yield();
    for (int r = 0; r < rounds; ++r) {
      for (int i = 0; i < kFiles; ++i) {
        const int f = (i + t) % kFiles;
        Ptr<VMedia> media = manager->GetMediaFromGuid(guids[f], nullptr, true);
        if (!media) continue;
        if (seen[t][f] == nullptr) seen[t][f] = media.get();
        EXPECT_EQ(seen[t][f], media.get());
      }
    }
  };
  // Wait for the databases so that the first pass can find every identity.
  ASSERT_TRUE(manager->WaitForUrgentScan(Ptr<VProgressDisplay>()) || manager->IsScanPassComplete());
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(lookups, t, 1, true);
    for (auto& thread : threads) thread.join();
  }
  std::vector<VMedia*> first(kFiles, nullptr);
  for (int f = 0; f < kFiles; ++f) {
    first[f] = seen[0][f];
    ASSERT_NE(first[f], nullptr) << f;
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][f], first[f]) << t << " " << f;
  }
  EXPECT_EQ(manager->CountMediaOfType(-1), kFiles);

  // Lookups go on while a rescan replaces the lists and the scan thread runs.
  std::atomic<bool> rescanning{true};
  std::thread rescan([&] {
    // Each rescan lists new folder objects; the woken scan thread loads their
    // databases while the lookups walk the lists.
    for (int i = 0; i < 3; ++i) {
      manager->RescanDevices(Ptr<VProgressDisplay>(), false);
      manager->WakeScanThread();
    }
    manager->RebuildMediaFoldersList();
    manager->WakeScanThread();
    rescanning = false;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      do {
        lookups(t, 2, false);
        EXPECT_TRUE(manager->IsPathOnMediaDevice(u"M:\\x"));
        EXPECT_FALSE(manager->GetMediaDir().empty());
        // The folder list is the old one or the new one, never a part of either, and
        // the files stay findable while the rescan runs.
        Ptr<MediaFolderList> folders = manager->GetMediaFolders();
        ASSERT_TRUE(folders);
        EXPECT_EQ(folders->GetCount(), 1);
        MediaFileIdentity take;
        take.name = u"take" + plat::Utf8ToUtf16(std::to_string(t % kFiles)) + u".wav";
        EXPECT_TRUE(manager->FindFileInMediaFolders(take));
      } while (rescanning.load());
    });
  }
  rescan.join();
  for (auto& thread : threads) thread.join();
  for (int f = 0; f < kFiles; ++f) {
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t][f], first[f]);
  }
  EXPECT_EQ(manager->CountMediaOfType(-1), kFiles);
  EXPECT_EQ(DeviceNames(manager->GetDeviceList()), u"Alpha");
}

TEST_F(DataSourceManagerTest, TemporaryMediaAddedFromManyThreadsGetDistinctIdentities) {
  Start();
  std::vector<std::thread> threads;
  std::vector<std::vector<Ptr<VMedia>>> made(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        Ptr<VMedia> media(new VMedia());
        EXPECT_TRUE(manager->AddTemporaryMedia(media, nullptr));
        made[t].push_back(media);
        EXPECT_EQ(manager->GetMediaFromGuid(media->GetGuid(), nullptr, false).get(), media.get());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(manager->GetTemporaryMediaCount(), 400);
}

}  // namespace
