// Clip insertion: placing a finished clip on a track, finishing a recorded clip, and
// lengthening a clip whose take a punch-in ran past.
#include <exception>
#include <string>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/VException.h"
#include "platform/WinFormat.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/ClipVisitors.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleTrack.h"
#include "timeline/model/VClip.h"

// Puts finished clips on tracks and changes the length of clips already there. Single and batch
// insertion first colour the clip from the track palette, then hand it to the track, and turn
// failures into a log entry and a user warning. The two recording functions take the clip off its
// track, move its end and insert it again, all under m_lock. The palette is shared state: it is
// replaced, read and copied only under that same lock.
bool EditEngine::InsertClipOntoTrack(Ptr<VClip> clip, Ptr<VTrack> track, bool makeUndo, bool recalculate,
                                     bool select, bool colourFromTrack) {
  if (!clip) ORVIX_THROW_NONFATAL(u"Cannot Insert empty clip");
  if (!track) {
    LogMessageW(u"EditEngine::InsertClipOntoTrackInvalid Track passed");
    return false;
  }
  // Set before the try so that the warning has a number even if CreateUndo throws.
  int32_t trackNumber = -1;
  try {
    if (makeUndo) CreateUndo(10003);
    trackNumber = track->GetTrackNumber();
    if (colourFromTrack) {
      const int32_t n = track->GetDisplayValue();
      std::vector<uint32_t> palette;
      {
        // The lock covers only the copy; colouring and placing work on that copy.
        AutoLockCS lock(m_lock);
        palette = m_trackColours;
      }
      // With 8 colours, display value 3 picks entry 3. Values of 0 or less, values of 8 or more,
      // video tracks and marked clips get the default colour.
      if (n != 0 && !track->IsOfMediaType(kVideo) && !clip->IsMarked() && n > 0 &&
          n < static_cast<int32_t>(palette.size())) {
        clip->SetColour(palette[static_cast<std::size_t>(n)]);
      } else {
        SetDefaultColour(*clip);
      }
    }
    const bool placed = track->AddClipOnTop(clip, recalculate);
    // A clip the track refused must not enter the selection, which would then name a clip that is
    // not there.
    if (placed && select) {
      clip->SetSelected(true);
      track->GetSelectedClips()->AddTail(clip);
    }
    return placed;
  } catch (...) {
    LogMessage("EditEngine::InsertClip - Caught an exception");
    const std::u16string text = plat::FormatWString(u"Could not insert clip onto track #%d", trackNumber);
    LogMessageW(u"%s", text.c_str());
    UserWarning(u"%s", text.c_str());
    return false;
  }
}

// Returns how many clips were placed. A SimpleTrack with an edit list takes them in one call; any
// other track goes clip by clip through InsertClipOntoTrack. No undo step is made and nothing is
// selected, so the caller sees to both.
int32_t EditEngine::InsertClipsOntoTrack(const std::vector<Ptr<VClip>>& clips, const Ptr<VTrack>& track,
                                         bool colourFromTrack) {
  SimpleTrack* simple = dynamic_cast<SimpleTrack*>(track.get());
  if (simple == nullptr || !simple->GetEditList()) {
    int32_t placed = 0;
    for (const Ptr<VClip>& clip : clips) {
      if (InsertClipOntoTrack(clip, track, false, false, false, colourFromTrack)) ++placed;
    }
    return placed;
  }
  const int32_t trackNumber = track->GetTrackNumber();
  if (colourFromTrack) {
    std::vector<uint32_t> palette;
    {
      AutoLockCS lock(m_lock);
      palette = m_trackColours;
    }
    for (const Ptr<VClip>& clip : clips) {
      const int32_t n = track->GetDisplayValue();
      if (n != 0 && !track->IsOfMediaType(kVideo) && !clip->IsMarked() && n > 0 &&
          n < static_cast<int32_t>(palette.size())) {
        clip->SetColour(palette[static_cast<std::size_t>(n)]);
      } else {
        SetDefaultColour(*clip);
      }
    }
  }
  std::vector<size_t> failed;
  const int32_t placed = simple->AddClipsOnTop(clips, &failed);
  // One warning for each clip that failed; the others stay placed.
  for (size_t i = 0; i < failed.size(); ++i) {
    LogMessage("EditEngine::InsertClip - Caught an exception");
    const std::u16string text = plat::FormatWString(u"Could not insert clip onto track #%d", trackNumber);
    LogMessageW(u"%s", text.c_str());
    UserWarning(u"%s", text.c_str());
  }
  return placed;
}

// Gives the clip all its media from the source offset on, then cuts it at the stop time. With
// 480000 samples of media, offset 48000 and start 100000 it would end at 532000; a stop at 500000
// ends it there.
bool EditEngine::PlaceRecordedClip(const Ptr<VTrack>& track, const Ptr<VClip>& clip, const SAMPLE64& stopTime) {
  if (!track || !clip) return false;
  AutoLockCS lock(m_lock);
  // A clip that has moved to another track is left alone.
  if (clip->GetTrackIndex() != track->GetTrackNumber()) return false;
  track->RemoveClip(clip, false);
  clip->SetDuration(clip->OriginalDuration() - clip->GetSourceOffset());
  if (clip->GetEnd() > stopTime) clip->SetEnd(stopTime);
  const bool placed = track->InsertClip(clip, 100000, true, true);
  RequestDisplayUpdate(1, false);
  return placed;
}

bool EditEngine::ExtendClipToTime(const Ptr<VTrack>& track, const Ptr<VClip>& clip, const SAMPLE64& time) {
  if (!track || !clip || time.IsUndefined()) return false;
  AutoLockCS lock(m_lock);
  if (clip->GetTrackIndex() != track->GetTrackNumber()) return false;
  // Only as far as the media reaches: the take in the file decides where the clip ends.
  SAMPLE64 end = clip->GetEnd() + clip->GetTailLength();
  // The earlier of the two ends wins. A clip ending at 1000 with a tail of 300 goes to 1200 when
  // asked for 1200, but only to 1300 when asked for 1500.
  if (time < end) end = time;
  // This function only lengthens; a time at or before the present end changes nothing.
  if (!(end > clip->GetEnd())) return false;
  track->RemoveClip(clip, false);
  clip->SetEnd(end);
  const bool placed = track->InsertClip(clip, 100000, true, true);
  track->ResetCache(1, 0, 0, 0);
  RequestDisplayUpdate(1, false);
  return placed;
}

void EditEngine::SetTrackColours(const std::vector<uint32_t>& colours) {
  AutoLockCS lock(m_lock);
  m_trackColours = colours;
}

std::vector<uint32_t> EditEngine::GetTrackColours() {
  // The caller gets a copy, so later palette changes do not reach it.
  AutoLockCS lock(m_lock);
  return m_trackColours;
}
