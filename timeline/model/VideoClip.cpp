/*
 * Ties a stretch of timeline to a video source and answers which source frame belongs to a given
 * time. Edits pass through SetStart and SetDuration, which keep the stored start and end on frame
 * boundaries, while SetVideoSource and Serialize decide which source and rate the clip has.
 * GetVideoFrame then combines start, source offset, rate and picture flags into a frame number and
 * asks the source to fill the picture. A rate numerator of -1 means that the clip follows the
 * project's rate, and a null source means offline.
 */
#include "timeline/model/VideoClip.h"

#include "media/store/VVideoSource.h"

#include <algorithm>
#include <cmath>

#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/TempTextBuffer.h"
#include "base/VArchive.h"
#include "platform/WinFormat.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/ClipMedia.h"

namespace {
const DynamicNames g_videoClipName("VideoClip", [] { return Ptr<VObject>(new VideoClip()); });

constexpr uint32_t kDefaultColour = 0xFF808080u;
constexpr uint32_t kTemporaryGuidMark = 0xEEEEEEEEu;

SAMPLE64 NearestFrame(const SAMPLE64& t) { return SAMPLE64(t.ToNearestFrame()); }

// The signed distance from b to a, the short way round the day, in PTU.
int64_t SignedPtu(const SAMPLE64& a, const SAMPLE64& b) {
  const TimeDomain& domain = *g_pTimeDomain;
  // A difference of more than half a day is read as a negative one: one frame before b may come
  // out as almost a whole day, and taking off a day leaves minus one frame.
  int64_t d = (a - b).GetPtu();
  if (d > domain.GetHalfDay()) d -= domain.GetPtuPerDay();
  return d;
}
}  // namespace

VideoClip::VideoClip() {
  m_transparent = 0;
  m_trackIndex = -1;
  m_colour = kDefaultColour;
}

// The copy points at the same source object; the media itself is not duplicated. A new member must
// be added to this list, or Clone will hand out clips that lack its value.
VideoClip::VideoClip(const VideoClip& other)
    : VClip(other),
      m_videoSource(other.m_videoSource),
      m_sourceLength(other.m_sourceLength),
      m_mediaGuid(other.m_mediaGuid),
      m_frameRate(other.m_frameRate),
      m_flipped(other.m_flipped),
      m_switchFields(other.m_switchFields) {}

VideoClip::~VideoClip() = default;

const char* VideoClip::GetClassName() const { return "VideoClip"; }

Ptr<VVideoSource> VideoClip::GetVideoSource() const { return m_videoSource; }

int32_t VideoClip::GetMediaType() { return 1; }

Ptr<VMedia> VideoClip::GetMedia() { return Ptr<VMedia>(m_videoSource); }

// Only the pointer goes. The guid, the rate and the last known length stay, so OriginalDuration
// still has an answer while the clip is offline.
void VideoClip::ReleaseMedia() { m_videoSource.Release(); }

bool VideoClip::IsMediaOffline() { return !m_videoSource; }

void VideoClip::SetStart(const SAMPLE64& start) { m_start = SAMPLE64(FRAME(start)); }

SAMPLE64 VideoClip::GetEnd() { return NearestFrame(m_start + m_duration); }

void VideoClip::SetEnd(const SAMPLE64& end) { SetDuration(NearestFrame(end - m_start)); }

// Rounds the end and not the length, then takes the start off again, so that start plus duration
// falls on a frame boundary.
void VideoClip::SetDuration(const SAMPLE64& duration) { m_duration = NearestFrame(m_start + duration) - m_start; }

