// The picture edits of the selected video clips: the flip-fields and switch-lines
// flags, re-encoding their media into another native video format, and rendering it
// again one field later (the other field dominance). A clip keeps its place and its
// length; only the media it plays or the way it shows its frames changes, under one
// undo point for the whole selection.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditDisplay.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/ClipVisitors.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VideoClip.h"

namespace {

// Undo types of the conversions by target format, and of the field-dominance render.
constexpr int32_t kConvertUndo[4] = {194, 186, 187, 197};
constexpr int32_t kFieldDominanceUndo = 196;

// The media classes whose files are already in each native format.
constexpr const char* kFormatClass[4] = {"ConstantSizeVideoSource", "DifVideoSource", "JPEGVideoSource",
                                         "HuffmanVideoSource"};

// The class name is compared exactly, so a null clip or any other class gives false. The
// static_cast to VideoClip in both edits below rests on this test.
bool IsVideoClip(const Ptr<VClip>& clip) { return clip && std::strcmp(clip->GetClassName(), "VideoClip") == 0; }

// A clip without a name gives an empty string, so the %s formats below get a valid pointer.
std::u16string ClipName(const Ptr<VClip>& clip) {
  const char16_t* name = clip->GetName();
  return name == nullptr ? std::u16string() : std::u16string(name);
}

/// The frames of another source, each one field later: a frame's first field is the
/// second field of the same frame of the source, its second field the first field of
/// the next frame (the last frame's own for the last). Each field keeps its place on
/// the picture, one line up.
class FieldShiftedVideoSource : public VVideoSource {
 public:
  // The picture description is copied once, here, while the frame count, frame size and open state
  // are asked of the inner source at each call. The inner source must not be null;
  // RenderSelectedVideo tests the clip's media before it wraps it.
  explicit FieldShiftedVideoSource(Ptr<VVideoSource> inner) : m_inner(std::move(inner)) {
    m_width = m_inner->GetWidth();
    m_height = m_inner->GetHeight();
    m_bitsPerPixel = m_inner->GetBitsPerPixel();
    m_bytesPerLine = m_inner->GetBytesPerLine();
    m_pixelFormat = m_inner->GetPixelFormat();
    m_formatVariant = 0;  // pictures, never stored frames passed on as they are
    m_numFrames = m_inner->GetNumFrames().GetValue();
    SetFrameRate(m_inner->GetFrameRate());
    SetGuid(m_inner->GetGuid());
  }
  const char* GetClassName() const override { return "FieldShiftedVideoSource"; }
  FRAME GetNumFrames() override { return m_inner->GetNumFrames(); }
  int32_t GetFrameSizeBytes() override { return m_inner->GetFrameSizeBytes(); }
  bool IsOpen() override { return m_inner->IsOpen(); }
  // There is no stored frame to hand out, because each picture is woven from two frames of the
  // source. Readers have to go through FillVideoFrameBuffer.
  bool ReadFrameData(FRAME, void*) override { return false; }

  // Fills the caller's buffer with the wanted frame, fills m_next with the one after it, then
  // weaves the two in place. With 6 rows, rows 0, 2 and 4 come from rows 1, 3 and 5 of this frame,
  // and rows 1, 3 and 5 from rows 2, 4 and 4 of the next.
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) override {
    if (!buffer) return false;
    // The next frame is asked for in the form the caller asked for this one.
    const int32_t askedBits = buffer->bitsPerPixel;
    const int32_t askedFormat = buffer->pixelFormat;
    const int32_t askedBufferBits = buffer->bufferBitsPerPixel;
    // The inner source gets the caller's own buffer and can change its format fields, which is why
    // the request was copied out beforehand.
    if (!m_inner->FillVideoFrameBuffer(buffer, frame, headerOnly)) return false;
    if (headerOnly) return true;
    const int32_t last = m_inner->GetNumFrames().GetValue() - 1;
    // Clamped to the last frame: with 100 frames, frame 99 asks for min(100, 99) = 99 and is
    // paired with itself. An empty source gives last = -1, which the inner max raises to 0.
    const int32_t next = std::min(frame.GetValue() + 1, std::max(last, 0));
    // The second buffer is kept from call to call and replaced only when the caller's buffer has a
    // larger capacity.
    if (!m_next || m_next->GetCapacity() < buffer->GetCapacity()) {
      m_next = Ptr<VVideoFrameBuffer>(new VVideoFrameBuffer(buffer->GetCapacity(), buffer->bufferWidth,
                                                            buffer->bufferRows, buffer->bufferLineLength));
    }
    m_next->bitsPerPixel = askedBits;
    m_next->pixelFormat = askedFormat;
    m_next->bufferBitsPerPixel = askedBufferBits;
    m_next->frameNumber = next;
    if (!m_inner->FillVideoFrameBuffer(m_next, FRAME(next), false)) return false;
    const int32_t rows = buffer->height;
    const int64_t line = buffer->lineLength;
    uint8_t* out = buffer->GetData();
    const uint8_t* following = m_next->GetData();
    // The weave copies whole lines between the two buffers at the same offsets, so both pictures
    // must agree in height and line length and fit their capacities. The sizes are multiplied in
    // 64 bits so that the check itself cannot overflow. A picture of one row has no second field.
    if (out == nullptr || following == nullptr || rows < 2 || line <= 0 || m_next->lineLength != line ||
        m_next->height != rows || int64_t(rows) * line > buffer->GetCapacity() ||
        int64_t(rows) * line > m_next->GetCapacity()) {
      return false;
    }
    // Row + 1 must be copied up before it is overwritten, so the two copies cannot change places.
    // With an odd number of rows the last one stays as the inner source filled it.
    for (int32_t row = 0; row + 1 < rows; row += 2) {
      // The second field moves up into the first; the next frame's first field follows.
      std::memcpy(out + row * line, out + (row + 1) * line, size_t(line));
      // The bottom pair has no row + 2 to take from, so it uses the next frame's row of its own
      // pair, which belongs to the same field.
      const int32_t from = row + 2 < rows ? row + 2 : row;
      std::memcpy(out + (row + 1) * line, following + from * line, size_t(line));
    }
    return true;
  }

