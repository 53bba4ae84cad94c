// orvix-tool transport: runs the transport control server against a timebase on a
// simulated clock and loop-back players, and prints what each step does.
//
//   transport [--players N] [--ninepin] [--video-armed] [--preroll S] [--postroll S]
//             [--from S] [--to S] [--debug] STEP...
//
// Steps: MODE or MODE@SECONDS (stop, play, record, rehearse, jog, shuttle, ffwd, rew,
// jump@S), "loop" (the TransportLoop action over --from/--to), "recseq@START-STOP",
// "again", "pause", "unpause", "advance@MS" (moves the simulated clock). After each step
// the tool waits until the server is settled and prints the timebase's new modes
// ("set Play Locate 00:00:10:00 v=10000 id=1"), its engages ("engage Play id=1"), the
// players' messages ("DeckA mode Play id=1") and the server's mode ("= Play").
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "actions/ActionArguments.h"
#include "actions/Actions.h"
#include "base/Clock.h"
#include "base/DebugFlags.h"
#include "engines/TransAction.h"
#include "engines/TransportControlServer.h"
#include "engines/VPlayer.h"
#include "engines/VTimebase.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/WinText.h"
#include "runtime/HeadlessUI.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "tools/ToolCommand.h"

namespace {

/// The trace, shared by the timebase, the players and the steps.
class Trace {
 public:
  // Called from several threads, so the append is locked. Lines are never removed, which keeps an
  // index taken from Size() valid as a starting point for PrintFrom.
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(std::move(line));
  }
  std::size_t Size() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines.size();
  }
  // Holds the lock while printing, so a concurrent Add waits. A start index at or past the end
  // prints nothing.
  void PrintFrom(std::size_t from) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::size_t i = from; i < m_lines.size(); ++i) std::printf("  %s\n", m_lines[i].c_str());
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

std::string Text(const SAMPLE64& t) { return plat::Utf16ToUtf8(t.ToString()); }

