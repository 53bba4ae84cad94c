/*
 * Mixes two overlapping clips into each other, or fades a lone clip in or out, for audio samples,
 * profiles and video frames. Each fill turns the time into a fraction x of the duration, finds the
 * curve segment there and uses the curve value as the weight of the to clip, inverted for a fade
 * out. The audio fills then walk from segment to segment until the request is met, while a video
 * frame needs a single value. Curve handles are shared between threads and are read and replaced
 * under g_curveLock; a curve from an archive waits in a neutral tree until first used.
 */
#include "timeline/model/LinearDissolve.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/CheckedPtrCast.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VArchive.h"
#include "base/VException.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/FadeBuffers.h"

namespace {

// Guards every dissolve's curve handles: render threads read the curve while the
// editing thread replaces it, and the first reader of a loaded curve settles it.
std::mutex g_curveLock;

const DynamicNames g_linearDissolveName("LinearDissolve", [] { return Ptr<VObject>(new LinearDissolve()); });
const DynamicNames g_linearSegmentName("LinearSegment", [] { return Ptr<VObject>(new LinearSegment()); });

// Subtracts the earlier time from the later one and puts the sign back afterwards, so the SAMPLE64
// difference itself is never negative: 100 against 400 samples gives -300.
double SignedSamples(const SAMPLE64& a, const SAMPLE64& b) {
  if (a < b) return -(b - a).GetSamples();
  return (a - b).GetSamples();
}

// The length a new dissolve gets when it lacks one of its clips and there is no overlap to
// measure.
constexpr int32_t kDefaultDissolveSamples = 44100;

}  // namespace

// ---------------------------------------------------------------------------------
// Segments

void VDissolveSegment::Serialize(VArchive& archive) {
  // The end is archived before the start; this order is the file format and has to stay.
  archive.Archive(endPos);
  archive.Archive(startPos);
  archive.Archive(startValue);
  archive.Archive(endValue);
}

// Positions are fractions of the dissolve. A segment from 0.0 to 0.5 with values 0.0 to 0.8 gives
// 0.4 at x = 0.25. An x outside the segment extends the same line, and a segment without width
// yields its start value instead of dividing by zero.
double VDissolveSegment::ValueAt(double x) const {
  const double width = double(endPos) - double(startPos);
  if (width == 0.0) return startValue;
  return double(startValue) + (x - double(startPos)) * (double(endValue) - double(startValue)) / width;
}

LinearSegment::LinearSegment(float start, float end, float fromValue, float toValue) {
  startPos = start;
  endPos = end;
  startValue = fromValue;
  endValue = toValue;
}

const char* LinearSegment::GetClassName() const { return "LinearSegment"; }

// A new object with the same four numbers, so a copied dissolve can have its curve changed without
// touching the original.
Ptr<VDissolveSegment> LinearSegment::Clone() {
  return Ptr<VDissolveSegment>(new LinearSegment(startPos, endPos, startValue, endValue));
}

namespace {
// The curve value at x and its step per value over n values of the whole dissolve.
void StartAndStep(const VDissolveSegment& segment, double n, double x, bool negate, double& v, double& step) {
  v = segment.ValueAt(x);
  const double width = double(segment.endPos) - double(segment.startPos);
  // n counts the values of the whole dissolve and the segment covers only `width` of them: rising
  // from 0 to 1 over half of 1000 values gives 1 / (1000 × 0.5) = 0.002 per value.
  step = (width == 0.0 || n == 0.0) ? 0.0 : (double(segment.endValue) - double(segment.startValue)) / (n * width);
  if (negate) {
    // Inverting the weight also turns the step round: 0.3 rising by 0.01 becomes 0.7 falling by
    // 0.01.
    v = 1.0 - v;
    step = -step;
  }
  if (v < 0.0 || v > 1.0) LogMessage("currScale is wrong %f", v);
}
}  // namespace

