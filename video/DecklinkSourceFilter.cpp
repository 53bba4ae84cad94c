/*
 * Feeds the card with pictures from a pool of buffers, handed out by pointer. Connect sizes the
 * pool from the format, AllocateAllMediaSamples takes its samples and paints them, OnStartPlay
 * picks the ring index to start from, and NextFrame then walks the ring and stamps times from a
 * running count. The filter's referenceFrame is shared with the audio pin, so moving it shifts
 * both. The recursive pin lock is held where format, samples and segment change, while the frame
 * numbers of the play buffers are atomics used without it.
 */
#include "video/DecklinkSourceFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Log.h"
#include "engines/VAudioEngine.h"
#include "runtime/Sample64.h"
#include "video/DecklinkSourceFilterAudioOutputPin.h"
#include "video/FrameOperations.h"
#include "video/PixelConversion.h"
#include "video/TextRaster.h"
#include "runtime/ConfigSections.h"
#include "platform/WinText.h"
#include "video/DecklinkDriverVersion.h"

// --- DecklinkSourceFilter ---

DecklinkSourceFilter::DecklinkSourceFilter(VAudioEngine* engine)
    : m_engine(engine),
      m_videoPin(std::make_unique<DecklinkSourceFilterOutputPin>(this)),
      m_audioPin(std::make_unique<DecklinkSourceFilterAudioOutputPin>(this)) {}

DecklinkSourceFilter::~DecklinkSourceFilter() = default;

int32_t DecklinkSourceFilter::EngineFrame() const {
  if (m_engine == nullptr) return 0;
  SAMPLE64 now;
  m_engine->GetCurrentTime(now);
  return FRAME(now).GetValue();
}

// --- DecklinkSourceFilterOutputPin ---

DecklinkSourceFilterOutputPin::DecklinkSourceFilterOutputPin(DecklinkSourceFilter* owner) : m_owner(owner) {
  // -1 means nothing held; a zero would pass for frame 0 in FindNearestBuffer.
  for (auto& f : m_bufferFrame) f.store(-1);
  m_jogFrame.fill({-1, -1});
}

DecklinkSourceFilterOutputPin::~DecklinkSourceFilterOutputPin() {
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  FreeAllMediaSamples();
  m_allocator.Decommit();
}

void DecklinkSourceFilterOutputPin::SetSize(int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  m_width = width;
  m_height = height;
}

bool DecklinkSourceFilterOutputPin::SetBitDepth(int32_t depth) {
  if (depth != 16 && depth != 20) return false;
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  m_bitDepth = depth;
  return true;
}

void DecklinkSourceFilterOutputPin::SetFrameRate(double rate) {
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  // Zero, negative, infinite and NaN rates leave the former one in place, because the frame time
  // divides by this value.
  if (rate > 0.0 && std::isfinite(rate)) m_frameRate = rate;
}

void DecklinkSourceFilterOutputPin::SetPlayBufferCount(int32_t n) {
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  m_playBufferCount = std::clamp(n, 1, kMaxPlayBuffers - 1);
}

int64_t DecklinkSourceFilterOutputPin::AvgTimePerFrame() const {
  int64_t t = int64_t(10000000.0 / m_frameRate);
  // Truncation turns 30000/1001 into 333666, which is lifted here to the customary 333667; a rate
  // of 25 gives 400000.
  if (t == 333666) t = 333667;
  return t;
}

int32_t DecklinkSourceFilterOutputPin::ImageSize() const {
  return CalculateYUV422Pitch(m_width, m_bitDepth) * m_height;
}

// Rebuilds the pool for the present format, so addresses handed out earlier are void and the
// samples must be allocated again. With 56 play buffers it asks for 64.
bool DecklinkSourceFilterOutputPin::Connect() {
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  FreeAllMediaSamples();
  m_allocator.Decommit();
  CCustomAllocator2::Properties request;
  request.count = m_playBufferCount + kJogBuffers;
  request.size = ImageSize();
  request.alignment = 16;
  CCustomAllocator2::Properties actual;
  if (request.size <= 0 || m_allocator.SetProperties(request, &actual) != CCustomAllocator2::kOk ||
      actual.count < request.count || actual.size < request.size) {
    LogMessage("DecklinkSourceFilterOutputPin::DecideBufferSize failed");
    return false;
  }
  if (m_allocator.Commit() != CCustomAllocator2::kOk) {
    LogMessage("DecklinkSourceFilterOutputPin - could not commit the allocator");
    return false;
  }
  // The ring length is fixed here; SetPlayBufferCount may change its own value later without
  // moving the bounds of the live ring.
  m_connectedCount = m_playBufferCount;
  return true;
}