/// A timebase whose transport time moves on the simulated clock at the engaged velocity.
class ClockTimebase : public VTimebase {
 public:
  ClockTimebase(TransportControlServer& server, Trace& trace) : VTimebase(&server), m_trace(trace) {}
  // Shuts down here, while this class's overrides and members still exist; by the time the base
  // destructor runs, virtual calls would no longer reach them.
  ~ClockTimebase() override { ShutDown(); }
  const char* GetClassName() const override { return "ClockTimebase"; }
  bool InitTimebase() override {
    ClearResetPending();
    return true;
  }
  SAMPLE64 GetLiveTime() override {
    std::lock_guard<std::mutex> lock(m_lock);
    return Now();
  }
  void Refresh() override {
    std::lock_guard<std::mutex> lock(m_lock);
    // Takes one reading for both fields, so time and position agree even if the clock moves
    // meanwhile.
    m_status.currentTime = Now();
    m_status.position = m_status.currentTime;
    m_status.running = m_running;
  }
  void Prepare(int32_t, const TimebaseStatus*, bool, bool) override {}
  bool SetMode(int32_t mode, uint32_t sequence, int32_t pos, SAMPLE64 time, int32_t velocity,
               TimebaseStatus& status) override {
    // Traced before m_lock is taken, so the trace lock and m_lock are never held together.
    m_trace.Add(std::string("set ") + TransModeName(mode) + " " + TransPosName(pos) + " " + Text(time) +
                " v=" + std::to_string(velocity) + " id=" + std::to_string(sequence));
    {
      std::lock_guard<std::mutex> lock(m_lock);
      // A scheduled mode only records its target and sequence. The transport keeps running from
      // its old base and the timebase mode stays as it is; WaitScheduled later tells when the
      // target is reached.
      if (pos == TP_SCHEDULE) {
        m_scheduled = time;
        m_scheduledSequence = sequence;
        status.currentTime = status.position = time;
        return true;
      }
      // Must come before the next three assignments: Now() still needs the old counter, running
      // flag and velocity to work out where the transport has got to.
      m_base = pos == TP_LOCATE ? time : Now();
      m_baseCounter = CurrentClock().Counter();
      // Holds the position still until Engage; the velocity stored below takes effect only then.
      m_running = false;
      m_velocity = velocity;
      status.currentTime = status.position = m_base;
      status.velocity = velocity;
      status.running = false;
    }
    // Runs after m_lock is released. The mutex is not recursive, so base code that came back
    // through GetLiveTime or Refresh would otherwise deadlock.
    SetTimebaseMode(mode);
    return true;
  }
  // One polling step, repeated by the caller: 0 means the scheduled time is reached, 1 means ask
  // again, -1 means the sequence is no longer the latest scheduled one or there is no event to
  // wait on.
  int32_t WaitScheduled(uint32_t sequence, int32_t, TimebaseStatus& reached, SyncEvent* wake) override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (sequence != m_scheduledSequence) return -1;
      // Reports the scheduled time, not the current one, since a single advance can overshoot:
      // with a target of 10 s and a clock step that lands on 12 s, the reached time is still 10 s.
      if (!(Now() < m_scheduled)) {
        reached.currentTime = reached.position = m_scheduled;
        reached.velocity = m_velocity;
        reached.running = m_running;
        return 0;
      }
      if (wake == nullptr) return -1;  // asked after a cancel: not reached
      waiting.store(true);
    }
    // Waits outside the lock, so SetMode, Engage and time queries can proceed meanwhile. The
    // waiting flag stays set between polls until Engage clears it.
    wake->Wait(2);
    return 1;
  }
  bool Engage(int32_t mode, uint32_t sequence, const TimebaseStatus& status, bool) override {
    waiting.store(false);
    m_trace.Add(std::string("engage ") + TransModeName(mode) + " id=" + std::to_string(sequence) + " at " +
                Text(status.currentTime));
    std::lock_guard<std::mutex> lock(m_lock);
    // Restarts from the time the caller passes, not from Now(), and pairs it with a fresh counter
    // so that elapsed ticks count from this moment.
    m_base = status.currentTime;
    m_baseCounter = CurrentClock().Counter();
    // Stop and jog engage without motion: the position stays at the base however far the clock
    // advances.
    m_running = mode != TM_STOP && mode != TM_JOG;
    return true;
  }
  void SetVelocity(int32_t velocity, bool relative) override {
    VTimebase::SetVelocity(velocity, relative);
    // Reads the result back from the base class, so a relative change arrives here as an absolute
    // velocity.
    const int32_t now = GetVelocity();
    std::lock_guard<std::mutex> lock(m_lock);
    // Banks the distance covered at the old velocity before switching. After 100 ticks at 10000
    // the base moves by 1411200 PTU; with a new velocity of 5000 each later tick adds 7056.
    m_base = Now();
    m_baseCounter = CurrentClock().Counter();
    m_velocity = now;
  }

  std::atomic<bool> waiting{false};  // a scheduled mode waits for its time

 private:
  // The caller must hold m_lock. The position is computed from the base on each call and never
  // accumulated, so rounding does not build up. Ten ticks at 20000 give 10 * 14112 * 2 = 282240
  // PTU; a negative velocity moves backwards.
  SAMPLE64 Now() const {
    if (!m_running) return m_base;
    const long double ptu =
        (long double)(CurrentClock().Counter() - m_baseCounter) * 14112.0L * m_velocity / 10000.0L;
    SAMPLE64 t = m_base;
    t.AddPtu(int64_t(ptu));
    return t;
  }

  Trace& m_trace;
  // Guards the position and schedule fields below; the waiting flag is atomic because RunTransport
  // reads it without this lock.
  std::mutex m_lock;
  // Position at the moment m_baseCounter was read. The two are set together, or Now() would count
  // elapsed ticks twice or lose them.
  SAMPLE64 m_base;
  int64_t m_baseCounter = 0;
  bool m_running = false;
  int32_t m_velocity = 0;
  SAMPLE64 m_scheduled;
  uint32_t m_scheduledSequence = 0;
};

