// A thread that walks the tracks beside the editing thread (the program's cache thread)
// takes its copy of the track list under the engine lock. Here one thread copies the
// list round after round, and asks each track it got for its kind and name, while the
// test thread makes new projects, adds and removes tracks. Every copy must be a whole
// list of live tracks; the thread sanitizer build sees whether anything was read
// without the lock. The copying thread takes a few copies for each round of the test
// thread (base/tests/StressPace.h): looping freely on the engine lock, it could keep
// the rounds waiting for it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/tests/StressPace.h"
#include "timeline/edit/tests/ProjectTestSupport.h"

namespace {

class TrackCopyStressTest : public projecttest::ProjectTest {};

TEST_F(TrackCopyStressTest, CopiesAreWholeListsWhileProjectsAreReplaced) {
  MakeProject(1, 4, 2);
  std::atomic<int> copies{0};
  std::atomic<int> busy{0};
  std::atomic<int> bad{0};
  StressPace pace(2);
  std::thread walker([&] {
    std::vector<Ptr<VTrack>> tracks;
    int round = 0;
    StressPace::Turns turns(pace);
    while (turns.Take()) {
      // Both forms: the waiting one, and the one that gives up while the lock is held.
      const bool wait = (round++ % 2) == 0;
      if (!engine->CopyTracks(tracks, wait)) {
        if (wait || !tracks.empty()) bad.fetch_add(1);
        busy.fetch_add(1);
        std::this_thread::yield();
        continue;
      }
      // A whole list: none missing, at most the largest project's seven.
      if (tracks.size() > 7) bad.fetch_add(1);
      for (const Ptr<VTrack>& track : tracks) {
        if (!track) {
          bad.fetch_add(1);
          continue;
        }
        if (!track->IsOfMediaType(0) && !track->IsOfMediaType(1)) bad.fetch_add(1);
        if (track->GetName() == nullptr) bad.fetch_add(1);
      }
      copies.fetch_add(1);
    }
  });
  // The editing thread goes on until the walker has copied often enough to have met
  // every kind of change (or a generous deadline on a loaded machine).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int rounds = 0;
  while ((rounds < 200 || copies.load() < 200) && std::chrono::steady_clock::now() < deadline) {
    pace.Step();
    MakeProject(rounds % 2, 1 + rounds % 5, 1);
    if (rounds % 3 == 0) engine->RemoveAllTracks();
    if (rounds % 4 == 1) {
      ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
    }
    ++rounds;
  }
  pace.End();
  walker.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GE(copies.load(), 1);
  EXPECT_GE(rounds, 200);
}

}  // namespace
