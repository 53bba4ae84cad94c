// A dissolve's curve read by render threads while the editing thread replaces it, from
// the first read of a curve loaded from a project on.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FileArchive.h"
#include "timeline/model/LinearDissolve.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/tests/ClipTestSupport.h"
#include "timeline/model/tests/EditListTestSupport.h"

namespace {

// One saved dissolve is loaded anew for each round, then four reader threads query its curve while
// an editor thread keeps replacing it. The helper builds curves that meet at the given middle, so
// each has two segments and ends at 1. Readers rely on those shared traits to spot a half-replaced
// curve, whichever version they catch. Threads only count mismatches; the main thread judges the
// count once they have been joined.
Ptr<DissolveSegments> TwoSegments(float middle) {
  Ptr<DissolveSegments> curve(new DissolveSegments());
  curve->Insert(Ptr<VDissolveSegment>(new LinearSegment(0.0f, middle, 0.0f, 1.0f)));
  curve->Insert(Ptr<VDissolveSegment>(new LinearSegment(middle, 1.0f, 1.0f, 1.0f)));
  return curve;
}

TEST(DissolveCurveStress, ReadersOfALoadedCurveAndAnEditorReplacingItNeverMeetHalfWay) {
  ScopedSampleRate rate{48000};
  ScopedTempFolder folder{"orvix-dissolve-stress"};
  const std::u16string path = plat::Utf8ToUtf16((folder / "dissolve.prj").string());
  {
    Ptr<VideoClip> picture(new VideoClip());
    picture->SetDuration(S(96000));
    Ptr<LinearDissolve> shaped(new LinearDissolve(Ptr<VClip>(picture), Ptr<VClip>(), false));
    shaped->SetSegments(TwoSegments(0.5f));
    FileArchive out;
    out.Create(true, path.c_str());
    out.AddObject(Ptr<VObject>(shaped));
    out.StoreAll();
  }
  // Each round loads its own object, because the first read of a freshly loaded curve can be raced
  // only once per object.
  for (int round = 0; round < 20; ++round) {
    Ptr<LinearDissolve> dissolve;
    {
      FileArchive in;
      in.Create(false, path.c_str());
      dissolve = PtrCast<LinearDissolve>(in.GetNextObject());
    }
    ASSERT_TRUE(dissolve);
    std::atomic<bool> go{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
      readers.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 500; ++i) {
          SortedTreeBase::Position position;
          // The middle is 0.5 or 0.25, so 0.75 falls in the segment from there to 1 under either
          // curve.
          Ptr<VDissolveSegment> segment = dissolve->FindSegment(0.75, position);
          // Every curve this test makes has two segments; the second holds 0.75.
          if (!segment || segment->endPos != 1.0f || segment->startPos > 0.75f) ++bad;
          const Ptr<DissolveSegments> curve = dissolve->GetSegments();
          if (!curve || curve->GetCount() != 2) ++bad;
        }
      });
    }
    std::thread editor([&] {
      while (!go.load()) std::this_thread::yield();
      // Even passes set the middle to 0.5 and odd ones to 0.25, so neighbouring curves differ.
      for (int i = 0; i < 200; ++i) dissolve->SetSegments(TwoSegments(i % 2 ? 0.25f : 0.5f));
    });
    go = true;
    for (std::thread& r : readers) r.join();
    // Joining comes before the count is read and before the locals captured by reference go away.
    editor.join();
    EXPECT_EQ(bad.load(), 0) << "round " << round;
  }
}

}  // namespace
