/*
 * Keeps a ring of decoded frames around the play position, and burns timecode and a
 * machine-readable barcode into pictures. CreateCache must succeed first, since it makes the
 * buffers, slots and fonts and sets the ring size that lookups divide by. SetupCache and
 * UpdateCache choose the frames to load under m_cacheLock; both go through
 * LoadVideoFrameIntoCache, which holds a semaphore, has the playlist decode into the slot's buffer
 * and publishes the result in the slot's atomics. Readers check those atomics without the cache
 * lock and get the slot's buffer, or a shared placeholder when nothing was decoded.
 */
#include "video/CVideoCache.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/AutoLockCS.h"
#include "base/Clock.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "engines/VAudioEngine.h"
#include "media/store/VVideoSource.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/VClip.h"  // before PlaylistClip.h, which holds clips by Ptr
#include "timeline/model/PlaylistClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VideoClip.h"
#include "video/BurninFont.h"
#include "video/DecklinkPresence.h"
#include "video/OverlayBlend.h"
#include "video/PixelConversion.h"
#include "video/VideoFrameBuffers.h"

// What one ring position holds. A writer clears loaded, stores frame and status, and sets loaded
// last with release order, so a reader that sees it set with acquire order also sees the matching
// frame and status.
struct CVideoCache::Slot {
  std::atomic<bool> loaded{false};
  std::atomic<int32_t> frame{0};
  std::atomic<int32_t> status{0};
};

namespace {

constexpr int kFontCount = 5;
constexpr int kFontWidths[kFontCount] = {16, 24, 32, 48, 64};
constexpr int kFontHeights[kFontCount] = {28, 42, 56, 84, 112};
// The seventeen characters of the alphabet and the empty glyph after them.
constexpr int kGlyphsPerFont = 18;
constexpr uint32_t kLoadWaitMs = 10000;
constexpr int64_t kTemporaryOfflineRetryMs = 1000;
constexpr int64_t kVideoMemoryFor48HdFrames = 268435456;

// When any cache last reloaded a temporary offline picture.
std::atomic<int64_t> g_lastTemporaryOfflineReloadMs{0};

int64_t NowMs() { return CurrentClock().TickCount(); }

double ElapsedMs(int64_t startCounter) {
  ClockSource& clock = CurrentClock();
  const int64_t frequency = clock.CounterFrequency();
  // A clock without a usable frequency counts as no time passed, which also avoids the division by
  // zero. At 10,000,000 counts a second, 50,000 counts are 5 ms.
  if (frequency <= 0) return 0;
  return double(clock.Counter() - startCounter) * 1000.0 / double(frequency);
}

// The pixels and pitch of a buffer the cache fills: a surface buffer's while it is
// locked, a memory buffer's own block.
uint8_t* BufferPixels(VVideoFrameBuffer& buffer, int* pitch) {
  // For a memory buffer bufferLineLength is preferred, because lineLength describes the picture
  // and is set to 20 when a placeholder is stored.
  if (auto* surface = dynamic_cast<DirectXVideoFrameBuffer*>(&buffer)) {
    *pitch = surface->GetPitch();
    return surface->GetPixels();
  }
  *pitch = buffer.bufferLineLength > 0 ? buffer.bufferLineLength : buffer.lineLength;
  return buffer.GetCapacity() > 0 ? buffer.GetData() : nullptr;
}

// Holds the load semaphore for a scope (Grab throws on its time-out).
class LoadHold {
 public:
  // If Grab throws, the constructor has not finished and the destructor does not run, so a
  // semaphore that was not obtained is not released.
  LoadHold(Semaphore& semaphore, const char* who) : m_semaphore(semaphore) {
    m_held = m_semaphore.Grab(kLoadWaitMs, who);
  }
  ~LoadHold() {
    if (m_held) m_semaphore.Release();
  }
  bool Held() const { return m_held; }

 private:
  Semaphore& m_semaphore;
  bool m_held = false;
};

// Gives null for no engine or an object of another type; SetupCache and UpdateCache then work with
// speed 0.
VAudioEngine* AsEngine(const Ptr<VObject>& engine) { return dynamic_cast<VAudioEngine*>(engine.get()); }

}  // namespace

CVideoCache::CVideoCache() : m_loadSemaphore(1, 1), m_fonts(new BurninFont[kFontCount]) {}

CVideoCache::~CVideoCache() = default;

// Frames a ring length apart share a slot: with 48 frames, frames 4, 52 and 100 all map to slot 4.
// The result is -1 until the ring exists.
int32_t CVideoCache::SlotOf(FRAME f) const {
  if (m_numFrames <= 0) return -1;
  return f.GetValue() % m_numFrames;
}

bool CVideoCache::UsesCardOutput() const { return HasDecklinkVideoRender(); }

