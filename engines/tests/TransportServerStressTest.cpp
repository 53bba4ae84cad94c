// The transport control server at work: its thread, a fake timebase on the simulated
// clock and fake players on their own threads.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "actions/ActionArguments.h"
#include "engines/TransportAction.h"
#include "engines/tests/TransportTestSupport.h"

using namespace transporttest;
using namespace studio;

namespace {

// Runs the transport control server with its own thread against a recording timebase and recording
// players, while transport time moves on a clock the tests advance by hand. A request passed to
// Transport is given to the timebase and to the players on line; their acknowledgements decide
// whether the mode is engaged. These steps happen on several threads, so tests poll with the Wait
// helpers before they read what the fakes recorded. A test adds its players, calls Start, sends
// requests and moves the clock once the next scheduled action is in place.
class Server : public TransportFixture {
 protected:
  // The timebase is registered before a test can call Start, so the first mode already goes to the
  // fake and not to the server's minimal timebase.
  Server() {
    timebase = std::make_unique<FakeTimebase>(server);
    timebase->Register();
  }
  // The static pointers go first, because they outlive the fixture and a failed ASSERT can leave a
  // test before it clears them. Players leave while the server still exists, and the server shuts
  // down before the timebase it calls.
  ~Server() override {
    TransportAction::SetServer(nullptr);
    TransportAction::SetEngine(nullptr);
    for (auto& p : players) p->ShutDown();
    server.Shutdown();
    timebase->ShutDown();
  }

  // The player's thread starts before it goes on line, so a mode sent at once finds someone to
  // answer. The vector holds pointers, so the returned reference stays good when more players are
  // added. EXPECT is used because ASSERT needs a function that returns void.
  FakePlayer& AddPlayer(const std::string& name, bool ninePin = false) {
    players.push_back(std::make_unique<FakePlayer>(server, name, ninePin));
    FakePlayer& p = *players.back();
    EXPECT_TRUE(p.Register());
    EXPECT_TRUE(p.StartThread());
    EXPECT_TRUE(p.PutOnLine());
    return p;
  }

  /// Waits until the timebase has engaged `count` modes in all.
  bool WaitEngaged(std::size_t count) {
    return WaitUntil([&] { return timebase->Engaged().size() >= count; });
  }
  /// Waits until the server is in `mode` and the timebase engaged it last (a
  /// scheduled action waiting for its time does not count as running).
  bool WaitMode(int32_t mode) {
    return WaitUntil([&] {
      // One copy serves the whole check, so the test for emptiness and back() see the same list
      // while other threads add to it.
      const auto engaged = timebase->Engaged();
      return server.GetCurrentMode() == mode && !engaged.empty() && engaged.back().first == mode;
    });
  }
  /// The SetMode calls of one mode and pos.
  std::size_t CountCalls(int32_t mode, int32_t pos) {
    std::size_t n = 0;
    // Each match adds 1. The count runs from the beginning of the test, so callers compare with
    // totals and not with what is new.
    for (const ModeCall& c : timebase->Calls()) n += c.mode == mode && c.pos == pos;
    return n;
  }
  // Returns void because ASSERT needs it. A failure here ends this helper and is reported, but the
  // calling test goes on.
  void SetPtu(int32_t parameter, SAMPLE64 value) {
    ASSERT_TRUE(model.SetPtuParameter(MT_TCS, 0, parameter, value.GetPtu()));
  }

  // Members are destroyed in reverse order, so the clock outlives the timebase and the players
  // declared after it.
  ScopedManualClock clock;
  std::unique_ptr<FakeTimebase> timebase;
  std::vector<std::unique_ptr<FakePlayer>> players;
};

}  // namespace

TEST_F(Server, BeforeStartEveryRequestIsRefused) {
  TransportAction::SetServer(&server);
  EXPECT_FALSE(server.Transport(TransAction(TM_PLAY, TP_HERE)));
  EXPECT_TRUE(log.Contains("TCS Not Ready - not started"));
  EXPECT_FALSE(TransportAction::Play());
  EXPECT_FALSE(TransportAction::Jump(Seconds(4)));
  EXPECT_FALSE(TransportAction::RecordSequence(Seconds(10), Seconds(20), false));
  EXPECT_FALSE(ActionArguments<300>(TM_PLAY, SAMPLE64::Undefined()).Post(actions)) << "no handler before Start";
  // The refused requests left no trace: the mode is still TM_NONE, and the timebase was never
  // called.
  EXPECT_EQ(server.GetCurrentMode(), TM_NONE);
  EXPECT_FALSE(server.Pause());
  EXPECT_TRUE(log.Contains("TransportControlServer::Pause server not running"));
  EXPECT_TRUE(timebase->Calls().empty());
  TransportAction::SetServer(nullptr);
}

TEST_F(Server, StartRegistersItsActionsAndHandlersAndMalformedRequestsAreRefused) {
  // An exponent of 0 lies outside the range of 1 to 20 that the running server accepts. Start has
  // to leave a usable value behind, which is 10.
  model.SetIntParameterValue(MT_TCS, 0, JOG_GEAR_EXPONENT, 0, 0, true);
  server.Start();
  EXPECT_EQ(model.GetIntParameter(MT_TCS, 0, JOG_GEAR_EXPONENT), 10);
  EXPECT_EQ(actions.GetHandler(300), &server);
  EXPECT_EQ(actions.GetHandler(302), &server);
  // Start publishes Stop in the model without a request; before it the mode was TM_NONE.
  EXPECT_TRUE(WaitForInt(TRANSPORT_MODE, TM_STOP));

  TransAction late(TM_PLAY, TP_HERE);
  // Writing the field directly gives a state that AddAction does not build: index 1 with a count
  // of 1 points past the only action.
  late.curAction = 1;
  EXPECT_FALSE(server.Transport(late));
  TransAction overfull(TM_PLAY, TP_HERE);
  // Here the index is good and the count is too large. Both fields have to be checked before an
  // action is looked up by them.
  overfull.nAction = 11;
  EXPECT_FALSE(server.Transport(overfull));
  EXPECT_TRUE(log.Contains("TransportControlServer::Transport malformed TransAction curAction 1 nAction 1"));
  EXPECT_TRUE(log.Contains("TransportControlServer::Transport malformed TransAction curAction 0 nAction 11"));

  // Shutdown takes the handlers out again, so an action posted later finds no handler rather than
  // a stopped server.
  server.Shutdown();
  EXPECT_EQ(actions.GetHandler(300), nullptr);
  EXPECT_FALSE(server.Transport(TransAction(TM_PLAY, TP_HERE)));
  // And up again.
  server.Start();
  EXPECT_TRUE(server.Transport(TransAction(TM_PLAY, TP_LOCATE, Seconds(1))));
}

