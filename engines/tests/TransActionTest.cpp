// Transport requests: building, checking and walking a TransAction.
#include <gtest/gtest.h>

#include "base/tests/LogCapture.h"
#include "engines/TransAction.h"
#include "engines/tests/TransportTestSupport.h"

using namespace transporttest;

namespace {

// One row of the AddAction table. The actions in `before` build the request and must all be
// accepted; `mode` and `pos` then form the call under test. A null `log` means the log is not
// looked at, not that it must stay empty.
struct AddCase {
  const char* what;
  std::vector<std::pair<int32_t, int32_t>> before;  // (mode, pos) added first
  int32_t mode;
  int32_t pos;
  bool ok;
  const char* log;  // expected log line on refusal
};

}  // namespace

// The one-action constructor accepts any of the three positions here without checking them, and
// only TP_LOCATE lets the time through.
TEST(TransAction, OneActionRequestKeepsTheTimeOnlyWhenLocated) {
  const TransAction located(TM_PLAY, TP_LOCATE, Seconds(12));
  EXPECT_EQ(located.curAction, 0);
  EXPECT_EQ(located.nAction, 1);
  EXPECT_EQ(located.actions[0].time, Seconds(12));
  const TransAction here(TM_PLAY, TP_HERE, Seconds(12));
  EXPECT_EQ(here.actions[0].time, SAMPLE64());
  // This differs from AddAction, which keeps the time of a scheduled action. A request built this
  // way would also fail Validate, since its first action is scheduled.
  const TransAction scheduled(TM_STOP, TP_SCHEDULE, Seconds(12));
  EXPECT_EQ(scheduled.actions[0].time, SAMPLE64());
  // Unused slots must read TM_NONE: GetNextActionIndex recognises a count that runs past the
  // filled slots by meeting that mode.
  for (int i = 1; i < TransAction::kMaxActions; ++i) EXPECT_EQ(located.actions[i].mode, TM_NONE);
}

TEST(TransAction, AddActionFollowsTheRulesOfARequest) {
  // A leading LOOP does not count as the first action, so a scheduled stop right behind it is
  // refused just as in an empty request. LOOPEND needs more than the LOOP before it and may not
  // directly follow PAUSE, but it may be passed with TP_LOCATE.
  const std::vector<AddCase> cases = {
      {"a located play", {}, TM_PLAY, TP_LOCATE, true, nullptr},
      {"a first action scheduled", {}, TM_PLAY, TP_SCHEDULE, false, "TransAction::AddAction 1st action cannot be scheduled"},
      {"scheduled after a leading LOOP", {{TM_LOOP, TP_HERE}}, TM_STOP, TP_SCHEDULE, false,
       "TransAction::AddAction 1st action cannot be scheduled"},
      {"scheduled stop after play", {{TM_PLAY, TP_LOCATE}}, TM_STOP, TP_SCHEDULE, true, nullptr},
      {"scheduled rehearse", {{TM_PLAY, TP_LOCATE}}, TM_REHEARSE, TP_SCHEDULE, true, nullptr},
      {"scheduled jog", {{TM_PLAY, TP_LOCATE}}, TM_JOG, TP_SCHEDULE, false, "TransAction::AddAction cannot schedule Jog"},
      {"scheduled jump", {{TM_PLAY, TP_LOCATE}}, TM_JUMP, TP_SCHEDULE, false, "TransAction::AddAction cannot schedule JUMP"},
      {"an unknown pos", {}, TM_PLAY, 7, false, "TransAction::AddAction invalid"},
      {"LOOPEND after one action", {{TM_LOOP, TP_HERE}}, TM_LOOPEND, TP_HERE, false, "TransAction::AddAction loop error"},
      {"LOOPEND after PAUSE", {{TM_LOOP, TP_HERE}, {TM_PAUSE, TP_HERE}}, TM_LOOPEND, TP_HERE, false,
       "TransAction::AddAction loop error"},
      {"LOOPEND after play", {{TM_LOOP, TP_HERE}, {TM_PLAY, TP_LOCATE}}, TM_LOOPEND, TP_LOCATE, true, nullptr},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each row, because several rows expect the same text and a line left by an
    // earlier row must not satisfy a later one.
    LogCapture log;
    TransAction request;
    // A refused preparation step would leave a different request from the one the row names, so it
    // ends the whole test, not just this row.
    for (auto [mode, pos] : c.before) ASSERT_TRUE(request.AddAction(mode, pos, Seconds(1)));
    const int32_t before = request.nAction;
    EXPECT_EQ(request.AddAction(c.mode, c.pos, Seconds(5)), c.ok);
    // A refusal must leave the count alone: "LOOPEND after PAUSE" stays at 2, while "LOOPEND after
    // play" goes from 2 to 3.
    EXPECT_EQ(request.nAction, before + (c.ok ? 1 : 0));
    if (c.log != nullptr) {
      EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    }
  }
}