// Measures the source at the project's frame length and refreshes m_sourceLength on the way;
// offline, the stored length is used. Playing at ratio 2 halves the result, and ratio -2 halves it
// too, since the sign only sets the direction.
SAMPLE64 VideoClip::OriginalDuration() {
  Ptr<VVideoSource> source = m_videoSource;
  if (source) {
    const TimeDomain& domain = *g_pTimeDomain;
    m_sourceLength = SAMPLE64(PTU(int64_t(source->GetNumFrames().GetValue()) * domain.GetPtuPerFrame()));
  }
  const double ratio = GetRateRatio();
  // A rate with a zero denominator gives ratio 0: the source is then taken as it is.
  if (ratio == 1.0 || ratio == 0.0) return m_sourceLength;
  return SAMPLE64(static_cast<int64_t>(std::trunc(m_sourceLength.GetSamples() / std::fabs(ratio))));
}

// Clip rate over project rate: 50/1 in a 25 fps project gives 2.0. A result of 0.0 means that no
// ratio can be formed, so callers must test for it before dividing.
double VideoClip::GetRateRatio() {
  if (m_frameRate.GetNumerator() == -1) return 1.0;
  if (m_frameRate.GetDenominator() == 0) return 0.0;
  const double project = g_pTimeDomain->GetFrameRate().AsDouble();
  return project == 0.0 ? 0.0 : m_frameRate.AsDouble() / project;
}

void VideoClip::SetRateRatio(double ratio) {
  const double project = g_pTimeDomain->GetFrameRate().AsDouble();
  // The rate is kept in thousandths and the cast drops the rest: ratio 0.5 in a 25 fps project
  // gives 12500/1000.
  m_frameRate = FrameRate(static_cast<int32_t>(project * ratio * 1000.0), 1000, m_frameRate.IsDropFrame());
}

bool VideoClip::NeedsLiveSrc() {
  if (m_frameRate.GetNumerator() == -1) return false;
  const FrameRate project = g_pTimeDomain->GetFrameRate();
  // Cross-multiplying compares the rates without rounding, so 50/2 equals 25/1; the 64-bit casts
  // keep the products from overflowing.
  return int64_t(m_frameRate.GetNumerator()) * project.GetDenominator() !=
         int64_t(project.GetNumerator()) * m_frameRate.GetDenominator();
}

// Returns the distance really moved, which can differ from delta because the new start is rounded
// to a frame.
SAMPLE64 VideoClip::MoveBy(const SAMPLE64& delta) {
  const SAMPLE64 old = m_start;
  SetStart(NearestFrame(m_start + delta));
  return m_start - old;
}

void VideoClip::MoveTo(const SAMPLE64& time) { SetStart(NearestFrame(time)); }

const char16_t* VideoClip::GetDescription() {
  Ptr<VVideoSource> source = m_videoSource;
  if (!source) return m_name;
  if (source->GetMediaType() != 1) return u"ERROR - not a video source";
  const FrameRate rate = source->GetFrameRate();
  const double fps = rate.GetDenominator() == 0 ? 0.0 : double(rate.GetNumerator()) / double(rate.GetDenominator());
  char16_t coding[32] = {};
  switch (source->GetFormatVariant()) {
    case 1:
      plat::FormatW(coding, 32, u"DV");
      break;
    case 2:
      plat::FormatW(coding, 32, u"MJPEG %d", source->GetFormatParameter());
      break;
    case 3:
      plat::FormatW(coding, 32, u"2:1 lossless");
      break;
    default:
      break;
  }
  char16_t drive[3] = {};
  char16_t path[260] = {};
  if (source->GetFilename(path)) {
    // Ends the text by force, so that it stays terminated whatever length was written.
    path[259] = 0;
    if (path[0] != 0 && path[1] == u':') {
      drive[0] = path[0];
      drive[1] = u':';
    }
  }
  // The text lives in a shared temporary buffer, so a caller that wants to keep it must copy it.
  // Without a source the clip's own name is returned instead.
  char16_t* text = GetTempTextBuffer();
  plat::FormatW(text, GetTempTextBufferLength(), u"%s (%.2ffps %dx%d %d bit %s %s%s%s)", m_name, fps,
                source->GetWidth(), source->GetHeight(), source->GetBitsPerPixel() / 2, coding,
                IsFlipped() ? u"Flip " : u" ", IsSwitchFields() ? u"Switch " : u"", drive);
  return text;
}

