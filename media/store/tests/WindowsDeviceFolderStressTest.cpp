// Several workstations (folder objects of their own) and several threads of one
// workstation (one shared folder object) associate files in one media folder at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "media/store/WindowsDeviceFolder.h"
#include "media/store/tests/MediaStoreFixture.h"

namespace {

// Drives WindowsDeviceFolder from many threads over the fixture's media store. One test saves
// records into a single folder's database and counts what a fresh object loads; the other looks up
// containers in two folders and checks every returned path. Files and container entries are set up
// before the threads start.
class WindowsDeviceFolderStressTest : public MediaStoreTest {};

TEST_F(WindowsDeviceFolderStressTest, ConcurrentSavesKeepEveryRecord) {
  constexpr int kThreads = 6;
  constexpr int kFilesPerThread = 8;
  std::filesystem::create_directories(Native("TarvexAU/Media"));
  for (int i = 0; i < 200; ++i) ui.PushAnswer(u"yes");  // keep waiting whenever a lock wait runs out
  auto makeFolder = [] {
    Ptr<WindowsDeviceFolder> folder(new WindowsDeviceFolder(u"TarvexAU\\Media"));
    folder->SetRootPath(u"M:\\");
    return folder;
  };
  // Threads 0, 2 and 4 use this object while 1, 3 and 5 make their own, so four objects compete
  // for one database.
  Ptr<WindowsDeviceFolder> shared = makeFolder();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number in the name means no two threads associate the same file, so 6 * 8 = 48
    // records are due.
    for (int f = 0; f < kFilesPerThread; ++f) Touch("TarvexAU/Media/t" + std::to_string(t) + "_" + std::to_string(f) + ".wav");
  }
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Even threads share one folder object; odd ones act as workstations of their own.
      Ptr<WindowsDeviceFolder> folder = t % 2 == 0 ? shared : makeFolder();
      const uint32_t fields[6] = {};
      for (int f = 0; f < kFilesPerThread; ++f) {
        const std::u16string name = plat::Utf8ToUtf16("t" + std::to_string(t) + "_" + std::to_string(f) + ".wav");
        EXPECT_TRUE(folder->AssociateFileToGuid(name.c_str(), 1, true, fields, nullptr).IsValid());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // A new object has to take its records from the stored database, so a save that dropped
  // another's records shows as fewer than 48.
  Ptr<WindowsDeviceFolder> reader = makeFolder();
  reader->LoadDatabase(false);
  EXPECT_EQ(reader->GetRecordCount(), kThreads * kFilesPerThread);
}

TEST_F(WindowsDeviceFolderStressTest, ContainerLookupsOfSeveralFoldersAtOnceGiveTheirOwnContainers) {
  const MediaGuid first = AllocMediaGuid(MediaGuid::kKindNativeAudio);
  const MediaGuid second = AllocMediaGuid(MediaGuid::kKindNativeAudio);
  Touch("A/one.zab");
  Touch("B/two.zab");
  store.containers[Native("A/one.zab").string()] = {first, 2};
  store.containers[Native("B/two.zab").string()] = {second, 2};
  Ptr<WindowsDeviceFolder> a(new WindowsDeviceFolder(u"A"));
  Ptr<WindowsDeviceFolder> b(new WindowsDeviceFolder(u"B"));
  a->SetRootPath(u"M:\\");
  b->SetRootPath(u"M:\\");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Cleared each round, so a path left from the previous lookup cannot pass for this one's
        // result.
        char16_t path[260] = {};
        // Thread 0 begins with A and thread 1 with B, and each then alternates, which keeps
        // lookups in both folders overlapping.
        const bool useA = (i + t) % 2 == 0;
        // A failed assertion returns from the lambda only: this thread stops, the others finish
        // and the joins still happen.
        ASSERT_TRUE((useA ? a : b)->FindZabFileForGuid((useA ? first : second).WithChannel(1), path));
        EXPECT_EQ(std::u16string(path), useA ? u"M:\\A\\one.zab" : u"M:\\B\\two.zab");
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
