// The vsync service of MultiPortCommProcessor: run by the vsync thread for each
// video-line interrupt of the card. It reads the count and the ring of the shared
// block, checks the sequence (only logging what is wrong), replays up to 20 missed
// fields oldest first, detects the video rate and hands every field to the vsync
// callback. It also answers look-ups of the stamps of past fields.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"

namespace {

int64_t EntryStamp(const plat::CardVsyncEntry& e) {
  return int64_t(uint64_t(e.stampLow) | uint64_t(e.stampHigh & ~plat::kVsyncFirstFieldBit) << 32);
}

bool EntryFirst(const plat::CardVsyncEntry& e) { return (e.stampHigh & plat::kVsyncFirstFieldBit) != 0; }

}  // namespace

void MultiPortCommProcessor::SetVsyncCallback(VsyncCallback callback, void* data) {
  m_vsyncCallback.store(nullptr);
  m_vsyncData.store(data);
  m_vsyncCallback.store(callback);
}

void MultiPortCommProcessor::ProcessVsyncEvent() {
  plat::CardSharedBlock* block = m_block.load();
  if (block == nullptr) return;
  VsyncState& vs = m_vs;
  const uint32_t count = plat::LoadVsyncCount(block);
  if (plat::LoadVsyncCount(block) != count) LogMessage("This is a very serious ERROR !");
  const int64_t now = GetMillisecondTime();
  const plat::CardVsyncEntry entry = block->ring[count % plat::kVsyncRingEntries];
  const int64_t stamp = EntryStamp(entry);
  const bool kernelFirst = EntryFirst(entry);
  const uint8_t fieldAccurate = plat::LoadCardField(block->fieldAccurate);
  if (entry.count != count) {
    LogMessage("+++++++++++++ kernel mode data mismatch inde %d count %lld, %lld", int(count % plat::kVsyncRingEntries),
               (long long)entry.count, (long long)count);
  }
  if (!vs.started) {
    vs.started = true;
    vs.previousCount = count - 1;
    vs.previousFieldOne = !kernelFirst;
    vs.parityWatch.Restart();
    vs.sinceVsync.Restart();
  }

  // Checks: each only logs.
  if (now - stamp > 20) {
    LogMessage("++++ACCURATE VSYNC Delay (kernel ->App)! = %lld vsyncCount is %d prev %d", (long long)(now - stamp),
               int(count), int(vs.previousCount));
  }
  if (entry.count > 2) {
    const plat::CardVsyncEntry previous = block->ring[(count - 1) % plat::kVsyncRingEntries];
    const int64_t previousStamp = EntryStamp(previous);
    if (entry.count != previous.count + 1) {
      LogMessage("++++ACCURATE Missed a VSYNC vsyncCount is %d prev %d kernel stamp is %lld", int(count),
                 int(previous.count), (long long)stamp);
    }
    if (stamp - previousStamp > 25) {
      LogMessage("++++ACCURATE VSYNC - last vsync)! = %lld vsyncCount is %d prev %d kernel stamp is %lld",
                 (long long)(stamp - previousStamp), int(count), int(previous.count), (long long)stamp);
    }
    if (fieldAccurate) {
      if (EntryFirst(previous) == kernelFirst) {
        LogMessage("++++ACCURATE 2 of the same fields vsyncCount is %d prev %d kernel stamp is %lld", int(count),
                   int(previous.count), (long long)stamp);
      }
      if (kernelFirst != ((count & 1) != 0)) LogMessage("------- Pemricks Vsync device driver mod didnt work: vsync %d", int(count));
    }
  }
  const int64_t sinceLast = vs.sinceVsync.ElapsedMilliseconds();
  if (sinceLast > 80) {
    LogMessage("++++++++++ Very late vsync field! %d prev %d %lld", int(count), int(vs.previousCount),
               (long long)sinceLast);
  }
  vs.sinceVsync.Restart();

  // Field tracking (diagnostic: the dispatched field flag comes from the ring).
  vs.fieldOne = kernelFirst;
  if (!fieldAccurate) vs.parityWatch.Restart();
  const bool settled = vs.parityWatch.ElapsedMilliseconds() > 1000;
  if (!settled) {
    vs.paritySum = 0;
    vs.paritySamples = 1;
  }
  if (kernelFirst) {
    vs.paritySum += int32_t(count & 1);
    ++vs.paritySamples;
  }
  const int32_t average = (vs.paritySamples / 2 + vs.paritySum) / vs.paritySamples;
  if (settled) {
    const bool expected = int32_t(count & 1) == average;
    if (kernelFirst != expected && fieldAccurate) {
      LogMessage("+++ field %d is wrong %d %d changing to %d  - avg %d %d", int(count), int(kernelFirst),
                 int(count & 1), int(expected), int(average), int(vs.paritySamples));
    }
    vs.fieldOne = expected;
  }

  // Sequence.
  int64_t gap = int64_t(int32_t(count - vs.previousCount));
  if (gap == 0) {
    LogMessage("********* You should never see this ! delay = %d", int(sinceLast));
  } else if (gap == 1) {
    if (vs.fieldOne == vs.previousFieldOne) {
      if (vs.fieldOne != kernelFirst) {
        if (fieldAccurate) {
          LogMessage("local %d isFieldOne does not match kernal value %d %d", int(vs.fieldOne), int(kernelFirst),
                     int(count));
        }
        vs.fieldOne = kernelFirst;
      } else if (fieldAccurate) {
        LogMessage("**** Out of sequence vsyncCount = %d previous = %d kernelMatch %lld - field %d %d", int(count),
                   int(vs.previousCount), (long long)entry.count, int(vs.fieldOne), int(vs.previousFieldOne));
      }
    }
  } else if (gap > 1) {
    if (vs.missCounter++ % 25 == 0) {
      LogMessage("Vsynccount = %d Missed %d vsyncs so we are now Field %d=%d, previousField = %d", int(count),
                 int(gap - 1), int(count & 1), int(vs.fieldOne), int(vs.previousFieldOne));
    }
    const bool expected = ((gap + (vs.previousFieldOne ? 1 : 0)) & 1) != 0;
    if (vs.fieldOne != expected && vs.wrongFieldCounter++ % 200 == 0) LogMessage("**** GOT WRONG FIELD");
    vs.fieldOne = !vs.previousFieldOne;
  }
  if (gap < 0) gap = 0;
  if (gap > kMaxReplay) gap = kMaxReplay;

  // Dispatch every field of the gap, oldest first.
  const bool spanKnown = m_driverVersion >= 172;
  const uint32_t span = spanKnown ? uint32_t(plat::LoadCardField(block->interruptSpan) & 0xFFFFFFFFu) : 0;
  const uint8_t perFrame = spanKnown ? plat::LoadCardField(block->perFrame) : 0;
  for (uint32_t c = count - uint32_t(gap) + 1; gap > 0; ++c) {
    const plat::CardVsyncEntry e = block->ring[c % plat::kVsyncRingEntries];
    PerformanceTimer took;
    DispatchVsync(span, perFrame, fieldAccurate, EntryFirst(e) ? kFieldOne : 0, EntryStamp(e), c);
    const int64_t us = took.ElapsedMicroseconds();
    if (us > 1000) LogMessage("################# %d Vsync took %d", int(c), int(us));
    if (c == count) break;
  }
  vs.previousCount = count;
  vs.previousFieldOne = vs.fieldOne;
}