// Here v is the share of `to` and 1 - v that of `from`. Four-byte samples are taken as float and
// two-byte ones as 16-bit integers; another size returns false before anything is written. The
// caller must keep `count` within this segment, because the line is simply continued.
bool LinearSegment::ApplyToSamples(void* out, const void* from, const void* to, double durationSamples, double x,
                                   int32_t count, int32_t bytesPerSample, bool negate) {
  if (bytesPerSample != 4 && bytesPerSample != 2) {
    LogMessage("%d-bit Audio is not supported by dissolves", bytesPerSample * 8);
    return false;
  }
  double v = 0.0, step = 0.0;
  StartAndStep(*this, durationSamples, x, negate, v, step);
  for (int32_t i = 0; i < count; ++i, v += step) {
    if (bytesPerSample == 4) {
      const float f = static_cast<const float*>(from)[i];
      const float t = static_cast<const float*>(to)[i];
      static_cast<float*>(out)[i] = float(double(f) * (1.0 - v) + double(t) * v);
    } else {
      const int16_t f = static_cast<const int16_t*>(from)[i];
      const int16_t t = static_cast<const int16_t*>(to)[i];
      // The fraction is dropped toward zero: an even mix of 101 and 0 gives 50, and of -101 and 0
      // gives -50.
      static_cast<int16_t*>(out)[i] = static_cast<int16_t>(std::trunc(double(f) * (1.0 - v) + double(t) * v));
    }
  }
  return true;
}

// The same mix as ApplyToSamples, but the step is spread over the number of profile values in the
// dissolve and not over its samples, since one value stands for several samples.
bool LinearSegment::ApplyToProfiles(int16_t* out, const int16_t* from, const int16_t* to, double valuesInDuration,
                                    double x, int32_t count, int32_t bytesPerValue, bool negate) {
  if (bytesPerValue != 2) {
    LogMessage("only 16-bit audio is currently supported in dissolves");
    return false;
  }
  double v = 0.0, step = 0.0;
  StartAndStep(*this, valuesInDuration, x, negate, v, step);
  for (int32_t i = 0; i < count; ++i, v += step) {
    out[i] = static_cast<int16_t>(std::trunc(double(from[i]) * (1.0 - v) + double(to[i]) * v));
  }
  return true;
}

// ---------------------------------------------------------------------------------
// The dissolve

LinearDissolve::LinearDissolve() = default;

// With both clips the dissolve covers their overlap: a from clip ending at 10000 and a to clip
// starting at 8000 give 8000 to 10000. A lone to clip gets the default length counted from its
// start, a lone from clip the default length up to its end.
LinearDissolve::LinearDissolve(const Ptr<VClip>& fromClip, const Ptr<VClip>& toClip, bool fadeOut)
    : m_fromClip(fromClip), m_toClip(toClip) {
  m_colour = 0xFFFAFAFAu;
  if (fromClip && !toClip) {
    m_colour = fromClip->GetColour();
  } else if (toClip && !fromClip) {
    m_colour = toClip->GetColour();
  } else if (fromClip && toClip) {
    m_colour = fadeOut ? toClip->GetColour() : fromClip->GetColour();
  }
  // With neither clip (a caller's fault) the dissolve is an empty default one at zero.
  m_start = toClip     ? toClip->GetStart()
            : fromClip ? fromClip->GetEnd() - SAMPLE64(kDefaultDissolveSamples)
                       : SAMPLE64(int64_t(0));
  // m_start has to be set by now, because the case with neither clip builds the end on it.
  SetEnd(fromClip ? fromClip->GetEnd()
         : toClip ? toClip->GetStart() + SAMPLE64(kDefaultDissolveSamples)
                  : m_start + SAMPLE64(kDefaultDissolveSamples));
  SetName(u"Dissolve");
  // A fade out stores a falling curve and is also inverted on use. The curve runs from 1 to 0, the
  // inversion makes that 0 to 1, and so the to clip's weight rises in both kinds of dissolve.
  m_segments = StraightCurve(fadeOut);
  m_isFadeIn = fadeOut ? 0 : 1;
}

// The two clips are shared with the original, while the curve is copied segment by segment. A
// loaded curve still waiting in `other` is not taken along, so Clone settles it before coming
// here.
LinearDissolve::LinearDissolve(const LinearDissolve& other)
    : VClipFade(other), m_fromClip(other.m_fromClip), m_toClip(other.m_toClip), m_isFadeIn(other.m_isFadeIn) {
  m_segments = new DissolveSegments();
  if (other.m_segments) {
    SortedTreeBase::Position position;
    for (Ptr<VDissolveSegment> s = other.m_segments->GetFirst(position); position;
         s = other.m_segments->GetNext(position)) {
      m_segments->Insert(s->Clone());
    }
  }
}

LinearDissolve::~LinearDissolve() = default;