bool VideoClip::FillBufferWithSamples(void* buffer, const SAMPLE64&, int32_t count, int32_t bytesPerSample, bool, bool,
                                      int32_t) {
  if (buffer != nullptr && count > 0 && bytesPerSample > 0) {
    // Both factors are widened before multiplying, so a large request can't overflow 32 bits.
    std::fill_n(static_cast<uint8_t*>(buffer), std::size_t(count) * std::size_t(bytesPerSample), uint8_t(0));
  }
  return true;
}

Ptr<VClip> VideoClip::Clone() { return Ptr<VClip>(new VideoClip(*this)); }

bool VideoClip::GetVideoFrame(const SAMPLE64& time, Ptr<ClipFrameBuffer> frame, int32_t /*speed*/, int32_t b) {
  Ptr<VVideoSource> source = m_videoSource;
  if (!frame || !source) return false;
  const TimeDomain& domain = *g_pTimeDomain;
  // The media position, signed, so that a time before the clip gives its first frame.
  const int64_t p = SignedPtu(time, m_start) + GetSourceOffset().GetPtu();
  const FrameRate project = domain.GetFrameRate();
  const bool follows = m_frameRate.GetNumerator() == -1;
  const FrameRate rate = follows ? project : m_frameRate;
  const bool reverse = !follows && rate.GetDenominator() != 0 && rate.AsDouble() < 0.0;
  const double projectFrames = double(p) / double(domain.GetPtuPerFrame());
  // The frame of the position at a rate, as the time model counts it: nearest frame.
  auto frameAt = [&](double rateValue) -> int64_t {
    if (project.AsDouble() == 0.0) return 0;
    // Adding 0.5 before floor rounds halves upwards. Ten project frames into a 50 fps clip at 25
    // fps give floor(10 * 2 + 0.5) = 20.
    return static_cast<int64_t>(std::floor(projectFrames * (rateValue / project.AsDouble()) + 0.5));
  };
  const int64_t n = source->GetNumFrames().GetValue();
  int64_t m = frameAt(rate.AsDouble());
  if (m < 0) m = 0;
  // Past the end the last frame is held. An empty source skips this clamp, since n - 1 would be
  // -1.
  if (m >= n && n > 0) m = n - 1;
  if (reverse) {
    // Counted back from the source's end: the frame that holds position m' from the
    // end is n - 1 - m'; kept within the source.
    const int64_t mirrored = frameAt(-rate.AsDouble());
    // With 100 frames at rate -25 in a 25 fps project, position 10 gives 99 - 10 = 89. This
    // replaces the forward result above, which a negative rate would have pinned to 0.
    m = std::clamp<int64_t>(n - 1 - mirrored, 0, std::max<int64_t>(n - 1, 0));
  }
  // These fields are filled in before the checks below, so they are set even when the call then
  // returns false.
  frame->frameNumber = static_cast<int32_t>(m);
  frame->flipped = m_flipped;
  frame->switchFields = m_switchFields;
  if (source->GetMediaType() != 1) {
    LogMessage("ERROR - video source does not have video media");
    return false;
  }
  frame->codingKind = source->GetFormatVariant();
  // Only the frame asked for: the source must have it.
  if (!frame->picture) return m >= 0 && m < n;
  VVideoFrameBuffer& picture = *frame->picture;
  picture.frameNumber = m;
  const bool headerOnly = b != 0;
  // Cleared before decoding, so a failed fill leaves the picture marked invalid. A header-only
  // request leaves the flag as it was, because no picture is decoded.
  if (!headerOnly) picture.valid = false;
  if (!source->FillVideoFrameBuffer(frame->picture, FRAME(m), headerOnly)) return false;
  // Set again because the source has had the buffer in its hands since the first assignment.
  picture.frameNumber = m;
  if (!headerOnly) picture.valid = true;
  return true;
}

