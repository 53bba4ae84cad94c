/*
 * Plays a media object or a callback's output by filling two banks of samples ahead of the
 * processing thread and swapping them as they run out. A start call stops the cache thread, ends
 * the previous preview, sets the new state, starts a new thread and then sets the routing. Process
 * reads bank m_playBank, while m_fillBank names the bank to fill next, so the two are equal once
 * the bank after the playing one is ready. m_lock covers the preview's state and m_eventLock the
 * flags that wake or stop the thread; code that needs both takes m_lock first.
 */
#include "effects/Previewer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/FastMemory.h"
#include "base/Log.h"
#include "media/store/VMedia.h"
#include "media/store/VSound.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/OsThread.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VTrack.h"

namespace {
std::atomic<Previewer*> g_heldPreviewer{nullptr};

int64_t PreviewSamples(const SAMPLE64& t) { return int64_t(std::llround(t.GetSamples())); }
}  // namespace

// A highestRate of 192000 gives 384000 samples a channel, and 44100 gives 88200, so there the
// 192000 minimum holds. With 2 banks of 8 channels, a capacity of 384000 takes 6144000 floats.
Previewer::Previewer(int32_t highestRate)
    : m_capacity(std::max(kDefaultCacheLength, 2 * std::clamp(highestRate, 8000, 768000))),
      m_cache(size_t(kBanks) * kBankChannels * size_t(m_capacity), 0.0f) {}

Previewer::~Previewer() {
  // compare_exchange_strong writes to its expected value on failure, so it needs a copy of the
  // pointer. A different previewer held since then stays held.
  Previewer* self = this;
  g_heldPreviewer.compare_exchange_strong(self, nullptr);
  StopPreview();
  std::unique_lock<std::mutex> lock(m_lock);
  // Destroying a std::thread that is still joinable ends the program, so none may be left when the
  // members go.
  StopCacheThreadLocked(lock);
}

Previewer* Previewer::GetHeld() { return g_heldPreviewer.load(); }
void Previewer::SetHeld(Previewer* previewer) { g_heldPreviewer.store(previewer); }

std::u16string Previewer::GetOutputName(int32_t index) {
  // The clamp keeps the suffix a single digit: index 0 gives "Preview 1" and index 12 gives
  // "Preview 9".
  return u"Preview " + std::u16string(1, char16_t(u'1' + std::clamp(index, 0, 8)));
}

bool Previewer::SetBlockSize(int32_t samples) {
  m_blockSize.store(samples);
  return true;
}

void Previewer::SetRouting(StudioModel* model, int32_t route0, int32_t route1) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_model = model;
  m_routes[0] = route0;
  m_routes[1] = route1;
  // -1 means nothing saved. Values saved from a running preview are dropped here, so its routing
  // would not be put back afterwards.
  m_savedA[0] = m_savedA[1] = m_savedB[0] = m_savedB[1] = -1;
}

int32_t Previewer::GetCacheLength() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_cacheLength;
}

int32_t Previewer::GetChannelCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_channels;
}

int32_t Previewer::GetSilentBlocks() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_silentBlocks;
}

bool Previewer::IsPreviewing() {
  std::lock_guard<std::mutex> lock(m_lock);
  return !m_clips.empty();
}

bool Previewer::IsActive() {
  std::lock_guard<std::mutex> lock(m_lock);
  return !m_clips.empty() || m_callback != nullptr;
}

bool Previewer::WaitUntilIdle(int32_t ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!IsActive()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look after the deadline, so a wait of 0 ms still reports the present state.
  return !IsActive();
}

// ---------------------------------------------------------------------------------
// Starting and stopping