// A single segment spans the whole dissolve, so any x finds it.
Ptr<DissolveSegments> LinearDissolve::StraightCurve(bool falling) {
  Ptr<DissolveSegments> tree(new DissolveSegments());
  tree->Insert(Ptr<VDissolveSegment>(new LinearSegment(0.0f, 1.0f, falling ? 1.0f : 0.0f, falling ? 0.0f : 1.0f)));
  return tree;
}

const char* LinearDissolve::GetClassName() const { return "LinearDissolve"; }

// The to clip comes before the from clip in the archive. Versions below 6 hold no curve and get a
// straight rising one; versions below 24 hold no fade direction, and m_isFadeIn keeps the value it
// had.
void LinearDissolve::Serialize(VArchive& archive) {
  VClip::Serialize(archive);
  ArchiveObject(archive, m_toClip);
  ArchiveObject(archive, m_fromClip);
  const int32_t version = archive.GetVersion();
  if (version >= 6) {
    if (archive.IsStoring()) {
      // A curve read from a file stays in its loaded form until it is first used:
      // the stored curve is the one to save, drawn or played or not.
      Ptr<VObject> tree(Curve());
      archive.Serialize(tree);
    } else {
      // A loaded tree is the neutral instantiation: its elements are copied over.
      Ptr<VObject> loaded;
      loaded = archive.Serialize(loaded);
      // Its elements read their fields after this body, so they are placed in the
      // typed tree on first use.
      Ptr<DissolveSegments> segments(new DissolveSegments());
      if (loaded && !loaded->HasClassName("Sorted Tree")) {
        LogMessage("LinearDissolve: the curve is not a tree of segments; a straight curve is used");
        // Emptying the handle leaves nothing waiting to be settled, so the straight curve chosen
        // next is the one that stays.
        loaded.Release();
        segments = StraightCurve(false);
      }
      // Taken only now, after the archive has been read, so that render threads wait no longer
      // than it takes to swap two handles.
      std::lock_guard<std::mutex> lock(g_curveLock);
      m_segments = segments;
      m_loadedSegments = CheckedPtrCast<SortedTree<Ptr<VObject>>>(loaded);
    }
  } else if (!archive.IsStoring()) {
    const Ptr<DissolveSegments> straight = StraightCurve(false);
    std::lock_guard<std::mutex> lock(g_curveLock);
    m_segments = straight;
  }
  if (version >= 24) archive.Archive(m_isFadeIn);
}

// Returns a counted handle, so a caller can walk the tree after the lock is gone: when SetSegments
// swaps in another curve meanwhile, the old tree lives until that caller is done.
Ptr<DissolveSegments> LinearDissolve::Curve() const {
  std::lock_guard<std::mutex> lock(g_curveLock);
  SettleSegments();
  return m_segments;
}

// The caller must hold g_curveLock, as Curve and Clone do. Builds the typed tree from the loaded
// one at first use and returns at once on later calls.
void LinearDissolve::SettleSegments() const {
  if (!m_loadedSegments) return;
  const Ptr<SortedTree<Ptr<VObject>>> loaded = m_loadedSegments;
  // Dropping the waiting tree first makes the conversion a one-time step; the local handle keeps
  // it alive for the walk below.
  m_loadedSegments.Release();
  Ptr<DissolveSegments> tree(new DissolveSegments());
  SortedTreeBase::Position position;
  for (Ptr<VObject> item = loaded->GetFirst(position); position; item = loaded->GetNext(position)) {
    Ptr<VDissolveSegment> segment(dynamic_cast<VDissolveSegment*>(item.get()));
    if (!segment) {
      if (item) LogMessage("LinearDissolve: a piece of the curve is not a segment (%s); left out", item->GetClassName());
      continue;
    }
    try {
      // Two segments cannot share a start position: the first one read is kept and the later one
      // is logged and dropped, and the rest of the curve still loads.
      tree->Insert(segment);
    } catch (const VException&) {
      LogMessage("LinearDissolve: a segment of the curve starts where another does; left out");
    }
  }
  // When no piece was usable, a straight rise replaces the curve so that a fill still finds a
  // segment.
  if (tree->IsEmpty()) tree = StraightCurve(false);
  m_segments = tree;
}

Ptr<DissolveSegments> LinearDissolve::GetSegments() const { return Curve(); }