TEST_F(Server, PlayDrivesTheTimebaseAndEveryPlayerOnLine) {
  FakePlayer& a = AddPlayer("DeckA");
  FakePlayer& b = AddPlayer("DeckB");
  b.SetOffset(Seconds(3600));
  FakePlayer& off = AddPlayer("Offline");
  // The player stays registered and its thread runs on; it has merely left the players on line,
  // and that alone must keep the mode from it.
  ASSERT_TRUE(off.TakeOffline());
  server.Start();

  ASSERT_TRUE(server.Transport(TransAction(TM_PLAY, TP_LOCATE, Seconds(10))));
  ASSERT_TRUE(WaitMode(TM_PLAY));
  // Players engage on their own threads after the timebase has engaged, so WaitMode alone does not
  // promise that their records are complete.
  ASSERT_TRUE(WaitUntil([&] { return a.Engages().size() == 1 && b.Engages().size() == 1; }));
  const std::vector<ModeCall> calls = timebase->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mode, TM_PLAY);
  EXPECT_EQ(calls[0].pos, TP_LOCATE);
  EXPECT_EQ(calls[0].timePtu, Seconds(10).GetPtu());
  EXPECT_EQ(calls[0].velocity, 10000);
  // The same number appears in the timebase call, in the player's mode message and in its engage,
  // which ties an acknowledgement to the mode it answers.
  EXPECT_EQ(calls[0].sequence, server.GetSequence());

  // Each player saw the mode in its own time.
  ASSERT_EQ(a.Modes().size(), 1u);
  EXPECT_EQ(a.Modes()[0].sequence, calls[0].sequence);
  EXPECT_EQ(a.Modes()[0].request.actions[0].time, Seconds(10));
  // The request's time is shifted for each player: 10 + 3600 = 3610. The status position sent
  // along is shifted in the same way.
  EXPECT_EQ(b.Modes()[0].request.actions[0].time, Seconds(3610));
  EXPECT_EQ(b.Modes()[0].status.position, Seconds(3610));
  EXPECT_EQ(b.Engages()[0].value, calls[0].sequence);
  EXPECT_TRUE(off.Modes().empty());

  EXPECT_EQ(server.GetLastPlayStart(), Seconds(10));
  EXPECT_TRUE(WaitForInt(TRANSPORT_MODE, TM_PLAY));

  // The transport time runs on the simulated clock.
  clock->AdvanceMilliseconds(2000);
  // 10 s where the play started plus the 2 s the clock was advanced.
  EXPECT_EQ(server.GetTime(), Seconds(12));
}