void Previewer::PreviewWithCallback(PreviewerProcessCallback* callback, int32_t channels, int32_t blockLength,
                                    int32_t trackIndex) {
  std::unique_lock<std::mutex> lock(m_lock);
  // This call releases m_lock while it joins, and the old thread may wind up an ended preview in
  // that gap. Whether a preview is still running is therefore tested only afterwards.
  StopCacheThreadLocked(lock);
  if (!m_clips.empty() || m_callback != nullptr) EndPreviewLocked();
  m_callback = callback;
  m_loop = true;
  m_channels = std::clamp(channels, 0, 2);
  m_playPosition = 0;
  m_readOffset = 0;
  m_length = 0;
  m_start = 0;
  // A block longer than a bank is asked for in bank-sized parts.
  m_cacheLength = std::clamp(blockLength, 1, m_capacity);
  m_ended.store(false);
  m_stopRequested.store(0);
  // The callback hears the unclamped length, and m_lock is held during the call, so it must not
  // call methods here that lock it.
  if (callback != nullptr) callback->GetBlockLength(blockLength);
  m_playBank.store(0);
  m_fillBank.store(0);
  // Banks are used only when longer than a processing block, the same test as in CacheThread and
  // Process. Otherwise Process asks the callback directly and nothing is filled ahead.
  if (m_blockSize.load() < m_cacheLength) FillBank();
  StartCacheThread();
  Route(0, trackIndex);
}

void Previewer::PreviewMedia(const Ptr<VMedia>& media, const PreviewOptions& options, int32_t channels) {
  std::unique_lock<std::mutex> lock(m_lock);
  StopCacheThreadLocked(lock);
  if (!m_clips.empty() || m_callback != nullptr) EndPreviewLocked();
  const Ptr<VSound> sound = PtrCast<VSound>(media);
  if (!sound) return;
  const int32_t count = std::clamp(std::min(channels, sound->GetNumChannels()), 0, 2);
  if (count == 0) return;
  // Each clip reads one channel of the same sound, and its index in m_clips is also its channel
  // index within a bank.
  for (int32_t c = 0; c < count; ++c) {
    Ptr<SimpleClip> clip(new SimpleClip(sound));
    clip->SetMediaChannel(int16_t(c));
    clip->SetStart(SAMPLE64(int64_t(0)));
    m_clips.push_back(Ptr<VClip>(clip));
  }
  m_channels = count;
  const int64_t length =
      PreviewSamples(options.length) != 0 ? PreviewSamples(options.length) : PreviewSamples(m_clips[0]->OriginalDuration());
  for (const Ptr<VClip>& clip : m_clips) clip->SetDuration(SAMPLE64(length));
  m_length = length;
  m_loop = options.loop;
  m_start = PreviewSamples(options.start);
  m_fillPosition = m_start;
  m_playPosition = m_start;
  m_readOffset = 0;
  const TimeDomain& domain = CurrentTimeDomain();
  const int32_t rate = domain.GetSampleRateDenominator() > 0
                           ? int32_t(domain.GetSampleRateNumerator() / domain.GetSampleRateDenominator())
                           : 48000;
  // At a rate of 48000, a length of 30000 gets banks of 48000 samples, 70000 gets 96000, and 96000
  // or more gets the default 192000.
  m_cacheLength = length < rate ? rate : length < 2 * int64_t(rate) ? 2 * rate : kDefaultCacheLength;
  m_cacheLength = std::min(m_cacheLength, m_capacity);
  m_ended.store(false);
  m_stopRequested.store(0);
  m_playBank.store(0);
  m_fillBank.store(0);
  // Bank 0 is filled on the caller's thread, so the first block has data; the new thread goes
  // straight on to bank 1.
  FillBank();
  StartCacheThread();
  Route(options.context, -1);
}

void Previewer::StopPreview() {
  std::unique_lock<std::mutex> lock(m_lock);
  StopCacheThreadLocked(lock);
  EndPreviewLocked();
}

void Previewer::EndPreviewLocked() {
  // This must precede the resets below, since an empty clip list with no callback counts as
  // nothing running.
  if (!m_clips.empty() || m_callback != nullptr) RestoreRouting();
  m_clips.clear();
  m_callback = nullptr;
  m_channels = 0;
  m_stopRequested.store(0);
  m_ended.store(false);
  m_silentBlocks = 0;
}

void Previewer::EndOfPreviewData() {
  // No lock: the callback may say so from inside Process. A request left over with no
  // preview running is cleared by the next start.
  m_stopRequested.store(1);
}

// ---------------------------------------------------------------------------------
// The cache thread

