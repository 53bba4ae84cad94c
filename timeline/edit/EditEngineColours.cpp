// Clip and track colours: palette colours for tracks, carried over to the clips that
// still show the track's colour; colouring, resetting and re-mapping clip colours; and
// making the selected clips overwriteable by tape-mode recording.
//
// Overwriteable clips keep their colour here (they show the overwriteable colour)
// except under a palette re-map and a reset on a video track.
#include <algorithm>
#include <map>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/TBitSet.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/ClipVisitors.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kColourClipsUndo = 10033;
constexpr int32_t kColourTracksUndo = 10034;
constexpr int32_t kOverwriteableAction = 254;
constexpr uint32_t kRedraw = 1;
constexpr uint32_t kRedrawAndLayout = 9;
constexpr int32_t kCacheResetView = 1;
constexpr int32_t kGainCacheReset = 3;

/// No new colour: the clip's default colour. Otherwise a clip that is not overwriteable
/// and shows the reference colour (the old colour, else its own) takes the new one.
bool RecolourClip(VClip& clip, const uint32_t* colour, const uint32_t* old) {
  if (colour == nullptr) {
    SetDefaultColour(clip);
    return true;
  }
  // With an old colour given, only clips still showing it are changed, so a colour chosen for a
  // single clip survives. Without one the clip is compared with itself, and only the overwriteable
  // flag can hold the new colour back.
  const uint32_t reference = old != nullptr ? *old : clip.GetColour();
  if (!clip.IsOverwriteable() && clip.GetColour() == reference) clip.SetColour(*colour);
  return true;
}

thread_local std::vector<Ptr<VClip>>* t_trackClips = nullptr;
bool GatherTrackClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (t_trackClips != nullptr && clip) t_trackClips->push_back(clip);
  return false;
}

// Lists the clips of a track first, so that recolouring runs outside the track's own visit.
std::vector<Ptr<VClip>> ClipsOfTrack(const Ptr<VTrack>& track) {
  std::vector<Ptr<VClip>> clips;
  // The previous target is put back at the end, so a gathering started inside another one on the
  // same thread does not cut the outer one short.
  std::vector<Ptr<VClip>>* outer = t_trackClips;
  t_trackClips = &clips;
  track->ForEachClip(&GatherTrackClip, 0, 0);
  t_trackClips = outer;
  return clips;
}

bool TakesVideo(const Ptr<VTrack>& track) { return track->IsOfMediaType(1); }

}  // namespace

uint32_t EditEngine::LookupTrackColour(int32_t index) {
  AutoLockCS lock(m_lock);
  // An index outside the palette, such as -1, gives the default clip colour, so callers can pass a
  // track's colour index unchecked.
  if (index < 0 || index >= static_cast<int32_t>(m_trackColours.size())) return kDefaultClipColour;
  return m_trackColours[static_cast<std::size_t>(index)];
}

void EditEngine::ColourSelectedTracks(int32_t index) {
  {
    AutoLockCS lock(m_lock);
    if (!CheckSelectedTracksEditable()) return;
    if (index < 0 || index >= static_cast<int32_t>(m_trackColours.size())) return;
    const uint32_t colour = m_trackColours[static_cast<std::size_t>(index)];
    TBitSet<kTrackBitLimit> selected;
    GetSelectedTracksSet(selected, false);
    // An undo step is made only if at least one track is selected; the search gives a negative
    // number when no bit is set.
    if (selected.FindNextSet(0) >= 0) CreateUndo(kColourTracksUndo);
    for (int32_t n = selected.FindNextSet(0); n >= 0; n = selected.FindNextSetAfter(n)) {
      const Ptr<VTrack> track = GetTrack(n);
      if (!track || TakesVideo(track)) continue;
      // Has to be read before SetColourIndex, or the old colour would equal the new one and no
      // clip would match it. When a track goes from colour 2 to 5, clips showing colour 2 follow
      // and clips with a colour of their own stay.
      const uint32_t old = LookupTrackColour(track->GetColourIndex());
      track->SetColourIndex(index);
      for (const Ptr<VClip>& clip : ClipsOfTrack(track)) RecolourClip(*clip, &colour, &old);
    }
  }
  // Sent after the inner block has released its lock. The early returns above leave without a
  // redraw.
  RequestDisplayUpdate(kRedrawAndLayout, false);
}