TEST_F(Server, ALoopRepeatsUntilANewRequestAndTheNewestRequestWins) {
  AddPlayer("Deck");
  server.Start();
  SetPtu(FROM_TIME, Seconds(100));
  SetPtu(TO_TIME, Seconds(104));
  SetPtu(PREROLL, Seconds(2));
  SetPtu(POSTROLL, Seconds(1));

  // The loop as a request with a completion: it never completes on its own.
  TransAction loop;
  ASSERT_TRUE(loop.AddAction(TM_LOOP, TP_HERE));
  // The hand-written steps match the model values set above: play from 100 - 2 = 98 and stop at
  // 104 + 1 = 105.
  ASSERT_TRUE(loop.AddAction(TM_PLAY, TP_LOCATE, Seconds(98)));
  ASSERT_TRUE(loop.AddAction(TM_STOP, TP_SCHEDULE, Seconds(105)));
  ASSERT_TRUE(loop.AddAction(TM_LOOPEND, TP_HERE));
  Ptr<TransActionComplete> looping;
  // Transport returns once the request is acknowledged, not when it is finished, so it comes back
  // from a loop without an end. The completion is the way to learn what became of it.
  ASSERT_TRUE(server.Transport(loop, &looping));
  ASSERT_TRUE(looping);

  // Both counts must reach the pass number before the clock moves. Advancing while the stop is not
  // yet scheduled would change the time under a pass that is still being set up.
  for (std::size_t pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(WaitUntil([&] { return CountCalls(TM_PLAY, TP_LOCATE) == pass; }));
    ASSERT_TRUE(WaitUntil([&] { return CountCalls(TM_STOP, TP_SCHEDULE) == pass; }));
    EXPECT_EQ(server.GetCurrentMode(), TM_PLAY);
    // 98 + 7.1 = 105.1, just past the stop. The next pass locates to 98 again, so the same step
    // fits each pass.
    clock->AdvanceMilliseconds(7100);  // 98 s to past 105 s
  }
  // Still 0, neither done nor failed, after three full passes.
  EXPECT_EQ(looping->GetResult(), 0);
  ASSERT_TRUE(WaitUntil([&] { return CountCalls(TM_STOP, TP_SCHEDULE) == 4; }));  // the fourth pass waits

  // A new request ends the loop; the loop's completion fails.
  ASSERT_TRUE(server.Transport(TransAction(TM_STOP, TP_LOCATE, Seconds(50))));
  ASSERT_TRUE(looping->Wait(5000));
  EXPECT_EQ(looping->GetResult(), -1);
  ASSERT_TRUE(WaitMode(TM_STOP));
  const std::size_t plays = CountCalls(TM_PLAY, TP_LOCATE);
  // Far more than the 7 s a pass takes, so a surviving loop would be due again. The short real
  // sleep that follows gives the server thread time to show it.
  clock->AdvanceMilliseconds(20000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(CountCalls(TM_PLAY, TP_LOCATE), plays) << "the loop no longer runs";
  // The stop the loop was waiting for never reached the deck: three passes and the
  // new request's stop.
  ASSERT_TRUE(WaitUntil([&] { return players[0]->Modes().size() == 8; }));
  // The eight modes are four plays, the three stops that came due and the new request's stop. The
  // timebase was called for a fourth scheduled stop as well, but a player gets a scheduled action
  // only when its time comes.
  std::size_t stops = 0;
  for (const PlayerModeMessage& m : players[0]->Modes()) stops += m.request.Current().mode == TM_STOP;
  EXPECT_EQ(stops, 4u);
  for (const ModeCall& c : timebase->Calls()) {
    if (c.mode == TM_PLAY) {
      EXPECT_EQ(c.timePtu, Seconds(98).GetPtu());
    }
  }
}

TEST_F(Server, TheLoopActionUsesTheModelsTimesAndRefusesAnEmptyRange) {
  server.Start();
  SetPtu(FROM_TIME, Seconds(100));
  SetPtu(TO_TIME, Seconds(100.02));  // half a frame
  EXPECT_FALSE(ActionArguments<302>().Post(actions));
  EXPECT_TRUE(UiSaid(u"Invalid Loop From/To Times"));

  SetPtu(TO_TIME, Seconds(103));
  SetPtu(PREROLL, Seconds(1));
  // The action builds its steps from the model: play from 100 - 1 = 99 and, with no postroll set
  // here, stop at 103.
  ASSERT_TRUE(ActionArguments<302>().Post(actions));
  EXPECT_TRUE(WaitForInt(LOOP_IN_PROGRESS, 1));
  ASSERT_TRUE(WaitUntil([&] { return CountCalls(TM_STOP, TP_SCHEDULE) == 1; }));
  const std::vector<ModeCall> calls = timebase->Calls();
  EXPECT_EQ(calls[0].mode, TM_PLAY);
  EXPECT_EQ(calls[0].timePtu, Seconds(99).GetPtu());
  EXPECT_EQ(calls[1].timePtu, Seconds(103).GetPtu());
  // 99 + 4.5 = 103.5 is past the stop at 103, so the loop must begin a second play.
  clock->AdvanceMilliseconds(4500);
  ASSERT_TRUE(WaitUntil([&] { return CountCalls(TM_PLAY, TP_LOCATE) == 2; }));

  // Any request clears the flag.
  ASSERT_TRUE(server.Transport(TransAction(TM_STOP, TP_HERE)));
  EXPECT_TRUE(WaitForInt(LOOP_IN_PROGRESS, 0));
}

TEST_F(Server, SingleRecordWithANinePinPlayerAndVideoArmedPlaysThenRecordsASecondLater) {
  FakePlayer& deck = AddPlayer("NinePinDeck", true);
  server.Start();
  ASSERT_TRUE(model.SetIntParameter(MT_VIDEO_TRACK, 0, ARM, 1));
  ASSERT_TRUE(server.Transport(TransAction(TM_STOP, TP_LOCATE, Seconds(30))));
  ASSERT_TRUE(WaitMode(TM_STOP));

  // A 9-pin player on line together with an armed video track makes the server split this one
  // request into a play from here and a scheduled record.
  ASSERT_TRUE(server.Transport(TransAction(TM_RECORD, TP_HERE)));
  ASSERT_TRUE(WaitMode(TM_PLAY));
  // The record start stays undefined until the record itself engages, even though the record
  // request is already under way.
  EXPECT_FALSE(server.GetLastRecordStart().IsDefined());
  ASSERT_TRUE(WaitUntil([&] { return CountCalls(TM_RECORD, TP_SCHEDULE) == 1; }));
  std::vector<ModeCall> calls = timebase->Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].mode, TM_PLAY);
  EXPECT_EQ(calls[1].pos, TP_HERE);
  EXPECT_EQ(calls[2].mode, TM_RECORD);
  EXPECT_EQ(calls[2].timePtu, Seconds(31).GetPtu()) << "one second after the play started";

  // Tests the edge: after 999 ms the server still plays, and the one further millisecond reaches
  // 31 s exactly. A scheduled action is due at its time, not after it.
  clock->AdvanceMilliseconds(999);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(server.GetCurrentMode(), TM_PLAY);
  clock->AdvanceMilliseconds(1);
  ASSERT_TRUE(WaitMode(TM_RECORD));
  EXPECT_TRUE(WaitUntil([&] { return server.GetLastRecordStart() == Seconds(31); }));
  ASSERT_TRUE(WaitUntil([&] { return deck.Modes().size() == 3; }));
  EXPECT_EQ(deck.Modes()[1].request.Current().mode, TM_PLAY);
  EXPECT_EQ(deck.Modes()[2].request.Current().mode, TM_RECORD);
  EXPECT_TRUE(WaitForInt(TRANSPORT_MODE, TM_RECORD));

  // Stopping notes the record range and writes it into the model.
  clock->AdvanceMilliseconds(4000);
  ASSERT_TRUE(server.Transport(TransAction(TM_STOP, TP_HERE)));
  // 31 + 4 = 35. It is read without a wait, so the stop time has to be noted before Transport
  // returns; the model is written later and is polled.
  EXPECT_EQ(server.GetLastRecordStop(), Seconds(35));
  EXPECT_TRUE(WaitUntil([&] { return model.GetPtuParameter(MT_TCS, 0, REC_OUT_TIME) == Seconds(35).GetPtu(); }));
  // Read without a wait of its own, so the in time must be in the model no later than the out time
  // polled above.
  EXPECT_EQ(model.GetPtuParameter(MT_TCS, 0, REC_IN_TIME), Seconds(31).GetPtu());
}

TEST_F(Server, RecordStartsAtOnceWithoutANinePinPlayerOrWithoutVideoArmed) {
  AddPlayer("NinePinDeck", true);
  server.Start();
  for (int armed = 0; armed < 2; ++armed) {
    SCOPED_TRACE(armed);
    ASSERT_TRUE(model.SetIntParameter(MT_VIDEO_TRACK, 0, ARM, armed));
    // Each pass lacks one of the two conditions for the delayed record. With armed 0 the 9-pin
    // player is on line but no video is armed; with armed 1 video is armed but the player is
    // offline.
    FakePlayer* nine = players[0].get();
    if (armed == 1) {
      ASSERT_TRUE(nine->TakeOffline());
    }
    ASSERT_TRUE(server.Transport(TransAction(TM_STOP, TP_LOCATE, Seconds(30))));
    ASSERT_TRUE(WaitMode(TM_STOP));
    ASSERT_TRUE(server.Transport(TransAction(TM_RECORD, TP_HERE)));
    ASSERT_TRUE(WaitMode(TM_RECORD));
    EXPECT_TRUE(WaitUntil([&] { return server.GetLastRecordStart() == Seconds(30); }));
  }
  // Counted over both passes: neither of them went through a scheduled record.
  EXPECT_EQ(CountCalls(TM_RECORD, TP_SCHEDULE), 0u);
}

TEST_F(Server, ARecordSequenceWithVideoArmedGoesAheadWithAWarning) {
  AddPlayer("NinePinDeck", true);
  server.Start();
  ASSERT_TRUE(model.SetIntParameter(MT_VIDEO_TRACK, 0, ARM, 1));
  // No preroll: the sequence begins with the record itself.
  ASSERT_TRUE(server.RecordSequence(Seconds(60), Seconds(70), false));
  ASSERT_TRUE(WaitMode(TM_RECORD));
  // The warning does not stop the request. Unlike a single record, a sequence is not given a
  // second of play in front; it keeps the times it was asked for.
  EXPECT_TRUE(UiSaid(u"Recording video with no preroll - sync not reliable"));
  EXPECT_TRUE(WaitUntil([&] { return server.GetLastRecordStart() == Seconds(60); }));
}