void DecklinkSourceFilterOutputPin::FillBlack(uint8_t* data, int32_t size) {
  const int32_t pitch = CalculateYUV422Pitch(m_width, m_bitDepth);
  if (pitch <= 0 || size < pitch * m_height) {
    LogMessage("ERROR - insufficient length");
    return;
  }
  FillBlackYUV422(m_bitDepth, data, m_width, m_height, pitch);
  // Until the cache writes pictures the card shows what it plays: format and driver.
  char lines[3][128];
  std::snprintf(lines[0], sizeof(lines[0]), "Orvix Zet Pro : %d x %d %2.2f", m_width, m_height, m_frameRate);
  const char* standard = m_height == 576 && m_frameRate == 25.0                          ? "PAL"
                         : m_height == 486 && int(std::floor(m_frameRate * 100)) == 2997 ? "NTSC"
                                                                                         : "HD";
  // The depth counts bits per 4:2:2 pixel, two components each, so 16 prints as 8 bit and 20 as 10
  // bit.
  std::snprintf(lines[1], sizeof(lines[1]), "%s %d bit", standard, m_bitDepth / 2);
  std::snprintf(lines[2], sizeof(lines[2]), "%s", GetDecklinkDriverVersionName(GetDecklinkDriverVersion()));
  if (!m_strip || m_strip->GetWidth() != m_width) {
    m_strip = std::make_unique<TextRaster>();
    if (!m_strip->Create(m_width, kStripLines, 24) || !m_strip->SetFont(25, "Arial")) {
      m_strip.reset();
      return;
    }
  }
  for (int i = 0; i < 3; ++i) {
    // With 576 lines the strips start at 288, 318 and 348; one that would run past the bottom is
    // dropped, as it would write outside the picture.
    const int32_t top = m_height / 2 + 30 * i;
    if (top + kStripLines > m_height) break;
    const std::string text = lines[i];
    m_strip->DrawCentredText(std::u16string(text.begin(), text.end()), 0xEBEBEB, 0x101010);
    uint8_t* at = data + std::ptrdiff_t(top) * pitch;
    if (m_bitDepth == 16) {
      ConvertRGB24ToGreyUYVY(kStripLines, m_width, m_strip->GetPixels(), m_strip->GetPitch(), at, pitch);
    } else {
      ConvertTextStripTo10Bit(m_width, m_strip->GetPixels(), at);
    }
  }
}

bool DecklinkSourceFilterOutputPin::AllocateAllMediaSamples() {
  std::lock_guard<std::recursive_mutex> pin(m_pinLock);
  std::lock_guard<std::mutex> lock(m_sampleLock);
  if (m_playSamples[0] != nullptr) {
    LogMessage("AllocateAllMediaSamples - already allocated");
    return true;
  }
  if (m_connectedCount <= 0) return false;
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  while (m_allocator.GetNextBuffer(&buffer, &size) == CCustomAllocator2::kOk) {
    if (m_allocator.DeliverBuffer(buffer) != CCustomAllocator2::kOk) break;
  }
  const int32_t total = m_connectedCount + kJogBuffers;
  LogMessage("Allocating %d Media samples", total);
  for (int32_t i = 0; i < total; ++i) {
    MediaSample* sample = nullptr;
    if (m_allocator.GetBuffer(&sample, false) != CCustomAllocator2::kOk || sample == nullptr) {
      LogMessage("Broke - could not get all media Samples");
      return false;
    }
    // With 56 play buffers, samples 0 to 55 form the ring and 56 to 63 become jog buffers 0 to 7.
    if (i < m_connectedCount) m_playSamples[std::size_t(i)] = sample;
    else m_jogSamples[std::size_t(i - m_connectedCount)] = sample;
    FillBlack(sample->data, sample->size);
  }
  LogMessage("DecklinkSourceFilterOutputPin::AllocateAllMediaSamples %d", total);
  return true;
}

// Frame numbers are cleared along with the samples, so no buffer of the next pool passes for one
// already filled. A caller may hold the recursive pin lock, as Connect does, but not the plain
// sample lock.
void DecklinkSourceFilterOutputPin::FreeAllMediaSamples() {
  std::lock_guard<std::recursive_mutex> pin(m_pinLock);
  std::lock_guard<std::mutex> lock(m_sampleLock);
  bool any = false;
  for (auto& s : m_playSamples) {
    if (s != nullptr) m_allocator.ReleaseBuffer(s), any = true;
    s = nullptr;
  }
  for (auto& s : m_jogSamples) {
    if (s != nullptr) m_allocator.ReleaseBuffer(s), any = true;
    s = nullptr;
  }
  for (auto& f : m_bufferFrame) f.store(-1);
  m_jogFrame.fill({-1, -1});
  m_activeInfo.fill(ActiveInfo{});
  if (any) LogMessage("DecklinkSourceFilterOutputPin::FreeAllMediaSamples");
}