void MultiPortCommProcessor::DetectRate(uint32_t span, uint8_t perFrame, int64_t stamp) {
  VsyncState& vs = m_vs;
  if (span != 0) {
    double period = double(span) / 5000000.0;
    if (perFrame) period /= 2;
    const double rate = std::round(100.0 / period) / 100.0;
    if (rate >= 24.99 && rate <= 25.01) {
      vs.rateNumerator = 25, vs.rateDenominator = 1, vs.rateFlag = 0;
    } else if (rate >= 29.96 && rate <= 29.98) {
      vs.rateNumerator = 30000, vs.rateDenominator = 1001, vs.rateFlag = 0;
    } else if (rate >= 23.97 && rate <= 23.99) {
      vs.rateNumerator = 24000, vs.rateDenominator = 1001, vs.rateFlag = 1;
    } else {
      const int32_t hundredths = int32_t(std::lround(rate * 100));
      const int32_t g = std::gcd(hundredths, 100);
      vs.rateNumerator = g ? hundredths / g : 0;
      vs.rateDenominator = g ? 100 / g : 1;
      vs.rateFlag = 0;
    }
    return;
  }
  // Without a span: the mean period of the first fields the ring of stamps spans.
  const std::size_t n = vs.stamps.size();
  if (vs.stampCount < int(n)) {
    vs.stamps[size_t(vs.stampCount++)] = stamp;
  } else {
    for (std::size_t i = 1; i < n; ++i) vs.stamps[i - 1] = vs.stamps[i];
    vs.stamps[n - 1] = stamp;
  }
  if (vs.stampCount < int(n)) return;
  const double mean = double(vs.stamps[n - 1] - vs.stamps[0]) / double(n - 1);
  if (mean >= 41 && mean <= 44) {
    vs.rateNumerator = 24, vs.rateDenominator = 1;
  } else if (mean >= 37 && mean < 41) {
    vs.rateNumerator = 25, vs.rateDenominator = 1;
  } else if (mean >= 30 && mean <= 34) {
    vs.rateNumerator = 30000, vs.rateDenominator = 1001;
  }
}

