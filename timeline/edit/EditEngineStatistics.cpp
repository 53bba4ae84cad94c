// Questions about the clips of the open project: counts of a kind, distinct media,
// offline media, media names a project format accepts, clips by link group. Each is
// one walk over every clip under the engine lock; no clip is changed.
#include <cstring>
#include <set>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "media/store/VContext.h"
#include "media/store/VSound.h"
#include "media/store/VVideoSource.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoClip.h"

namespace {

// Answers questions about clips by passing a small test or collector to the shared clip walk. The
// counting methods mostly give CountClipsWhere a predicate, and it applies the media type filter,
// holds the engine lock and times the walk. Distinct media are counted by the size of a set, whose
// ordering decides what counts as the same. The set builders add matching clips to a set owned by
// the caller.
bool Passes(const Ptr<VClip>& clip, int32_t filter) { return filter == -1 || clip->GetMediaType() == filter; }

bool IsTemporary(const MediaGuid& guid) {
  // Only the upper half of the second value is compared; its lower 32 bits may hold anything.
  return guid.GetFirst() == 0 && static_cast<uint32_t>(guid.GetSecond() >> 32) == 0xEEEEEEEEu;
}

// A set with this ordering treats two guids as one entry when neither is FileLess than the other,
// so it counts files and not single guids.
struct FileLessOrder {
  bool operator()(const MediaGuid& a, const MediaGuid& b) const { return a.FileLess(b); }
};

}  // namespace

const char16_t* EditEngine::MediaTypeName(int32_t filter) {
  switch (filter) {
    case -1: return u"all";
    case 0: return u"audio";
    case 1: return u"video";
    default: return u"unknown";
  }
}

// The filter is tested first, so the test sees only clips of the wanted type. It runs with the
// engine lock held, and the name goes to the timer.
int32_t EditEngine::CountClipsWhere(const char* name, int32_t filter, const std::function<bool(const Ptr<VClip>&)>& test) {
  FunctionTimer timer(name);
  AutoLockCS lock(m_lock);
  int32_t count = 0;
  ForEachClip(
      [&](const Ptr<VClip>& clip) {
        if (Passes(clip, filter) && test(clip)) ++count;
        return false;
      },
      false, false, false, 0);
  return count;
}

// With maxChannels 2, a stereo pair counts as 1, while six clips of a six-channel set count as 6.
// A limit of 1 or less counts each clip by itself.
int32_t EditEngine::CountClips(int32_t filter, int32_t maxChannels) {
  return CountClipsWhere("EditEngine::CountClips", filter, [maxChannels](const Ptr<VClip>& clip) {
    if (maxChannels <= 1 || clip->GetMediaType() != 0) return true;
    const int32_t channels = clip->GetChannelCount();
    // A linked set of 2 .. maxChannels clips counts once, as its channel-0 clip.
    if (channels >= 2 && channels <= maxChannels) return clip->GetChannelIndex() == 0;
    return true;
  });
}

int32_t EditEngine::CountLiveSrcClips() {
  return CountClipsWhere("EditEngine::CountLiveSrcClips", 0, [](const Ptr<VClip>& clip) {
    // A rate of its own (numerator -1: none) that differs from the time domain's.
    const ClipRate rate = clip->GetRate();
    if (rate.numerator == -1 || g_pTimeDomain == nullptr) return false;
    // The two rates are compared as fractions by cross-multiplying, which avoids rounding; the
    // widening to 64 bits comes before the product. A rate of 96000/2 equals 48000/1 and is not
    // counted, while 44100/1 is.
    return int64_t(rate.numerator) * g_pTimeDomain->GetSampleRateDenominator() !=
           int64_t(g_pTimeDomain->GetSampleRateNumerator()) * rate.denominator;
  });
}

// The class name of the clip's source object decides. A clip without a source, or one that is
// neither a SimpleClip nor a VideoClip, is not counted.
int32_t EditEngine::CountOmfMasterMobsClips(int32_t filter) {
  return CountClipsWhere("EditEngine::CountOmfMasterMobsClips", filter, [](const Ptr<VClip>& clip) {
    if (const SimpleClip* simple = dynamic_cast<const SimpleClip*>(clip.get())) {
      const Ptr<VSound> sound = simple->GetSound();
      return sound && std::strcmp(sound->GetClassName(), "OmfMasterMobAudioSource") == 0;
    }
    if (const VideoClip* video = dynamic_cast<const VideoClip*>(clip.get())) {
      const Ptr<VVideoSource> source = video->GetVideoSource();
      return source && std::strcmp(source->GetClassName(), "OmfMasterMobVideoSource") == 0;
    }
    return false;
  });
}

int32_t EditEngine::CountOfflineClips(int32_t filter) {
  return CountClipsWhere("EditEngine::CountOfflineClips", filter,
                         [](const Ptr<VClip>& clip) { return clip->IsMediaOffline(); });
}