uint8_t* DecklinkSourceFilterOutputPin::GetNthBufferAddress(int32_t i, int32_t* size) {
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  if (i < 0 || i >= m_connectedCount || i >= kMaxPlayBuffers) return nullptr;
  MediaSample* s = m_playSamples[std::size_t(i)];
  if (s == nullptr || s->data == nullptr) {
    LogMessage("-------------> GetNthBufferAddress(%d) fail", i);
    return nullptr;
  }
  if (size != nullptr) *size = s->size;
  return s->data;
}

uint8_t* DecklinkSourceFilterOutputPin::GetNthJogFrameBufferAddress(int32_t i, int32_t* size) {
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  if (i < 0 || i >= kJogBuffers) return nullptr;
  MediaSample* s = m_jogSamples[std::size_t(i)];
  if (s == nullptr || s->data == nullptr) {
    LogMessage("DecklinkSourceFilterOutputPin::GetNthJogFrameBufferAddress(%d) fail", i);
    return nullptr;
  }
  if (size != nullptr) *size = s->size;
  return s->data;
}

int32_t DecklinkSourceFilterOutputPin::GetFrameInBuffer(int32_t i) const {
  if (i < 0 || i >= m_connectedCount || i >= kMaxPlayBuffers || m_playSamples[std::size_t(i)] == nullptr) return -1;
  return m_bufferFrame[std::size_t(i)].load();
}

void DecklinkSourceFilterOutputPin::SetFrameInBuffer(int32_t i, int32_t f) {
  if (i >= 0 && i < kMaxPlayBuffers) m_bufferFrame[std::size_t(i)].store(f);
}

DecklinkSourceFilterOutputPin::ActiveInfo* DecklinkSourceFilterOutputPin::GetActiveFrameInfo(int32_t i) {
  if (i < 0 || i >= kMaxPlayBuffers) return nullptr;
  return &m_activeInfo[std::size_t(i)];
}

