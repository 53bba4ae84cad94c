// The simulated card's video reference: edges of 59.94 fields a second that do not
// drift over an hour, the phase script's phases, dropouts, absent video, missing sync
// and offsets, a seeded jitter that stays inside its bound, and the script's errors.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/FieldClock.h"

namespace {

using plat::FieldClock;
using plat::FieldEdge;
using plat::FieldScriptEntry;

std::vector<FieldEdge> TakeAll(FieldClock& clock, int64_t untilNs) {
  std::vector<FieldEdge> out;
  FieldEdge e;
  while (clock.Take(untilNs, &e)) out.push_back(e);
  return out;
}

TEST(FieldClock, EdgesOfTheExactRatioDoNotDrift) {
  FieldClock clock;
  clock.SetRate(60000, 1001);
  EXPECT_EQ(clock.NextEdgeNs(), INT64_MAX);  // not started
  clock.Start(1000);
  const int64_t hour = 3600LL * 1000000000;
  const std::vector<FieldEdge> edges = TakeAll(clock, 1000 + hour);
  ASSERT_EQ(edges.size(), 215784u);  // 3600 s x 59.94
  EXPECT_EQ(edges.front().atNs, 1000 + 16683333);
  EXPECT_EQ(edges.back().idealNs, 1000 + 215784LL * 1001 * 1000000000 / 60000);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    ASSERT_EQ(edges[i].fieldOne, i % 2 == 0) << i;  // field one first, then alternating
    ASSERT_EQ(edges[i].index, i);
  }
}

TEST(FieldClock, TheScriptSetsPhasesDropoutsAndOffsets) {
  std::vector<FieldScriptEntry> script;
  std::string error;
  ASSERT_TRUE(plat::ParsePhaseScript("# a reference with faults\n1\n1 late=300\n\ndrop\n0 absent nobi\nnext notri early=50\n",
                                     &script, &error))
      << error;
  ASSERT_EQ(script.size(), 5u);
  FieldClock clock;
  clock.SetScript(script);
  clock.Start(0);
  const std::vector<FieldEdge> edges = TakeAll(clock, 200000000);
  ASSERT_EQ(edges.size(), 9u);  // ten slots in 200 ms, one dropped
  struct Want {
    uint64_t index;
    bool fieldOne, present, bi, tri;
    int64_t offsetNs;
  };
  const Want want[] = {{0, true, true, true, true, 0},          {1, true, true, true, true, 300000},
                       {3, false, false, false, true, 0},       {4, true, true, true, false, -50000},
                       {5, false, true, true, true, 0},         {6, true, true, true, true, 0}};
  for (std::size_t i = 0; i < sizeof want / sizeof want[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(edges[i].index, want[i].index);
    EXPECT_EQ(edges[i].fieldOne, want[i].fieldOne);
    EXPECT_EQ(edges[i].videoPresent, want[i].present);
    EXPECT_EQ(edges[i].biLevel, want[i].bi);
    EXPECT_EQ(edges[i].triLevel, want[i].tri);
    EXPECT_EQ(edges[i].atNs - edges[i].idealNs, want[i].offsetNs);
    EXPECT_EQ(edges[i].idealNs, int64_t(edges[i].index + 1) * 20000000);
  }
}

TEST(FieldClock, JitterStaysInsideItsBoundAndMovesTheEdges) {
  FieldClock clock;
  clock.SetJitter(400, 7);
  clock.Start(0);
  int64_t moved = 0;
  for (const FieldEdge& e : TakeAll(clock, 20000000000LL)) {
    const int64_t off = e.atNs - e.idealNs;
    ASSERT_LE(off, 400000);
    ASSERT_GE(off, -400000);
    moved += off != 0;
  }
  EXPECT_GT(moved, 900);
}

TEST(FieldClock, AScriptWithAnUnknownWordIsRefusedByItsLine) {
  std::vector<FieldScriptEntry> script;
  std::string error;
  for (const char* text : {"1\n2\n", "1\n0 late=\n", "1\n0 late=-5\n", "1\n0 sideways\n"}) {
    EXPECT_FALSE(plat::ParsePhaseScript(text, &script, &error)) << text;
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
  }
}

}  // namespace