// Works once per cache. The buffers collect in a local vector and m_numFrames is set near the end,
// so a failed attempt leaves the ring size at 0 and the call can be repeated.
bool CVideoCache::CreateCache(int64_t videoMemory, int32_t formatCode) {
  LogMessage("----- Creating video Cache -----");
  if (m_numFrames > 0) {
    LogMessage("VideoTrack::CreateCache - the cache is already made");
    return false;
  }
  int32_t frames = 48;
  switch (formatCode) {
    case 1:
      m_width = 1920, m_height = 1080;
      // The limit is inclusive: exactly 268435456 bytes still gives 40 frames.
      frames = videoMemory <= kVideoMemoryFor48HdFrames ? 40 : 48;
      break;
    case 2: m_width = 1280, m_height = 720; break;
    case 3: m_width = 720, m_height = 576, frames = 40; break;
    case 4: m_width = 480, m_height = 288, frames = 20; break;
    default: m_width = 720, m_height = 576; break;
  }
  m_highDefinition = formatCode == 1 || formatCode == 2;
  int64_t asked = 0;
  if (ConfigCommandLineNumber(u"-VIDEO_CACHE_FRAMES", &asked)) {
    // Every lookup divides by the ring size: a count below two would leave no ring.
    if (asked < kMinimumFrames) {
      LogMessage("VideoTrack::CreateCache - %lld video cache frames raised to %d", static_cast<long long>(asked),
                 kMinimumFrames);
      asked = kMinimumFrames;
    } else if (asked > kMaximumFrames) {
      LogMessage("VideoTrack::CreateCache - %lld video cache frames lowered to %d", static_cast<long long>(asked),
                 kMaximumFrames);
      asked = kMaximumFrames;
    }
    frames = int32_t(asked);
  }
  LogMessage("Video cache being created with %d frames", frames);
  const bool networkTest = ConfigCommandLineHas(u"-NetworkTest");
  std::vector<Ptr<VVideoFrameBuffer>> made;
  made.reserve(std::size_t(frames));
  for (int32_t i = 0; i < frames; ++i) {
    Ptr<VVideoFrameBuffer> buffer;
    if (networkTest) {
      buffer = Ptr<VVideoFrameBuffer>(new UYVY422_8bitVideoFrameBuffer());
    } else {
      buffer = Ptr<VVideoFrameBuffer>(new DirectXVideoFrameBuffer());
    }
    if (!buffer) {
      LogMessage("VideoTrack::CreateCache - Could not create a DirectXVideoFrameBuffer");
      return false;
    }
    buffer->frameNumber = 0;
    buffer->valid = false;
    if (!buffer->Create(m_width, m_height)) {
      LogMessage("VideoTrack::CreateCache() - Failed to create a video cache");
      return false;
    }
    made.push_back(buffer);
  }
  // Format 4 outside the network test gets no record buffer, so GetRecordFrameBuffer returns null
  // there.
  if (formatCode != 4 || networkTest) {
    Ptr<VVideoFrameBuffer> record(new DirectXVideoFrameBuffer());
    if (!record->Create(m_width, m_height)) {
      LogMessage("VideoTrack::CreateCache() - Failed to create a video cache");
      return false;
    }
    m_recordFrameBuffer = record;
  }
  // Slots and buffers are in place before m_numFrames is raised, because a ring size of 0 is what
  // keeps SlotOf from giving out an index into empty arrays.
  m_slots.reset(new Slot[std::size_t(frames)]);
  m_frames = std::move(made);
  m_numFrames = frames;
  // The fonts come before the texture, whose size is measured from them. The results of both calls
  // are ignored, so the cache still works as a cache when a font could not be made.
  LoadFonts();
  CreateBITCTexture();
  // Set last, since SetupCache and UpdateCache do nothing until it is true.
  m_enabled.store(true);
  LogMessage("----- Finished creating video cache -----");
  return true;
}

bool CVideoCache::LoadFonts() {
  bool all = true;
  for (int i = 0; i < kFontCount; ++i) {
    // One failed size does not stop the others; DrawTimeCodeText refuses a font that is not ready.
    if (!m_fonts[i].Create(kFontWidths[i], kFontHeights[i], kGlyphsPerFont)) {
      LogMessage("CVideoCache - burn-in font %d x %d could not be made", kFontWidths[i], kFontHeights[i]);
      all = false;
    }
  }
  return all;
}

bool CVideoCache::Shutdown() {
  LogMessage("----- CVideoCache::Shutdown -----");
  return true;
}

void CVideoCache::SetSource(const Ptr<SimplePlaylist>& source) {
  // The source has a lock of its own, so it can be replaced while a setup or update holds
  // m_cacheLock; the next frame loaded then uses the new one.
  AutoLockCS hold(m_sourceLock);
  m_source = source;
}

void CVideoCache::SetNoMediaFrame(const Ptr<VVideoFrameBuffer>& frame) {
  AutoLockCS hold(m_sourceLock);
  m_noMediaFrameBuffer = frame;
}

void CVideoCache::SetMediaOfflineFrame(const Ptr<VVideoFrameBuffer>& frame) {
  AutoLockCS hold(m_sourceLock);
  m_mediaOfflineFrameBuffer = frame;
}

Ptr<VVideoFrameBuffer> CVideoCache::GetNoMediaFrame() {
  AutoLockCS hold(m_sourceLock);
  return m_noMediaFrameBuffer;
}

Ptr<VVideoFrameBuffer> CVideoCache::GetMediaOfflineFrame() {
  AutoLockCS hold(m_sourceLock);
  return m_mediaOfflineFrameBuffer;
}

// ---------------------------------------------------------------------------
// Filling

FRAME CVideoCache::FirstSetupFrame(FRAME f, int32_t speed, bool cardOutput) const {
  // Stopped without card output, the window starts a sixth of the ring early so that it spans the
  // position: with 48 frames at frame 100 it starts at 92, and SetupCache's 14 frames run to 105.
  // In reverse it starts a whole ring back.
  if (cardOutput || speed != 0) return speed < 0 ? f - m_numFrames : f;
  return f - m_numFrames / 6;
}