 private:
  Ptr<VVideoSource> m_inner;
  // Working buffer of FillVideoFrameBuffer, without a lock of its own: calls on one object must
  // not overlap.
  Ptr<VVideoFrameBuffer> m_next;
};

}  // namespace

// Toggles one flag on each selected video clip: switch-lines if switchLines is set, otherwise
// flip-fields. Each clip inverts its own value, so a mixed selection stays mixed. Returns false
// when the walk finds no video clip.
bool EditEngine::InvertSelectedVideoClipFlag(const SAMPLE64& time, bool switchLines) {
  AutoLockCS lock(m_lock);
  ClipWalkOptions options;
  options.inside = false;
  options.time = time;
  std::vector<std::pair<Ptr<VClip>, Ptr<VTrack>>> clips;
  {
    // The clips are collected first and the walk ends with this block, so the undo point and the
    // changes come after the walk is over.
    ClipWalk walk(*this, options);
    for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) {
      if (IsVideoClip(clip)) clips.emplace_back(clip, walk.GetTrack());
    }
  }
  if (clips.empty()) return false;
  // CreateUndo saves the slot as it stands, so it has to come before the first flag changes, and
  // after the empty test so that no undo point is made for nothing.
  CreateUndo(-1);
  for (const auto& [clip, track] : clips) {
    VideoClip& video = static_cast<VideoClip&>(*clip);
    if (switchLines) {
      video.SetSwitchFields(!video.IsSwitchFields());
    } else {
      video.SetFlipped(!video.IsFlipped());
    }
    if (track) track->ResetCache(1, 0, 0, 0);
  }
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}

bool EditEngine::ConvertSelectedVideoToDifferentCompressedFormat(const SAMPLE64& time, Ptr<DataSourceManager> store,
                                                                 int32_t format, int32_t quality) {
  return RenderSelectedVideo(time, store, format, quality, false);
}

bool EditEngine::ChangeFieldDominanceOnSelectedVideoClips(const SAMPLE64& time, Ptr<DataSourceManager> store,
                                                          int32_t format, int32_t quality) {
  return RenderSelectedVideo(time, store, format, quality, true);
}

