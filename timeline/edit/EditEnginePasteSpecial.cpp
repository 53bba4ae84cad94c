// Paste special: the clipboard's first audio clip and first video clip serve as models
// whose chosen attributes (gain, EQ, media, colour, name, fades) every selected clip
// takes over. Nothing is inserted and the clipboard is not changed.
#include "base/AutoLockCS.h"
#include "base/FunctionTimer.h"
#include "media/store/VSound.h"
#include "media/store/VVideoSource.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoClip.h"

namespace {

constexpr uint32_t kGain = 0x01;
constexpr uint32_t kEq = 0x02;
constexpr uint32_t kMedia = 0x04;
constexpr uint32_t kColour = 0x08;
constexpr uint32_t kName = 0x10;
constexpr uint32_t kFades = 0x20;
constexpr int32_t kPasteSpecialUndo = 10009;

struct PasteSpecialModels {
  uint32_t options = 0;
  Ptr<VClip> video;
  Ptr<VClip> audio;
};

/// The earliest clip of a clipboard edit list, or null.
Ptr<VClip> EarliestClip(const Ptr<EditList>& list) {
  if (!list || list->IsEmpty()) return Ptr<VClip>();
  EditList::EventPosition position;
  int32_t changeCount = 0;
  return list->GetFirstClipFrom(list->GetStartTime(), &changeCount, nullptr, &position);
}

/// One clip of the walk; true when a name or a colour was applied.
bool PasteSpecialClipCallback(const Ptr<VClip>& clip, const PasteSpecialModels& models) {
  const uint32_t options = models.options;
  const int32_t type = clip->GetClipType();
  SimpleClip* audioTarget = type == kClipTypeAudio ? dynamic_cast<SimpleClip*>(clip.get()) : nullptr;
  SimpleClip* audioModel = models.audio && models.audio->GetClipType() == kClipTypeAudio
                               ? dynamic_cast<SimpleClip*>(models.audio.get())
                               : nullptr;
  VideoClip* videoTarget = type == kClipTypeVideo ? dynamic_cast<VideoClip*>(clip.get()) : nullptr;
  VideoClip* videoModel = models.video && models.video->GetClipType() == kClipTypeVideo
                              ? dynamic_cast<VideoClip*>(models.video.get())
                              : nullptr;
  if (audioTarget != nullptr && audioModel != nullptr) {
    SimpleClip* target = audioTarget;
    SimpleClip* model = audioModel;
    if ((options & kMedia) != 0) {
      // The model's media, also when it is offline: the clip then names the same media
      // and plays it once it is found.
      const Ptr<VSound> sound = model->GetSound();
      target->SetSound(sound);
      if (!sound) target->SetStoredMediaGuid(model->GetMediaGuid());
    }
    if ((options & kEq) != 0 && model->HasEq()) target->SetEqSettings(model->GetEqSettings());
    if ((options & kGain) != 0) target->SetGainTenthsDb(model->GetGainTenthsDb());
  } else if (videoTarget != nullptr && videoModel != nullptr) {
    if ((options & kMedia) != 0) {
      videoTarget->SetMediaGuid(videoModel->GetMediaGuid());
      videoTarget->SetVideoSource(videoModel->GetVideoSource());
    }
  }
  if ((options & (kColour | kName | kFades)) == 0) return false;
  Ptr<VClip> model = type == kClipTypeAudio ? models.audio : models.video;
  if (!model) model = models.video;
  if (!model) model = models.audio;
  if (!model) return false;
  bool applied = false;
  if ((options & kName) != 0) {
    clip->SetName(model->GetName());
    applied = true;
  }
  if ((options & kColour) != 0 && !clip->IsOverwriteable()) {
    clip->SetColour(model->GetColour());
    applied = true;
  }
  if ((options & kFades) != 0) clip->SetFades(*model->GetFadeIn(), *model->GetFadeOut());
  return applied;
}

}  // namespace

bool EditEngine::PasteSpecialSelectedClips(uint32_t options, const SAMPLE64& time) {
  (void)time;  // the selection decides which clips change
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return true;
  PasteSpecialModels models;
  models.options = options;
  for (int32_t n = 0; n < m_clipboard.GetCount() && !(models.audio && models.video); ++n) {
    const Ptr<VClip> clip = EarliestClip(m_clipboard[n]);
    if (!clip) continue;
    const int32_t mediaType = clip->GetMediaType();
    if (mediaType == kAudio && !models.audio) models.audio = clip;
    if (mediaType == kVideo && !models.video) models.video = clip;
  }
  if (!models.audio && !models.video) {
    UserWarning(u"Nothing on clipboard");
    return false;
  }
  FunctionTimer timer("EditEngine::PasteSpecialSelectedClips");
  CreateUndo(kPasteSpecialUndo);
  ForEachSelectedClip(
      true, true, [&models](const Ptr<VClip>& clip) { return PasteSpecialClipCallback(clip, models); }, false, true,
      true, 1);
  return true;
}