// Fills a window of frames in one go and returns how many it newly loaded, or 1 when the cache is
// disabled or not made. A quick setup loads at most one frame, the one GetQuickFrameToLoad picks.
int32_t CVideoCache::SetupCache(const Ptr<SimplePlaylist>& source, VAudioEngine* engine, bool force, bool quick,
                                const SAMPLE64* time) {
  int32_t speed = engine != nullptr ? engine->GetPlaySpeed() : 0;
  bool forced = false;
  // While m_invalidated is set GetFrame finds nothing, so each target goes to the loader.
  // UpdateCache is what clears the flag, after its own setup call has returned.
  if (m_invalidated.load()) {
    force = true;
    forced = true;
  }
  SAMPLE64 position = time != nullptr ? *time : (engine != nullptr ? engine->GetCurrentTimeValue() : SAMPLE64());
  debugflags::VideoCache.DebugW(u"Setup<-- %s: force %d quick %d", position.ToString(), int(force), int(quick));
  if (!m_enabled.load() || m_numFrames <= 0) return 1;
  {
    AutoLockCS hold(m_sourceLock);
    m_source = source;
  }
  // Raised before waiting for m_cacheLock: an UpdateCache that holds the lock sees it after its
  // current frame and returns, so the wait is about one load rather than a whole pass.
  m_settingUpCache.store(true);
  AutoLockCS lock(m_cacheLock);
  if (force) InvalidateAllFrames();
  const bool card = UsesCardOutput();
  // Limited to half the ring: 48 frames give 14, or 24 with card output; a ring of 20 gives 10.
  int32_t count = std::min(card ? 25 : 14, m_numFrames / 2);
  if (quick) count = 1;
  FRAME f(position);
  FRAME start = quick ? GetQuickFrameToLoad(f) : FirstSetupFrame(f, speed, card);
  int32_t loaded = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t now = engine != nullptr ? engine->GetPlaySpeed() : speed;
    // Without an engine now equals speed, so the engine is not null inside this branch. The window
    // moves to where playback is after the speed change.
    if (now != speed) {
      speed = now;
      position = engine->GetCurrentTimeValue();
      f = FRAME(position);
      start = FirstSetupFrame(f, speed, card);
    }
    const FRAME target = start + i;
    if (GetFrame(target)) {
      debugflags::VideoCache.DebugW(u"SetupCachce frame %s %d already loaded", target.ToString(), i);
      continue;
    }
    debugflags::VideoCache.DebugW(u"SetupLoading %s %d, already loaded %d", target.ToString(), i, loaded);
    // A result of 2 means the slot already held the frame, which does not count as loaded.
    if (LoadVideoFrameIntoCache(target, speed, false) == 1) ++loaded;
  }
  m_settingUpCache.store(false);
  debugflags::VideoCache.DebugW(u"Setup--> %s: force %d quick %d", position.ToString(), int(force), int(quick));
  if (forced) m_forcedSetup.store(true);
  return loaded;
}

// One pass of top-up loading, meant to be called repeatedly. It walks the frames from the position
// in play direction and loads the missing ones until the budget is used up, which bounds how long
// m_cacheLock is held.
bool CVideoCache::UpdateCache(const Ptr<SimplePlaylist>& source, VAudioEngine* engine, const SAMPLE64* time) {
  if (m_settingUpCache.load() || !m_enabled.load() || m_numFrames <= 0) return false;
  const int32_t speed = engine != nullptr ? engine->GetPlaySpeed() : 0;
  const SAMPLE64 position =
      time != nullptr ? *time : (engine != nullptr ? engine->GetCurrentTimeValue() : SAMPLE64());
  debugflags::VideoCache.DebugW(u"Update<-- %s:", position.ToString());
  {
    AutoLockCS hold(m_sourceLock);
    m_source = source;
  }
  // A forced setup replaces the pass. The flag drops only after it returns, so until then GetFrame
  // hands out nothing.
  if (m_invalidated.load()) {
    const int32_t loaded = SetupCache(source, engine, true, false, nullptr);
    m_invalidated.store(false);
    return loaded > 0;
  }
  AutoLockCS lock(m_cacheLock);
  const int32_t n = m_numFrames;
  const FRAME now(position);
  const TimeDomain& domain = *g_pTimeDomain;
  // Whole frames a second, rounded down: 30000/1001 gives 29. The lower limits of 1 keep a zero
  // rate or denominator from causing a division by zero here and below.
  const int32_t fps = std::max(1, domain.GetRateNumerator() / std::max(1, domain.GetRateDenominator()));
  const bool backwards = speed < 0;
  const int32_t magnitude = speed < 0 ? -speed : speed;

  int32_t budget = 2;
  int32_t step = 1;
  FRAME next = now;
  // A speed of 10000 is normal forward play and may load nearly the whole ring. Stopped or slower
  // forward play gets up to 15 loads, and reverse or faster play only 2, so the pass returns
  // quickly to a moving position.
  if (speed == 10000) {
    budget = n - 2;
  } else if (speed >= 0 && speed < 10000) {
    budget = std::min(15, n / 2);
  } else {
    const double msPerFrame = (1000.0 / fps) / (magnitude / 10000.0);
    const double need = m_averageLoadMs.load() + 5;
    // When a load takes longer than a frame is shown, frames are skipped. At 25 frames a second
    // and speed 40000 a frame lasts 10 ms; an average load of 20 ms gives a need of 25, so the
    // step is 3 and the first target is three frames on.
    if (need > msPerFrame) {
      step = int32_t(need / msPerFrame) + 1;
      next = backwards ? now - step : now + step;
    }
  }
  budget = std::max(budget, 1);

  int32_t scan = speed == 10000 ? n - 2 : n;
  // Slow play looks less far ahead. With a ring of 48 and speed 5000 the scan is 0.5 × 33 × 0.75 +
  // 15, cut to 27 frames.
  if (speed != 0 && magnitude < 10000) scan = int32_t(magnitude / 10000.0 * (scan - 15) * 0.75 + 15);
  if (backwards && step == 1) {
    // Blocks of 15 frames ending at the position, each in ascending order; a scan
    // shorter than one block covers the frames up to the position.
    next = scan >= 15 ? now - 14 : now - (scan - 1);
  }
  const int32_t wholeBlocks = scan / 15 * 15;

  const FRAME halfAhead = now + n / 2;
  bool chasing = false;
  int32_t loaded = 0;
  for (int32_t i = 0; i < scan; i += step) {
    if (!GetFrame(next)) {
      debugflags::VideoCache.DebugW(u"UpdateCache Frame %d %s", i, next.ToString());
      LoadVideoFrameIntoCache(next, speed, false);
      ++loaded;
      // Each attempt uses budget, whether or not the load succeeds, so a source that fails cannot
      // keep the pass running.
      if (--budget == 0) {
        debugflags::VideoCache.Debug("Update--> 2");
        return true;
      }
    } else if (speed == 0 && GetFrameStatus(next) == kStatusTemporaryOffline) {
      const int64_t nowMs = NowMs();
      int64_t last = g_lastTemporaryOfflineReloadMs.load();
      if (nowMs - last > kTemporaryOfflineRetryMs &&
          g_lastTemporaryOfflineReloadMs.compare_exchange_strong(last, nowMs)) {
        LogMessageW(u"Reloading temporary offline frame%d %s", next.GetValue(), next.ToString());
        LoadVideoFrameIntoCache(next, speed, true);
      }
    }
    if (m_settingUpCache.load()) {
      debugflags::VideoCache.Debug("settingUpCache has become true");
      return loaded > 0;
    }
    if (speed >= 0) {
      next = next + step;
      // When stopped, the scan covers both sides of the position: with 48 frames at frame 100 it
      // takes 100 to 123, then jumps back to 76 and ends at 99. If the chase callback reports
      // true, it carries on ahead to 147 instead.
      if (speed == 0 && next >= halfAhead) {
        if (!chasing && m_externalChaseCallback != nullptr && m_externalChaseCallback()) chasing = true;
        if (!chasing) next = next - n;
      }
    } else if (step > 1) {
      next = next - step;
    } else {
      // At frame 100 with a scan of 27, the first block is 86 to 100. There c equals wholeBlocks
      // (15), so next drops by 14 + 12 to 74, and the remaining 12 frames run from 74 to 85, right
      // up to the first block. Between whole blocks the drop is 29, from 100 to 71.
      const int32_t c = i + 1;
      if (c % 15 == 0 && c < wholeBlocks) {
        next = next - 29;
      } else if (c == wholeBlocks) {
        next = next - (14 + (scan - c));
      } else {
        next = next + 1;
      }
    }
  }
  debugflags::VideoCache.DebugW(u"Update--> %s:", position.ToString());
  return loaded > 0;
}