void Previewer::FillBank() {
  const int32_t bank = m_fillBank.load();
  float* buffers[kBankChannels];
  for (int32_t c = 0; c < kBankChannels; ++c) {
    buffers[c] = m_cache.data() + (size_t(bank) * kBankChannels + size_t(c)) * size_t(m_capacity);
  }
  if (!m_clips.empty()) {
    for (size_t c = 0; c < m_clips.size(); ++c) {
      float* out = buffers[c];
      std::fill(out, out + m_cacheLength, 0.0f);
      // Only the part inside the preview; a looping preview wraps within the bank.
      int32_t done = 0;
      int64_t at = m_fillPosition;
      while (done < m_cacheLength) {
        const int64_t end = m_start + m_length;
        if (at >= end) {
          // Without looping, the rest of the bank keeps the zeros written above. The length test
          // also prevents an endless loop, as an empty range would never advance.
          if (!m_loop || m_length <= 0) break;
          at = m_start;
        }
        const int32_t n = int32_t(std::min<int64_t>(m_cacheLength - done, end - at));
        m_clips[c]->FillBufferWithSamples(out + done, SAMPLE64(at), n, 4, false, false, 0);
        done += n;
        at += n;
      }
    }
    m_fillPosition += m_cacheLength;
    const int64_t end = m_start + m_length;
    // With start 0, length 30000 and banks of 48000, the loop above plays 30000 samples and then
    // 18000 from the start again; the position 48000 becomes 18000, where the next bank continues.
    if (m_fillPosition >= end && m_loop && m_length > 0) m_fillPosition = m_start + (m_fillPosition - end) % m_length;
  } else if (m_callback != nullptr) {
    // A callback that writes fewer samples leaves silence behind them. Its count is not used here;
    // EndOfPreviewData is what ends the preview.
    for (int32_t c = 0; c < kBankChannels; ++c) std::fill(buffers[c], buffers[c] + m_cacheLength, 0.0f);
    m_callback->FillPreviewBuffers(buffers, m_channels, m_cacheLength);
  }
  // Flipped only after the samples are written, because an index equal to m_playBank announces a
  // ready bank.
  m_fillBank.store(1 - bank);
}

void Previewer::StartCacheThread() {
  {
    // A stop flag left set by the previous stop would make the new thread quit at its first wait.
    std::lock_guard<std::mutex> events(m_eventLock);
    m_stop = false;
    m_consumed = false;
  }
  m_thread = std::thread([this] { CacheThread(); });
}

void Previewer::StopCacheThreadLocked(std::unique_lock<std::mutex>& lock) {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> events(m_eventLock);
    m_stop = true;
  }
  m_event.notify_all();
  // Moved out before the lock is released, so another caller finds m_thread not joinable and does
  // not join it a second time.
  std::thread thread = std::move(m_thread);
  // The cache thread may be waiting for m_lock to wind up an ended preview; joining it with the
  // lock held would deadlock.
  lock.unlock();
  // A thread cannot join itself, which would be asked of it if a callback stopped the preview from
  // inside a fill.
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
  lock.lock();
}

void Previewer::CacheThread() {
  plat::SetThreadName(0xFFFFFFFFu, "Previewer Cache");
  // The clips, the callback and the cache length change only while this thread is
  // stopped, so its fills take no lock: Process is never kept waiting by a fill.
  while (true) {
    if (m_blockSize.load() < m_cacheLength) FillBank();
    std::unique_lock<std::mutex> events(m_eventLock);
    m_event.wait(events, [this] { return m_stop || m_consumed || m_ended.load(); });
    if (m_stop) return;
    // Cleared before the next fill, so a bank consumed during that fill sets it again and the
    // following wait returns at once.
    m_consumed = false;
    if (m_ended.load()) {
      // Process takes m_eventLock while holding m_lock, so holding them here in the opposite order
      // could deadlock.
      events.unlock();
      // The processing thread found the end: the preview is wound up here, off the
      // audio path.
      std::lock_guard<std::mutex> lock(m_lock);
      EndPreviewLocked();
      return;
    }
  }
}

// ---------------------------------------------------------------------------------
// Routing