void EditEngine::ColourSelectedClips(int32_t index) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return;
  if (index < 0 || index >= static_cast<int32_t>(m_trackColours.size())) return;
  CreateUndo(kColourClipsUndo);
  const uint32_t colour = m_trackColours[static_cast<std::size_t>(index)];
  const ClipVisitor recolour = [colour](const Ptr<VClip>& clip) {
    // No old colour is passed, so every visited clip that is not overwriteable takes the new
    // colour, whatever it showed before.
    return RecolourClip(*clip, &colour, nullptr);
  };
  ForEachSelectedAudioClip(recolour, false, false, kCacheResetView, true);
  ForEachSelectedVideoClip(recolour, kCacheResetView);
}

void EditEngine::ResetSelectedClipColours() {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return;
  ClipWalkOptions options;
  options.inside = false;
  options.time = GetCurrentTime();
  // Gathering first shows whether there is anything to reset before an undo step is made, and
  // keeps the track whose colour each clip needs.
  const std::vector<WalkedClip> clips = GatherClipWalk(*this, options);
  if (clips.empty()) return;
  CreateUndo(kColourClipsUndo);
  for (const WalkedClip& walked : clips) {
    // Clips on video tracks, or without a track, go back to their default colour even when
    // overwriteable. The others take their track's palette colour unless they are overwriteable.
    if (!walked.track || TakesVideo(walked.track)) {
      SetDefaultColour(*walked.clip);
    } else if (!walked.clip->IsOverwriteable()) {
      walked.clip->SetColour(LookupTrackColour(walked.track->GetColourIndex()));
    }
  }
}

void EditEngine::ResetSelectedTrackClipColours() {
  {
    AutoLockCS lock(m_lock);
    CreateUndo(kColourTracksUndo);
    TBitSet<kTrackBitLimit> selected;
    GetSelectedTracksSet(selected, false);
    for (int32_t n = selected.FindNextSet(0); n >= 0; n = selected.FindNextSetAfter(n)) {
      const Ptr<VTrack> track = GetTrack(n);
      if (!track || track->GetClipCount() == 0) continue;
      const bool video = TakesVideo(track);
      const uint32_t colour = LookupTrackColour(track->GetColourIndex());
      // A null colour sends the clips of a video track to their default. On other tracks the
      // missing old colour means that individually coloured clips are reset as well.
      for (const Ptr<VClip>& clip : ClipsOfTrack(track)) RecolourClip(*clip, video ? nullptr : &colour, nullptr);
    }
  }
  RequestDisplayUpdate(kRedraw, false);
}

// Moves clip colours from the palette in m_trackColours to the new one, position by position. The
// member itself is not changed here, so it has to hold the old palette still when this is called.
void EditEngine::RemapPaletteColours(const std::vector<uint32_t>& palette) {
  {
    AutoLockCS lock(m_lock);
    std::map<uint32_t, uint32_t> map;
    // Entries beyond the shorter palette have no counterpart and are ignored.
    const std::size_t count = std::min(palette.size(), m_trackColours.size());
    // If positions 1 and 4 hold the same old colour, a clip cannot tell which one it came from,
    // and the new colour of position 1 is used.
    for (std::size_t i = 0; i < count; ++i) map.emplace(m_trackColours[i], palette[i]);  // the first pairing stays
    ForEachClip(
        [&map](const Ptr<VClip>& clip) {
          // Each clip is looked up once against the complete map, so two palette colours can trade
          // places; replacing one colour after the other would merge them.
          const auto it = map.find(clip->GetColour());
          if (it == map.end()) return false;
          clip->SetColour(it->second);
          return true;
        },
        false, false, false, kCacheResetView);
  }
  RequestDisplayUpdate(kRedrawAndLayout, false);
}

bool EditEngine::MakeSelectedClipsOverwriteable() {
  AutoLockCS lock(m_lock);
  CreateUndo(kOverwriteableAction);
  ForEachSelectedAudioClip(
      [](const Ptr<VClip>& clip) {
        // The flag is set before the default colour is asked for, so that the clip can show the
        // overwriteable colour. From then on RecolourClip leaves it alone unless it is reset to
        // its default.
        clip->SetOverwriteable(true);
        SetDefaultColour(*clip);
        return true;
      },
      false, true, kGainCacheReset, true);
  return true;
}