// The caller must have locked the buffer. A missing source reports no media.
bool CVideoCache::FillFromSource(const Ptr<SimplePlaylist>& source, const SAMPLE64& time,
                                 const Ptr<VVideoFrameBuffer>& buffer, int32_t speed, int32_t* status) {
  *status = kStatusNoMedia;
  if (!source) return false;
  // The playlist finds the clip at the time (a picture clip, or a dissolve that blends
  // two) and has its media decode the frame straight into the locked buffer.
  Ptr<ClipFrameBuffer> record(new ClipFrameBuffer());
  record->picture = buffer;
  // Preset so that a failed call which leaves the status alone reads as no media; a failure with
  // any other status is reported as offline.
  record->status = kStatusNoMedia;
  const bool filled = source->GetVideoFrame(time, record, speed, 0);
  if (filled) {
    *status = kStatusFilled;
    return true;
  }
  *status = record->status == kStatusNoMedia ? kStatusNoMedia : kStatusMediaOffline;
  return false;
}

// Returns 1 when the slot was filled, 2 when it already held the frame, and 0 when there is no
// ring or no usable buffer. A frame that could not be decoded also gives 1: its placeholder counts
// as loaded, so it is not tried again until the slot is invalidated, reused or loaded with force.
int32_t CVideoCache::LoadVideoFrameIntoCache(FRAME f, int32_t speed, bool force) {
  if (m_numFrames <= 0) return 0;
  LoadHold hold(m_loadSemaphore, "VideoTrack::LoadVideoFrameIntoCache");
  if (!hold.Held()) return 0;
  const int32_t index = SlotOf(f);
  Slot& slot = m_slots[std::size_t(index)];
  const Ptr<VVideoFrameBuffer> buffer = m_frames[std::size_t(index)];
  // Tested with the semaphore held, so a frame that another thread loaded during the wait is
  // noticed here and not decoded twice.
  if (!force && slot.loaded.load(std::memory_order_acquire) && slot.frame.load() == f.GetValue()) return 2;
  // Cleared before the buffer is touched, so that lookups stop finding the old frame while its
  // pixels are overwritten.
  slot.loaded.store(false, std::memory_order_release);
  buffer->LockFrame();
  buffer->valid = false;
  if (!buffer->Lock()) {
    buffer->UnlockFrame();
    return 0;
  }
  const int64_t started = CurrentClock().Counter();
  int pitch = 0;
  uint8_t* pixels = BufferPixels(*buffer, &pitch);
  if (pixels == nullptr) LogMessage("Warning - something went very wrong #1");
  // The pointer is copied under m_sourceLock and the lock dropped before the decode, so SetSource
  // and placeholder lookups do not wait for a slow load.
  Ptr<SimplePlaylist> source;
  {
    AutoLockCS lock(m_sourceLock);
    source = m_source;
  }
  int32_t status = kStatusNoMedia;
  const bool filled = FillFromSource(source, SAMPLE64(f), buffer, speed, &status);
  if (!filled) {
    // Fetched again because the fill was handed the buffer itself and not this pointer.
    pixels = BufferPixels(*buffer, &pitch);
    if (pixels == nullptr) {
      LogMessage("Warning - something went very wrong #2");
      LogMessage("VideoTrack::LoadVideoFrameIntoCache - did not get a frame buffer back");
      buffer->Unlock();
      buffer->UnlockFrame();
      return 0;
    }
    // A small black picture stands for the frame; the status tells the display which
    // placeholder to show.
    const int lines = std::min(11, m_height);
    // Limited by the pitch, so a narrow buffer is not written past the end of its row.
    const int words = std::min(12, pitch / 2);
    for (int line = 0; line < lines; ++line) {
      uint8_t* row = pixels + std::ptrdiff_t(line) * pitch;
      for (int w = 0; w < words; ++w) {
        // In UYVY order the first byte is chroma, neutral at 0x80, and the second is luma, with
        // 0x10 as video black.
        row[w * 2] = 0x80;
        row[w * 2 + 1] = 0x10;
      }
    }
    buffer->width = 10;
    buffer->height = 10;
    buffer->bitsPerPixel = 16;
    buffer->lineLength = 20;
    buffer->isYuv = 1;
    buffer->compression = 0;
  }
  buffer->frameNumber = f.GetValue();
  buffer->valid = true;
  buffer->Unlock();
  buffer->UnlockFrame();
  slot.frame.store(f.GetValue());
  slot.status.store(status);
  slot.loaded.store(true, std::memory_order_release);
  const int64_t elapsed = int64_t(ElapsedMs(started));
  // Each load weighs as much as all the earlier ones together: an average of 20 ms and a load of
  // 40 ms give 30. UpdateCache derives its step from this.
  m_averageLoadMs.store(int32_t((int64_t(m_averageLoadMs.load()) + elapsed) / 2));
  return 1;
}