TEST_F(Server, ARecordSequenceRunsPrerollRecordAndPostrollAndRecordAgainRepeatsIt) {
  AddPlayer("Deck");
  server.Start();
  SetPtu(PREROLL, Seconds(3));
  SetPtu(POSTROLL, Seconds(2));
  // The steps come out as play from 60 - 3 = 57, record at 60, play on at 70 and stop at 70 + 2 =
  // 72.
  ASSERT_TRUE(server.RecordSequence(Seconds(60), Seconds(70), false));
  ASSERT_TRUE(WaitMode(TM_PLAY));
  ASSERT_TRUE(WaitUntil([&] { return CountCalls(TM_RECORD, TP_SCHEDULE) == 1; }));
  EXPECT_EQ(timebase->Calls()[0].timePtu, Seconds(57).GetPtu());
  // The clock moves to 60 only after the record is known to be scheduled. The later steps follow
  // the same pattern of waiting first and advancing second.
  clock->AdvanceMilliseconds(3000);
  ASSERT_TRUE(WaitMode(TM_RECORD));
  EXPECT_TRUE(WaitUntil([&] { return server.GetLastRecordStart() == Seconds(60); }));
  clock->AdvanceMilliseconds(10000);
  // The record ends when play takes over at 70, not at the final stop at 72.
  ASSERT_TRUE(WaitUntil([&] { return server.GetLastRecordStop() == Seconds(70); }));
  ASSERT_TRUE(WaitUntil([&] { return CountCalls(TM_STOP, TP_SCHEDULE) == 1; }));
  clock->AdvanceMilliseconds(2000);
  ASSERT_TRUE(WaitMode(TM_STOP));
  EXPECT_TRUE(WaitUntil([&] { return model.GetPtuParameter(MT_TCS, 0, REC_OUT_TIME) == Seconds(70).GetPtu(); }));
  EXPECT_EQ(server.GetLastPlayStart(), Seconds(57)) << "the play after the record does not count";

  // The list of calls is never cleared, so this index marks where the repeated sequence begins.
  const std::size_t before = timebase->Calls().size();
  // With true the same range is run again as a rehearsal: TM_REHEARSE is scheduled in the place of
  // the record, with the preroll as before.
  ASSERT_TRUE(server.RecordAgain(true));
  ASSERT_TRUE(WaitUntil([&] { return CountCalls(TM_REHEARSE, TP_SCHEDULE) == 1; }));
  EXPECT_EQ(timebase->Calls()[before].timePtu, Seconds(57).GetPtu());

  // A range of 0.01 s is too short. The refusal comes from the call itself, before a mode is sent.
  EXPECT_FALSE(server.RecordSequence(Seconds(60), Seconds(60.01), false));
  EXPECT_TRUE(UiSaid(u"Invalid record start/stop times"));
}

TEST_F(Server, RecordAgainNeedsARecordedRange) {
  server.Start();
  EXPECT_FALSE(server.RecordAgain(false));
  EXPECT_TRUE(UiSaid(u"No record start time"));
  // Still recording: a Stop ends the pass first.
  ASSERT_TRUE(server.Transport(TransAction(TM_RECORD, TP_LOCATE, Seconds(5))));
  ASSERT_TRUE(WaitMode(TM_RECORD));
  // The server thread notes the start just after the timebase engages.
  ASSERT_TRUE(WaitUntil([&] { return server.GetLastRecordStart() == Seconds(5); }));
  clock->AdvanceMilliseconds(3000);
  // The stop that RecordAgain sends closes the range at 5 + 3 = 8 s, which gives it the out time
  // it needs.
  ASSERT_TRUE(server.RecordAgain(false));
  EXPECT_TRUE(log.Contains("LAST REC STOP  00:00:08:00"));
  // One call is the first record, the other its repeat. No preroll is set, so the repeat locates
  // straight to the record start as well.
  ASSERT_TRUE(WaitUntil([&] { return CountCalls(TM_RECORD, TP_LOCATE) == 2; }));
}

TEST_F(Server, AcknowledgementsOfPlayersDecideTheEngage) {
  FakePlayer& slow = AddPlayer("Slow");
  FakePlayer& grumpy = AddPlayer("Grumpy");
  server.Start();

  // Accepted, then ready after some servicing: engaged.
  slow.answer = Answer::kAcceptThenReady;
  ASSERT_TRUE(server.Transport(TransAction(TM_PLAY, TP_LOCATE, Seconds(1))));
  ASSERT_TRUE(WaitMode(TM_PLAY));
  EXPECT_TRUE(WaitUntil([&] { return slow.Engages().size() == 1; }));

  // A rejection: nothing is engaged and the failure names the player.
  grumpy.answer = Answer::kReject;
  // The request is acknowledged with true although a player then rejects it. Success of Transport
  // says that the request was taken, not that the mode was reached.
  ASSERT_TRUE(server.Transport(TransAction(TM_STOP, TP_HERE)));
  ASSERT_TRUE(WaitUntil([&] { return log.Contains(" Rejected: Grumpy"); }));
  EXPECT_TRUE(log.Contains("TCS - Failed to Engage Stop id " + std::to_string(server.GetSequence())));
  EXPECT_TRUE(log.Contains("TransAck REJECTED by Grumpy"));
  EXPECT_FALSE(server.IsTransportRunning());
  EXPECT_EQ(timebase->Engaged().size(), 1u);

  // A silent player: the wait ends and the user hears why.
  TransportControlServer::Timeouts t;
  // Shortens the real time the server waits for players, so the silent player is noticed after 100
  // ms. The fresh Timeouts leaves the other waits at their defaults.
  t.playerMs = 100;
  server.SetTimeouts(t);
  grumpy.answer = Answer::kSilent;
  // The player's own words, which end up behind its name in the message to the user.
  grumpy.reason = "tape out";
  slow.answer = Answer::kReady;
  ASSERT_TRUE(server.Transport(TransAction(TM_PLAY, TP_HERE)));
  ASSERT_TRUE(WaitUntil([&] { return UiSaid(u"Cannot Play - Grumpy: tape out"); }));
  // Slow had answered Ready, so the message must blame only the player that was still missing.
  EXPECT_FALSE(UiSaid(u"Cannot Play - Slow")) << plat::Utf16ToUtf8(ui.Transcript().back());
  EXPECT_EQ(timebase->Engaged().size(), 1u);
  // Its late answer is stale.
  const uint32_t late = server.GetSequence();
  // The id is still the server's current sequence, but the wait for it has ended, and that makes
  // the answer stale.
  grumpy.Ack(late, VPlayer::kReady);
  EXPECT_TRUE(log.Contains("Stale TransAck from Grumpy id:" + std::to_string(late) + " status:2"));
}

