/*
 * Exchanges track audio with effect threads in blocks of fixed size. The audio thread encloses
 * each rendered piece in BeginPiece and EndPiece; in between, ProcessTrackInsert gathers a track's
 * sends in m_audio and replaces its samples with returned ones. When a block is full, HandOver
 * copies the sends to m_work and signals the threads, ReturnBuffers reports them done, and
 * CollectReturns fetches the results as the next block begins, so effects are heard one block
 * later. Calls that change the layout clear m_running and wait for m_audioInside to reach zero
 * before they touch the buffers.
 */
#include "engines/SoftwareAudioBridge.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/Log.h"
#include "mixer/AudioDestination.h"
#include "mixer/AudioRouter.h"
#include "mixer/AudioSource.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"

namespace {
std::atomic<SoftwareAudioBridge*> g_current{nullptr};
// The audio thread that opened a piece; inserts elsewhere (a meter's look, a render
// outside the engine) leave their samples alone.
thread_local bool t_inPiece = false;
// The longest wait for the effects, used when the layout changes and when the bridge is set to
// wait for its returns.
constexpr auto kReturnWait = std::chrono::seconds(5);
}  // namespace

namespace {
int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The event's counter is a futex of its own (Signal wakes it directly), so that a wait
// can give up at a time.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
// The kernel sleeps only if the word still equals `seen`, so a signal arriving just before the
// call is not lost. It may also return early, which is why the callers test again in a loop. The
// timeout is a duration, not a point in time; null means no limit.
void FutexWait(std::atomic<uint32_t>& word, uint32_t seen, const timespec* timeout) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, timeout, nullptr, 0);
}
void FutexWakeAll(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}
}  // namespace

// Returns the new counter value, which the caller passes as `seen` next time. Getting `seen` back
// means the event was stopped. Several signals between two waits show up as one change.
uint32_t BridgeThreadEvent::Wait(uint32_t seen) {
  for (;;) {
    if (m_stopped.load(std::memory_order_acquire)) return seen;
    const uint32_t now = m_counter.load(std::memory_order_acquire);
    if (now != seen) return now;
    FutexWait(m_counter, seen, nullptr);
  }
}

// Like Wait, but the unchanged value also comes back when the time is up. `untilNs` is on the
// steady clock.
uint32_t BridgeThreadEvent::WaitUntil(uint32_t seen, int64_t untilNs) {
  for (;;) {
    if (m_stopped.load(std::memory_order_acquire)) return seen;
    const uint32_t now = m_counter.load(std::memory_order_acquire);
    if (now != seen) return now;
    const int64_t left = untilNs - SteadyNs();
    if (left <= 0) return now;
    // Worked out anew on each turn, so early wake-ups do not lengthen the wait. 1500000000 ns left
    // becomes 1 s and 500000000 ns.
    const timespec timeout{time_t(left / 1000000000), long(left % 1000000000)};
    FutexWait(m_counter, seen, &timeout);
  }
}