// Looks for the missing frame closest ahead, then for the earliest missing one behind. With 48
// frames it tries the position, +1 to +31, then -16 to -1, which together is one ring length. If
// all are present it returns the position, which SetupCache then skips. The semaphore is let go on
// return, before the loader takes it.
FRAME CVideoCache::GetQuickFrameToLoad(FRAME position) {
  LoadHold hold(m_loadSemaphore, "VideoTrack::GetQuickFrameToLoad");
  if (!IsFrameLoaded(position)) return position;
  const int32_t third = m_numFrames / 3;
  for (int32_t k = 1; k <= m_numFrames - 1 - third; ++k) {
    if (!IsFrameLoaded(position + k)) return position + k;
  }
  for (int32_t k = 0; k < third; ++k) {
    const FRAME candidate = position - third + k;
    if (!IsFrameLoaded(candidate)) return candidate;
  }
  return position;
}

// ---------------------------------------------------------------------------
// Reading

bool CVideoCache::IsFrameLoaded(FRAME f) const {
  const int32_t index = SlotOf(f);
  if (index < 0 || f.IsUndefined()) return false;
  const Slot& slot = m_slots[std::size_t(index)];
  // The frame number has to match as well: a loaded slot may hold another frame with the same
  // remainder.
  return slot.loaded.load(std::memory_order_acquire) && slot.frame.load() == f.GetValue();
}

int32_t CVideoCache::GetFrameStatus(FRAME f) const {
  if (!IsFrameLoaded(f)) return -1;
  return m_slots[std::size_t(SlotOf(f))].status.load();
}

// Publishes f without decoding. The picture must already be in the buffer that
// GetCacheFrameForFrame gives, because readers can get it as soon as loaded is set.
void CVideoCache::MarkFrameFilled(FRAME f) {
  const int32_t index = SlotOf(f);
  if (index < 0 || f.IsUndefined()) return;
  Slot& slot = m_slots[std::size_t(index)];
  slot.loaded.store(false, std::memory_order_release);
  slot.frame.store(f.GetValue());
  slot.status.store(kStatusFilled);
  slot.loaded.store(true, std::memory_order_release);
}

Ptr<VVideoFrameBuffer> CVideoCache::MapPlaceholder(int32_t index, FRAME f, bool setFrame) const {
  const int32_t status = m_slots[std::size_t(index)].status.load();
  Ptr<VVideoFrameBuffer> placeholder;
  {
    // The cast is needed because taking the lock changes it, while this method is const.
    AutoLockCS hold(const_cast<KriticalSection&>(m_sourceLock));
    if (status == kStatusNoMedia) placeholder = m_noMediaFrameBuffer;
    if (status == kStatusMediaOffline || status == kStatusTemporaryOffline) placeholder = m_mediaOfflineFrameBuffer;
  }
  if (placeholder) {
    // The placeholder is one shared object, so it carries the number of the latest request made
    // through GetFrame. GetNearestFrame leaves the number alone.
    if (setFrame) placeholder->frameNumber = f.GetValue();
    return placeholder;
  }
  // Also reached when no placeholder has been set; the caller then gets the slot's own small black
  // picture.
  return m_frames[std::size_t(index)];
}

Ptr<VVideoFrameBuffer> CVideoCache::GetFrame(FRAME f) {
  if (m_invalidated.load() || !IsFrameLoaded(f)) return Ptr<VVideoFrameBuffer>();
  return MapPlaceholder(SlotOf(f), f, true);
}

// Searches all slots for the frame closest to f and goes by their loaded flags alone, so unlike
// GetFrame it does not test m_invalidated.
Ptr<VVideoFrameBuffer> CVideoCache::GetNearestFrame(FRAME f) {
  if (m_numFrames <= 0 || f.IsUndefined()) return Ptr<VVideoFrameBuffer>();
  int32_t behind = -1;
  int32_t ahead = -1;
  int32_t behindDistance = 0;
  int32_t aheadDistance = 0;
  for (int32_t i = 0; i < m_numFrames; ++i) {
    const Slot& slot = m_slots[std::size_t(i)];
    if (!slot.loaded.load(std::memory_order_acquire)) continue;
    const int32_t d = FRAME::Distance(FRAME(slot.frame.load()), f);
    if (d == 0) return MapPlaceholder(i, f, false);
    if (d < 0 && (behind < 0 || -d < behindDistance)) behind = i, behindDistance = -d;
    if (d > 0 && (ahead < 0 || d < aheadDistance)) ahead = i, aheadDistance = d;
  }
  int32_t chosen = -1;
  if (behind >= 0 && ahead >= 0) {
    // A tie goes to the frame ahead: distances of -3 and 3 pick ahead, -2 and 5 pick behind.
    chosen = behindDistance < aheadDistance ? behind : ahead;
  } else {
    chosen = behind >= 0 ? behind : ahead;
  }
  if (chosen < 0) return Ptr<VVideoFrameBuffer>();
  return MapPlaceholder(chosen, f, false);
}

