// Timebases and players of the transport control server: registration, order, bits,
// masks and the base behaviours. No thread of the server runs here.
#include <gtest/gtest.h>

#include <memory>

#include "engines/MinimalTimebase.h"
#include "engines/tests/TransportTestSupport.h"

using namespace transporttest;

namespace {
using Players = TransportFixture;
}  // namespace

// Checks players and timebases against a transport control server that is not started, so each
// call runs on the test's own thread and its effect can be read as soon as it returns. Register
// gives a player one bit, PutOnLine and TakeOffline move that bit in and out of the 9-pin mask,
// and SetMaster links one player to both the server and the current timebase. The log serves as a
// second witness for refusals. Players and timebases are locals of a test, so they are gone before
// the fixture they refer to.
TEST_F(Players, TheThirtyThirdPlayerIsRefused) {
  std::vector<std::unique_ptr<FakePlayer>> players;
  uint32_t bits = 0;
  for (int i = 0; i < 32; ++i) {
    players.push_back(std::make_unique<FakePlayer>(server, "Player" + std::to_string(i)));
    ASSERT_TRUE(players.back()->Register()) << i;
    const uint32_t bit = players.back()->GetBit();
    EXPECT_EQ(__builtin_popcount(bit), 1);
    EXPECT_EQ(bits & bit, 0u) << "each player has a bit of its own";
    bits |= bit;
  }
  // Thirty-two distinct single bits fill the 32-bit word, which is why there is no bit left for
  // another player.
  EXPECT_EQ(bits, 0xFFFFFFFFu);
  EXPECT_EQ(server.GetPlayerCount(), 32u);

  FakePlayer extra(server, "Extra");
  EXPECT_FALSE(extra.Register());
  EXPECT_TRUE(log.Contains("TCS: TOO MANY VPlayers"));
  // Bit 0 marks a player that holds no registration, and the refused one keeps it.
  EXPECT_EQ(extra.GetBit(), 0u);
  EXPECT_EQ(server.GetPlayerCount(), 32u);

  // A freed bit is taken again.
  const uint32_t freed = players[7]->GetBit();
  // ShutDown gives back the place and the bit. The other 31 bits stay taken, so the freed one is
  // the one bit Extra can get and the exact value can be compared.
  players[7]->ShutDown();
  EXPECT_TRUE(log.Contains("TCS: Remove Player7"));
  ASSERT_TRUE(extra.Register());
  EXPECT_EQ(extra.GetBit(), freed);
}

TEST_F(Players, RegistrationLogsWhatThePlayerIsAndARegisteredPlayerStays) {
  // The three flags after the name make a player 9-pin, a master and an engine, in that order.
  FakePlayer nine(server, "NinePin", true, false, false);
  FakePlayer master(server, "Master", true, true, false);
  ASSERT_TRUE(nine.Register());
  const uint32_t bit = nine.GetBit();
  EXPECT_TRUE(nine.Register());
  EXPECT_EQ(nine.GetBit(), bit) << "registering twice keeps the bit";
  EXPECT_TRUE(log.Contains("TCS: Add NinePin 9pin"));
  ASSERT_TRUE(master.Register());
  EXPECT_TRUE(log.Contains("TCS: Add Master master 9pin"));

  // On line: the 9-pin mask follows.
  EXPECT_EQ(server.GetOnline9PinMask(), 0u);
  EXPECT_TRUE(nine.PutOnLine());
  // The mask holds this bit alone: Master is registered and 9-pin too, but it is not on line.
  EXPECT_EQ(server.GetOnline9PinMask(), bit);
  EXPECT_TRUE(nine.TakeOffline());
  EXPECT_FALSE(nine.IsOnline());
  EXPECT_EQ(server.GetOnline9PinMask(), 0u);

  FakePlayer stranger(server, "Stranger");
  // Without registration there is no bit to put into a mask, so the call fails and the player's
  // own state stays offline as well.
  EXPECT_FALSE(stranger.PutOnLine());
  EXPECT_TRUE(log.Contains("Stranger not registered"));
  EXPECT_FALSE(stranger.IsOnline());
}

TEST_F(Players, AnEngineCannotBeTakenOffline) {
  FakePlayer engine(server, "Engine", false, false, true);
  ASSERT_TRUE(engine.Register());
  ASSERT_TRUE(engine.PutOnLine());
  // The refusal leaves the engine on line, so a caller has to look at the result before it treats
  // the player as gone.
  EXPECT_FALSE(engine.TakeOffline());
  EXPECT_TRUE(log.Contains("Cannot take Engine offline yet"));
  EXPECT_TRUE(engine.IsOnline());
}