void Previewer::Route(int32_t context, int32_t trackIndex) {
  // Kept even when nothing gets routed, since RestoreRouting picks the parameters to put back by
  // it.
  m_context = context;
  if (m_model == nullptr || !m_model->IsStarted()) return;
  const int32_t outputs = std::min(m_channels, 2);
  if (context == 0 || context == 2) {
    EditEngine* engine = EditEngine::Get();
    if (engine == nullptr) return;
    Ptr<VTrack> track;
    if (context == 2) {
      track = engine->GetCurrentTrack();
    } else if (trackIndex >= 0) {
      track = engine->GetTrack(trackIndex);
    } else {
      track = engine->GetCurrentTrack();
    }
    if (!track) return;
    const int32_t e = track->GetChannel();
    for (int32_t i = 0; i < outputs; ++i) {
      // Only the first value is saved, so routing again before a restore does not overwrite the
      // original with the previewer's own route.
      if (m_savedA[i] == -1) {
        m_savedA[i] = m_model->GetIntParameter(studio::MT_TRACK, e + i, studio::THRU_MODE);
        m_savedB[i] = m_model->GetIntParameter(studio::MT_TRACK, e + i, studio::CH_INPUT);
      }
      // The input changes before thru mode goes on, and RestoreRouting undoes them in reverse, so
      // thru is not forced on while the old input is selected.
      m_model->SetIntParameter(studio::MT_TRACK, e + i, studio::CH_INPUT, m_routes[i]);
      m_model->SetIntParameter(studio::MT_TRACK, e + i, studio::THRU_MODE, 1);
    }
    m_firstRouted = e;
  } else if (context == 1) {
    for (int32_t i = 0; i < outputs; ++i) {
      if (m_savedB[i] == -1) m_savedB[i] = m_model->GetIntParameter(studio::MT_MONITORING, i, studio::CR_IN);
      m_model->SetIntParameter(studio::MT_MONITORING, i, studio::CR_IN, m_routes[i]);
    }
  } else {
    for (int32_t i = 0; i < outputs; ++i) {
      if (m_savedB[i] == -1) m_savedB[i] = m_model->GetIntParameter(studio::MT_AUDIO_OUT, i, studio::AUDIO_OUTPUT);
      m_model->SetIntParameter(studio::MT_AUDIO_OUT, i, studio::AUDIO_OUTPUT, m_routes[i]);
    }
  }
}

void Previewer::RestoreRouting() {
  if (m_model == nullptr || !m_model->IsStarted()) return;
  for (int32_t i = 0; i < 2; ++i) {
    // A mono preview saved only entry 0, so the second output's parameter is left alone.
    if (m_savedB[i] == -1) continue;
    if (m_context == 0 || m_context == 2) {
      if (m_firstRouted >= 0) {
        m_model->SetIntParameter(studio::MT_TRACK, m_firstRouted + i, studio::THRU_MODE, m_savedA[i]);
        m_model->SetIntParameter(studio::MT_TRACK, m_firstRouted + i, studio::CH_INPUT, m_savedB[i]);
      }
    } else if (m_context == 1) {
      m_model->SetIntParameter(studio::MT_MONITORING, i, studio::CR_IN, m_savedB[i]);
    } else {
      m_model->SetIntParameter(studio::MT_AUDIO_OUT, i, studio::AUDIO_OUTPUT, m_savedB[i]);
    }
    m_savedA[i] = m_savedB[i] = -1;
  }
  m_firstRouted = -1;
}

// ---------------------------------------------------------------------------------
// The processing thread

void Previewer::CopyOut(float* const* outputs, int32_t to, int32_t bank, int32_t from, int32_t count) {
  if (count <= 0) return;
  for (int32_t c = 0; c < 2; ++c) {
    if (outputs[c] == nullptr) continue;
    // A mono preview plays on output 0 and leaves output 1 silent.
    if (c < m_channels) {
      const float* source = m_cache.data() + (size_t(bank) * kBankChannels + size_t(c)) * size_t(m_capacity) + from;
      FastMemCopy(outputs[c] + to, source, size_t(count) * sizeof(float));
    } else {
      FastMemSet(outputs[c] + to, 0, size_t(count) * sizeof(float));
    }
  }
}