Ptr<VVideoFrameBuffer> CVideoCache::GetCacheFrameForFrame(FRAME f) {
  // Gives the slot's buffer whatever it holds; it says nothing about whether f is loaded.
  const int32_t index = SlotOf(f);
  return index < 0 ? Ptr<VVideoFrameBuffer>() : m_frames[std::size_t(index)];
}

Ptr<VVideoFrameBuffer> CVideoCache::GetCacheFrame(int32_t index) {
  if (m_numFrames <= 0) return Ptr<VVideoFrameBuffer>();
  int32_t slot = index % m_numFrames;
  // The remainder of a negative index is negative in C++, so -1 in a ring of 48 becomes 47.
  if (slot < 0) slot += m_numFrames;
  return m_frames[std::size_t(slot)];
}

Ptr<VVideoFrameBuffer> CVideoCache::GetRecordFrameBuffer() { return m_recordFrameBuffer; }

void CVideoCache::InvalidateAllFrames() {
  // The buffers' own flags change only under their frame locks, when they are loaded.
  for (int32_t i = 0; i < m_numFrames; ++i) m_slots[std::size_t(i)].loaded.store(false, std::memory_order_release);
}

void CVideoCache::GetFrameSize(int32_t* width, int32_t* height) const {
  if (width != nullptr) *width = m_width;
  if (height != nullptr) *height = m_height;
}

void CVideoCache::GetLoadedFlags(const SAMPLE64& time, bool* flags) const {
  if (flags == nullptr) return;
  // The array needs room for the whole ring. Entry i stands for the i-th frame from the given
  // time, not for slot i.
  std::fill(flags, flags + m_numFrames, false);
  const FRAME first(time);
  for (int32_t i = 0; i < m_numFrames; ++i) flags[i] = IsFrameLoaded(first + i);
}

// Counts the unbroken run from the given time: with 100 to 104 loaded and 105 missing it returns
// 5, even if 106 is present.
int32_t CVideoCache::CountLoadedAhead(const SAMPLE64& time) const {
  const FRAME first(time);
  int32_t count = 0;
  while (count < m_numFrames && IsFrameLoaded(first + count)) ++count;
  return count;
}

bool CVideoCache::TestAndClearForcedSetup() {
  // SetupCache sets the flag while holding this lock, so a setup in progress is waited for.
  AutoLockCS lock(m_cacheLock);
  return m_forcedSetup.exchange(false);
}

// ---------------------------------------------------------------------------
// Burnt-in timecode

const BurninFont* CVideoCache::GetBurnInFont() const {
  const int size = g_globalSetupSettings.burntInTimecodeSize;
  // Sizes other than 1 and 2 use the smallest step. High definition moves up two fonts, so size 1
  // uses 48 × 84 there and 24 × 42 otherwise.
  const int step = size == 1 || size == 2 ? size : 0;
  return &m_fonts[std::size_t(step + (m_highDefinition ? 2 : 0))];
}

// Measures the text of frame 0 and lets it stand for all timecodes. Eleven characters in the
// 32-pixel font make 352. A longer text would not fit the texture, and DrawTimeCodeText would
// return false.
void CVideoCache::GetBurnInTextSize(int32_t* width, int32_t* height) {
  char16_t text[64] = {};
  FRAME(0).Format(text, true);
  int32_t characters = 0;
  while (characters < 63 && text[characters] != 0) ++characters;
  const BurninFont* font = GetBurnInFont();
  if (width != nullptr) *width = characters * font->GetWidth();
  if (height != nullptr) *height = font->GetHeight();
}

bool CVideoCache::CreateBITCTexture() {
  int32_t width = 0;
  int32_t height = 0;
  GetBurnInTextSize(&width, &height);
  if (width <= 0 || height <= 0) {
    LogMessage("CVideoCache::CreateBITCTexture - Failed to create burnInTCTexture");
    return false;
  }
  m_burnInTexture.assign(std::size_t(width) * std::size_t(height) * 4, 0);
  m_textureWidth = width;
  m_textureHeight = height;
  // Forces the next AddTimeCodeToFrame to draw the text into the new, empty texture.
  m_lastBurnInFrame = FRAME::Undefined();
  return true;
}

const std::vector<uint8_t>& CVideoCache::GetBurnInTexture(int* width, int* height) const {
  if (width != nullptr) *width = m_textureWidth;
  if (height != nullptr) *height = m_textureHeight;
  return m_burnInTexture;
}

bool CVideoCache::DrawTimeCodeText(int x, uint8_t* pixels, int width, int height, int pitch, int pixelFormat,
                                   FRAME f, int y, int mode) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  char16_t text[64] = {};
  f.Format(text, true);
  int characters = 0;
  while (characters < 63 && text[characters] != 0) ++characters;
  const BurninFont* font = GetBurnInFont();
  const int advance = font->GetAdvance(pixelFormat);
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  // Text that would run over the right edge is moved left: at width 720 with 352 pixels of text, x
  // 500 becomes 368.
  x = std::min(x, width - characters * advance);
  y = std::min(y, height - font->GetHeight());
  if (x < 0 || y < 0) return false;  // the text is larger than the picture
  if (!font->IsReady()) return false;
  const std::u16string_view alphabet(BurninFont::kAlphabet);
  for (int i = 0; i < characters; ++i) {
    const char16_t c = text[i];
    // Index 10 is the colon, so a character outside the alphabet is drawn as one.
    int index = 10;
    if (c >= u'0' && c <= u'9') {
      index = c - u'0';
    } else {
      const std::size_t at = alphabet.find(c, 10);
      if (at != std::u16string_view::npos) index = int(at);
    }
    if (index >= font->GetGlyphCount()) {
      LogMessage("Error with digit");
      return false;
    }
    // A space writes zeros in mode 0 and leaves the picture as it is in the blending modes.
    const bool drawn = c == u' ' ? font->ClearGlyph(mode, x, pixels, pitch, pixelFormat, y, width, height)
                                 : font->DrawGlyph(pixels, pitch, pixelFormat, index, x, y, mode, width, height);
    if (!drawn) return false;
    x += advance;
  }
  return true;
}

