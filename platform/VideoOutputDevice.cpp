/*
 * Turns elapsed host time into card time and, for each frame period that has passed, moves one
 * picture and its share of sound from the feeds to the sink. Service and the delivery thread both
 * compare the due time of frame m_runFrames with the card clock and call DeliverLocked for each
 * frame due. One mutex guards the device's state and stays held during calls to feeds and sink, so
 * these must not call the device's locking methods. A sink learns the format when SetSink opens
 * it, so SetFormat has to come first.
 */
#include "platform/VideoOutputDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace plat {

// --- NullVideoSink ---

bool NullVideoSink::Open(const VideoOutputFormat& format, std::string&) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_format = format;
  m_records.clear();
  m_audio.clear();
  return true;
}

bool NullVideoSink::WriteFrame(int64_t index, int64_t cardTime, const VideoOutputFrame& frame) {
  const int64_t code = m_reader ? m_reader(frame, m_format) : -1;
  std::lock_guard<std::mutex> lock(m_lock);
  m_records.push_back(Record{index, cardTime, frame.size, code});
  return true;
}

bool NullVideoSink::WriteAudio(const int16_t* samples, int32_t count, int32_t channels) {
  std::lock_guard<std::mutex> lock(m_lock);
  // `count` is per channel: 1920 samples of 2 channels append 3840 values.
  m_audio.insert(m_audio.end(), samples, samples + std::size_t(count) * std::size_t(channels));
  return true;
}

// Records and sound stay readable after Close; the next Open clears them.
bool NullVideoSink::Close(std::string&) { return true; }

std::vector<NullVideoSink::Record> NullVideoSink::Records() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_records;
}

std::vector<int16_t> NullVideoSink::Audio() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_audio;
}

VideoOutputFormat NullVideoSink::Format() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_format;
}

// --- VideoOutputDevice ---

VideoOutputDevice::VideoOutputDevice(HostClock clock) : m_clock(std::move(clock)) { m_hostBase = m_clock(); }

// The thread uses this object's members, so it must end before they go. The sink is not closed
// here; that takes CloseSink.
VideoOutputDevice::~VideoOutputDevice() { StopThread(); }

// Needs m_lock held. At 100 ppm one host second, 1e9 ns, adds about 10,001,000 units instead of
// 10,000,000.
int64_t VideoOutputDevice::CardTimeLocked() const {
  const int64_t elapsedNs = m_clock() - m_hostBase;
  return m_cardBase + int64_t(std::floor(double(elapsedNs) * (1.0 + m_ppm * 1e-6) / 100.0));
}

void VideoOutputDevice::SetDrift(double ppm) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The reading is taken at the old rate and becomes the new base. Changing m_ppm first would
  // apply the new rate to time already past and make the clock jump.
  const int64_t now = CardTimeLocked();
  m_hostBase = m_clock();
  m_cardBase = now;
  m_ppm = ppm;
}

double VideoOutputDevice::GetDrift() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_ppm;
}

int64_t VideoOutputDevice::ReferenceTime() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return CardTimeLocked();
}

int64_t VideoOutputDevice::StreamTime() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_state == State::kRunning ? CardTimeLocked() - m_runStart : 0;
}

void VideoOutputDevice::SetLatencyFrames(int32_t frames) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_latencyFrames = frames;
}

int32_t VideoOutputDevice::GetLatencyFrames() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_latencyFrames;
}

void VideoOutputDevice::SetFormat(const VideoOutputFormat& format) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_format = format;
}

VideoOutputFormat VideoOutputDevice::GetFormat() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_format;
}

void VideoOutputDevice::SetFeeds(VideoOutputFeed* video, AudioOutputFeed* audio) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_video = video;
  m_audio = audio;
}

bool VideoOutputDevice::SetSink(VideoOutputSink* sink, std::string& error) {
  std::lock_guard<std::mutex> lock(m_lock);
  // When Close fails the old sink stays in use and the new one is not opened. When Open fails
  // below, the device is left with no sink.
  if (m_sink != nullptr && !m_sink->Close(error)) return false;
  m_sink = nullptr;
  m_shown = 0;
  if (sink != nullptr && !sink->Open(m_format, error)) return false;
  m_sink = sink;
  return true;
}

bool VideoOutputDevice::CloseSink(std::string& error) {
  std::lock_guard<std::mutex> lock(m_lock);
  VideoOutputSink* sink = m_sink;
  // Forgotten before Close, so a failing sink is dropped too, unlike in SetSink.
  m_sink = nullptr;
  return sink == nullptr || sink->Close(error);
}