TEST(TransAction, AddActionStoresTimesByPosAndForcesLoopMarkersHere) {
  TransAction request;
  // The LOOP is passed as located at 3 s, yet it is stored as TP_HERE with a default time. The
  // marker is accepted and corrected, not refused.
  ASSERT_TRUE(request.AddAction(TM_LOOP, TP_LOCATE, Seconds(3)));
  ASSERT_TRUE(request.AddAction(TM_PLAY, TP_LOCATE, Seconds(4)));
  ASSERT_TRUE(request.AddAction(TM_STOP, TP_SCHEDULE, Seconds(9)));
  // Jog cannot be scheduled but is accepted at TP_HERE, where its 7 s are dropped.
  ASSERT_TRUE(request.AddAction(TM_JOG, TP_HERE, Seconds(7)));
  EXPECT_EQ(request.actions[0].pos, TP_HERE);
  EXPECT_EQ(request.actions[0].time, SAMPLE64());
  EXPECT_EQ(request.actions[1].time, Seconds(4));
  EXPECT_EQ(request.actions[2].time, Seconds(9));
  EXPECT_EQ(request.actions[3].time, SAMPLE64());
}

TEST(TransAction, TheEleventhActionOverflows) {
  LogCapture log;
  TransAction request;
  for (int i = 0; i < TransAction::kMaxActions; ++i) ASSERT_TRUE(request.AddAction(TM_PLAY, TP_LOCATE, Seconds(i)));
  // A stop at TP_HERE breaks no rule about modes or positions, so only the full array can be the
  // reason for the refusal.
  EXPECT_FALSE(request.AddAction(TM_STOP, TP_HERE));
  EXPECT_EQ(request.nAction, 10);
  EXPECT_TRUE(log.Contains("TransAction::AddAction overflow"));
}

