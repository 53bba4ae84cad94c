// Sixteen threads look media up by identity while a rescan rebuilds the device and
// folder lists and the Dsm thread loads folder databases; transfers into native
// containers run on two threads at once. While the rescan runs, each lookup thread
// makes a few passes for each step of the rescan (base/tests/StressPace.h): sixteen
// threads looking up freely could keep the rescan from the lists' locks (the tree lock
// lets readers in ahead of a waiting writer).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/tests/StressPace.h"
#include "media/audio/ZabFile.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaTransferMap.h"
#include "media/store/VContext.h"
#include "media/store/VMedia.h"
#include "media/store/WaveSound.h"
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
  StressPace rescanSteps(2);
  std::thread rescan([&] {
    // Each rescan lists new folder objects; the woken scan thread loads their
    // databases while the lookups walk the lists.
    for (int i = 0; i < 3; ++i) {
      rescanSteps.Step();
      manager->RescanDevices(Ptr<VProgressDisplay>(), false);
      rescanSteps.Step();
      manager->WakeScanThread();
    }
    rescanSteps.Step();
    manager->RebuildMediaFoldersList();
    rescanSteps.Step();
    manager->WakeScanThread();
    rescanSteps.End();
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      StressPace::Turns turns(rescanSteps);
      // One pass at least, while the rescan runs or after it.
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
      } while (turns.Take());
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

/// A project that keeps its audio in native containers and names a new one on every
/// request, from any thread.
class ContainerProject : public VContext {
 public:
  bool SupportsAudio() const override { return true; }
  bool SupportsLiveSrc() const override { return true; }
  int32_t GetMaxClipNameLength() const override { return 64; }
  std::u16string GetMediaFolder() const override { return u"M:\\TarvexAU\\Media\\Reel1\\"; }
  std::u16string NewMediaFileName() override {
    return u"M:\\TarvexAU\\Media\\Reel1\\reel" + plat::Utf8ToUtf16(std::to_string(next++)) + u".zab";
  }
  bool StoresAudioInZabFiles() const override { return true; }
  std::atomic<int> next{0};
};

// Two consolidation jobs transfer into native containers at the same time: each gets
// a container of its own (a reusable one is never handed to both), both succeed, and
// every entry in the containers is a complete channel that a transfer answered.
TEST_F(DataSourceManagerTest, TwoTransfersOnTwoThreadsNeverShareAContainer) {
  FormatDevice(u"M:\\", u"Stage A");
  Touch("TarvexAU/Media/Reel1/.keep");
  constexpr int kFrames = 200000;  // two blocks and a bit a channel
  constexpr int kRounds = 10;
  std::vector<Ptr<VSound>> sources;
  std::vector<std::vector<int16_t>> expected;  // per source, both channels interleaved
  for (int f = 0; f < 2; ++f) {
    using namespace audio_fixture;
    Bytes data;
    std::vector<int16_t> samples;
    for (int i = 0; i < kFrames; ++i) {
      for (int ch = 0; ch < 2; ++ch) {
        const int16_t v = int16_t((i * (3 + f) + ch * 5000 + f * 11) & 0x7FFF);
        samples.push_back(v);
        PutLE(data, uint16_t(v), 2);
      }
    }
    expected.push_back(samples);
    const std::string name = "Sources/take" + std::to_string(f) + ".wav";
    const Bytes bytes = Wave({Chunk("fmt ", FmtBody(2, 48000, 16)), Chunk("data", data)});
    Touch(name, std::string(bytes.begin(), bytes.end()));
    Ptr<WaveSound> sound(new WaveSound());
    ASSERT_TRUE(sound->SetFilename((u"M:\\Sources\\take" + plat::Utf8ToUtf16(std::to_string(f)) + u".wav").c_str()));
    sound->SetGuid(MediaGuid(0x5150 + f, 0x77));
    sources.emplace_back(sound);
  }
  Start();
  Ptr<ContainerProject> project(new ContainerProject());
  manager->SetContext(Ptr<VContext>(project));

  std::vector<MediaTransferMap> maps(2 * kRounds);
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> ready{0};
    bool ok[2] = {false, false};
    std::vector<std::thread> jobs;
    for (int t = 0; t < 2; ++t) {
      jobs.emplace_back([&, t] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        ok[t] = manager->TransferAudioMediaToZabFile(Ptr<VMedia>(sources[size_t(t)]), 0, 0, 0,
                                                     Ptr<VContext>(project), Ptr<VProgressDisplay>(),
                                                     &maps[size_t(round * 2 + t)]);
      });
    }
    for (std::thread& job : jobs) job.join();
    EXPECT_TRUE(ok[0] && ok[1]) << "round " << round;
  }
  // After the first round every transfer found a container that was left free.
  EXPECT_EQ(project->next.load(), 2);

  // Every channel a transfer answered reads back as the source's channel.
  std::set<std::pair<MediaGuid, uint32_t>> answered;
  for (int m = 0; m < 2 * kRounds; ++m) {
    const int source = m % 2;
    ASSERT_EQ(maps[size_t(m)].GetCount(), 2u) << m;
    for (int ch = 0; ch < 2; ++ch) {
      const MediaTransferValue* value = maps[size_t(m)].Find(sources[size_t(source)]->GetGuid(), ch);
      ASSERT_NE(value, nullptr);
      EXPECT_TRUE(answered.insert({value->guid.WithChannel(0), value->guid.GetIndexField()}).second);
      Ptr<VMedia> media = manager->GetMediaFromGuid(value->guid, nullptr, true);
      VSound* sound = dynamic_cast<VSound*>(media.get());
      ASSERT_NE(sound, nullptr) << m << " " << ch;
      ASSERT_EQ(sound->GetNumSamples(), kFrames);
      std::vector<int16_t> got(kFrames);
      ASSERT_TRUE(sound->FillBufferWithSamples(got.data(), SAMPLE64(int64_t(0)), kFrames, 0, 2));
      for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(got[size_t(i)], expected[size_t(source)][size_t(i * 2 + ch)]) << m << " " << ch << " at " << i;
      }
    }
  }
  // The containers, opened again, list exactly those entries: none left over.
  ASSERT_TRUE(manager->ClearReusableFileList());
  size_t entries = 0;
  for (const auto& file : std::filesystem::directory_iterator(Native("TarvexAU/Media/Reel1"))) {
    if (file.path().extension() != ".zab") continue;
    ZabFile container;
    ASSERT_TRUE(container.OpenExisting(plat::Utf8ToUtf16("M:\\TarvexAU\\Media\\Reel1\\" +
                                                         file.path().filename().string()).c_str()));
    for (int32_t i = 0; i < container.GetEntryCount(); ++i) {
      EXPECT_EQ(container.GetEntry(i)->bytes, int64_t(kFrames) * 2);
      EXPECT_TRUE(answered.count({container.GetGuid().WithChannel(0), uint32_t(i)})) << i;
      ++entries;
    }
  }
  EXPECT_EQ(entries, answered.size());
}

}  // namespace