void LinearDissolve::SetSegments(const Ptr<DissolveSegments>& segments) {
  Ptr<DissolveSegments> old;  // both released after the lock
  Ptr<SortedTree<Ptr<VObject>>> loaded;
  // Locals are destroyed in reverse order, so declaring the lock after the two handles releases it
  // before an old tree is freed.
  std::lock_guard<std::mutex> lock(g_curveLock);
  old = m_segments;
  loaded = m_loadedSegments;
  // A loaded curve still waiting must go too, or the next call to Curve would settle it over the
  // one set here.
  m_loadedSegments.Release();
  m_segments = segments;
}

Ptr<VDissolveSegment> LinearDissolve::FindSegment(double x, SortedTreeBase::Position& position) const {
  return FindSegmentIn(Curve(), x, position);
}

// The fills pass in a handle they keep themselves, so `position` goes on pointing into a living
// tree while they step through it. The key matters only by its start: with segments starting at
// 0.0 and 0.5, x = 0.5 is an exact hit.
Ptr<VDissolveSegment> LinearDissolve::FindSegmentIn(const Ptr<DissolveSegments>& curve, double x,
                                                    SortedTreeBase::Position& position) {
  if (!curve || curve->IsEmpty()) return Ptr<VDissolveSegment>();
  Ptr<VDissolveSegment> key(new LinearSegment(float(x), 1.0f, 0.0f, 1.0f));
  if (curve->Find(key, position)) return DissolveSegments::GetAt(position);
  Ptr<VDissolveSegment> found = DissolveSegments::GetAt(position);
  // For x before the curve, such as -0.1 with a first segment at 0.0, the first segment serves.
  // GetFirst also sets `position`, so the caller's GetNext continues from there.
  if (found && double(found->startPos) > x) return curve->GetFirst(position);
  return found;
}

int32_t LinearDissolve::GetMediaType() {
  if (m_fromClip) return m_fromClip->GetMediaType();
  if (m_toClip) return m_toClip->GetMediaType();
  return 0;
}

// The length of the overlap as the clips lie now, which can differ from m_duration. It needs both
// clips; with one missing it logs and returns a default value.
SAMPLE64 LinearDissolve::OriginalDuration() {
  if (m_fromClip && m_toClip) return m_fromClip->GetEnd() - m_toClip->GetStart();
  LogMessage("LinearDissolve::OriginalDuration() - missing a fromClip 0x%x or toClip 0x%x",
             unsigned(reinterpret_cast<uintptr_t>(m_fromClip.get())), unsigned(reinterpret_cast<uintptr_t>(m_toClip.get())));
  return SAMPLE64();
}

// Settles under the lock it already holds; calling Curve here would lock the same non-recursive
// mutex twice. The lock also covers the copy constructor's walk through the curve.
Ptr<VClip> LinearDissolve::Clone() {
  std::lock_guard<std::mutex> lock(g_curveLock);
  SettleSegments();
  return Ptr<VClip>(new LinearDissolve(*this));
}

int32_t LinearDissolve::GetClipType() { return kClipTypeDissolve; }
Ptr<VClip> LinearDissolve::GetFromClip() { return m_fromClip; }
Ptr<VClip> LinearDissolve::GetToClip() { return m_toClip; }
bool LinearDissolve::IsFadeIn() { return m_isFadeIn != 0; }
bool LinearDissolve::IsFadeOut() { return m_isFadeIn == 0; }