/// A player that is ready for every mode and reports what it was sent.
class LoopbackPlayer : public VPlayer {
 public:
  LoopbackPlayer(TransportControlServer& server, Trace& trace, std::string name, bool ninePin)
      : VPlayer(nullptr, false, &server), m_trace(trace), m_name(std::move(name)), m_ninePin(ninePin) {}
  ~LoopbackPlayer() override { ShutDown(); }
  const char* GetClassName() const override { return m_name.c_str(); }
  bool IsNinePin() const override { return m_ninePin; }
  void OnModeMessage(const PlayerModeMessage& message) override {
    // Traced before the acknowledgement, so this line precedes whatever the server does once the
    // player is ready.
    m_trace.Add(m_name + " mode " + TransModeName(message.request.Current().mode) + " id=" +
                std::to_string(message.sequence));
    Ack(message.sequence, kReady);
  }

 private:
  Trace& m_trace;
  std::string m_name;
  bool m_ninePin;
};

// Accepts only text that is consumed whole: "1.5" passes, "10s" fails at the "s". The empty check
// is needed because strtod stops at the terminator there too. Negative values pass.
bool ParseSeconds(const std::string& text, double& seconds) {
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == 0;
}

// Fractions of a PTU are cut off toward zero.
SAMPLE64 Seconds(double s) { return SAMPLE64(PTU(int64_t(s * double(kPtuPerSecond)))); }