TEST_F(Server, ANewerRequestInterruptsAWaitAndFailsTheOlderCompletion) {
  FakePlayer& silent = AddPlayer("Silent");
  silent.answer = Answer::kSilent;
  server.Start();
  TransAction twoStep;
  ASSERT_TRUE(twoStep.AddAction(TM_PLAY, TP_LOCATE, Seconds(1)));
  // This step keeps the request open: its completion could not come before 9 s, even if the player
  // had answered.
  ASSERT_TRUE(twoStep.AddAction(TM_STOP, TP_SCHEDULE, Seconds(9)));
  Ptr<TransActionComplete> first;
  ASSERT_TRUE(server.Transport(twoStep, &first));  // acknowledged before the players answer
  ASSERT_TRUE(first);
  ASSERT_TRUE(WaitUntil([&] { return silent.Modes().size() == 1; }));
  EXPECT_EQ(first->GetResult(), 0);

  // Must be set before the next request goes out, because the same player has to answer that one
  // for the wait to end well.
  silent.answer = Answer::kReady;
  Ptr<TransActionComplete> second;
  TransAction jog;
  ASSERT_TRUE(jog.AddAction(TM_JOG, TP_LOCATE, Seconds(4)));
  ASSERT_TRUE(jog.AddAction(TM_PLAY, TP_HERE));
  ASSERT_TRUE(server.Transport(jog, &second));
  ASSERT_TRUE(first->Wait(5000));
  EXPECT_EQ(first->GetResult(), -1);
  ASSERT_TRUE(second->Wait(5000));
  EXPECT_EQ(second->GetResult(), 1);
  EXPECT_EQ(server.GetCurrentMode(), TM_PLAY);
  EXPECT_FALSE(log.Contains("TCS - Failed to Engage")) << "an interrupted wait is no failure to report";
  // The rest of the older request is dropped with it, so its stop at 9 s was never scheduled.
  EXPECT_EQ(CountCalls(TM_STOP, TP_SCHEDULE), 0u);
}

TEST_F(Server, ARequestThatTimesOutIsWithdrawnAndReleasesItsWaiters) {
  server.Start();
  ASSERT_TRUE(server.Transport(TransAction(TM_STOP, TP_LOCATE, Seconds(2))));
  ASSERT_TRUE(WaitMode(TM_STOP));
  TransportControlServer::Timeouts t;
  // How long a requester waits for its request to be taken. It is kept short so that the blocked
  // request gives up within the test.
  t.acknowledgeMs = 300;
  server.SetTimeouts(t);

  timebase->blockPrepare = true;
  TransAction stuck;
  ASSERT_TRUE(stuck.AddAction(TM_PLAY, TP_LOCATE, Seconds(20)));
  ASSERT_TRUE(stuck.AddAction(TM_STOP, TP_SCHEDULE, Seconds(25)));
  Ptr<TransActionComplete> completion;
  bool secondResult = false;
  std::thread second;
  {
    std::thread first([&] { EXPECT_FALSE(server.Transport(stuck, &completion)); });
    // Once prepare is entered, the first request is known to be in hand and stuck. Without this
    // wait the longer timeout set next could apply to it.
    ASSERT_TRUE(timebase->prepareEntered.Wait(5000));
    // The first request was handed over with the short timeout; the second requester
    // queues behind it and waits as long as usual.
    t.acknowledgeMs = 5000;
    server.SetTimeouts(t);
    second = std::thread([&] { secondResult = server.Transport(TransAction(TM_JOG, TP_LOCATE, Seconds(3))); });
    // Gives the second requester time to queue up while the first is still stuck, since 50 ms is
    // well below the 300 ms the first one waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first.join();
  }
  EXPECT_FALSE(completion) << "a request not acknowledged hands out no completion";
  EXPECT_TRUE(UiSaid(u"Transport Control Timeout"));
  // The flag is cleared before the gate opens, or the prepare for the second request could block
  // again.
  timebase->blockPrepare = false;
  timebase->prepareGate.Set();
  // The join comes before secondResult is read, as the plain bool is written by that thread.
  second.join();
  EXPECT_TRUE(secondResult);
  ASSERT_TRUE(WaitMode(TM_JOG));
  // The withdrawn request was never carried out.
  EXPECT_EQ(CountCalls(TM_PLAY, TP_LOCATE), 0u);
  EXPECT_EQ(CountCalls(TM_STOP, TP_SCHEDULE), 0u);

  // Later requests are acknowledged as their own.
  ASSERT_TRUE(server.Transport(TransAction(TM_PLAY, TP_LOCATE, Seconds(40))));
  ASSERT_TRUE(WaitMode(TM_PLAY));
  EXPECT_TRUE(WaitUntil([&] { return server.GetLastPlayStart() == Seconds(40); }));
}

