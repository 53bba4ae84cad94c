#include "control/machines/LTCMachine.h"

#include <algorithm>
#include <cmath>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "control/card/MultiPortCommProcessor.h"
#include "runtime/TimeDomain.h"

namespace {

constexpr int32_t kLiveFields = 5;        // LTC read within the last five fields is live
constexpr int32_t kPlayAfterGood = 4;     // play on the fifth continuous frame
constexpr int32_t kStopAfterBad = 2;      // stop on the third discontinuity
constexpr int64_t kBogusGapMs = 500;
constexpr int32_t kBogusJumpFrames = 1500;
constexpr int32_t kLtcReaderSource = 3;

std::string Text(const SAMPLE64& t) {
  std::string out;
  for (const char16_t* p = t.ToString(); *p; ++p) out.push_back(char(*p));
  return out;
}

}  // namespace

LTCMachine::LTCMachine() {
  SetName(u"LTC Timecode");
  m_block = [] { return PciCommsCard().GetLtcBlock(); };
  m_lookup = [](uint32_t count) { return PciCommsCard().LookupVsyncTime(count); };
}

void LTCMachine::SetBlockSource(BlockSource block, VsyncTimeLookup lookup) {
  m_block = std::move(block);
  m_lookup = std::move(lookup);
}

void LTCMachine::ChaseTo(const SAMPLE64& masterTime, const Ptr<VMachine>& master, int64_t msTime, int32_t tick) {
  (void)master, (void)msTime, (void)tick;
  // A position source only: no transport command, the error is measured for the display.
  const SAMPLE64 read = GetReportedTime();
  const SAMPLE64 own = read - GetOffset() + SAMPLE64(int64_t(GetFrameOffset()) * int64_t(SamplesPerFrame()));
  const SAMPLE64 error = masterTime - own;
  SetLastChaseError(int64_t(SignedSampleDifference(masterTime, own)));
  Trace("Chase -> LTC Read %s Master %s Error %s", Text(read).c_str(), Text(masterTime).c_str(),
        Text(error).c_str());
}

void LTCMachine::MeasureSpeed(const plat::CardTimecodeBlock& block) {
  m_fitted = false;
  if (block.caughtCount != m_lastCaughtCount && block.caughtStamp > 0) {
    m_lastCaughtCount = block.caughtCount;
    const Catch now{block.caughtFrame, block.caughtStamp};
    if (m_catchCount > 0) {
      const Catch& last = m_catches[size_t((m_catchCount - 1) % kCatches)];
      // A code that went back or leapt starts a new run.
      const int32_t step = now.frame - last.frame;
      if (step < 0 || step > 3 || now.stampMs < last.stampMs) m_catchCount = 0;
    }
    m_catches[size_t(m_catchCount % kCatches)] = now;
    ++m_catchCount;
  }
  const int held = m_catchCount < kCatches ? m_catchCount : kCatches;
  if (held < 8) return;
  // The frames caught against their stamps, a straight line through them: its slope is
  // the code's speed, and it places the code between the whole milliseconds the stamps
  // are kept in (a stamp stands for the millisecond it lies in, so its middle is used).
  const Catch& first = m_catches[size_t((m_catchCount - held) % kCatches)];
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int i = 0; i < held; ++i) {
    const Catch& c = m_catches[size_t((m_catchCount - held + i) % kCatches)];
    const double x = double(c.stampMs - first.stampMs) + 0.5;
    const double y = double(c.frame - first.frame);
    sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  const double n = double(held);
  const double spread = n * sxx - sx * sx;
  if (!(spread > 0)) return;
  const double slope = (n * sxy - sx * sy) / spread;  // frames a millisecond
  const double fps = double(CurrentTimeDomain().GetRateNumerator()) / double(CurrentTimeDomain().GetRateDenominator());
  const double speed = slope * 1000.0 / fps * 10000.0;
  if (!(speed > 0 && speed < 30000)) return;
  m_speed.store(int32_t(std::lround(speed)));
  m_fitFirstStamp = first.stampMs;
  m_fitFirstFrame = first.frame;
  m_fitIntercept = (sy - slope * sx) / n;
  m_fitSlope = slope;
  m_fitted = true;
}

SAMPLE64 LTCMachine::GetPlayHeadAt(int32_t tick, int64_t msTime) {
  std::lock_guard<std::recursive_mutex> lock(PositionLock());
  const int32_t speed = GetSpeed();
  if (speed == 0 || !m_readPosition.IsDefined() || m_readTick == 0 || tick <= m_readTick || tick >= m_readTick + 50) {
    return VMachine::GetPlayHeadAt(tick, msTime);
  }
  const double fps = double(CurrentTimeDomain().GetRateNumerator()) / double(CurrentTimeDomain().GetRateDenominator());
  return m_readPosition + double(tick - m_readTick) * 0.5 / fps * (SamplesPerFrame() * fps) * double(speed) / 10000.0;
}