// Same results as WaitUntil without sleeping in the kernel: it trades processor time for a quicker
// reaction.
uint32_t BridgeThreadEvent::SpinUntil(uint32_t seen, int64_t untilNs) {
  for (uint32_t i = 0;; ++i) {
    if (m_stopped.load(std::memory_order_acquire)) return seen;
    const uint32_t now = m_counter.load(std::memory_order_acquire);
    if (now != seen) return now;
    // The clock is read only on every 64th turn to keep the loop tight. The first turn is one of
    // them, so a time already past returns at once.
    if ((i & 63) == 0 && SteadyNs() >= untilNs) return now;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

// The counter must change before the wake; a thread woken first would find the old value and go
// back to sleep.
void BridgeThreadEvent::Signal() {
  m_counter.fetch_add(1, std::memory_order_acq_rel);
  FutexWakeAll(m_counter);
}

void BridgeThreadEvent::Stop() {
  m_stopped.store(true, std::memory_order_release);
  // Changing the counter as well catches a thread that has tested m_stopped but is not yet asleep:
  // its futex call then returns at once.
  m_counter.fetch_add(1, std::memory_order_acq_rel);
  FutexWakeAll(m_counter);
}

SoftwareAudioBridge::SoftwareAudioBridge(Actions* dispatcher)
    : AudioBridge(dispatcher),
      m_silent(new float[kMaxBlock]()),
      m_discard(new float[kMaxBlock]()),
      m_events(new BridgeThreadEvent[kMaxThreads]),
      m_send(new std::atomic<int32_t>[kMaxTracks]),
      m_return(new std::atomic<int32_t>[kMaxTracks]),
      m_input(new std::atomic<int32_t>[kMaxTracks]),
      m_delay(new std::atomic<int32_t>[kMaxTracks]),
      m_silentAt(new std::atomic<int64_t>[kSilentBlocksKept]) {
  for (uint32_t i = 0; i < kSilentBlocksKept; ++i) m_silentAt[i].store(0);
  for (int32_t t = 0; t < kMaxTracks; ++t) {
    // Channels count from 1, so 0 stands for no route in the three tables.
    m_send[t].store(0);
    m_return[t].store(0);
    m_input[t].store(0);
    m_delay[t].store(0);
  }
}

SoftwareAudioBridge::~SoftwareAudioBridge() {
  if (TrackInsertBridge::GetInstance() == this) TrackInsertBridge::SetInstance(nullptr);
  SoftwareAudioBridge* self = this;
  // Clears the pointer only if it still names this bridge; one installed since then stays in
  // force.
  g_current.compare_exchange_strong(self, nullptr);
  m_running.store(false);
  WaitUntilIdle();
}

SoftwareAudioBridge* SoftwareAudioBridge::GetCurrent() { return g_current.load(std::memory_order_acquire); }

void SoftwareAudioBridge::SetCurrent(SoftwareAudioBridge* bridge) {
  g_current.store(bridge, std::memory_order_release);
  TrackInsertBridge::SetInstance(bridge);
}

// Clear m_running first, or new pieces can keep the count up. The audio thread must not call this
// between BeginPiece and EndPiece: it would wait for itself.
void SoftwareAudioBridge::WaitUntilIdle() {
  while (m_audioInside.load(std::memory_order_acquire) != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void SoftwareAudioBridge::WaitForReturn() {
  // The effects may still be working on the block handed to them last.
  const auto until = std::chrono::steady_clock::now() + kReturnWait;
  // With no effect threads nobody could return the block, so there is no wait.
  while (m_pending.load(std::memory_order_acquire) && m_threadCount.load() > 0 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  if (m_pending.load(std::memory_order_acquire) && m_threadCount.load() > 0) {
    LogMessage("AudioBridge: the effects did not return their block within 5 s");
  }
  m_pending.store(false, std::memory_order_release);
}

void SoftwareAudioBridge::Allocate(int32_t inputs, int32_t outputs) {
  // Remembers whether blocks were running, so that the end of the call restores that state.
  const bool was = m_running.exchange(false);
  WaitUntilIdle();
  WaitForReturn();
  m_inputs = std::max(0, inputs);
  m_outputs = std::max(0, outputs);
  const size_t channels = size_t(m_inputs + m_outputs);
  // Each channel takes kMaxBlock floats whatever the block size, so SetBlockSize needs no new
  // memory. At least one channel is allocated, so the buffers are never null afterwards.
  m_work.reset(new float[std::max<size_t>(1, channels) * kMaxBlock]());
  m_audio.reset(new float[std::max<size_t>(1, channels) * kMaxBlock]());
  Initialise(m_inputs, m_outputs);
  m_offset.store(0, std::memory_order_relaxed);
  m_pending.store(false);
  m_haveNext.store(false);
  m_collect = false;
  m_dropReturns = false;
  if (was) m_running.store(true);
}

// Call it only while the blocks are stopped, since it clears buffers and plain fields the audio
// thread uses. The buffers may not exist yet, hence the tests.
void SoftwareAudioBridge::ClearPipeline() {
  WaitForReturn();
  const size_t floats = size_t(std::max(1, m_inputs + m_outputs)) * kMaxBlock;
  if (m_work) std::memset(m_work.get(), 0, floats * sizeof(float));
  if (m_audio) std::memset(m_audio.get(), 0, floats * sizeof(float));
  m_offset.store(0, std::memory_order_relaxed);
  m_haveNext.store(false, std::memory_order_relaxed);
  m_collect = false;
  m_dropReturns = false;
}

void SoftwareAudioBridge::Configure(int32_t inputs, int32_t outputs) { Allocate(inputs, outputs); }

void SoftwareAudioBridge::Reconfigure(int32_t blockSize, int32_t inputs, int32_t outputs) {
  m_blockSize.store(std::clamp(blockSize, 16, kMaxBlock));
  Allocate(inputs, outputs);
}

void SoftwareAudioBridge::SetBlockSize(int32_t samples) {
  const bool was = m_running.exchange(false);
  WaitUntilIdle();
  // Sizes under 16 become 16, and sizes over kMaxBlock are cut to the room a channel has.
  m_blockSize.store(std::clamp(samples, 16, kMaxBlock));
  ClearPipeline();
  if (was) m_running.store(true);
}

// Stopping returns only after the audio thread has left its piece. Starting a bridge that already
// runs changes nothing, so the sound is not interrupted.
void SoftwareAudioBridge::SetRunning(bool running) {
  if (!running) {
    m_running.store(false);
    WaitUntilIdle();
    return;
  }
  if (m_running.load()) return;
  // A block still with the effects comes back before the blocks start again, and what
  // was gathered or came back before the stop is not heard after it.
  ClearPipeline();
  m_running.store(true);
}

void SoftwareAudioBridge::SetReturnDelay(int32_t track, int32_t samples) {
  if (track < 0 || track >= kMaxTracks) return;
  m_delay[track].store(std::max(0, samples), std::memory_order_release);
}

int32_t SoftwareAudioBridge::GetReturnDelay(int32_t track) const {
  return track >= 0 && track < kMaxTracks ? m_delay[track].load(std::memory_order_acquire) : 0;
}

// Nonzero only inside a piece on the calling thread and for a track with a return route, the
// conditions under which ProcessTrackInsert plays returned samples.
int32_t SoftwareAudioBridge::GetInsertDelay(int32_t track) const {
  if (!t_inPiece || track < 0 || track >= kMaxTracks) return 0;
  if (m_return[track].load(std::memory_order_acquire) == 0) return 0;
  return m_delay[track].load(std::memory_order_acquire);
}

// Codes that are not positive are passed over, and endpoints the router already has are left
// alone, so calling it again registers nothing twice.
void SoftwareAudioBridge::RegisterTrackEndpoints(StudioModel& model) {
  AudioRouter& router = AudioRouter::GetInstance();
  const int32_t tracks = std::min(kMaxTracks, model.GetModuleProperty(studio::MT_TRACK, 0));
  for (int32_t t = 0; t < tracks; ++t) {
    const int32_t send = model.EncodeParameterCode(-1, studio::MT_TRACK, t, studio::SEND);
    const int32_t ret = model.EncodeParameterCode(-1, studio::MT_TRACK, t, studio::RETURN);
    const int32_t input = model.EncodeParameterCode(-1, studio::MT_TRACK, t, studio::CH_INPUT);
    if (send > 0 && !router.FindSource(send)) router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(send, t)));
    if (ret > 0 && !router.FindDestination(ret)) {
      router.RegisterDestination(Ptr<AudioDestination>(new AudioProcessorDestination(ret, kTrackInsertReturn, t)), true);
    }
    if (input > 0 && !router.FindDestination(input)) {
      router.RegisterDestination(Ptr<AudioDestination>(new AudioProcessorDestination(input, kTrackInput, t)), true);
    }
  }
}

BridgeThreadEvent* SoftwareAudioBridge::GetThreadEvent(int32_t index) {
  if (index < 0 || index >= kMaxThreads) return nullptr;
  return &m_events[size_t(index)];
}

void SoftwareAudioBridge::SetThreadCount(int32_t count) {
  const int32_t n = std::clamp(count, 0, kMaxThreads);
  m_threadCount.store(n);
  // A count of 3 gives the mask 7, all three threads. 32 needs its own case because shifting a
  // 32-bit value by 32 is undefined. The count is stored first, as SetThreadMask reads it.
  SetThreadMask(n >= 32 ? ~uint32_t(0) : (uint32_t(1) << n) - 1);
}

// Bits beyond the thread count are dropped: with 3 threads, a mask of binary 1010 becomes 0010.
// HandOver must not wait for a thread that does not exist.
void SoftwareAudioBridge::SetThreadMask(uint32_t mask) {
  const int32_t n = m_threadCount.load();
  m_threadMask.store(n >= 32 ? mask : mask & ((uint32_t(1) << n) - 1), std::memory_order_release);
}

// Gives the effects' side, m_work, not the buffer the audio thread gathers in. Channel 1 starts at
// the front and channel 3 at 2 x kMaxBlock; the sends come first, then the returns.
float* SoftwareAudioBridge::GetChannelBuffer(int32_t channel) {
  if (channel < 1 || channel > m_inputs + m_outputs || !m_work) return nullptr;
  return m_work.get() + size_t(channel - 1) * kMaxBlock;
}

namespace {
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void SoftwareAudioBridge::ReturnBuffers() {
  // Taken before m_pending is cleared, because from then on the audio thread may hand over another
  // block and overwrite m_wakeNs.
  m_roundTripNs.store(NowNs() - m_wakeNs.load(std::memory_order_acquire), std::memory_order_release);
  // The release store pairs with the audio thread's acquire loads, so whoever sees the flag clear
  // also sees the samples written before it.
  m_pending.store(false, std::memory_order_release);
  m_pending.notify_all();
}

// Logs the misses that the audio path merely counts. With 7 missed and 4 already logged, it
// reports 3. m_missedLogged is a plain field, so one thread should do this.
void SoftwareAudioBridge::Service() {
  const uint64_t missed = m_missed.load(std::memory_order_relaxed);
  if (missed != m_missedLogged) {
    LogMessage("AudioBridge: %llu block(s) missed their return", static_cast<unsigned long long>(missed - m_missedLogged));
    m_missedLogged = missed;
  }
}

std::vector<int64_t> SoftwareAudioBridge::GetSilentBlocks() const {
  const uint32_t n = m_silentCount.load(std::memory_order_acquire);
  const uint32_t kept = std::min(n, kSilentBlocksKept);
  std::vector<int64_t> at;
  at.reserve(kept);
  // The slots form a ring, read from the oldest kept entry to the newest. With three more entries
  // than the ring holds, reading starts at slot 3.
  for (uint32_t i = n - kept; i != n; ++i) {
    at.push_back(m_silentAt[i % kSilentBlocksKept].load(std::memory_order_relaxed));
  }
  return at;
}

// Counts tracks, not routes: a track with a send, a return and an input adds one.
void SoftwareAudioBridge::CountRoutes() {
  int32_t n = 0;
  for (int32_t t = 0; t < kMaxTracks; ++t) {
    n += (m_send[t].load() != 0 || m_return[t].load() != 0 || m_input[t].load() != 0) ? 1 : 0;
  }
  m_routes.store(n, std::memory_order_release);
}

// With 2 inputs and 2 outputs, sends may use channels 1 and 2, while returns and track inputs use
// 3 and 4. Any other channel removes the route.
void SoftwareAudioBridge::RouteSend(int32_t track, int32_t channel) {
  if (track < 0 || track >= kMaxTracks) return;
  m_send[track].store(channel >= 1 && channel <= m_inputs ? channel : 0, std::memory_order_release);
  CountRoutes();
}

void SoftwareAudioBridge::RouteReturn(int32_t track, int32_t channel) {
  if (track < 0 || track >= kMaxTracks) return;
  m_return[track].store(channel > m_inputs && channel <= m_inputs + m_outputs ? channel : 0, std::memory_order_release);
  CountRoutes();
}

void SoftwareAudioBridge::RouteInput(int32_t track, int32_t channel) {
  if (track < 0 || track >= kMaxTracks) return;
  m_input[track].store(channel > m_inputs && channel <= m_inputs + m_outputs ? channel : 0, std::memory_order_release);
  CountRoutes();
}

void SoftwareAudioBridge::ClearRoutesTo(int32_t channel) {
  if (channel == 0) return;
  for (int32_t t = 0; t < kMaxTracks; ++t) {
    int32_t c = channel;
    m_send[t].compare_exchange_strong(c, 0);
    // A failed exchange writes the value it found into `c`, so it is set again before each
    // attempt. Only routes that name this channel are cleared.
    c = channel;
    m_return[t].compare_exchange_strong(c, 0);
    c = channel;
    m_input[t].compare_exchange_strong(c, 0);
  }
  CountRoutes();
}

int32_t SoftwareAudioBridge::GetSendChannel(int32_t track) const {
  return track >= 0 && track < kMaxTracks ? m_send[track].load() : 0;
}

int32_t SoftwareAudioBridge::GetReturnChannel(int32_t track) const {
  return track >= 0 && track < kMaxTracks ? m_return[track].load() : 0;
}

// At block size 256 and offset 200 this is 56. It is never below 1, so a caller that cuts its work
// by it always moves on.
int32_t SoftwareAudioBridge::FramesToBoundary() const {
  const int32_t left = m_blockSize.load(std::memory_order_relaxed) - m_offset.load(std::memory_order_relaxed);
  return left > 0 ? left : 1;
}

void SoftwareAudioBridge::BeginPiece(int64_t position, int32_t frames, int64_t returnWaitNs) {
  // Raised before m_running is read, so that a call which clears the flag and then waits for zero
  // also waits for this piece. If the bridge is stopped, the count is taken back and t_inPiece
  // stays false, which makes the insert and EndPiece do nothing.
  m_audioInside.fetch_add(1, std::memory_order_acq_rel);
  if (!m_running.load(std::memory_order_acquire)) {
    m_audioInside.fetch_sub(1, std::memory_order_acq_rel);
    return;
  }
  // A position other than the end of the last piece is a jump, and the half-gathered block is
  // given up.
  if (m_haveNext.load(std::memory_order_relaxed) && position != m_nextPosition) Restart();
  if (m_offset.load(std::memory_order_relaxed) == 0) {
    m_blockStart = position;
    CollectReturns(returnWaitNs);
  }
  m_piecePosition = position;
  // A piece never crosses a block boundary; frames beyond it are not counted, so callers cut their
  // work by FramesToBoundary.
  m_pieceFrames = std::min(frames, FramesToBoundary());
  t_inPiece = true;
}

void SoftwareAudioBridge::EndPiece() {
  if (!t_inPiece) return;
  t_inPiece = false;
  m_nextPosition = m_piecePosition + m_pieceFrames;
  m_haveNext.store(true, std::memory_order_relaxed);
  // fetch_add returns the old offset, so the piece is added again to get the new one. At 200 plus
  // 56 in a block of 256, the block is handed over and the next begins at 0.
  const int32_t offset = m_offset.fetch_add(m_pieceFrames, std::memory_order_relaxed) + m_pieceFrames;
  if (offset >= m_blockSize.load(std::memory_order_relaxed)) {
    HandOver();
    m_offset.store(0, std::memory_order_relaxed);
  }
  m_audioInside.fetch_sub(1, std::memory_order_acq_rel);
}

void SoftwareAudioBridge::Restart() {
  const size_t bytes = size_t(m_blockSize.load(std::memory_order_relaxed)) * sizeof(float);
  float* audio = m_audio.get();
  for (int32_t c = 1; c <= m_inputs + m_outputs; ++c) std::memset(audio + size_t(c - 1) * kMaxBlock, 0, bytes);
  m_offset.store(0, std::memory_order_relaxed);
  // What the effects hold, or gave back, is from before the jump.
  m_collect = false;
  // Stays set until HandOver passes on a block gathered after the jump.
  m_dropReturns = true;
  m_restarts.fetch_add(1, std::memory_order_relaxed);
}

// True once the effects have returned their block, false if `ns` ran out first.
bool SoftwareAudioBridge::AwaitReturn(int64_t ns) {
  if (!m_pending.load(std::memory_order_acquire)) return true;
  m_awaiting.store(true, std::memory_order_release);
  const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
  // A short spin first: the effects of a block usually take tens of microseconds.
  for (int i = 0; i < 64 && m_pending.load(std::memory_order_acquire); ++i) std::this_thread::yield();
  while (m_pending.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  m_awaiting.store(false, std::memory_order_release);
  return !m_pending.load(std::memory_order_acquire);
}

void SoftwareAudioBridge::CollectReturns(int64_t waitNs) {
  const size_t bytes = size_t(m_blockSize.load(std::memory_order_relaxed)) * sizeof(float);
  float* work = m_work.get();
  float* audio = m_audio.get();
  // m_collect is set only by a successful HandOver and used up here, so one block's returns are
  // played at most once.
  bool take = m_collect;
  m_collect = false;
  if (take && m_pending.load(std::memory_order_acquire)) {
    // When set to wait for returns, the caller's limit gives way to the 5 s one. Otherwise a limit
    // of zero or less means a block still out is missed at once.
    const int64_t wait = m_waitForReturns.load(std::memory_order_acquire)
                             ? std::chrono::duration_cast<std::chrono::nanoseconds>(kReturnWait).count()
                             : waitNs;
    if (wait <= 0 || !AwaitReturn(wait)) {
      // Late: this block plays its returns as silence, and they are never played when
      // they come in, since they would lie a block away from where they belong.
      m_missed.fetch_add(1, std::memory_order_relaxed);
      m_dropReturns = true;
      take = false;
    }
  }
  if (take && m_dropReturns) take = false;
  if (!take && m_outputs > 0) {
    const uint32_t n = m_silentCount.load(std::memory_order_relaxed);
    m_silentAt[n % kSilentBlocksKept].store(m_blockStart, std::memory_order_relaxed);
    // The count is published after the slot is written, so GetSilentBlocks does not read an entry
    // before it is there.
    m_silentCount.store(n + 1, std::memory_order_release);
  }
  // Only the return channels are filled; the sends before them belong to the block being gathered.
  for (int32_t c = m_inputs + 1; c <= m_inputs + m_outputs; ++c) {
    float* a = audio + size_t(c - 1) * kMaxBlock;
    if (take) {
      std::memcpy(a, work + size_t(c - 1) * kMaxBlock, bytes);
    } else {
      std::memset(a, 0, bytes);
    }
  }
}

void SoftwareAudioBridge::HandOver() {
  const int32_t block = m_blockSize.load(std::memory_order_relaxed);
  const size_t bytes = size_t(block) * sizeof(float);
  float* work = m_work.get();
  float* audio = m_audio.get();
  m_collect = false;
  if (m_pending.load(std::memory_order_acquire) && m_waitForReturns.load(std::memory_order_acquire)) {
    AwaitReturn(std::chrono::duration_cast<std::chrono::nanoseconds>(kReturnWait).count());
  }
  if (m_pending.load(std::memory_order_acquire)) {
    // The effects still have an earlier block: what was gathered now cannot be handed
    // over, and the next block's returns are silence rather than stale sound.
    m_missed.fetch_add(1, std::memory_order_relaxed);
    m_dropReturns = true;
    for (int32_t c = 1; c <= m_inputs; ++c) std::memset(audio + size_t(c - 1) * kMaxBlock, 0, bytes);
    return;
  }
  for (int32_t c = 1; c <= m_inputs; ++c) {
    float* a = audio + size_t(c - 1) * kMaxBlock;
    std::memcpy(work + size_t(c - 1) * kMaxBlock, a, bytes);
    // Cleared after copying, so a track that stops sending leaves silence in the next block, not
    // its old samples.
    std::memset(a, 0, bytes);
  }
  // The block handed over now is fresh: its returns are played.
  m_dropReturns = false;
  std::memset(m_discard.get(), 0, bytes);
  const uint32_t mask = m_threadMask.load(std::memory_order_acquire);
  m_blockMask.store(mask, std::memory_order_release);
  // With no thread to wake, nothing is marked pending, and the next block's returns are silent
  // because m_collect is still false.
  if (mask == 0) return;
  m_blockPosition.store(m_blockStart, std::memory_order_release);
  m_blockCounter.fetch_add(1, std::memory_order_acq_rel);
  // Must come before the signals: a fast thread may call ReturnBuffers straight away, and setting
  // the flag after that would leave the block pending for good. The block position and wake time
  // are stored before the signals as well.
  m_pending.store(true, std::memory_order_release);
  m_handedOver.fetch_add(1, std::memory_order_relaxed);
  m_collect = true;
  m_wakeNs.store(NowNs(), std::memory_order_release);
  for (int32_t i = 0; i < kMaxThreads; ++i) {
    if (mask & (uint32_t(1) << i)) m_events[size_t(i)].Signal();
  }
  // Keeps the audio thread here until the effects are done, so CollectReturns finds the block
  // ready. The returns are still played one block later.
  if (m_waitForReturns.load(std::memory_order_acquire)) {
    AwaitReturn(std::chrono::duration_cast<std::chrono::nanoseconds>(kReturnWait).count());
  }
}

void SoftwareAudioBridge::ProcessTrackInsert(int32_t track, void* samples, int32_t count, int32_t bytesPerSample) {
  if (!t_inPiece || track < 0 || track >= kMaxTracks || samples == nullptr || count <= 0) return;
  if (bytesPerSample != 4 && bytesPerSample != 2) return;
  const int32_t send = m_send[track].load(std::memory_order_acquire);
  const int32_t ret = m_return[track].load(std::memory_order_acquire);
  const int32_t input = m_input[track].load(std::memory_order_acquire);
  if (send == 0 && ret == 0 && input == 0) return;
  // Frames past the boundary (a reader's look-ahead) keep the last sample of the block.
  const int32_t offset = m_offset.load(std::memory_order_relaxed);
  // At offset 200 in a block of 256, a request for 64 samples has 56 inside the block; the other 8
  // repeat the last returned one.
  const int32_t inBlock = std::min(count, m_blockSize.load(std::memory_order_relaxed) - offset);
  if (inBlock <= 0) return;
  float* audio = m_audio.get();
  if (bytesPerSample == 4) {
    float* s = static_cast<float*>(samples);
    // The send is taken before the samples are overwritten below, so the effects get the track's
    // own sound and not their own return.
    if (send != 0) std::memcpy(audio + size_t(send - 1) * kMaxBlock + offset, s, size_t(inBlock) * sizeof(float));
    // A track input takes precedence over a return when both are routed.
    const int32_t from = input != 0 ? input : ret;
    if (from != 0) {
      const float* r = audio + size_t(from - 1) * kMaxBlock + offset;
      std::memcpy(s, r, size_t(inBlock) * sizeof(float));
      for (int32_t i = inBlock; i < count; ++i) s[i] = r[inBlock - 1];
    }
    return;
  }
  int16_t* s = static_cast<int16_t*>(samples);
  if (send != 0) {
    float* d = audio + size_t(send - 1) * kMaxBlock + offset;
    // 16-bit samples map to -1.0 up to just under 1.0: 16384 becomes 0.5.
    for (int32_t i = 0; i < inBlock; ++i) d[i] = float(s[i]) / 32768.0f;
  }
  const int32_t from = input != 0 ? input : ret;
  if (from != 0) {
    const float* r = audio + size_t(from - 1) * kMaxBlock + offset;
    for (int32_t i = 0; i < count; ++i) {
      // A return of 1.0 scales to 32768, one more than 16 bits hold, and is limited to 32767. The
      // index stops at the last sample of the block, as in the float case.
      const float v = std::clamp(r[std::min(i, inBlock - 1)] * 32768.0f, -32768.0f, 32767.0f);
      s[i] = int16_t(v);
    }
  }
}