TEST_F(Server, ModesAreTranslatedAgainstTheCurrentOne) {
  server.Start();
  // Play while playing: no new prepare, nothing sent.
  ASSERT_TRUE(server.Transport(TransAction(TM_PLAY, TP_LOCATE, Seconds(10))));
  ASSERT_TRUE(WaitMode(TM_PLAY));
  // Both numbers are noted while play is engaged. A repeated play must leave them as they are, so
  // it succeeds without disturbing the running transport.
  const int prepares = timebase->prepares.load();
  const uint32_t sequence = server.GetSequence();
  ASSERT_TRUE(server.Transport(TransAction(TM_PLAY, TP_HERE)));
  EXPECT_EQ(timebase->prepares.load(), prepares);
  EXPECT_EQ(server.GetSequence(), sequence);

  // JUMP while playing plays on at the new time, keeping the last play start.
  ASSERT_TRUE(server.Transport(TransAction(TM_JUMP, TP_LOCATE, Seconds(50))));
  // One new mode was sent, which the sequence shows. TM_JUMP itself never becomes the current
  // mode; the server turns it into a play.
  ASSERT_TRUE(WaitUntil([&] { return server.GetSequence() == sequence + 1 && server.IsTransportRunning(); }));
  EXPECT_EQ(server.GetCurrentMode(), TM_PLAY);
  EXPECT_EQ(timebase->Calls().back().timePtu, Seconds(50).GetPtu());
  EXPECT_EQ(server.GetLastPlayStart(), Seconds(10));

  // FastFwd doubles on each repeat, up to the clamp.
  ASSERT_TRUE(server.Transport(TransAction(TM_FASTFWD, TP_HERE)));
  ASSERT_TRUE(WaitMode(TM_FASTFWD));
  EXPECT_EQ(timebase->Calls().back().velocity, 100000);
  // Eleven repeats lead to 204800000. The twelfth would give 409600000 and is held at 360000000,
  // and the thirteenth shows that it stays there.
  int32_t expected = 100000;
  for (int i = 0; i < 13; ++i) {
    ASSERT_TRUE(server.Transport(TransAction(TM_FASTFWD, TP_HERE)));
    ASSERT_TRUE(WaitUntil([&] { return server.IsTransportRunning(); }));
    // Doubles in 64 bits, so the product cannot overflow before it is clamped.
    expected = ClampTransportVelocity(int64_t(expected) * 2);
    EXPECT_EQ(timebase->Calls().back().velocity, expected);
  }
  EXPECT_EQ(expected, 360000000);

  // Shuttle backwards, then FastFwd turns the shuttle forwards and stays in Shuttle.
  ASSERT_TRUE(server.Transport(TransAction(TM_SHUTTLE, TP_HERE)));
  ASSERT_TRUE(WaitMode(TM_SHUTTLE));
  // A velocity goes straight to the timebase and needs no new mode, so the sequence is read after
  // it and stays the same through the next request.
  server.SetVelocity(-30000);
  EXPECT_EQ(timebase->GetVelocity(), -30000);
  const uint32_t shuttleSequence = server.GetSequence();
  ASSERT_TRUE(server.Transport(TransAction(TM_FASTFWD, TP_HERE)));
  EXPECT_EQ(server.GetCurrentMode(), TM_SHUTTLE);
  EXPECT_EQ(timebase->GetVelocity(), 30000);
  EXPECT_EQ(server.GetSequence(), shuttleSequence);
  EXPECT_TRUE(WaitForInt(TRANSPORT_VELOCITY, 30000));

  // Play from a shuttle near play speed is flagged to the timebase.
  server.SetVelocity(10500);
  // 10500 is 5 percent above the play velocity of 10000.
  ASSERT_TRUE(server.Transport(TransAction(TM_PLAY, TP_HERE)));
  ASSERT_TRUE(WaitMode(TM_PLAY));
  EXPECT_TRUE(timebase->lastNearPlay.load());

  // Scheduling needs a moving transport.
  ASSERT_TRUE(server.Transport(TransAction(TM_STOP, TP_HERE)));
  ASSERT_TRUE(WaitMode(TM_STOP));
  TransAction scheduled;
  ASSERT_TRUE(scheduled.AddAction(TM_JOG, TP_HERE));
  ASSERT_TRUE(scheduled.AddAction(TM_STOP, TP_SCHEDULE, Seconds(90)));
  // The request is taken because its first step is good. The schedule is judged when its turn
  // comes, against the mode in force then, so the failure shows up in the log and not in this
  // result.
  ASSERT_TRUE(server.Transport(scheduled));
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("Cannot schedule in Jog"); }));
  // A failed sequence stops the transport.
  ASSERT_TRUE(WaitMode(TM_STOP));
}

TEST_F(Server, PauseHoldsRequestsAndTheLastUnpauseLocates) {
  FakePlayer& deck = AddPlayer("Deck");
  server.Start();
  ASSERT_TRUE(server.Transport(TransAction(TM_PLAY, TP_LOCATE, Seconds(5))));
  ASSERT_TRUE(WaitMode(TM_PLAY));

  ASSERT_TRUE(server.Pause());
  // Pauses nest. The second one raises the level but does not prepare the timebase for a pause
  // again.
  ASSERT_TRUE(server.Pause());
  EXPECT_EQ(server.GetPauseLevel(), 2);
  EXPECT_EQ(timebase->pausePrepares.load(), 1);

  EXPECT_FALSE(server.Transport(TransAction(TM_PLAY, TP_HERE)));
  EXPECT_TRUE(log.Contains("TCS Not Ready - paused"));
  // Refused like the play, yet its time is remembered: the last UnPause carries it out as a stop
  // at 77 s.
  EXPECT_FALSE(server.Transport(TransAction(TM_STOP, TP_LOCATE, Seconds(77))));

  // One of two levels is released, so the transport stays paused and the locate has to wait.
  EXPECT_TRUE(server.UnPause());
  EXPECT_EQ(server.GetPauseLevel(), 1);
  // Counted between the two releases, so the call found afterwards can only come from the last
  // one.
  const std::size_t calls = timebase->Calls().size();
  EXPECT_TRUE(server.UnPause());
  EXPECT_TRUE(log.Contains("TCS Unpause level 2 locate"));
  ASSERT_TRUE(WaitMode(TM_STOP));
  ASSERT_GT(timebase->Calls().size(), calls);
  EXPECT_EQ(timebase->Calls().back().mode, TM_STOP);
  EXPECT_EQ(timebase->Calls().back().pos, TP_LOCATE);
  EXPECT_EQ(timebase->Calls().back().timePtu, Seconds(77).GetPtu());
  EXPECT_GE(timebase->inits.load(), 2) << "a pause resets the timebase";
  // The players were resumed: they follow again.
  const std::size_t modes = deck.Modes().size();
  // Compares with a count taken just before, because the deck's list still holds the modes from
  // before the pause.
  ASSERT_TRUE(server.Transport(TransAction(TM_PLAY, TP_HERE)));
  EXPECT_TRUE(WaitUntil([&] { return deck.Modes().size() > modes; }));
}

TEST_F(Server, StopAndLockRefusesWhileRecordingAndLocksOtherwise) {
  server.Start();
  ASSERT_TRUE(server.Transport(TransAction(TM_RECORD, TP_LOCATE, Seconds(5))));
  ASSERT_TRUE(WaitMode(TM_RECORD));
  EXPECT_FALSE(server.StopAndLock(u"", true, false));
  EXPECT_TRUE(UiSaid(u"Cannot do that while recording"));
  ASSERT_TRUE(server.Transport(TransAction(TM_PLAY, TP_HERE)));
  ASSERT_TRUE(WaitMode(TM_PLAY));
  // With the last argument true a moving transport is a reason to refuse. With false, as in the
  // next call, the server stops the transport itself and then locks it.
  EXPECT_FALSE(server.StopAndLock(u"import", true, true));
  EXPECT_TRUE(UiSaid(u"Cannot import when transport not in Stop"));
  ASSERT_TRUE(server.StopAndLock(u"import", true, false));
  EXPECT_TRUE(log.Contains("TCS stopped and locked"));
  EXPECT_EQ(server.GetCurrentMode(), TM_STOP);
  // The lock is one pause level. It refuses requests as Pause does, and whoever took it has to
  // give it back with UnPause.
  EXPECT_EQ(server.GetPauseLevel(), 1);
  EXPECT_FALSE(server.Transport(TransAction(TM_PLAY, TP_HERE)));
  ASSERT_TRUE(server.UnPause());
  EXPECT_TRUE(log.Contains("TCS Unpause level 1"));
  ASSERT_TRUE(server.Transport(TransAction(TM_PLAY, TP_HERE)));
}