bool VideoClip::IsMediaImported() {
  Ptr<VVideoSource> source = m_videoSource;
  return source && source->GetImporterName() != nullptr;
}

bool VideoClip::HasTemporaryGuid() {
  // Only the low 32 bits of the second half are compared; the upper 32 bits may hold anything.
  return m_mediaGuid.GetFirst() == 0 && (m_mediaGuid.GetSecond() & 0xFFFFFFFFull) == kTemporaryGuidMark;
}

MediaGuid VideoClip::GetMediaGuid() { return m_mediaGuid; }

int32_t VideoClip::GetClipType() { return kClipTypeVideo; }

FrameRate VideoClip::GetVideoFormat() {
  Ptr<VVideoSource> source = m_videoSource;
  return source ? source->GetFrameRate() : FrameRate(25, 1, false);
}

FrameRate VideoClip::GetFrameRate() { return m_frameRate; }
void VideoClip::SetFrameRate(const FrameRate& rate) { m_frameRate = rate; }
void VideoClip::SetMediaGuid(const MediaGuid& guid) { m_mediaGuid = guid; }
void VideoClip::SetFlipped(bool flipped) { m_flipped = flipped ? 1 : 0; }
bool VideoClip::IsFlipped() { return m_flipped != 0; }
void VideoClip::SetSwitchFields(bool switchFields) { m_switchFields = switchFields ? 1 : 0; }
bool VideoClip::IsSwitchFields() { return m_switchFields != 0; }

void VideoClip::SetVideoSource(const Ptr<VVideoSource>& source) {
  m_videoSource = source;
  if (!source) return;
  m_mediaGuid = source->GetGuid();
  // Counted before the rate changes, because the last line turns this same number of frames back
  // into a duration at the new rate.
  const int32_t frames = FRAME(m_duration).GetValue();
  m_frameRate = source->GetFrameRate();
  if (m_frameRate.GetNumerator() == 2997) {
    LogMessage("Changing frame rate of incoming video clip to %f, was %f", 30000.0 / 1001.0, m_frameRate.AsDouble());
    const FrameRate corrected(30000, 1001, false);
    // The source is corrected as well as the clip, so both report 30000/1001 from here on.
    source->SetFrameRate(corrected);
    m_frameRate = corrected;
  }
  SetDuration(FRAME(frames).ToSample64AtRate(m_frameRate));
}

// The same statements read and write, so their order is the archive's layout and each version test
// must stay where it is. A field newer than the archive keeps the value it had before loading.
void VideoClip::Serialize(VArchive& archive) {
  VClip::Serialize(archive);
  const int32_t v = archive.GetVersion();
  const bool loading = !archive.IsStoring();
  if (v < 25) {
    ArchiveObject(archive, m_videoSource);
  } else {
    archive.Archive(m_mediaGuid);
    if (loading) {
      m_videoSource.Release();
      // From version 25 on just the guid is stored. If the lookup yields no video source the clip
      // is offline but still knows its guid.
      m_videoSource = AsVideoSource(FindMediaByGuid(m_mediaGuid));
    }
  }
  if (v >= 17) archive.Archive(m_sourceLength);
  if (v >= 51) {
    // Goes through local copies: storing writes them out, and loading builds a new rate from what
    // was read.
    int32_t numerator = m_frameRate.GetNumerator();
    int32_t denominator = m_frameRate.GetDenominator();
    uint8_t drop = m_frameRate.IsDropFrame() ? 1 : 0;
    archive.Archive(numerator);
    archive.Archive(denominator);
    archive.Archive(drop);
    if (loading) m_frameRate = FrameRate(numerator, denominator, drop != 0);
  }
  if (v >= 59) archive.Archive(m_flipped);
  if (v >= 84) archive.Archive(m_marked);
  if (v >= kClipUndoFieldsVersion) archive.Archive(m_switchFields);
}