// Only the kind stored in the media guid is looked at, so unlike the master mob count this needs
// no source object.
int32_t EditEngine::CountOmfBasedClips(int32_t filter) {
  return CountClipsWhere("EditEngine::CountOmfBasedClips", filter,
                         [](const Ptr<VClip>& clip) { return clip->GetMediaGuid().GetKind() == 3; });
}

int32_t EditEngine::CountPluginGeneratedClips(int32_t filter) {
  return CountClipsWhere("EditEngine::CountPluginGeneratedClips", filter,
                         [](const Ptr<VClip>& clip) { return clip->GetMediaGuid().GetKind() == 4; });
}

int32_t EditEngine::CountMultiAudioWaveBasedClips(int32_t filter) {
  return CountClipsWhere("EditEngine::CountMultiAudioWaveBasedClips", filter,
                         [](const Ptr<VClip>& clip) { return clip->GetMediaGuid().GetKind() == 8; });
}

int32_t EditEngine::CountTemporaryClips(int32_t filter) {
  return CountClipsWhere("EditEngine::CountTemporaryClips", filter,
                         [](const Ptr<VClip>& clip) { return IsTemporary(clip->GetMediaGuid()); });
}

// Only audio clips are looked at, and several clips on one file add 1 to the result.
int32_t EditEngine::CountUniqueFileGuids() {
  FunctionTimer timer("EditEngine::CountUniqueFileGuids");
  AutoLockCS lock(m_lock);
  std::set<MediaGuid, FileLessOrder> files;
  ForEachClip(
      [&files](const Ptr<VClip>& clip) {
        if (clip->GetMediaType() == 0) files.insert(clip->GetMediaGuid());
        return false;
      },
      false, false, false, 0);
  return static_cast<int32_t>(files.size());
}

// Takes clips of every media type, where CountUniqueFileGuids keeps to audio, so the two can
// differ on a project with video.
int32_t EditEngine::FindUniqueFileGuids() {
  FunctionTimer timer("Find unique FileGuids");
  AutoLockCS lock(m_lock);
  std::set<MediaGuid, FileLessOrder> files;
  ForEachClip(
      [&files](const Ptr<VClip>& clip) {
        files.insert(clip->GetMediaGuid());
        return false;
      },
      false, false, false, 0);
  LogMessage("Unique Guids = %d ", static_cast<int>(files.size()));
  return static_cast<int32_t>(files.size());
}

int32_t EditEngine::CountUniqueMediaGuids() {
  FunctionTimer timer("EditEngine::CountUniqueMediaGuids");
  AutoLockCS lock(m_lock);
  // The guid's own ordering is used here and not the file ordering, so this total can differ from
  // the count of files.
  std::set<MediaGuid> media;
  ForEachClip(
      [&media](const Ptr<VClip>& clip) {
        if (clip->GetMediaType() == 0) media.insert(clip->GetMediaGuid());
        return false;
      },
      false, false, false, 0);
  LogMessageW(u"Unique Media Guids for mediaType %s = %d ", MediaTypeName(0), static_cast<int>(media.size()));
  return static_cast<int32_t>(media.size());
}

// The set is added to and not cleared: the returned size includes what the caller had left in it,
// so pass an empty set to get the number of matches.
int32_t EditEngine::BuildVClipSetWithMatchingGuid(ClipSet& clips, const MediaGuid& guid) {
  FunctionTimer timer("EditEngine::BuildVClipSetWithMatchingGuid");
  AutoLockCS lock(m_lock);
  ForEachClip(
      [&](const Ptr<VClip>& clip) {
        if (clip->GetMediaGuid() == guid) clips.insert(clip);
        return false;
      },
      false, false, false, 0);
  return static_cast<int32_t>(clips.size());
}

// As with the guid search, clips already in the set count in both the result and the logged
// number.
int32_t EditEngine::BuildVClipSetWhichAreOffline(ClipSet& clips, int32_t filter) {
  FunctionTimer timer("EditEngine::BuildVClipSetWhichAreOffline");
  AutoLockCS lock(m_lock);
  ForEachClip(
      [&](const Ptr<VClip>& clip) {
        if (Passes(clip, filter) && clip->IsMediaOffline()) clips.insert(clip);
        return false;
      },
      false, false, false, 0);
  LogMessageW(u"vclips for mediaType %s = %d are offline", MediaTypeName(filter), static_cast<int>(clips.size()));
  return static_cast<int32_t>(clips.size());
}

bool EditEngine::CheckMediaNamesValid(const Ptr<VContext>& context, int32_t filter) {
  AutoLockCS lock(m_lock);
  bool valid = true;
  ForEachClip(
      [&](const Ptr<VClip>& clip) {
        // Once one name has failed, the remaining clips skip the lookup. Without a context nothing
        // is tested and the answer is true.
        if (valid && context && Passes(clip, filter) && !context->IsMediaFileUsable(clip->GetMediaGuid())) {
          valid = false;
        }
        return false;
      },
      false, false, false, 0);
  return valid;
}

// The caller's map is handed on as it is and is not emptied here first.
void EditEngine::BuildLinkGroupMap(std::map<int32_t, std::vector<Ptr<VClip>>>& map) { CollectLinkGroups(map); }