void MultiPortCommProcessor::DispatchVsync(uint32_t span, uint8_t perFrame, uint8_t fieldAccurate, uint32_t fieldOne,
                                           int64_t stamp, uint32_t count) {
  VsyncState& vs = m_vs;
  if (fieldOne != 0) DetectRate(span, perFrame, stamp);
  const VsyncCallback callback = m_vsyncCallback.load();
  if (callback != nullptr) {
    callback(m_vsyncData.load(), fieldAccurate, fieldOne, vs.rateNumerator, vs.rateDenominator, vs.rateFlag,
             perFrame & 1u, uint32_t(uint64_t(stamp) & 0xFFFFFFFFu), uint32_t(uint64_t(stamp) >> 32), count);
  } else if (vs.unhandledCounter++ % 1000 == 0) {
    LogMessage("Unhandled vsyncCallback");
  }
  FeedLtcGenerator(fieldOne != 0, stamp, count);
}

// The LTC rate bytes of the LTC block, and the generator's position for the card to
// generate from: relative to the card's own vsync count near play speed (the card then
// runs the code on by itself), the plain frame otherwise; without shared memory the
// eight digits of the next frame.
void MultiPortCommProcessor::FeedLtcGenerator(bool firstField, int64_t stamp, uint32_t count) {
  Ptr<VMachine> generator, reader;
  {
    std::lock_guard<std::mutex> lock(m_ltcMachinesLock);
    if (m_ltcGeneratorInUse.load()) generator = m_ltcGenerator;
    reader = m_ltcMachine;
  }
  plat::CardSharedBlock* block = m_block.load();
  const bool rateBytes = block != nullptr && (block->signature == plat::kSharedSignature ||
                                              block->signature == plat::kSharedSignatureOld);
  if (rateBytes && (generator || reader)) {
    int32_t numerator = 25, denominator = 1;
    bool drop = false;
    (generator ? generator : reader)->GetFrameRate(&numerator, &denominator, &drop);
    block->ltcBlock.fps = uint8_t(denominator ? (numerator + denominator - 1) / denominator : 25);
    block->ltcBlock.drop = drop ? 1 : 0;
  }
  if (!generator) {
    UpdateLtcGenerator(false, false);
    return;
  }
  if (!m_ltcEnabled.load() || firstField) return;
  const FRAME f(generator->GetPlayHeadAt(int32_t(count), stamp));
  int32_t numerator = 25, denominator = 1;
  bool genDrop = false;
  generator->GetFrameRate(&numerator, &denominator, &genDrop);
  const int32_t fps = denominator ? (numerator + denominator - 1) / denominator : 25;
  if (block != nullptr) {
    plat::CardTimecodeBlock& ltc = block->ltcBlock;
    const int32_t speed = generator->GetSpeed();
    if (speed >= 2501 && speed <= 19999) {
      ltc.outputRelative = 1;
      ltc.outputValue = int32_t(count / 2) - (f + 2).GetValue();
    } else {
      ltc.outputRelative = 0;
      ltc.outputValue = f.GetValue();
    }
    ltc.fps = uint8_t(fps);
    ltc.drop = CurrentTimeDomain().GetFrameRate().IsDropFrame() ? 1 : 0;
    ltc.outputValid = 1;
    UpdateLtcGenerator(generator->IsPlaying(), false);
    return;
  }
  int32_t frame = f.GetValue();
  if (genDrop) {
    // Frame count to drop-frame label numbering (two labels skipped a minute, not every tenth).
    const int32_t tens = frame / 17982, rest = frame % 17982;
    frame += 18 * tens + (rest < 2 ? 0 : 2 * ((rest - 2) / 1798));
  }
  if (generator->IsPlaying()) ++frame;
  const int32_t frames = frame % fps, totalSeconds = frame / fps;
  const int32_t seconds = totalSeconds % 60, minutes = (totalSeconds / 60) % 60, hours = (totalSeconds / 3600) % 24;
  const uint8_t digits[8] = {uint8_t(frames % 10), uint8_t(frames / 10 | (genDrop ? 4 : 0)),
                             uint8_t(seconds % 10), uint8_t(seconds / 10),
                             uint8_t(minutes % 10), uint8_t(minutes / 10),
                             uint8_t(hours % 10),   uint8_t(hours / 10)};
  TheCommsCardDriver().WriteLtc(digits);
}

int64_t MultiPortCommProcessor::LookupVsyncTime(uint32_t count) {
  plat::CardSharedBlock* block = m_block.load();
  if (block == nullptr) return 0;
  const plat::CardVsyncEntry e = block->ring[count % plat::kVsyncRingEntries];
  if (e.count == count) return EntryStamp(e);
  if (m_lookupMisses.fetch_add(1) % 250 == 0) LogMessage("Error - the vsync you want to look up is not available");
  return 0;
}

int64_t MultiPortCommProcessor::GetFrameVsyncTime() {
  plat::CardSharedBlock* block = m_block.load();
  if (block == nullptr) return 0;
  return LookupVsyncTime(plat::LoadVsyncCount(block) & ~1u);
}

uint32_t MultiPortCommProcessor::GetVsyncFrameCount() {
  plat::CardSharedBlock* block = m_block.load();
  return block == nullptr ? 0 : plat::LoadVsyncCount(block) / 2;
}
