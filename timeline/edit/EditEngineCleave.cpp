// Cleaving: the clips of a multichannel set lose their link and become mono clips.
#include "base/AutoLockCS.h"
#include "media/store/VContext.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/MultiChannelClipGroup.h"
#include "timeline/model/VClip.h"

// Takes apart the linked sets reached by a clip walk: each set is rebuilt from the link group of
// the clip at hand, and its members lose the link and their channel position together. A set that
// may not be unlinked is left alone with a warning, and the walk goes on. A failed check of the
// selected tracks still returns true; false means that the project has no tracks.
bool EditEngine::CleaveClips(const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  const Ptr<VContext> context = GetContext();
  const bool canUnlink = !context || context->CanUnlinkClips();
  if (!CheckSelectedTracksEditable()) return true;
  if (GetTrackCount() == 0) return false;

  ClipWalkOptions options;
  options.inside = false;
  options.time = time;
  ClipWalk walk(*this, options);
  Ptr<VClip> clip = walk.First();
  if (clip) CreateUndo(82);
  for (; clip; clip = walk.Next()) {
    const int32_t link = clip->GetLinkGroup();
    // Clips without a link need no work, and neither do partners whose set was cleaved earlier in
    // this walk.
    if (link == 0) continue;
    const Ptr<MultiChannelClipGroup> set = BuildMultiChannelClipGroup(link);
    if (!set) continue;
    if (!canUnlink && !set->AllClipsMonoSimpleAudio()) {
      UserWarning(u"Interleaved media can not be cleaved into %s format", context->GetName().c_str());
      continue;
    }
    for (const Ptr<VClip>& member : *set) {
      if (!member) continue;
      member->SetLinkGroup(0);
      member->SetChannel(int16_t(-1), 1);  // no channel position: a mono clip
    }
    if (walk.GetTrack()) walk.GetTrack()->ResetCache(1, 0, 0, 0);
  }
  return true;
}