// Renders both sides into scratch blocks and then mixes them into `buffer` one curve segment at a
// time. One missing clip is allowed, two are an exception, and a count of zero or less succeeds
// without work.
bool LinearDissolve::FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                                           bool applyGain, bool applyEq, int32_t fadeBehaviour) {
  if (fadeBehaviour != 0) LogMessage("LinearDissolve::FillBufferWithSamples: Unexpected fadeBehaviour paramer");
  if (buffer == nullptr) ORVIX_THROW_NONFATAL(u"Null buffer passed in FillBufferWithSamples");
  if (!m_fromClip && !m_toClip) ORVIX_THROW_NONFATAL(u"The to and from clips are not defined for this dissolve");
  if (count <= 0) return true;
  const std::size_t bytes = std::size_t(count) * std::size_t(bytesPerSample);
  // Each side has its own pool kind, since both blocks are in use at the same time.
  FadeScratch toBlock(FadePoolKind::kDissolveTo, bytes);
  FadeScratch fromBlock(FadePoolKind::kDissolveFrom, bytes);
  FillFadeSide(m_toClip.get(), toBlock.Data(), time, count, bytesPerSample, applyGain, applyEq);
  FillFadeSide(m_fromClip.get(), fromBlock.Data(), time, count, bytesPerSample, applyGain, applyEq);
  const double n = m_duration.GetSamples();
  if (n <= 0.0) return true;
  // With a start of 8000 and a duration of 2000, time 8500 gives x = 0.25; a time before the start
  // gives a negative x. The check above keeps a zero duration out of this division.
  double x = SignedSamples(time, m_start) / n;
  SortedTreeBase::Position position;
  const Ptr<DissolveSegments> curve = Curve();
  Ptr<VDissolveSegment> segment = FindSegmentIn(curve, x, position);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const uint8_t* from = fromBlock.Data();
  const uint8_t* to = toBlock.Data();
  int32_t left = count;
  while (segment && left > 0) {
    Ptr<VDissolveSegment> next = curve->GetNext(position);
    // Samples left up to the segment's end: with n = 2000, an end at 0.5 and x = 0.25 this is 500.
    // The last segment takes whatever remains, so rounding cannot leave the tail of the buffer
    // unfilled.
    int64_t k = next ? static_cast<int64_t>(n * (double(segment->endPos) - x)) : left;
    if (k > left) k = left;
    // When x already lies beyond the segment's end the count comes out negative; zero makes the
    // loop move on to the next segment.
    if (k < 0) k = 0;
    if (!segment->ApplyToSamples(out, from, to, n, x, int32_t(k), bytesPerSample, m_isFadeIn == 0)) break;
    const std::size_t step = std::size_t(k) * std::size_t(bytesPerSample);
    out += step;
    from += step;
    to += step;
    left -= int32_t(k);
    x = segment->endPos;
    segment = next;
  }
  return true;
}

// Follows the same path as FillBufferWithSamples, counted in profile values. If either clip fails,
// the call returns false before anything is mixed into `buffer`.
bool LinearDissolve::FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count,
                                            double samplesPerValue, int32_t* extraGainTenthsDb) {
  if (buffer == nullptr) ORVIX_THROW_NONFATAL(u"Null buffer passed in FillBufferWithProfiles");
  if (!m_fromClip && !m_toClip) ORVIX_THROW_NONFATAL(u"The to and from clips are not defined for this dissolve");
  if (count <= 0) return true;
  // Filled with zeros, so a missing clip takes part in the mix as silence.
  std::vector<int16_t> toValues(std::size_t(count), 0), fromValues(std::size_t(count), 0);
  if (m_toClip && !m_toClip->FillBufferWithProfiles(toValues.data(), time, count, samplesPerValue, extraGainTenthsDb)) {
    return false;
  }
  if (m_fromClip &&
      !m_fromClip->FillBufferWithProfiles(fromValues.data(), time, count, samplesPerValue, extraGainTenthsDb)) {
    return false;
  }
  const double n = m_duration.GetSamples();
  if (n <= 0.0 || samplesPerValue <= 0.0) return true;
  const double values = n / samplesPerValue;
  double x = SignedSamples(time, m_start) / n;
  SortedTreeBase::Position position;
  const Ptr<DissolveSegments> curve = Curve();
  Ptr<VDissolveSegment> segment = FindSegmentIn(curve, x, position);
  int32_t done = 0;
  double carried = 0.0;
  while (segment && done < count) {
    Ptr<VDissolveSegment> next = curve->GetNext(position);
    int64_t k = count - done;
    if (next) {
      // The lost fraction of a value is carried into the next segment. With n = 1200, 400 samples
      // per value and ends at 0.5 and 0.75, the first segment has 1.5 values, writes 1 and carries
      // 0.5; the second has 0.75 + 0.5 = 1.25 and writes 1, where without the carry it would write
      // none.
      const double exact = n * (double(segment->endPos) - x) / samplesPerValue + carried;
      k = static_cast<int64_t>(exact);
      carried = exact - double(k);
      if (k > count - done) k = count - done;
      if (k < 0) k = 0;
    }
    if (!segment->ApplyToProfiles(buffer + done, fromValues.data() + done, toValues.data() + done, values, x,
                                  int32_t(k), 2, m_isFadeIn == 0)) {
      return false;
    }
    done += int32_t(k);
    x = segment->endPos;
    segment = next;
  }
  return true;
}