// Draws the text into a BGRA texture only when the frame or text size changed, then scales it,
// converts it to UYVY and blends it in row by row. The target must therefore hold 8-bit 4:2:2.
// m_burnInLock guards the texture, which is shared between calls.
bool CVideoCache::AddTimeCodeToFrame(FRAME f, VVideoFrameBuffer& target, const PictureRect* dest) {
  AutoLockCS hold(m_burnInLock);
  int32_t width = 0;
  int32_t height = 0;
  GetBurnInTextSize(&width, &height);
  if (width != m_textureWidth || height != m_textureHeight) {
    if (!CreateBITCTexture()) return false;
  }
  if (f != m_lastBurnInFrame) {
    std::fill(m_burnInTexture.begin(), m_burnInTexture.end(), uint8_t(0));
    if (!DrawTimeCodeText(0, m_burnInTexture.data(), m_textureWidth, m_textureHeight, m_textureWidth * 4, 32, f, 0,
                          0)) {
      LogMessage("CVideoCache::AddTimeCodeToFrame - Lock() failed");
      return false;
    }
    // Remembered only after a successful draw, so a failed one is tried again.
    m_lastBurnInFrame = f;
  }
  auto* surface = dynamic_cast<DirectXVideoFrameBuffer*>(&target);
  // A surface without pixels is not locked yet, so it is locked and unlocked here; one the caller
  // has locked stays locked.
  const bool lockHere = surface != nullptr && surface->GetPixels() == nullptr;
  if (lockHere && !surface->Lock()) return false;
  int pitch = 0;
  uint8_t* pixels = BufferPixels(target, &pitch);
  // The buffer's own size comes first, as width and height may be the 10 × 10 of a stored
  // placeholder.
  const int targetWidth = target.bufferWidth > 0 ? target.bufferWidth : target.width;
  const int targetLines = target.bufferRows > 0 ? target.bufferRows : target.height;
  bool done = false;
  if (pixels != nullptr && targetWidth > 0 && targetLines > 0 && m_width > 0 && m_height > 0) {
    const PictureRect whole{0, 0, targetWidth, targetLines};
    const PictureRect& r = dest != nullptr ? *dest : whole;
    const GlobalSetupSettings& g = g_globalSetupSettings;
    const int top = r.top + int((r.bottom - r.top) * g.burntInTimecodeYDelta);
    // The left edge is made even because two UYVY pixels share one chroma pair; starting on an odd
    // pixel would swap U and V.
    const int left = (r.left + int((r.right - r.left) * g.burntInTimecodeXDelta)) & ~1;
    // The text keeps its proportion to the full picture: a 352-pixel texture for a width of 1920
    // becomes 176 in a rectangle 960 wide.
    const int right = left + int(int64_t(r.right - r.left) * m_textureWidth / m_width);
    const int bottom = top + int(int64_t(r.bottom - r.top) * m_textureHeight / m_height);
    const int outWidth = right - left;
    const int outLines = bottom - top;
    const bool keyed = g.burntInTimecodeStyle == 2;
    std::vector<uint8_t> scaled(std::size_t(std::max(outWidth, 0) + 1) * 4);
    std::vector<uint8_t> row(std::size_t(std::max(outWidth, 0) + 1) * 2);
    std::vector<uint8_t> key(std::size_t(std::max(outWidth, 0) + 1));
    for (int line = 0; line < outLines && outWidth > 0; ++line) {
      const int ty = top + line;
      if (ty < 0 || ty >= targetLines) continue;
      const int sy = int(int64_t(line) * m_textureHeight / outLines);
      const uint8_t* src = m_burnInTexture.data() + std::size_t(sy) * std::size_t(m_textureWidth) * 4;
      for (int x = 0; x < outWidth; ++x) {
        const int sx = int(int64_t(x) * m_textureWidth / outWidth);
        std::memcpy(&scaled[std::size_t(x) * 4], src + std::size_t(sx) * 4, 4);
        // Style 2 keys with the glyphs' alpha; other styles use 255 over the whole box, background
        // included.
        key[std::size_t(x)] = keyed ? src[std::size_t(sx) * 4 + 3] : 255;
      }
      ConvertBGR32ToUYVY(1, outWidth, scaled.data(), outWidth * 4, row.data(), int(row.size()));
      const int first = std::max(left, 0);
      const int last = std::min(right, targetWidth) & ~1;
      if (last <= first) continue;
      uint8_t* d = pixels + std::ptrdiff_t(ty) * pitch + std::ptrdiff_t(first) * 2;
      // Skips what is cut off at the left edge: with left at -6, the blend starts at pixel 6 of
      // the row.
      const std::size_t offset = std::size_t(first - left);
      BlendUYVY(row.data() + offset * 2, d, key.data() + offset, std::size_t(last - first) * 2);
    }
    done = true;
  }
  if (lockHere) surface->Unlock();
  return done;
}

// ---------------------------------------------------------------------------
// Frame barcode

namespace {
constexpr int kBarcodeDigits = 10;
constexpr int kDigitSize = 16;
constexpr int kCodeWidth = kBarcodeDigits * kDigitSize;  // 160
constexpr int kReadLine = 9;

// Both barcode directions depend on this check, as they index the rows without further bounds
// tests.
bool CodeFits(int width, int height, int pitch, int x, int y) {
  return x >= 0 && y >= 0 && width > 0 && pitch >= width * 2 && x + kCodeWidth <= width &&
         y + kDigitSize <= height;
}
}  // namespace

