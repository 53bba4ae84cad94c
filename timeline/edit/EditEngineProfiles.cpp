// Edits that work from the waveform profiles of the clips: normalising their gain to
// the profile's peak, and throwing profiles away so that they are made again.
//
// Neither holds the engine lock while it waits or deletes files: the clips are
// gathered under the lock, and each clip is changed under it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "media/audio/Profiler.h"
#include "media/audio/SampleProcessing.h"
#include "media/store/VSound.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kNormaliseAction = 193;
constexpr auto kProfilePoll = std::chrono::milliseconds(200);

std::atomic<double> g_normaliseLevel{0.0};

Ptr<VSound> SimpleSound(const Ptr<VClip>& clip) {
  if (!clip || std::string(clip->GetClassName()) != "SimpleClip") return Ptr<VSound>();
  auto* simple = dynamic_cast<SimpleClip*>(clip.get());
  return simple != nullptr ? simple->GetSound() : Ptr<VSound>();
}

}  // namespace

void EditEngine::SetNormaliseLevel(double decibels) { g_normaliseLevel.store(decibels); }
double EditEngine::GetNormaliseLevel() { return g_normaliseLevel.load(); }

bool EditEngine::NormaliseSelectedClips(const SAMPLE64& time) {
  const float factor = float(std::pow(10.0, GetNormaliseLevel() / 20.0));
  std::vector<WalkedClip> clips;
  {
    AutoLockCS lock(m_lock);
    if (!CheckSelectedTracksEditable()) return true;
    ClipWalkOptions options;
    options.inside = false;
    options.time = time;
    clips = GatherClipWalk(*this, options);
    if (clips.empty()) return true;
    CreateUndo(kNormaliseAction);
  }
  for (const WalkedClip& walked : clips) {
    const Ptr<VClip>& clip = walked.clip;
    int64_t duration = 0;
    SAMPLE64 start;
    {
      AutoLockCS lock(m_lock);
      if (clip->GetMediaType() != 0) continue;
      clip->SetGainTenthsDb(0);
      start = clip->GetStart();
      duration = int64_t(clip->GetDuration().GetSamples());
    }
    int16_t peak = 0;
    Ptr<VProgressDisplay> progress;
    while (!clip->FillBufferWithProfiles(&peak, start, 1, double(duration), nullptr)) {
      if (!progress) {
        CreateProgressDisplay(progress, false);
        if (progress) {
          progress->Start(100, u"Normalising - Waiting for profile Creation");
          std::u16string text = u"Clip: ";
          text += clip->GetName();
          text += u", Track " + plat::Utf8ToUtf16(std::to_string(clip->GetTrackIndex()));
          if (text.size() > 255) text.resize(255);
          progress->SetProgressText(text.c_str());
        }
      }
      if (progress && progress->IsCancelRequested()) {
        UserWarning(u"Normalise cancelled");
        return false;
      }
      if (progress) progress->AdvanceStepProgress(1);
      std::this_thread::sleep_for(kProfilePoll);
    }
    const double gain = peak == 0 ? 0.0 : 32767.0 / double(peak) * double(factor);
    AutoLockCS lock(m_lock);
    clip->SetGainTenthsDb(GainToTenthsDb(gain));
    if (walked.track) walked.track->ResetCache(1, 0, 0, 0);
  }
  return true;
}

bool EditEngine::RegenerateProfiles(const SAMPLE64& time, bool selectedOnly) {
  std::vector<Ptr<VClip>> clips;
  {
    AutoLockCS lock(m_lock);
    if (!CheckSelectedTracksEditable()) return true;
    if (selectedOnly) {
      ClipWalkOptions options;
      options.inside = false;
      options.time = time;
      ClipWalk walk(*this, options);
      for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) clips.push_back(clip);
    } else {
      for (Ptr<VClip> clip = GetFirstProjectClip(); clip; clip = GetNextProjectClip()) clips.push_back(clip);
    }
  }
  for (const Ptr<VClip>& clip : clips) {
    const Ptr<VSound> sound = SimpleSound(clip);
    if (!sound) continue;
    {
      AutoLockCS lock(m_lock);
      clip->SetComponent(Ptr<VObject>());
    }
    Profiler::DeleteProfileFileOfGuid(sound->GetGuid(), clip->GetChannel());
  }
  return true;
}

bool EditEngine::RemoveClipProfilesForAllClipsWithSpecificGuid(const MediaGuid& guid) {
  Ptr<VSound> found;
  std::vector<Ptr<VObject>> profilers;
  ForEachClip(
      [&](const Ptr<VClip>& clip) {
        if (clip->GetMediaType() != 0 || clip->GetMediaGuid() != guid) return false;
        if (!found && clip->GetClipType() == kClipTypeAudio) {
          auto* simple = dynamic_cast<SimpleClip*>(clip.get());
          found = simple != nullptr ? simple->GetSound() : Ptr<VSound>();
          // The sound's profilers, taken before the clips let go of them.
          if (found) {
            for (int32_t i = 0; i < found->GetNumChannels(); ++i) profilers.push_back(found->GetComponent(i));
          }
        }
        clip->SetComponent(Ptr<VObject>());
        return false;
      },
      false, false, false, 0);
  if (!found) {
    LogMessage("EditEngine::RemoveClipProfilesForAllClipsWithSpecificGuid: did not retrieve sound");
    return false;
  }
  for (int32_t i = 0; i < int32_t(profilers.size()); ++i) {
    if (const Ptr<Profiler> profiler = PtrCast<Profiler>(profilers[size_t(i)])) {
      profiler->DeleteMyProfileFile();
    } else {
      Profiler::DeleteProfileFileOfGuid(found->GetGuid(), i);
    }
  }
  return true;
}