TEST_F(Players, OnlyOneMasterAtATime) {
  FakePlayer first(server, "FirstMaster", true, true);
  FakePlayer second(server, "SecondMaster", true, true);
  FakePlayer unregistered(server, "Loose", false, true);
  ASSERT_TRUE(first.Register());
  ASSERT_TRUE(second.Register());
  // A master has to be registered first. This refusal leaves the server without a master, or the
  // call for the first player below would be turned away.
  EXPECT_FALSE(server.SetMaster(&unregistered));
  EXPECT_TRUE(log.Contains("Loose not registered"));

  FakeTimebase timebase(server);
  ASSERT_TRUE(timebase.Register());
  // The result tells whether the link was made, not whether the transport followed. SetMaster also
  // puts the player on line itself, as no PutOnLine was called here.
  EXPECT_TRUE(server.SetMaster(&first));  // the server is not started: the Stop is refused
  EXPECT_EQ(server.GetMaster(), &first);
  EXPECT_EQ(timebase.GetMasterPlayer(), &first);
  EXPECT_TRUE(first.IsOnline());
  // A second master never pushes out the first. MasterOffline has to come between them, and it
  // clears the link in the server and in the timebase together.
  EXPECT_FALSE(server.SetMaster(&second));
  EXPECT_TRUE(log.Contains("Must take FirstMaster offline first!"));
  EXPECT_TRUE(server.MasterOffline(&first));
  EXPECT_TRUE(log.Contains("Master FirstMaster offline"));
  EXPECT_EQ(server.GetMaster(), nullptr);
  EXPECT_EQ(timebase.GetMasterPlayer(), nullptr);
  EXPECT_TRUE(server.SetMaster(&second));
  EXPECT_EQ(server.GetMaster(), &second);

  // A master leaving the server leaves no master behind.
  second.ShutDown();
  EXPECT_EQ(server.GetMaster(), nullptr);
  EXPECT_EQ(timebase.GetMasterPlayer(), nullptr);
}

TEST_F(Players, AStaleAcknowledgementChangesNothing) {
  FakePlayer player(server, "Late");
  ASSERT_TRUE(player.Register());
  ASSERT_TRUE(player.PutOnLine());
  // No mode was sent: every acknowledgement is stale.
  player.Ack(server.GetSequence() + 5, VPlayer::kReady);
  // The logged id is 5 because the sequence is still 0 when no mode was sent: 0 + 5.
  EXPECT_TRUE(log.Contains("Stale TransAck from Late id:5 status:2"));
  // Id 0 equals the current sequence and is stale all the same, so a matching number is not
  // enough: an answer must also be awaited. The rejection is dropped before it can be reported as
  // one.
  player.Ack(0, VPlayer::kRejected);
  EXPECT_TRUE(log.Contains("Stale TransAck from Late id:0 status:0"));
  EXPECT_FALSE(log.Contains("REJECTED"));
}

TEST_F(Players, ASecondTimebaseReplacesTheFirstAndLeavingBringsBackTheMinimal) {
  // A server without a registered timebase falls back on a MinimalTimebase, so GetTimebase has an
  // object to return from the beginning.
  EXPECT_STREQ(server.GetTimebase()->GetClassName(), "MinimalTimebase");
  FakeTimebase first(server);
  FakeTimebase second(server);
  ASSERT_TRUE(first.Register());
  EXPECT_EQ(server.GetTimebase(), &first);
  EXPECT_GE(first.inits.load(), 1) << "registration resets the timebase";
  EXPECT_TRUE(log.Contains("Reset FakeTimebase"));
  ASSERT_TRUE(second.Register());
  EXPECT_EQ(server.GetTimebase(), &second);
  first.Unregister();  // not the current one: nothing changes
  EXPECT_EQ(server.GetTimebase(), &second);
  EXPECT_FALSE(log.Contains("Using MinimalTimebase"));
  // Leaving as the current timebase brings back the minimal one, not the timebase that was current
  // before.
  second.ShutDown();
  EXPECT_STREQ(server.GetTimebase()->GetClassName(), "MinimalTimebase");
  EXPECT_TRUE(log.Contains("Using MinimalTimebase"));
}

TEST_F(Players, ATimebaseOrPlayerDestroyedWithoutShutDownIsRepaired) {
  {
    class Careless : public MinimalTimebase {
     public:
      using MinimalTimebase::MinimalTimebase;
      const char* GetClassName() const override { return "Careless"; }
    };
    auto careless = std::make_unique<Careless>(&server);
    ASSERT_TRUE(careless->Register());
    // The base destructor finds no ShutDown: it logs and unregisters.
    careless.reset();
  }
  // Had the server kept its pointer to the destroyed object, this call would read freed memory.
  EXPECT_STREQ(server.GetTimebase()->GetClassName(), "MinimalTimebase");

  {
    class Forgetful : public VPlayer {
     public:
      explicit Forgetful(TransportControlServer& s) : VPlayer(nullptr, false, &s) {}
      const char* GetClassName() const override { return "Forgetful"; }
    };
    auto player = std::make_unique<Forgetful>(server);
    ASSERT_TRUE(player->Register());
    // When the base destructor runs, the derived part is already gone and virtual calls reach base
    // versions. The base can therefore only repair the registration; a player with its own cleanup
    // has to call ShutDown earlier.
    player.reset();
  }
  EXPECT_TRUE(log.Contains("VPlayer::ShutDown() not called before destructor!"));
  EXPECT_EQ(server.GetPlayerCount(), 0u);
}