TEST(TransAction, ValidateChecksEveryActionFromTheCurrentOne) {
  struct Case {
    const char* what;
    std::vector<TransActionEntry> actions;
    int32_t curAction;
    // Kept apart from the size of `actions` so that a row can claim a count the array cannot hold,
    // such as 11 where kMaxActions is 10.
    int32_t nAction;  // -1: the number of actions
    bool ok;
    const char* log;
  };
  // The valid range is 0 <= curAction < nAction <= 10: with one action, curAction 1 already fails.
  // Checking starts at curAction, so mode 42 in slot 0 does no harm once curAction is 1. Rows that
  // break the range expect no particular log line.
  const std::vector<Case> cases = {
      {"play here", {{TM_PLAY, TP_HERE, {}}}, 0, -1, true, nullptr},
      {"scheduled first", {{TM_STOP, TP_SCHEDULE, {}}}, 0, -1, false,
       "TransAction::Validate action[0] Stop: invalid TransPos 2 (Schedule)"},
      {"scheduled second", {{TM_PLAY, TP_LOCATE, {}}, {TM_RECORD, TP_SCHEDULE, {}}}, 0, -1, true, nullptr},
      {"shuttle scheduled", {{TM_PLAY, TP_LOCATE, {}}, {TM_SHUTTLE, TP_SCHEDULE, {}}}, 0, -1, false,
       "TransAction::Validate action[1] Shuttle: invalid TransPos 2 (Schedule)"},
      {"jump here", {{TM_JUMP, TP_HERE, {}}}, 0, -1, false, "TransAction::Validate action[0] JUMP: invalid TransPos 0 (Here)"},
      {"jump located", {{TM_JUMP, TP_LOCATE, {}}}, 0, -1, true, nullptr},
      {"loop located", {{TM_LOOP, TP_LOCATE, {}}, {TM_PLAY, TP_HERE, {}}}, 0, -1, false,
       "TransAction::Validate action[0] LOOP: invalid TransPos 1 (Locate)"},
      {"pause scheduled", {{TM_PLAY, TP_HERE, {}}, {TM_PAUSE, TP_SCHEDULE, {}}}, 0, -1, true, nullptr},
      {"a mode outside the table", {{42, TP_HERE, {}}}, 0, -1, false, "TransAction::Validate action[0]: invalid mode 42"},
      {"a pos outside the table", {{TM_STOP, 3, {}}}, 0, -1, false,
       "TransAction::Validate action[0] Stop: invalid TransPos 3 (?)"},
      {"a bad action before the current one", {{42, TP_HERE, {}}, {TM_PLAY, TP_HERE, {}}}, 1, -1, true, nullptr},
      {"curAction negative", {{TM_PLAY, TP_HERE, {}}}, -1, -1, false, nullptr},
      {"curAction past the end", {{TM_PLAY, TP_HERE, {}}}, 1, -1, false, nullptr},
      {"eleven actions", {{TM_PLAY, TP_HERE, {}}}, 0, 11, false, nullptr},
      {"no actions", {}, 0, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    TransAction request;
    // The slots are written directly because AddAction would refuse or correct several of these
    // entries, and Validate would never see them.
    for (std::size_t i = 0; i < c.actions.size(); ++i) request.actions[i] = c.actions[i];
    request.nAction = c.nAction < 0 ? int32_t(c.actions.size()) : c.nAction;
    request.curAction = c.curAction;
    EXPECT_EQ(request.Validate(), c.ok);
    if (c.log != nullptr) {
      EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    }
  }
}

TEST(TransAction, NextActionIndexWalksAndLoops) {
  TransAction loop;
  ASSERT_TRUE(loop.AddAction(TM_LOOP, TP_HERE));
  ASSERT_TRUE(loop.AddAction(TM_PLAY, TP_LOCATE, Seconds(10)));
  ASSERT_TRUE(loop.AddAction(TM_STOP, TP_SCHEDULE, Seconds(20)));
  ASSERT_TRUE(loop.AddAction(TM_LOOPEND, TP_HERE));
  loop.curAction = 1;
  EXPECT_EQ(loop.GetNextActionIndex(), 2);
  // The next slot, 3, holds the LOOPEND, so the answer is the index of the LOOP marker itself, not
  // of the play behind it.
  loop.curAction = 2;
  EXPECT_EQ(loop.GetNextActionIndex(), 0);  // back to the LOOP
  // Standing on the LOOPEND, the last action, there is no next one; the jump back is made only
  // from the action before it.
  loop.curAction = 3;
  EXPECT_EQ(loop.GetNextActionIndex(), -1);

  // A loop inside the request leads back to its own marker.
  TransAction inner;
  ASSERT_TRUE(inner.AddAction(TM_PLAY, TP_LOCATE, Seconds(1)));
  ASSERT_TRUE(inner.AddAction(TM_LOOP, TP_HERE));
  ASSERT_TRUE(inner.AddAction(TM_STOP, TP_LOCATE, Seconds(3)));
  ASSERT_TRUE(inner.AddAction(TM_LOOPEND, TP_HERE));
  // From the stop in slot 2 the LOOPEND in slot 3 leads to the LOOP in slot 1, not to the start of
  // the request.
  inner.curAction = 2;
  EXPECT_EQ(inner.GetNextActionIndex(), 1);

  LogCapture log;
  TransAction broken(TM_PLAY, TP_HERE);
  // Reaching the end also gives -1, so the log line is what tells a malformed request from a
  // finished one.
  broken.nAction = 2;  // the second action is NONE
  EXPECT_EQ(broken.GetNextActionIndex(), -1);
  EXPECT_TRUE(log.Contains("TransAction::GetNextActionIndex TransAction malformed"));
}

TEST(TransAction, InsertScheduledActionNeedsRoomAndTime) {
  TransAction single(TM_PLAY, TP_HERE);
  // The new action goes in right behind the current one, here slot 1, and always as TP_SCHEDULE.
  ASSERT_TRUE(single.InsertScheduledAction(TM_RECORD, Seconds(11)));
  ASSERT_EQ(single.nAction, 2);
  EXPECT_EQ(single.actions[1].mode, TM_RECORD);
  EXPECT_EQ(single.actions[1].pos, TP_SCHEDULE);
  EXPECT_EQ(single.actions[1].time, Seconds(11));

  // The actions after the current one move up; a following scheduled action must be
  // at least a quarter second later.
  TransAction sequence;
  ASSERT_TRUE(sequence.AddAction(TM_PLAY, TP_LOCATE, Seconds(5)));
  ASSERT_TRUE(sequence.AddAction(TM_STOP, TP_SCHEDULE, Seconds(20)));
  // 20 - 19.75 is exactly the quarter second required, so the limit itself is allowed.
  ASSERT_TRUE(sequence.InsertScheduledAction(TM_RECORD, Seconds(19.75)));
  EXPECT_EQ(sequence.actions[1].mode, TM_RECORD);
  EXPECT_EQ(sequence.actions[2].mode, TM_STOP);
  EXPECT_EQ(sequence.nAction, 3);

  LogCapture log;
  TransAction tight;
  ASSERT_TRUE(tight.AddAction(TM_PLAY, TP_LOCATE, Seconds(5)));
  ASSERT_TRUE(tight.AddAction(TM_STOP, TP_SCHEDULE, Seconds(20)));
  // Only 0.2 s remain before the stop at 20 s. The refusal must come before anything is moved, so
  // the count stays 2.
  EXPECT_FALSE(tight.InsertScheduledAction(TM_RECORD, Seconds(19.8)));
  EXPECT_TRUE(log.Contains("TransAction::InsertScheduledAction no time"));
  EXPECT_EQ(tight.nAction, 2);

  TransAction full;
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(full.AddAction(TM_PLAY, TP_LOCATE, Seconds(i)));
  // Nine plays fill slots 0 to 8. With the last one current, the insertion lands in slot 9, the
  // final slot, and has no following action to keep a distance from.
  full.curAction = 8;
  ASSERT_TRUE(full.InsertScheduledAction(TM_STOP, Seconds(30)));  // the tenth fits
  full.curAction = 8;
  // Slot 9 is now taken, and moving its stop up would need an eleventh slot.
  EXPECT_FALSE(full.InsertScheduledAction(TM_STOP, Seconds(40)));
  EXPECT_TRUE(log.Contains("TransAction::InsertScheduledAction no room at 9 of 10"));
}

TEST(TransAction, NamesOfModesAndPositions) {
  // The numbers are written out instead of the TM_ names, so renumbering a mode fails here. 9 and
  // -1 lie just outside the first run of modes and must give "?" rather than index past a table.
  const std::vector<std::pair<int32_t, const char*>> modes = {
      {0, "NONE"},   {1, "Stop"},     {2, "Jog"},     {3, "Shuttle"},   {4, "FastFwd"}, {5, "Rewind"},
      {6, "Play"},   {7, "Record"},   {8, "Rehearse"}, {1000, "JUMP"},  {1001, "LOOP"}, {1002, "LOOPEND"},
      {1003, "PAUSE"}, {1004, "UNPAUSE"}, {9, "?"},   {-1, "?"}};
  for (auto [mode, name] : modes) EXPECT_STREQ(TransModeName(mode), name) << mode;
  EXPECT_STREQ(TransPosName(0), "Here");
  EXPECT_STREQ(TransPosName(1), "Locate");
  EXPECT_STREQ(TransPosName(2), "Schedule");
  EXPECT_STREQ(TransPosName(3), "?");
  // 2^40 does not fit in 32 bits and its low 32 bits are zero, so narrowing before clamping would
  // give 0 instead of the limit.
  EXPECT_EQ(ClampTransportVelocity(int64_t(1) << 40), 360000000);
  EXPECT_EQ(ClampTransportVelocity(-(int64_t(1) << 40)), -360000000);
}