namespace {

/// A scratch picture of the format asked for: its memory belongs to the call.
Ptr<ClipFrameBuffer> ScratchFrame(const Ptr<VVideoFrameBuffer>& format) {
  Ptr<ClipFrameBuffer> record(new ClipFrameBuffer());
  // Without an output picture the record stays without one as well, and GetVideoFrame must not
  // reach for its picture then.
  if (!format) return record;
  // Same capacity and layout as the output, in memory of its own, so the two clips overwrite
  // neither each other nor the output.
  Ptr<VVideoFrameBuffer> picture(
      new VVideoFrameBuffer(format->GetCapacity(), format->bufferWidth, format->bufferRows, format->bufferLineLength));
  picture->bufferBitsPerPixel = format->bufferBitsPerPixel;
  picture->width = format->width;
  picture->height = format->height;
  picture->bitsPerPixel = format->bitsPerPixel;
  picture->lineLength = format->lineLength;
  picture->pixelFormat = format->pixelFormat;
  picture->formatVariant = format->formatVariant;
  picture->isYuv = format->isYuv;
  picture->size = format->size;
  record->picture = picture;
  return record;
}

/// Takes the picture format of `from` (an uncompressed picture) into `to`.
void TakeFormat(VVideoFrameBuffer& to, const VVideoFrameBuffer& from) {
  // The buffer fields of `to` are left alone, because they describe its own memory block and not
  // the picture in it.
  to.width = from.width;
  to.height = from.height;
  to.bitsPerPixel = from.bitsPerPixel;
  to.lineLength = from.lineLength;
  to.pixelFormat = from.pixelFormat;
  to.isYuv = from.isYuv;
  to.size = from.size;
  to.compression = 0;
  to.formatVariant = 0;
}

/// One row of the cross blend: `alpha` (0 … 256) 256ths of the to-row and the rest of
/// the from-row, rounded. The largest sum, 256 × 255 + 128, fits 16 bits, so the loop
/// runs on 16-bit lanes.
void BlendRow(uint8_t* __restrict out, const uint8_t* __restrict to, const uint8_t* __restrict from, int64_t bytes,
              uint32_t alpha) {
  // The rows must not overlap, as __restrict promises; the inputs come from scratch pictures. With
  // alpha 64, to 200 and from 100 the sum is 12800 + 19200 + 128 = 32128, and shifting by 8 gives
  // 125.
  const uint16_t a = uint16_t(alpha), rest = uint16_t(256 - alpha);
  for (int64_t i = 0; i < bytes; ++i) out[i] = uint8_t(uint16_t(a * to[i] + rest * from[i] + 128) >> 8);
}

int64_t PitchOf(const VVideoFrameBuffer& b) { return b.lineLength > 0 ? b.lineLength : b.bufferLineLength; }

/// Rows and bytes per row that every one of `buffers` holds for the picture of `out`.
bool PictureExtent(const VVideoFrameBuffer& out, std::initializer_list<const VVideoFrameBuffer*> buffers,
                   int64_t& rows, int64_t& rowBytes) {
  // Starts from the output's own size and lets each buffer shrink it: 720 pixels of 16 bits make
  // 1440 bytes a row, and a buffer with a shorter pitch or fewer rows lowers the limit for all.
  rows = out.height;
  rowBytes = int64_t(out.width) * (out.bitsPerPixel > 0 ? out.bitsPerPixel : out.bufferBitsPerPixel) / 8;
  for (const VVideoFrameBuffer* b : buffers) {
    const int64_t pitch = PitchOf(*b);
    if (pitch <= 0 || b->GetData() == nullptr) return false;
    rowBytes = std::min(rowBytes, pitch);
    rows = std::min<int64_t>(rows, b->height > 0 ? b->height : rows);
    // Never past the end of the block, whatever the format words say.
    if (rowBytes > 0) rows = std::min(rows, (b->GetCapacity() - rowBytes) / pitch + 1);
  }
  return rows > 0 && rowBytes > 0;
}

}  // namespace