int RunTransport(const std::vector<std::string>& rawArgs) {
  // The listed names are flags without a value; the other options are read with their values
  // below.
  const ToolArgs args = ToolArgs::Parse(rawArgs, {"ninepin", "video-armed", "debug"});
  if (args.positional.empty()) return ToolUsage("transport");
  const int playerCount = std::atoi(args.Get("players", "1").c_str());
  if (playerCount < 0 || playerCount > 32) return ToolUsage("transport");

  // Installed before the server, timebase and players exist, so their clock readings come from
  // simulated time from the start.
  ScopedManualClock clock;
  HeadlessUI ui;
  SetGlobalUI(&ui);
  if (args.Has("debug")) debugflags::TcsDebug.SetLevel(1);
  StudioModel model;
  model.StartUp();
  Actions actions;
  Trace trace;
  int status = 0;
  {
    // The inner block destroys players, timebase and server before the model they work on is shut
    // down.
    TransportControlServer server(&model, &actions);
    ClockTimebase timebase(server, trace);
    timebase.Register();
    std::vector<std::unique_ptr<LoopbackPlayer>> players;
    for (int i = 0; i < playerCount; ++i) {
      // Players are named DeckA, DeckB and so on; only the first can be nine-pin.
      players.push_back(std::make_unique<LoopbackPlayer>(server, trace, "Deck" + std::string(1, char('A' + i)),
                                                         args.Has("ninepin") && i == 0));
      players.back()->Register();
      players.back()->StartThread();
      players.back()->PutOnLine();
    }
    server.Start();
    if (args.Has("video-armed")) model.SetIntParameter(studio::MT_VIDEO_TRACK, 0, studio::ARM, 1);
    const std::pair<const char*, int32_t> times[] = {
        {"preroll", studio::PREROLL}, {"postroll", studio::POSTROLL}, {"from", studio::FROM_TIME},
        {"to", studio::TO_TIME}};
    for (const auto& [option, parameter] : times) {
      double s = 0;
      if (!args.Has(option)) continue;
      if (!ParseSeconds(args.Get(option), s) ||
          !model.SetPtuParameter(studio::MT_TCS, 0, parameter, Seconds(s).GetPtu())) {
        // The loop goes on, so each bad option gets its message. The non-zero status then skips
        // the steps but still runs the orderly shutdown.
        std::fprintf(stderr, "transport: --%s %s refused\n", option, args.Get(option).c_str());
        status = 1;
      }
    }

    const std::pair<const char*, int32_t> modes[] = {
        {"stop", TM_STOP},     {"play", TM_PLAY},     {"record", TM_RECORD}, {"rehearse", TM_REHEARSE},
        {"jog", TM_JOG},       {"shuttle", TM_SHUTTLE}, {"ffwd", TM_FASTFWD}, {"rew", TM_REWIND},
        {"jump", TM_JUMP}};
    for (const std::string& step : args.positional) {
      if (status != 0) break;
      const std::size_t at = step.find('@');
      // Without an "@" the position is npos and the whole step becomes the verb; "play@10" splits
      // into "play" and "10".
      const std::string verb = step.substr(0, at);
      const std::string operand = at == std::string::npos ? std::string() : step.substr(at + 1);
      const std::size_t before = trace.Size();
      bool ok = false;
      bool known = true;
      double seconds = 0;
      if (verb == "advance") {
        ok = ParseSeconds(operand, seconds);
        // The operand is in milliseconds here despite the helper's name, and a fraction is
        // dropped: 1500.9 advances by 1500.
        if (ok) clock->AdvanceMilliseconds(int64_t(seconds));
      } else if (verb == "loop") {
        ok = ActionArguments<302>().Post(actions);
      } else if (verb == "again") {
        ok = server.RecordAgain(false);
      } else if (verb == "pause") {
        ok = server.Pause();
      } else if (verb == "unpause") {
        ok = server.UnPause();
      } else if (verb == "recseq") {
        // Splits at the first dash, so "10-20" gives 10 and 20, while a negative start leaves an
        // empty first half and makes the step unknown.
        const std::size_t dash = operand.find('-');
        double start = 0;
        double stop = 0;
        known = dash != std::string::npos && ParseSeconds(operand.substr(0, dash), start) &&
                ParseSeconds(operand.substr(dash + 1), stop);
        if (known) ok = server.RecordSequence(Seconds(start), Seconds(stop), false);
      } else {
        known = false;
        for (const auto& [name, mode] : modes) {
          if (verb != name) continue;
          known = operand.empty() || ParseSeconds(operand, seconds);
          if (!known) break;
          // Without an operand the mode applies at the current position; with one it locates there
          // first.
          ok = operand.empty() ? server.Transport(TransAction(mode, TP_HERE))
                               : server.Transport(TransAction(mode, TP_LOCATE, Seconds(seconds)));
        }
      }
      if (!known) {
        std::fprintf(stderr, "transport: unknown step %s\n", step.c_str());
        status = 2;
        break;
      }
      // Settled: nothing new for 50 ms of real time.
      std::size_t seen = trace.Size();
      // Real time is used because the simulated clock stands still here while other threads work.
      // Any new line restarts the count, even after 49 quiet rounds. A scheduled wait adds no
      // lines, so it counts as settled.
      for (int quiet = 0; quiet < 50;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::size_t now = trace.Size();
        quiet = now == seen ? quiet + 1 : 0;
        seen = now;
      }
      // A refused step is only reported; it neither stops the run nor changes the exit status.
      std::printf("%s: %s\n", step.c_str(), ok ? "ok" : "refused");
      trace.PrintFrom(before);
      std::printf("  = %s%s at %s\n", TransModeName(server.GetCurrentMode()),
                  timebase.waiting.load() ? " (waiting)" : "", Text(server.GetTime()).c_str());
    }
    for (const std::u16string& line : ui.Transcript()) std::printf("ui %s\n", plat::Utf16ToUtf8(line).c_str());
    // Explicit order: players first, then the server, then the timebase. Plain destruction would
    // take the timebase down before the server.
    for (auto& p : players) p->ShutDown();
    server.Shutdown();
    timebase.ShutDown();
  }
  model.ShutDown();
  // Cleared before the local ui object goes out of scope, so the global pointer never dangles.
  SetGlobalUI(nullptr);
  return status;
}

ToolCommand transportCommand(
    "transport",
    "[--players N] [--ninepin] [--video-armed] [--preroll S] [--postroll S] [--from S] [--to S] [--debug] STEP...",
    "runs transport requests against a simulated clock and loop-back players and prints each step", RunTransport);

}  // namespace