void LTCMachine::ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime) {
  plat::CardTimecodeBlock* block = m_block ? m_block() : nullptr;
  bool playing = false;
  if (block != nullptr) {
    const int32_t ltcCount = block->caughtCount;
    if (ltcCount == 0) {
      std::lock_guard<std::recursive_mutex> lock(PositionLock());
      SetReportedPosition(SAMPLE64(int64_t(0)), 0, 0);
    } else if (ltcCount >= tick - kLiveFields) {
      const FRAME expectedFrame = m_lastPosition.IsDefined() ? FRAME(m_lastPosition) + 1 : FRAME(0);
      const FRAME read(block->caughtFrame);
      FRAME frame;
      if (!m_playing.load()) {
        frame = read;
        if (read != expectedFrame) frame = read + 1;
      } else {
        frame = FRAME(tick / 2 - block->frameOffset);  // the LTC continued by the vsync count
      }
      // History, and the bogus-jump check against the entry before.
      const HistoryEntry previous = m_history[m_historyIndex];
      const HistoryEntry beforePrevious = m_history[(m_historyIndex + kHistory - 1) % kHistory];
      m_historyIndex = (m_historyIndex + 1) % kHistory;
      const int64_t now = StopwatchMilliseconds();
      m_history[m_historyIndex] = {frame.GetValue(), now, tick, msTime};
      if (previous.tick != 0 && previous.timeArgument != 0 && beforePrevious.tick != 0 &&
          beforePrevious.timeArgument != 0 && now - previous.clockMs > kBogusGapMs &&
          std::abs(FRAME::Distance(frame, FRAME(previous.frame))) > kBogusJumpFrames) {
        const FRAME replacement = m_lastPosition.IsDefined() ? FRAME(m_lastPosition) : frame;
        LogMessage("LTC Bogus now %s prev %s change to %s", Text(SAMPLE64(frame)).c_str(),
                   Text(SAMPLE64(FRAME(previous.frame))).c_str(), Text(SAMPLE64(replacement)).c_str());
        frame = replacement;
        m_history[m_historyIndex].frame = frame.GetValue();
      }
      const int64_t vsyncTime = m_lookup ? m_lookup(uint32_t(ltcCount) & ~1u) : 0;
      m_stampOffset.store(block->caughtStamp - vsyncTime);

      SAMPLE64 position(frame);
      const SAMPLE64 expected(expectedFrame);
      // While it plays, a code a frame early or late against the vsync count continues:
      // a code slower or faster than the vsyncs (0.1 % for a pulled-down source) repeats
      // or skips a frame now and then, and is followed, not corrected towards the vsyncs.
      const bool drifts = m_playing.load() && std::abs(FRAME::Distance(frame, expectedFrame)) <= 1;
      if (position == expected || drifts) {
        ++m_goodFrames;
        m_badFrames = 0;
      } else {
        ++m_badFrames;
      }
      if (m_badFrames > kStopAfterBad) m_goodFrames = 0;
      playing = m_goodFrames > kPlayAfterGood;
      if (playing && position != expected && !drifts) {
        LogMessage("LTC flywheel - changing %s to %s", Text(position).c_str(), Text(expected).c_str());
        position = expected;
      }
      MeasureSpeed(*block);
      if (!playing) {
        m_speed.store(10000);
        m_catchCount = 0;
      } else if (position == SAMPLE64(frame) && m_fitted) {
        // Where the code is at this vsync: on the line through the frames caught, the
        // frame after the one whose sync word was heard (the sync word ends its frame).
        const double at = m_fitIntercept + m_fitSlope * double(msTime - m_fitFirstStamp) + 1.0;
        const double fitted = double(m_fitFirstFrame) + at;
        // The line places the code within the frame counted (it stands for the code only
        // while it agrees with that frame): the frame reported is the one counted, its
        // place in it the line's.
        const double counted = double(frame.GetValue());
        if (std::fabs(fitted - counted) < 1.5) {
          position = SAMPLE64(std::clamp(fitted, counted, counted + 0.999) * SamplesPerFrame());
        }
      }
      std::lock_guard<std::recursive_mutex> lock(PositionLock());
      SetReportedPosition(position, msTime, tick);
      m_readPosition = position;
      m_readTick = tick;
    } else {
      // Older LTC: the position stays as it was and the reader is stopped. LTC that comes
      // back starts its count afresh: frames from before the gap do not make it play.
      m_goodFrames = 0;
      m_badFrames = 0;
    }
  }
  m_lastPosition = GetReportedTime();
  if (playing != m_playing.load()) {
    debugflags::Ltc1.Debug(playing ? "LTC play" : "LTC Stop");
    m_playing.store(playing);
    PostMachineRequest(Ptr<VMachine>(this), playing ? 7 : 6, kLtcReaderSource);
  }
  VMachine::ProcessVsync(msTime, tick, masterTime);
}