void VideoOutputDevice::Run() {
  std::lock_guard<std::mutex> lock(m_lock);
  // A second Run does not restart the stream time, but Run after Pause begins a new run at 0.
  if (m_state == State::kRunning) return;
  m_state = State::kRunning;
  m_runStart = CardTimeLocked();
  m_runFrames = 0;
  if (m_video != nullptr) m_video->OnStartPlay();
  if (m_audio != nullptr) m_audio->OnStartPlay();
  m_wake.notify_all();
}

void VideoOutputDevice::Pause() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_state = State::kPaused;
  if (m_video != nullptr) {
    // The card takes the still picture and holds it; nothing streams while paused.
    m_video->OnStartPlay();
    VideoOutputFrame still;
    m_video->NextFrame(still);
  }
}

void VideoOutputDevice::Stop() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_state = State::kStopped;
}

VideoOutputDevice::State VideoOutputDevice::GetState() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_state;
}

int64_t VideoOutputDevice::FramesShown() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_shown;
}

int64_t VideoOutputDevice::FrameTime(int64_t n) const {
  // n frames of the present rate, in 100 ns units, rounded to the nearest unit.
  const int64_t num = m_format.rateNumerator > 0 ? m_format.rateNumerator : 25;
  const int64_t den = m_format.rateDenominator > 0 ? m_format.rateDenominator : 1;
  // Computed from n each time, so rounding does not add up. At 30000/1001, frame 1 is due at
  // 333667 and frame 3 at 1001000, not at 3 * 333667 = 1001001.
  return (n * den * 10000000 + num / 2) / num;
}

void VideoOutputDevice::DeliverLocked(int64_t cardTime) {
  VideoOutputFrame frame;
  const bool got = m_video != nullptr && m_video->NextFrame(frame);
  const int64_t num = m_format.rateNumerator > 0 ? m_format.rateNumerator : 25;
  const int64_t den = m_format.rateDenominator > 0 ? m_format.rateDenominator : 1;
  const int64_t kRate = VideoOutputFormat::kAudioRate;
  // The difference of two running totals, so fractions carry over to later frames. At 30000/1001
  // the first five frames get 1601, 1602, 1601, 1602 and 1602 samples, exactly 8008 together; at
  // 25/1 each gets 1920.
  const int32_t samples =
      int32_t((m_runFrames + 1) * kRate * den / num - m_runFrames * kRate * den / num);
  const int32_t channels = std::max(1, m_format.audioChannels);
  // Zeroed first, so the sink gets silence when there is no audio feed.
  m_sound.assign(std::size_t(samples) * std::size_t(channels), 0);
  if (m_audio != nullptr) m_audio->NextAudio(m_sound.data(), samples, channels);
  // Counted before the sink is checked: without a sink the run still advances and the feeds are
  // still drained, but m_shown stands still.
  ++m_runFrames;
  if (m_sink == nullptr) return;
  // Without a picture the sink still gets a call, with null data and size 0, so output indices and
  // sound stay in step.
  if (got) m_sink->WriteFrame(m_shown, cardTime, frame);
  else m_sink->WriteFrame(m_shown, cardTime, VideoOutputFrame{});
  m_sink->WriteAudio(m_sound.data(), samples, channels);
  ++m_shown;
}

int32_t VideoOutputDevice::Service() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_state != State::kRunning) return 0;
  const int64_t now = CardTimeLocked();
  int32_t delivered = 0;
  // DeliverLocked advances m_runFrames, which ends the loop. At 25/1 a first call 100 ms into the
  // run delivers three frames, due at 0, 40 and 80 ms.
  while (m_runStart + FrameTime(m_runFrames) <= now) {
    DeliverLocked(m_runStart + FrameTime(m_runFrames));
    ++delivered;
  }
  return delivered;
}

void VideoOutputDevice::StartThread() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_thread.joinable()) return;
  m_quit = false;
  m_thread = std::thread([this] {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_quit) {
      if (m_state == State::kRunning) {
        const int64_t now = CardTimeLocked();
        while (m_state == State::kRunning && m_runStart + FrameTime(m_runFrames) <= now) {
          DeliverLocked(m_runStart + FrameTime(m_runFrames));
        }
        const int64_t wait = (m_runStart + FrameTime(m_runFrames) - now) / 10;  // microseconds
        // Sleeps 1 to 20 ms with the lock released, then checks again. A frame 40 ms away takes
        // several rounds, so a changed drift or format is noticed on the way.
        m_wake.wait_for(lock, std::chrono::microseconds(std::max<int64_t>(1000, std::min<int64_t>(wait, 20000))));
      } else {
        m_wake.wait_for(lock, std::chrono::milliseconds(20));
      }
    }
  });
}

void VideoOutputDevice::StopThread() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_thread.joinable()) return;
    m_quit = true;
    m_wake.notify_all();
  }
  // Joined outside the lock: the thread must take m_lock again to leave its wait and see m_quit,
  // so joining with it held would deadlock.
  m_thread.join();
}

}  // namespace plat