// Both picture conversions run here: each clip's media is rendered into new media under a target
// guid, then the clip is switched over to it. A clip that cannot be converted is skipped and does
// not alter the result; a cancel, a non-video clip or a missing store ends the loop with false,
// and clips already switched keep their new media.
bool EditEngine::RenderSelectedVideo(const SAMPLE64& time, const Ptr<DataSourceManager>& store, int32_t format,
                                     int32_t quality, bool fieldDominance) {
  const char* const operation = fieldDominance ? "EditEngine::ChangeFieldDominanceOnSelectedVideoClips"
                                               : "EditEngine::ConvertSelectedVideoToDifferentCompressedFormat";
  AutoLockCS lock(m_lock);
  if (format < 0 || format > 3) {
    LogMessage("Error - unsupported destination format %d", format);
    return false;
  }
  const Ptr<TrackList> tracks = GetTracks();
  // Only the first track of the list is considered, and it must be a video track.
  const Ptr<VTrack> first = tracks && tracks->GetCount() > 0 ? (*tracks)[0] : Ptr<VTrack>();
  if (!first || !first->IsOfMediaType(kVideo)) return false;
  if (first->IsSafe()) {
    UserWarning(u"Track is safe");
    return true;
  }
  // An unselected track means there is nothing to do, which counts as success; an empty walk
  // further down returns false.
  if (!first->IsSelected()) return true;

  // The clips of the walk that lie on the video track.
  std::vector<Ptr<VClip>> clips;
  {
    ClipWalkOptions options;
    options.inside = false;
    options.time = time;
    ClipWalk walk(*this, options);
    for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) {
      if (walk.GetTrack().get() == first.get()) clips.push_back(clip);
    }
  }
  if (clips.empty()) return false;
  // The format was checked to be 0 to 3 above, which keeps this index inside the table.
  CreateUndo(fieldDominance ? kFieldDominanceUndo : kConvertUndo[format]);

  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  bool result = true;
  bool changed = false;
  for (const Ptr<VClip>& clip : clips) {
    // A cancel request is looked at between clips, and only for format conversions.
    if (!fieldDominance && progress && progress->IsCancelRequested()) {
      LogMessage("EditEngine::ConvertSelectedVideoToDifferentCompressedFormat: user canceled");
      result = false;
      break;
    }
    if (!IsVideoClip(clip)) {
      LogMessage("%s - There was a non video clip selected on the video track", operation);
      result = false;
      break;
    }
    VideoClip& video = static_cast<VideoClip&>(*clip);
    const std::u16string name = ClipName(clip);
    const Ptr<VVideoSource> media = video.GetVideoSource();
    if (!media) {
      const std::u16string warning = plat::FormatWString(u"Cannot convert clip %s", name.c_str());
      UserWarning(u"%s", warning.c_str());
      LogMessageW(u"%s - %s", plat::Utf8ToUtf16(operation).c_str(), warning.c_str());
      continue;
    }
    if (!store) {
      LogMessage("%s - there is no media store", operation);
      result = false;
      break;
    }
    MediaGuid target;
    if (fieldDominance) {
      target = AllocMediaGuid(0, 1);
    } else {
      // For format 0 the quality is compared with the bits per pixel: media of that class at 24
      // bits is skipped for quality 24 or -1, but converted for 32. For the other formats the
      // class alone decides.
      if (std::strcmp(media->GetClassName(), kFormatClass[format]) == 0 &&
          (format != 0 || quality == -1 || quality == media->GetBitsPerPixel())) {
        continue;  // already in that format
      }
      // DV is made only from media whose rounded rate is 25 or 30. A clip at 24 gets a warning and
      // is passed over, and the loop goes on.
      if (format == 1) {
        const int32_t rate = media->GetFrameRate().GetRoundedRate();
        if (rate != 25 && rate != 30) {
          const std::u16string warning = plat::FormatWString(u"Cannot convert clip %s to DV", name.c_str());
          UserWarning(u"%s", warning.c_str());
          LogMessageW(u"%s - %s", plat::Utf8ToUtf16(operation).c_str(), warning.c_str());
          continue;
        }
      }
      // The target guid is derived from the source's, so a null one is replaced by a new guid
      // first. Only this local copy changes, not the media.
      MediaGuid source = media->GetGuid();
      if (source.IsNull()) {
        LogMessage("problem guid is null - it shouldnt work");
        source = AllocMediaGuid(0, 1);
      }
      target = store->MakeCompatibleGuid(source, format);
    }
    if (progress) {
      // The total is in bytes and needs 64 bits: 9000 frames of 1,000,000 bytes make
      // 9,000,000,000.
      const int64_t total = int64_t(uint32_t(media->GetNumFrames().GetValue())) * media->GetFrameSizeBytes();
      progress->Start(total, nullptr);
      const std::u16string text = plat::FormatWString(
          fieldDominance ? u"Converting field dominance on %s " : u"Converting %s", name.c_str());
      progress->SetProgressText(text.c_str());
    }
    const Ptr<VVideoSource> rendered =
        fieldDominance ? Ptr<VVideoSource>(new FieldShiftedVideoSource(media)) : media;
    // On failure the clip has not been touched yet and goes on playing its old media.
    if (!store->ConvertVideoToFormat(rendered, progress, target, format, quality)) continue;
    const Ptr<VMedia> made = store->GetMediaFromGuid(target, nullptr, true);
    const Ptr<VVideoSource> replacement(dynamic_cast<VVideoSource*>(made.get()));
    if (!replacement) {
      LogMessage("%s - the new media could not be found", operation);
      continue;
    }
    // The length is read before the media is exchanged and set again afterwards, so the clip keeps
    // it whatever the new media's own length is.
    const SAMPLE64 duration = clip->GetDuration();
    video.SetVideoSource(replacement);
    clip->SetDuration(duration);
    SetDefaultColour(*clip);
    changed = true;
  }
  if (progress) progress->Show(false);
  // Also reached after an early break, so clips switched before it still get a fresh cache and
  // playlist.
  if (changed) {
    first->ResetCache(1, 0, 0, 0);
    first->CalculatePlaylist();
  }
  RequestDisplayUpdate(kAllDisplay, false);
  return result;
}