// Asks each present clip for its picture in a scratch frame, then blends the two by the curve
// value or fades the lone one. `a` and `b` go to both clips unchanged.
bool LinearDissolve::GetVideoFrame(const SAMPLE64& time, Ptr<ClipFrameBuffer> frame, int32_t a, int32_t b) {
  if (!frame) return false;
  const double n = m_duration.GetSamples();
  const double x = n > 0.0 ? SignedSamples(time, m_start) / n : 0.0;
  SortedTreeBase::Position position;
  Ptr<VDissolveSegment> segment = FindSegmentIn(Curve(), x, position);
  // Without any segment x itself is the weight, which is a straight rise.
  double v = segment ? segment->ValueAt(x) : x;
  if (m_isFadeIn == 0) v = 1.0 - v;
  // ValueAt extends its line beyond the segment, so a time outside the dissolve can give a weight
  // below 0 or above 1. BlendRow's 16-bit sums rely on a weight within this range.
  v = std::clamp(v, 0.0, 1.0);

  const Ptr<VVideoFrameBuffer> out = frame->picture;
  Ptr<ClipFrameBuffer> to, from;
  bool toOk = false, fromOk = false;
  if (m_toClip) {
    to = ScratchFrame(out);
    toOk = m_toClip->GetVideoFrame(time, to, a, b);
  }
  if (m_fromClip) {
    from = ScratchFrame(out);
    fromOk = m_fromClip->GetVideoFrame(time, from, a, b);
  }
  frame->ready = false;
  bool result = false;
  if (m_toClip && m_fromClip) {
    // Asked for the format only (b not 0), the pictures hold no pixels to blend.
    const bool valid = toOk && fromOk && (!out || b != 0 || (to->picture->valid && from->picture->valid));
    // If either side failed, the output picture keeps its earlier format, pixels and valid flag.
    if (valid) {
      frame->frameNumber = to->frameNumber;
      frame->codingKind = 0;
      result = true;
      if (out) {
        // Has to come before PictureExtent, which reads the height, width and pitch of `out`.
        TakeFormat(*out, *to->picture);
        out->frameNumber = to->frameNumber;
        int64_t rows = 0, rowBytes = 0;
        if (b == 0 && PictureExtent(*out, {out.get(), to->picture.get(), from->picture.get()}, rows, rowBytes)) {
          // The to-picture's weight in 256ths, rounded: 0 is the from-picture and 256
          // the to-picture, exactly.
          const uint32_t alpha = uint32_t(std::lround(v * 256.0));
          const uint8_t* t = to->picture->GetData();
          const uint8_t* f = from->picture->GetData();
          uint8_t* o = out->GetData();
          const int64_t tp = PitchOf(*to->picture), fp = PitchOf(*from->picture), op = PitchOf(*out);
          for (int64_t r = 0; r < rows; ++r) BlendRow(o + r * op, t + r * tp, f + r * fp, rowBytes, alpha);
        }
        out->valid = true;
      }
    }
  } else if (m_toClip || m_fromClip) {
    const Ptr<ClipFrameBuffer>& lone = m_toClip ? to : from;
    result = m_toClip ? toOk : fromOk;
    // The share of the lone clip that remains. A quarter of the way into a straight fade out the
    // curve is at 0.75, v is 0.25 after the inversion, and the from clip keeps 1 - 0.25 = 0.75.
    const double factor = m_toClip ? v : 1.0 - v;
    frame->frameNumber = lone->frameNumber;
    frame->codingKind = 0;
    if (out && result && (b != 0 || lone->picture->valid)) {
      TakeFormat(*out, *lone->picture);
      out->frameNumber = lone->frameNumber;
      int64_t rows = 0, rowBytes = 0;
      if (b == 0 && PictureExtent(*out, {out.get(), lone->picture.get()}, rows, rowBytes)) {
        // 8-bit 4:2:2 (U Y V Y): luma toward video black (16), chroma toward grey (128).
        // A plain f × y would end at luma 0, below black in video-range pictures (black
        // is 16, white 235; 0 to 15 are reserved under-shoot), and with chroma at 0 the
        // picture would fade to green; scaling the distance from black keeps a true black.
        const uint8_t* s = lone->picture->GetData();
        uint8_t* o = out->GetData();
        const int64_t sp = PitchOf(*lone->picture), op = PitchOf(*out);
        for (int64_t r = 0; r < rows; ++r) {
          for (int64_t i = 0; i < rowBytes; ++i) {
            const double level = (i & 1) != 0 ? 16.0 : 128.0;
            // At factor 0.5 a luma of 235 becomes 16 + 0.5 × 219 = 125.5, rounded to 126, and a
            // chroma of 200 becomes 164; at factor 0 each byte lands exactly on its level.
            o[r * op + i] = uint8_t(std::lround(level + factor * (double(s[r * sp + i]) - level)));
          }
        }
      }
      out->valid = true;
    }
  }
  // Set whether or not a picture was made, so success has to be read from the return value.
  frame->ready = true;
  return result;
}