// Writes the value as eight hex digits and their sum as two more, the lowest digit at the right.
// Value 0x12 has the sum 3, so the check digits are 3 and 0. The largest sum, 120, still fits two
// digits.
bool CVideoCache::WriteBarcode(uint8_t* pixels, int width, int height, int pitch, int x, int y, uint32_t value) {
  if (pixels == nullptr || !CodeFits(width, height, pitch, x, y)) return false;
  int digits[kBarcodeDigits] = {};
  int sum = 0;
  for (int k = 0; k < 8; ++k) {
    digits[k] = int((value >> (4 * k)) & 0xF);
    sum += digits[k];
  }
  digits[8] = sum & 0xF;
  digits[9] = (sum >> 4) & 0xF;
  for (int line = 0; line < kDigitSize; ++line) {
    uint8_t* row = pixels + std::ptrdiff_t(y + line) * pitch;
    for (int k = 0; k < kBarcodeDigits; ++k) {
      const int left = x + (kBarcodeDigits - 1 - k) * kDigitSize;
      for (int p = 0; p < kDigitSize; ++p) {
        // Each bit is a cell four pixels wide with the lowest bit at the left, so digit 2 lights
        // pixels 4 to 7.
        const bool set = ((digits[k] >> (p / 4)) & 1) != 0;
        row[(left + p) * 2] = 128;
        row[(left + p) * 2 + 1] = set ? 255 : 0;
      }
    }
  }
  return true;
}

// Decodes a single line of the code and returns whether the check digits match. The pixels it
// reads are set to zero, even when they do not match, and value is stored in both cases.
bool CVideoCache::ReadBarcode(uint8_t* pixels, int width, int height, int pitch, int x, int y, uint32_t* value) {
  if (pixels == nullptr || !CodeFits(width, height, pitch, x, y)) return false;
  uint8_t* row = pixels + std::ptrdiff_t(y + kReadLine) * pitch;
  uint32_t read = 0;
  int checksum = 0;
  for (int k = 0; k < kBarcodeDigits; ++k) {
    uint8_t* at = row + (x + (kBarcodeDigits - 1 - k) * kDigitSize) * 2;
    uint8_t copy[kDigitSize * 2];
    std::memcpy(copy, at, sizeof copy);
    std::memset(at, 0, sizeof copy);
    int digit = 0;
    for (int cell = 0; cell < 4; ++cell) {
      int high = 0;
      for (int w = 0; w < 4; ++w) {
        const int i = (cell * 4 + w) * 2;
        const unsigned word = unsigned(copy[i]) | unsigned(copy[i + 1]) << 8;
        // Luma is the high byte, so a written white pixel reads as 0xFF80 and a black one as
        // 0x0080.
        if (word > 0x8000) ++high;
      }
      // Two bright pixels out of four are enough, so one stray bright pixel does not set a bit.
      if (high >= 2) digit |= 1 << cell;
    }
    if (k < 8) {
      read |= uint32_t(digit) << (4 * k);
    } else {
      checksum |= digit << (4 * (k - 8));
    }
  }
  int sum = 0;
  for (int k = 0; k < 8; ++k) sum += int((read >> (4 * k)) & 0xF);
  if (value != nullptr) *value = read;
  return checksum == (sum & 0xFF);
}

// The height passed is 116, just enough for the code, so the picture needs at least 116 lines of
// 1440 bytes.
bool CVideoCache::ReadBarcode(uint8_t* pixels, uint32_t* value) {
  // The card output stamps every frame at (100, 100) of a 720-wide picture.
  return ReadBarcode(pixels, 720, 100 + kDigitSize, 1440, 100, 100, value);
}

// ---------------------------------------------------------------------------
// VCache

int32_t CVideoCache::Setup(const Ptr<SimplePlaylist>& playlist, const Ptr<VObject>& engine, bool force, bool partial,
                           int32_t) {
  return SetupCache(playlist, AsEngine(engine), force, partial, nullptr);
}

int32_t CVideoCache::Update(const Ptr<SimplePlaylist>& playlist, const Ptr<VObject>& engine,
                            const SAMPLE64& position) {
  // An undefined position becomes null, which makes UpdateCache ask the engine for the time.
  return UpdateCache(playlist, AsEngine(engine), position.IsDefined() ? &position : nullptr) ? 1 : 0;
}

Ptr<VVideoFrameBuffer> CVideoCache::GetFrame(Ptr<VVideoFrameBuffer>* frame, int32_t request) {
  Ptr<VVideoFrameBuffer> found = GetFrame(FRAME(request));
  if (frame != nullptr) *frame = found;
  return found;
}

Ptr<VVideoFrameBuffer> CVideoCache::FindFrame(Ptr<VVideoFrameBuffer>* frame, int32_t value) {
  Ptr<VVideoFrameBuffer> found = GetNearestFrame(FRAME(value));
  if (frame != nullptr) *frame = found;
  return found;
}

Ptr<VVideoFrameBuffer> CVideoCache::AddTimeCodeToFrame(const Ptr<VVideoFrameBuffer>& frame, int32_t, int32_t) {
  // The number comes from the buffer, which is why GetFrame stamps placeholders with the requested
  // frame. The frame is returned whether or not the burn-in worked.
  if (frame) AddTimeCodeToFrame(FRAME(int32_t(frame->frameNumber)), *frame, nullptr);
  return frame;
}

Ptr<VVideoFrameBuffer> CVideoCache::GetFrameAt(Ptr<VVideoFrameBuffer>* frame, int32_t index) {
  Ptr<VVideoFrameBuffer> found = GetCacheFrame(index);
  if (frame != nullptr) *frame = found;
  return found;
}

Ptr<VVideoFrameBuffer> CVideoCache::GetHeldFrame(Ptr<VVideoFrameBuffer>* frame) {
  Ptr<VVideoFrameBuffer> found = GetRecordFrameBuffer();
  if (frame != nullptr) *frame = found;
  return found;
}

void CVideoCache::PrepareFrames(int32_t, int32_t, const Ptr<VObject>&) {}