// Distances are taken in 64 bits so that far-apart frame numbers cannot overflow. With 10 and 12
// held, a search for 11 gives whichever comes first in the ring. A result of 0 may also mean that
// no buffer holds a frame.
int32_t DecklinkSourceFilterOutputPin::FindNearestBuffer(int32_t f) const {
  int32_t best = 0;
  int64_t bestDistance = -1;
  for (int32_t i = 0; i < m_connectedCount && i < kMaxPlayBuffers; ++i) {
    const int32_t held = m_bufferFrame[std::size_t(i)].load();
    if (m_playSamples[std::size_t(i)] == nullptr || held < 0) continue;
    const int64_t d = std::llabs(int64_t(held) - f);
    if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

// Only stores the request; OnStartPlay turns the frame into a ring index, which NextFrame then
// repeats for as long as the frame is not -1.
void DecklinkSourceFilterOutputPin::SetPlayFrame(int32_t f, int32_t field) {
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  m_playFromFrame = f;
  m_playFromField = field;
}

// Dropping the jog pairs makes NextFrame double the field again, even when the same frame number
// returns with a new picture.
void DecklinkSourceFilterOutputPin::ForgetFrames() {
  for (auto& f : m_bufferFrame) f.store(-1);
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  m_jogFrame.fill({-1, -1});
}

// Time stamps restart at the frame containing start: 10,000,000 at 25 frames a second gives count
// 25. Clearing m_ended lets NextFrame deliver again after an end of stream.
void DecklinkSourceFilterOutputPin::ChangeStart(int64_t start, int64_t stop) {
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  m_segmentStart = start;
  m_deliveredCount = int32_t(start / AvgTimePerFrame());
  m_segmentStop = stop;
  m_ended = false;
}

void DecklinkSourceFilterOutputPin::ChangeStop(int64_t stop) {
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  m_segmentStop = stop;
  m_ended = false;
}

int64_t DecklinkSourceFilterOutputPin::GetSegmentStop() const {
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  return m_segmentStop;
}

int32_t DecklinkSourceFilterOutputPin::GetDeliveredCount() const {
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  return m_deliveredCount;
}

int32_t DecklinkSourceFilterOutputPin::GetNextIndex() const {
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  return int32_t(m_nextIndex);
}

// In a ring of 56, nearest 54 with an advance of 5 gives 59 and wraps to 3; nearest 2 with -10
// gives -8, which stays negative under % and is lifted to 48.
int32_t DecklinkSourceFilterOutputPin::StartIndex(int32_t nearest, int32_t playAdvance, int32_t advance, int32_t n) {
  if (n <= 0) return 0;
  // A large negative advance still lands inside the ring.
  int64_t index = (int64_t(nearest) + playAdvance + advance) % n;
  if (index < 0) index += n;
  return int32_t(index);
}

// Each time is rounded from the frame count, so errors don't add up: at 30000/1001 frames 1, 2 and
// 3 start at 333667, 667333 and 1001000, where adding 333667 would reach 1001001.
int64_t DecklinkSourceFilterOutputPin::FrameStartTime(int64_t n) const {
  return int64_t(std::floor(double(n) * 10000000.0 / m_frameRate + 0.5));
}

// Reference and start frame get the same value, so the shift NextFrame computes is 0 until the
// reference is moved. A still starts on the nearest buffer itself; normal play adds both advances,
// the driver's being dropped for a quick start.
void DecklinkSourceFilterOutputPin::OnStartPlay() {
  if (m_playSamples[0] == nullptr) AllocateAllMediaSamples();
  const int32_t p = m_owner->EngineFrame();
  m_owner->referenceFrame.store(p);
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  const int32_t advance = quickStart ? 0 : driverAdvance;
  m_startFrame = p;
  if (m_playFromFrame != -1) m_nextIndex = FindNearestBuffer(m_playFromFrame);
  else m_nextIndex = StartIndex(FindNearestBuffer(p), playAdvance, advance, m_connectedCount);
  m_delivered = false;
  m_ended = false;
}

bool DecklinkSourceFilterOutputPin::NextFrame(plat::VideoOutputFrame& frame) {
  std::lock_guard<std::recursive_mutex> lock(m_pinLock);
  const int32_t n = m_connectedCount;
  if (m_ended || n <= 0) return false;
  int32_t k;
  // A still repeats one index. Before any OnStartPlay the index follows the last one, and the
  // range check below sends it back to 0. Otherwise the ring is walked from the start index.
  if (m_playFromFrame != -1) {
    k = int32_t(m_nextIndex);
  } else if (m_nextIndex == -1) {
    k = m_lastIndex + 1;
  } else {
    const int32_t moved = FRAME::Distance(FRAME(m_owner->referenceFrame.load()), FRAME(m_startFrame));
    // m_nextIndex grows without wrapping and only the remainder picks the buffer: 60 in a ring of
    // 56 with no shift gives 116 % 56 = 4. A shift of -70 at index 3 gives -11, corrected to 45.
    int64_t index = (m_nextIndex + n + moved) % n;
    if (index < 0) index += n;
    k = int32_t(index);
    ++m_nextIndex;
  }
  if (k < 0 || k >= n) k = 0;
  m_lastIndex = k;
  MediaSample* sample = m_playSamples[std::size_t(k)];
  if (sample == nullptr) {
    LogMessage(">>>>>>.. ERROR - no media Sample");
    return false;
  }
  if (singleFieldStills && m_playFromFrame != -1) {
    // Play buffers 5 and 13 share jog buffer 5, so the stored pair of frame and field tells whose
    // picture it holds; an equal pair skips the copy.
    const int32_t j = k % kJogBuffers;
    MediaSample* jog = m_jogSamples[std::size_t(j)];
    const int32_t field = std::clamp(stillField >= 2 ? m_playFromField : stillField, 0, 1);
    const std::pair<int32_t, int32_t> wanted{GetFrameInBuffer(k), field};
    if (jog != nullptr && jog->data != nullptr) {
      if (m_jogFrame[std::size_t(j)] != wanted) {
        const int32_t line = CalculateYUV422Pitch(m_width, m_bitDepth);
        const int32_t limit = std::min(sample->size, jog->size);
        for (int32_t y = 0; y < m_height; y += 2) {
          const int64_t from = int64_t(y + field) * line;
          const int64_t to = int64_t(y) * line;
          if (from + line > limit || to + 2 * line > limit) break;
          std::memcpy(jog->data + to, sample->data + from, std::size_t(line));
          std::memcpy(jog->data + to + line, sample->data + from, std::size_t(line));
        }
        m_jogFrame[std::size_t(j)] = wanted;
      }
      sample = jog;
    }
  }
  // m_delivered lets the first picture after a start out even for an empty segment, with equal
  // start and stop times. With a stop of 800000 at 25 frames a second, counted from 0, two
  // pictures of 400000 go out and the third request ends the stream.
  if (m_delivered && m_segmentStart >= m_segmentStop) {
    m_ended = true;  // end of stream: the card holds its last picture
    return false;
  }
  // Sample times from the count delivered since the last seek.
  const int64_t start = FrameStartTime(m_deliveredCount);
  m_segmentStart = start;
  int64_t end = start;
  if (m_segmentStop > start || m_delivered) {
    ++m_deliveredCount;
    end = FrameStartTime(m_deliveredCount);
    m_segmentStart = end;
  }
  frame.data = sample->data;
  // A format written since the pool was sized takes effect at the next connection.
  frame.size = std::size_t(std::min(ImageSize(), sample->size));
  frame.start = start;
  frame.stop = end;
  m_delivered = true;
  return true;
}