bool Previewer::Process(float* const*, float* const* outputs) {
  const int32_t block = m_blockSize.load();
  auto silence = [&] {
    for (int32_t c = 0; c < 2; ++c) {
      if (outputs[c] != nullptr && block > 0) FastMemSet(outputs[c], 0, size_t(block) * sizeof(float));
    }
  };
  std::unique_lock<std::mutex> lock(m_lock, std::try_to_lock);
  if (!lock.owns_lock()) {
    silence();
    return false;
  }
  if ((m_clips.empty() && m_callback == nullptr) || m_ended.load() || block <= 0) {
    // The first three idle blocks are zeroed; after that the outputs are left untouched until
    // EndPreviewLocked resets the count.
    if (m_silentBlocks++ < 3) silence();
    return true;
  }
  if (m_cacheLength > block) {
    const int32_t play = m_playBank.load();
    if (m_readOffset + block < m_cacheLength) {
      CopyOut(outputs, 0, play, m_readOffset, block);
      m_readOffset += block;
    } else {
      // The block reaches the end of the bank. With banks of 48000 and blocks of 512, the 94th
      // block starts at 47616, takes 384 samples from this bank and 128 from the other, and the
      // next read starts at 128.
      const int32_t first = m_cacheLength - m_readOffset;
      // The other bank is still due to be filled. It is counted and played as it stands, because
      // this thread does not wait.
      if (m_fillBank.load() != play && m_stopRequested.load() == 0) m_underruns.fetch_add(1, std::memory_order_relaxed);
      CopyOut(outputs, 0, play, m_readOffset, first);
      CopyOut(outputs, first, 1 - play, 0, block - first);
      m_playBank.store(1 - play);
      m_readOffset = block - first;
      if (m_stopRequested.load() != 0) {
        // After a stop request the thread is no longer woken to refill, so a ready bank still
        // plays through. Equal indices after the swap mean the bank now reached was not filled
        // again.
        if (m_playBank.load() == m_fillBank.load()) {
          m_stopRequested.store(0);
          m_ended.store(true);
        }
      } else {
        {
          // The cache thread holds this lock only around its flags and releases it before a fill,
          // so the wait here is short.
          std::lock_guard<std::mutex> events(m_eventLock);
          m_consumed = true;
        }
        m_event.notify_one();
      }
    }
    m_playPosition += block;
    if (!m_clips.empty() && m_playPosition >= m_start + m_length) {
      if (m_loop) {
        m_playPosition = m_start + (m_playPosition - m_start - m_length);
      } else {
        m_ended.store(true);
      }
    }
  } else {
    // Short banks (callback previews with small blocks): straight into the outputs.
    float* into[kBankChannels];
    int32_t done = 0;
    while (m_callback != nullptr && done < block) {
      const int32_t n = std::min(m_cacheLength, block - done);
      for (int32_t c = 0; c < kBankChannels; ++c) {
        into[c] = m_cache.data() + size_t(c) * size_t(m_capacity);
        std::fill(into[c], into[c] + n, 0.0f);
      }
      // m_lock is held here, so the callback may call EndOfPreviewData, which takes no lock, but
      // not StopPreview. With a bank of 400 and a block of 1024, it is asked for 400, 400 and 224
      // samples.
      const int32_t got = m_callback->FillPreviewBuffers(into, m_channels, n);
      CopyOut(outputs, done, 0, 0, n);
      done += n;
      if (got < n) break;
    }
    if (done < block) {
      for (int32_t c = 0; c < 2; ++c) {
        if (outputs[c] != nullptr) FastMemSet(outputs[c] + done, 0, size_t(block - done) * sizeof(float));
      }
    }
    // Nothing is buffered ahead on this path, so the preview ends with this block.
    if (m_stopRequested.load() != 0) {
      m_stopRequested.store(0);
      m_ended.store(true);
    }
  }
  if (m_ended.load()) {
    // m_ended was set without this lock. Taking it before the notify ensures that the cache thread
    // either sees the flag when it tests its condition or is already asleep and gets woken.
    std::lock_guard<std::mutex> events(m_eventLock);
    m_consumed = true;
  }
  if (m_ended.load()) m_event.notify_one();
  return true;
}