TEST_F(Server, TheTransportModeActionsAndPlayAgain) {
  server.Start();
  EXPECT_FALSE(ActionArguments<301>().Post(actions)) << "nothing played yet";
  // A defined time becomes a locate; an undefined one, as in the stop below, means the present
  // position.
  ASSERT_TRUE(ActionArguments<300>(TM_PLAY, Seconds(33)).Post(actions));
  ASSERT_TRUE(WaitMode(TM_PLAY));
  ASSERT_TRUE(ActionArguments<300>(TM_STOP, SAMPLE64::Undefined()).Post(actions));
  ASSERT_TRUE(WaitMode(TM_STOP));
  EXPECT_EQ(timebase->Calls().back().pos, TP_HERE);
  // Play again takes the last play start, 33 s, and not the place where the stop left the
  // transport.
  ASSERT_TRUE(ActionArguments<301>().Post(actions));
  ASSERT_TRUE(WaitMode(TM_PLAY));
  EXPECT_EQ(timebase->Calls().back().timePtu, Seconds(33).GetPtu());
  // An action without its arguments is not handled.
  EXPECT_FALSE(actions.DoAction(300));
}

TEST_F(Server, TransportParametersAreValidatedByTheServer) {
  server.Start();
  struct Case {
    const char* what;
    int32_t parameter;
    double seconds;
    int armed;
    bool accepted;
  };
  // With no video armed, a preroll of 0 or 1 s passes but 0.5 s does not. An armed track refuses 0
  // and 1.5 s and takes 2 s. Postroll does not follow the armed rule, since 1 s passes there. The
  // record times are refused from outside because the server writes them itself.
  const std::vector<Case> cases = {
      {"preroll 0.5 s", PREROLL, 0.5, 0, false},   {"preroll 0", PREROLL, 0, 0, true},
      {"preroll 1 s", PREROLL, 1, 0, true},        {"preroll 1.5 s armed", PREROLL, 1.5, 1, false},
      {"preroll 2 s armed", PREROLL, 2, 1, true},  {"preroll 0 armed", PREROLL, 0, 1, false},
      {"postroll 0.5 s", POSTROLL, 0.5, 0, false}, {"postroll 1 s armed", POSTROLL, 1, 1, true},
      {"from time", FROM_TIME, 0.1, 1, true},      {"to time", TO_TIME, 0.1, 0, true},
      {"record in", REC_IN_TIME, 4, 0, false},     {"record out", REC_OUT_TIME, 4, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the time, since the rule for the preroll depends on it.
    ASSERT_TRUE(model.SetIntParameter(MT_VIDEO_TRACK, 0, ARM, c.armed));
    // A known value goes in first, so a refusal can be told from a change. The result is not
    // checked, because the record times refuse this value too.
    model.SetPtuParameter(MT_TCS, 0, c.parameter, Seconds(7).GetPtu());  // a value both rules accept
    const bool set = model.SetPtuParameter(MT_TCS, 0, c.parameter, Seconds(c.seconds).GetPtu());
    EXPECT_EQ(set, c.accepted);
    const int64_t expected = c.accepted ? Seconds(c.seconds).GetPtu() : Seconds(7).GetPtu();
    // For the two record times even the 7 s were refused, so neither expected value applies to
    // them.
    if (c.parameter != REC_IN_TIME && c.parameter != REC_OUT_TIME) {
      EXPECT_EQ(model.GetPtuParameter(MT_TCS, 0, c.parameter), expected);
    }
  }

  struct IntCase {
    int32_t parameter;
    int32_t value;
    bool accepted;
  };
  // The exponent is tried on both edges of its range of 1 to 20. Mode, velocity and loop flag are
  // reports of the server's state and cannot be set by others.
  const std::vector<IntCase> ints = {
      {JOG_GEAR_EXPONENT, 0, false}, {JOG_GEAR_EXPONENT, 1, true},  {JOG_GEAR_EXPONENT, 20, true},
      {JOG_GEAR_EXPONENT, 21, false}, {JOG_GEAR_EXPONENT, -3, false}, {TRANSPORT_MODE, TM_PLAY, false},
      {TRANSPORT_VELOCITY, 10000, false}, {LOOP_IN_PROGRESS, 1, false},
  };
  for (const IntCase& c : ints) {
    SCOPED_TRACE(std::to_string(c.parameter) + " = " + std::to_string(c.value));
    // Read first, because a refused write has to leave exactly this value in place.
    const int32_t before = model.GetIntParameter(MT_TCS, 0, c.parameter);
    EXPECT_EQ(model.SetIntParameter(MT_TCS, 0, c.parameter, c.value), c.accepted);
    EXPECT_EQ(model.GetIntParameter(MT_TCS, 0, c.parameter), c.accepted ? c.value : before);
  }
  // The transport mode of a machine module is not the server's to refuse.
  EXPECT_TRUE(model.SetIntParameter(MT_MACHINE, 0, TRANSPORT_MODE, TM_PLAY));

  char16_t text[IntParameterHandler::kTextUnits];
  model.GetParameterValueText(text, MT_TCS, 0, TRANSPORT_MODE, TM_REHEARSE, 0);
  EXPECT_EQ(std::u16string(text), u"Rehearse");
  model.GetParameterValueText(text, MT_TCS, 0, JOG_GEAR_EXPONENT, 17, 0);
  EXPECT_EQ(std::u16string(text), u"17");
}

TEST_F(Server, AMovingMasterIsWaitedForAndTheTimebaseLocksToIt) {
  // Built by hand because AddPlayer makes no masters and puts the player on line, which SetMaster
  // does here.
  players.push_back(std::make_unique<FakePlayer>(server, "MasterDeck", true, true));
  FakePlayer& master = *players.back();
  ASSERT_TRUE(master.Register());
  ASSERT_TRUE(master.StartThread());
  server.Start();
  ASSERT_TRUE(server.SetMaster(&master));  // sends Stop at the master's time
  ASSERT_TRUE(WaitMode(TM_STOP));
  EXPECT_EQ(timebase->GetMasterPlayer(), &master);

  // The master still moves: the server waits until the timebase says it stopped.
  timebase->SetMoving(true);
  ASSERT_TRUE(server.Transport(TransAction(TM_PLAY, TP_LOCATE, Seconds(20))));
  // The absence of a call can only be shown by giving the server some real time to make one.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(CountCalls(TM_PLAY, TP_LOCATE), 0u);
  timebase->SetMoving(false);
  // SetMoving changes only what the timebase reports. The event makes the waiting server look
  // again.
  timebase->PostEvents(1);
  ASSERT_TRUE(WaitUntil([&] { return CountCalls(TM_PLAY, TP_LOCATE) == 1; }));

  // Engaged first, the master must bring the timebase into lock.
  ASSERT_TRUE(WaitUntil([&] { return master.Engages().size() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Both engages have happened, for the stop and for the play, yet the transport does not count as
  // running before the timebase reports lock.
  EXPECT_FALSE(server.IsTransportRunning());
  TimebaseStatus locked;
  // The lock is reported at the requested 20 s and as running, which is what the server waits for.
  locked.currentTime = Seconds(20);
  locked.running = true;
  timebase->SetLockStatus(locked);
  ASSERT_TRUE(WaitUntil([&] { return server.IsTransportRunning(); }));
  EXPECT_EQ(server.GetCurrentMode(), TM_PLAY);

  // Without lock the play fails, and says so.
  TransportControlServer::Timeouts t;
  // Both waits for the master are cut to 100 ms, so the two failures below are reached quickly.
  t.masterLockMs = 100;
  t.masterStopMs = 100;
  server.SetTimeouts(t);
  timebase->ClearLockStatus();
  // Taken with true; that the lock never came is reported to the user afterwards.
  ASSERT_TRUE(server.Transport(TransAction(TM_PLAY, TP_LOCATE, Seconds(40))));
  ASSERT_TRUE(WaitUntil([&] { return UiSaid(u"Cannot Lock to Master"); }));
  EXPECT_FALSE(server.IsTransportRunning());
  timebase->SetMoving(true);
  // The timebase reports movement without end, so the wait for the master runs out.
  ASSERT_TRUE(server.Transport(TransAction(TM_STOP, TP_HERE)));
  ASSERT_TRUE(WaitUntil([&] { return UiSaid(u"Timeout waiting for master to Stop"); }));
  timebase->SetMoving(false);

  // Positions go to the players that want them.
  master.SetWantsPositions(true);
  // 3 s of transport time is 3 + 10 = 13 s for this player.
  master.SetOffset(Seconds(10));
  TimebaseStatus where;
  where.position = Seconds(3);
  server.PostPosition(where);
  ASSERT_TRUE(WaitUntil([&] { return master.Positions().size() == 1; }));
  EXPECT_EQ(master.Positions()[0].status.position, Seconds(13));
}

TEST_F(Server, TheTransportFunctionsAskTheServer) {
  // A bare engine that counts its stops and says it is recording when told to, apart from what the
  // server is doing.
  class Engine : public TransportEngine {
   public:
    bool IsRecording() override { return recording; }
    bool Stop() override {
      ++stops;
      return true;
    }
    bool recording = false;
    int stops = 0;
  };
  // Lives on the stack and is gone before the fixture's destructor runs, so the test has to detach
  // it itself at the end.
  Engine engine;
  TransportAction::SetServer(&server);
  server.Start();

  // Without an engine there is nothing to stop.
  EXPECT_TRUE(TransportAction::StopEngineUnlessRecording(u"import"));
  // With no engine the two functions differ: the one above reports that nothing stands in the way,
  // this one that nothing was stopped.
  EXPECT_FALSE(TransportAction::StopEngine());
  TransportAction::SetEngine(&engine);

  ASSERT_TRUE(TransportAction::TransportActionAt(TM_REHEARSE, Seconds(4)));
  ASSERT_TRUE(WaitMode(TM_REHEARSE));
  // A rehearsal counts as recording, although TM_RECORD was never sent.
  EXPECT_TRUE(TransportAction::IsRecording());
  EXPECT_TRUE(TransportAction::RefuseWhileRecording(u""));
  EXPECT_TRUE(UiSaid(u"Cannot do that while recording"));
  EXPECT_TRUE(TransportAction::RefuseWhileRecording(u"trim"));
  EXPECT_TRUE(UiSaid(u"Cannot trim while recording"));
  ASSERT_TRUE(TransportAction::PlayStop());  // rehearsing: stops
  ASSERT_TRUE(WaitMode(TM_STOP));
  EXPECT_FALSE(TransportAction::IsRecording());
  EXPECT_FALSE(TransportAction::RefuseWhileRecording(nullptr));

  ASSERT_TRUE(TransportAction::Shuttle());
  ASSERT_TRUE(WaitMode(TM_SHUTTLE));
  TransportAction::SetVelocity(-20000);
  TransportAction::AdjustVelocity(5000);
  // Adjusting is relative to the velocity in force: -20000 + 5000 = -15000.
  EXPECT_EQ(timebase->GetVelocity(), -15000);
  ASSERT_TRUE(TransportAction::PlayStop());  // shuttling: plays
  ASSERT_TRUE(WaitMode(TM_PLAY));
  EXPECT_EQ(TransportAction::GetCurrentMode(), TM_PLAY);
  ASSERT_TRUE(TransportAction::Jump(Seconds(9)));
  // Read without a wait, so the timebase must have been given the jump before the call returns.
  EXPECT_EQ(timebase->Calls().back().timePtu, Seconds(9).GetPtu());
  ASSERT_TRUE(TransportAction::Rewind());
  ASSERT_TRUE(WaitMode(TM_REWIND));
  // Rewind starts at the same speed as FastFwd, with the sign turned.
  EXPECT_EQ(timebase->Calls().back().velocity, -100000);
  ASSERT_TRUE(TransportAction::Jog());
  ASSERT_TRUE(WaitMode(TM_JOG));
  ASSERT_TRUE(TransportAction::Record());
  ASSERT_TRUE(WaitMode(TM_RECORD));

  engine.recording = true;
  // The engine is asked here, not the server. The server stays in TM_RECORD for the next calls as
  // well, and they succeed once the engine says it is not recording.
  EXPECT_FALSE(TransportAction::StopEngineUnlessRecording(nullptr));
  EXPECT_EQ(engine.stops, 0);
  engine.recording = false;
  EXPECT_TRUE(TransportAction::StopEngineUnlessRecording(u"export"));
  // False comes back although the engine's Stop returned true, so the result does not tell whether
  // an engine was reached. The count does: one stop from the call above and one from this.
  EXPECT_FALSE(TransportAction::StopEngine());
  EXPECT_EQ(engine.stops, 2);

  TransAction twoStep;
  ASSERT_TRUE(twoStep.AddAction(TM_STOP, TP_LOCATE, Seconds(1)));
  ASSERT_TRUE(twoStep.AddAction(TM_PLAY, TP_HERE));
  Ptr<TransActionComplete> done;
  ASSERT_TRUE(TransportAction::TransportActions(twoStep, &done));
  // The pointer is tested first, so a missing completion fails the test instead of being followed.
  ASSERT_TRUE(done && done->Wait(5000));
  EXPECT_EQ(done->GetResult(), 1);

  // The engine is a local of this test, so the static pointer to it must be cleared before the
  // test returns.
  TransportAction::SetEngine(nullptr);
  TransportAction::SetServer(nullptr);
}