TEST_F(Players, VelocityChangesOnlyInJogToRewind) {
  class ModeTimebase : public FakeTimebase {
   public:
    using FakeTimebase::FakeTimebase;
    // Sets up a starting point without a request to the server. The velocity is written after the
    // mode, so whatever the mode change does to it is overwritten, and under the lock that guards
    // the status.
    void Force(int32_t mode, int32_t velocity) {
      SetTimebaseMode(mode);
      AutoLockCS lock(m_statusLock);
      m_status.velocity = velocity;
    }
  };
  ModeTimebase timebase(server);
  ASSERT_TRUE(timebase.Register());
  struct Case {
    int32_t mode;
    int32_t start;
    int32_t velocity;
    bool relative;
    int32_t expected;
  };
  // Play and Stop keep their start value. In the other modes a relative value is added, 10000 -
  // 2500 = 7500, and the result is held within 360000000 either way: 350000000 + 20000000 =
  // 370000000 becomes 360000000.
  const std::vector<Case> cases = {
      {TM_PLAY, 10000, 5000, false, 10000},       {TM_STOP, 0, 5000, false, 0},
      {TM_SHUTTLE, 10000, 5000, false, 5000},     {TM_SHUTTLE, 10000, -2500, true, 7500},
      {TM_JOG, 0, 400000000, false, 360000000},   {TM_FASTFWD, 350000000, 20000000, true, 360000000},
      {TM_REWIND, -350000000, -20000000, true, -360000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TransModeName(c.mode));
    timebase.Force(c.mode, c.start);
    timebase.SetVelocity(c.velocity, c.relative);
    EXPECT_EQ(timebase.GetVelocity(), c.expected);
  }
}

TEST_F(Players, CompletionsAreSignalledOnce) {
  Ptr<TransActionComplete> done(new TransActionComplete);
  EXPECT_STREQ(done->GetClassName(), "TransActionComplete");
  EXPECT_EQ(done->GetResult(), 0);
  EXPECT_FALSE(done->Wait(0));
  // The result is 0 while the completion is open and -1 after a failure. The first signal decides:
  // a waiter that has read -1 must not see it turn into a success later.
  done->Signal(false);
  EXPECT_EQ(done->GetResult(), -1);
  EXPECT_TRUE(done->Wait(0));
  done->Signal(true);
  EXPECT_EQ(done->GetResult(), -1);
  EXPECT_TRUE(log.Contains("Extraneous TransActionComplete::Signal(1)"));
}

TEST_F(Players, TimesAreShiftedByThePlayersOffset) {
  FakePlayer player(server, "Offset");
  player.SetOffset(Seconds(3600));
  // The offset is added on the way to the player, 10 + 3600 = 3610, and taken off on the way back.
  EXPECT_EQ(player.ToPlayerTime(Seconds(10)), Seconds(3610));
  EXPECT_EQ(player.FromPlayerTime(Seconds(3610)), Seconds(10));
  // An undefined time has to pass through unshifted, or it would come out looking like a real
  // position.
  EXPECT_TRUE(player.ToPlayerTime(SAMPLE64::Undefined()).IsUndefined());
}

TEST_F(Players, APlayersReportReachesTheTimebaseInTimebaseTime) {
  class ReportTimebase : public FakeTimebase {
   public:
    using FakeTimebase::FakeTimebase;
    bool PlayerReport(VPlayer* player, const TimebaseStatus& status, const int64_t (&values)[6]) override {
      from = player;
      position = status.position;
      // The last of the six values is kept, which shows that the array arrives up to its end.
      last = values[5];
      return true;
    }
    VPlayer* from = nullptr;
    SAMPLE64 position;
    int64_t last = 0;
  };
  ReportTimebase timebase(server);
  ASSERT_TRUE(timebase.Register());
  FakePlayer player(server, "Reporter");
  player.SetOffset(Seconds(600));
  TimebaseStatus status;
  // In the player's time; less the offset of 600 s it is 15 s for the timebase.
  status.position = Seconds(615);
  const int64_t values[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(player.ReportToTimebase(status, values));
  EXPECT_EQ(timebase.from, &player);
  EXPECT_EQ(timebase.position, Seconds(15));
  EXPECT_EQ(timebase.last, 6);
  // The server's own timebase takes no reports.
  timebase.ShutDown();
  EXPECT_FALSE(player.ReportToTimebase(status, values));
}
