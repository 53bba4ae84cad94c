// Importing an outside audio file: its media under the project context's rules, then a
// clip per channel on consecutive audio tracks.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/CheckedPtrCast.h"
#include "base/DFile.h"
#include "base/Log.h"
#include "media/audio/AudioFile.h"
#include "media/audio/WaveFileParser.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/VContext.h"
#include "media/store/VSound.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ImportClips.h"
#include "timeline/edit/MultiChannelClipGroup.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VClip.h"

namespace {

// Brings an audio file in as store media and lays it out as clips, one per channel, on
// neighbouring tracks. The request form gets the media through the context's rules when a context
// is set, or straight from the store when not, then settles track, position and length before it
// touches the timeline. Rate, depth and copy work is queued on the installed job queue while the
// media is returned at once. The functions that place clips hold m_lock and call one another, so
// that lock has to be re-entrant.
constexpr int32_t kAddClipUndo = 10003;
constexpr int64_t kSpareBytes = 10485760;
constexpr size_t kClipNameLength = 260;

std::atomic<ImportJobQueue*> g_importJobs{nullptr};

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return text;
}

/// The extension of the file's name, lower case, with its dot.
std::u16string Extension(const std::u16string& path) {
  // A dot before the last slash belongs to a folder: "D:\take.1\voice" yields an empty string,
  // "D:\Voice.WAV" yields ".wav".
  const size_t slash = path.find_last_of(u"\\/");
  const size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return std::u16string();
  return Lower(path.substr(dot));
}

/// The audio track the file's iXML names first (its 1-based channel index), or -1.
int32_t TrackNamedInMetadata(const std::u16string& path) {
  WaveFileParser parser;
  if (!parser.Open(path.c_str())) {
    LogMessageW(u"Failed to read meta data from %s", path.c_str());
    return -1;
  }
  if (!parser.HasIXml()) return -1;
  std::vector<std::u16string> names, indices;
  if (!parser.GetIXml().GetElementTexts("NAME", &names) ||
      !parser.GetIXml().GetElementTexts("CHANNEL_INDEX", &indices)) {
    LogMessageW(u"Failed to read meta data from %s", path.c_str());
    return -1;
  }
  // Names and indices pair up by position, up to the shorter list. The first non-empty name
  // decides, even when its index is unusable: "3" gives track 2, while "0" or text without leading
  // digits gives -1.
  for (size_t i = 0; i < names.size() && i < indices.size(); ++i) {
    if (names[i].empty()) continue;
    const long index = std::strtol(plat::Utf16ToUtf8(indices[i]).c_str(), nullptr, 10);
    return index >= 1 && index <= 4096 ? int32_t(index - 1) : -1;
  }
  return -1;
}

}  // namespace

// Null until a queue is installed, so callers check. The acquire load pairs with the release store
// in Install: whoever sees the pointer also sees the queue as it was set up before. The pointer is
// only stored here, never deleted.
ImportJobQueue* ImportJobQueue::Get() { return g_importJobs.load(std::memory_order_acquire); }
void ImportJobQueue::Install(ImportJobQueue* queue) { g_importJobs.store(queue, std::memory_order_release); }

bool ImportSpaceSufficient(int64_t freeBytes, int64_t fileBytes, int64_t pendingBytes) {
  // The file plus a tenth, what queued jobs still have to write, and a fixed reserve. A file of
  // 100,000,000 bytes with nothing pending needs 110,000,000 + 10,485,760 = 120,485,760 bytes
  // free.
  const int64_t needed = fileBytes * 11 / 10 + pendingBytes + kSpareBytes;
  return freeBytes >= needed;
}

// Checks the context's limits, reads the header, decides whether the file must be copied or
// converted, checks the space for that, and only then asks the store for the media. Null means
// refused or failed. Both out parameters may be null, and they get their defaults first, so an
// early return leaves them set.
Ptr<VMedia> EditEngine::ImportExternalAudioFileUsingContext(const char16_t* pathText, SAMPLE64* timeReference,
                                                            ClipRate* rate, bool lookupFlag, bool jobFlag) {
  AutoLockCS lock(m_lock);
  const std::u16string path = pathText != nullptr ? pathText : u"";
  if (rate != nullptr) *rate = ClipRate{48000, 1};
  if (timeReference != nullptr) *timeReference = SAMPLE64::Undefined();
  const Ptr<VContext> context = GetContext();
  if (!context) {
    UserWarning(u"Import Audio: Error No Context!");
    return Ptr<VMedia>();
  }
  const int32_t mediaLimit = context->GetMaxMediaCount();
  // A limit of -1 means no limit, here and for the file count below.
  if (mediaLimit != -1 && CountUniqueMediaGuids() >= mediaLimit) {
    UserWarning(u"No new audio media allowed with this context - limit of %d reached", mediaLimit);
    return Ptr<VMedia>();
  }
  bool copy = false;
  const int32_t fileLimit = context->GetMaxFileCount();
  // Reaching the file limit does not refuse the import as the media limit does; it turns to
  // copying, and already 50 files early: with a limit of 1000, from 950 files on.
  if (fileLimit != -1 && CountUniqueFileGuids() + 50 >= fileLimit) copy = true;
  const bool liveSrc = context->SupportsLiveSrc();
  if (!copy && !context->IsMediaFileUsable(path.c_str())) copy = true;

  int32_t fileRate = 0;
  int32_t bytesPerSample = 0;
  int64_t fileBytes = 0;
  // An MP3 is not opened here, so its rate, depth and length stay 0 in the checks that follow, and
  // the caller gets the rate 0/1.
  if (Extension(path).find(u".mp3") == std::u16string::npos) {
    AudioFile file;
    if (!file.OpenFile(path.c_str())) {
      UserWarning(u"Error: Cannot open %s", path.c_str());
      return Ptr<VMedia>();
    }
    if (file.LoadHeader()) {
      // A negative time reference leaves the caller's value undefined.
      if (file.GetTimeReference() >= 0 && timeReference != nullptr) *timeReference = SAMPLE64(file.GetTimeReference());
      fileRate = file.GetSampleRate();
      bytesPerSample = file.GetBitsPerSample() / 8;
    }
    if (rate != nullptr) *rate = ClipRate{fileRate, 1};
    fileBytes = file.GetFileLength();
  } else if (rate != nullptr) {
    *rate = ClipRate{0, 1};
  }
  bool convertRate = false;
  const TimeDomain& domain = *g_pTimeDomain;
  // Cross-multiplied so that fractional system rates compare exactly: 48000 against 48000/1
  // matches, against 48000000/1001 it does not. A context with live conversion plays any rate, so
  // nothing is converted for it.
  if (!liveSrc && int64_t(fileRate) * domain.GetSampleRateDenominator() != domain.GetSampleRateNumerator()) {
    convertRate = true;
    UserNotice(u"Sample rate converting in background");
  }
  const bool convertDepth = !context->IsBitDepthSupported(bytesPerSample * 8);
  ImportJobQueue* jobs = ImportJobQueue::Get();
  if (copy || convertRate || convertDepth) {
    const std::u16string folder = context->GetMediaFolder();
    // Without a media folder the free space counts as 0, which is less than the reserve alone, so
    // the import is refused.
    const int64_t freeBytes = folder.empty() ? 0 : DFile::SpaceAvailableInFolder(folder.c_str());
    if (!ImportSpaceSufficient(freeBytes, fileBytes, jobs != nullptr ? jobs->PendingBytes() : 0)) {
      UserWarning(u"Insufficient space to import %s", path.c_str());
      return Ptr<VMedia>();
    }
  }
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  MediaFileIdentity identity;
  const Ptr<VMedia> media = store ? store->GetMediaForFile(path.c_str(), identity, nullptr, 1, lookupFlag)
                                  : Ptr<VMedia>();
  if (!media) return Ptr<VMedia>();
  if (!media->IsAudio()) {
    LogMessage("EditEngine::ImportExternalAudioFileUsingContext: Not audio media");
    return Ptr<VMedia>();
  }
  if (convertRate || copy || convertDepth) {
    // 0/1 stands for no rate change when the job is only for a copy or another depth.
    const int32_t numerator = convertRate ? domain.GetSampleRateNumerator() : 0;
    const int32_t denominator = convertRate ? domain.GetSampleRateDenominator() : 1;
    const int32_t mode = convertDepth ? 2 : 0;
    // A missing or refusing queue does not fail the import: the media already points at the file,
    // so it is returned all the same.
    if (jobs == nullptr || !jobs->QueueConsolidation(media->GetGuid(), numerator, denominator, mode, u"Import", jobFlag,
                                                     context)) {
      LogMessageW(u"EditEngine::ImportExternalAudioFileUsingContext: %s is used where it lies; no job copies it",
                  path.c_str());
    }
  }
  return media;
}

bool EditEngine::ImportExternalAudioFileAndMakeClipsUsingContext(const char16_t* path) {
  ImportClipsRequest request;
  request.path = path != nullptr ? path : u"";
  request.readMetadata = true;
  request.createUndo = true;
  request.useTimeReference = true;
  return ImportExternalAudioFileAndMakeClipsUsingContext(request);
}

// Everything that can be refused early is checked before CreateUndo, so a file that yields no
// sound, no track or no length leaves no undo step behind. The clip of channel 0 is built first,
// because its length and colour serve the others.
bool EditEngine::ImportExternalAudioFileAndMakeClipsUsingContext(const ImportClipsRequest& r) {
  AutoLockCS lock(m_lock);
  SAMPLE64 timeReference = SAMPLE64::Undefined();
  Ptr<VMedia> media;
  if (GetContext()) {
    ClipRate rate;
    media = ImportExternalAudioFileUsingContext(r.path.c_str(), &timeReference, &rate, r.lookupFlag, r.jobFlag);
  } else {
    if (r.useTimeReference) {
      AudioFile file;
      if (file.OpenFile(r.path.c_str()) && file.LoadHeader() && file.GetTimeReference() >= 0) {
        timeReference = SAMPLE64(file.GetTimeReference());
      }
    }
    const Ptr<DataSourceManager> store = GetDataSourceManager();
    MediaFileIdentity identity;
    if (store) media = store->GetMediaForFile(r.path.c_str(), identity, nullptr, 1, r.lookupFlag);
  }
  // Media that is not a VSound ends the import here, as does a null from either branch.
  const Ptr<VSound> sound = CheckedPtrCast<VSound>(media);
  if (!sound) return false;
  // The file's identity is kept in its folder's database, so that the project finds
  // its media again in the next run.
  if (const Ptr<DataSourceManager> store = GetDataSourceManager()) store->SaveFolderDatabases();
  int32_t audioTrack = r.audioTrack;
  if (r.readMetadata) {
    const int32_t named = TrackNamedInMetadata(r.path);
    // A track named in the file wins over the requested one; -1 keeps the request.
    if (named >= 0) audioTrack = named;
  }
  SAMPLE64 placement = r.placement;
  // The file's own time replaces the requested placement only when the request allows it. With
  // neither, the clips start at 0.
  if (timeReference.IsDefined() && r.useTimeReference) {
    std::u16string at = timeReference.ToString();
    UserNotice(u"Clip placed at %s on track %d", at.c_str(), audioTrack + 1);
    placement = timeReference;
  }
  if (placement.IsUndefined()) placement = SAMPLE64(int64_t(0));

  const int32_t first = TypeIndexToTrackIndex(kAudio, audioTrack);
  int32_t n = sound->GetNumChannels();
  // A multichannel file that runs past the last track loses its upper channels: 6 channels from
  // track index 5 with 8 tracks leave n = 3. If one remains, it is treated like a mono clip,
  // without link group or channel numbers.
  if (n > 1 && GetTrackCount() < first + n) {
    n = GetTrackCount() - first;
    if (n < 1) {
      LogMessage("EditEngine::ImportExternalAudioFileAndMakeClipsUsingContext: Trying to add clip to track %d, when "
                 "only %d tracks",
                 first, GetTrackCount());
      return false;
    }
  }
  const int32_t link = n > 1 ? NewLinkGroupId() : 0;
  std::u16string name = r.clipName;
  if (name.size() > kClipNameLength) name.resize(kClipNameLength);
  int32_t rateNumerator = 48000, rateDenominator = 1;
  sound->GetRate(rateNumerator, rateDenominator);
  // The origin time keeps the file's time reference even where the request placed the clip
  // elsewhere.
  const SAMPLE64 stamp = timeReference.IsDefined() ? timeReference : placement;

  auto make = [&](int32_t channel) {
    Ptr<SimpleClip> clip(new SimpleClip(sound));
    clip->SetMediaChannel(int16_t(channel));
    clip->SetRate(ClipRate{rateNumerator, rateDenominator});
    return clip;
  };
  Ptr<SimpleClip> clip0 = make(0);
  SAMPLE64 duration = clip0->OriginalDuration();
  if (duration.GetPtu() == 0) {
    UserWarning(u"Audio file could not be added to audio track %d", audioTrack);
    return false;
  }
  // A length less than two samples off the expected one is taken as the expected one, so rounding
  // leaves no sliver: 48001 samples against an expected 48000 become 48000.
  if (r.expectedLength.IsDefined() && r.expectedLength.GetPtu() != 0 &&
      std::abs(duration.GetSamples() - r.expectedLength.GetSamples()) < 2.0) {
    duration = r.expectedLength;
  }
  if (r.duration != nullptr) *r.duration = duration;
  if (r.position != nullptr) *r.position = placement;
  // Captures by reference, so duration, placement and n must be final before the first call. All
  // channels thus get the same start and length.
  auto shape = [&](const Ptr<SimpleClip>& clip, int32_t channel) {
    clip->SetDuration(duration);
    clip->SetName(name.c_str());
    clip->SetStart(placement);
    clip->SetOriginTime(stamp);
    if (n > 1) {
      clip->SetLinkGroup(link);
      clip->SetChannel(int16_t(channel), int16_t(n));
    }
  };
  shape(clip0, 0);
  if (r.createUndo) CreateUndo(kAddClipUndo);
  // Only this insertion takes a colour from the track; the other channels copy it from clip0
  // afterwards, so the group looks alike whatever tracks it spans.
  if (!InsertClipOntoTrack(Ptr<VClip>(clip0), GetTrack(first), false, true, false, true)) return false;
  if (r.group != nullptr) r.group->push_back(Ptr<VClip>(clip0));
  for (int32_t i = 1; i < n; ++i) {
    try {
      Ptr<SimpleClip> clip = make(i);
      clip->SetColour(clip0->GetColour());
      shape(clip, i);
      if (!InsertClipOntoTrack(Ptr<VClip>(clip), GetTrack(first + i), false, true, false, false)) return false;
      if (r.group != nullptr) r.group->push_back(Ptr<VClip>(clip));
    } catch (...) {
      LogMessageW(u"Failed to add channel %d for file %s", i, r.path.c_str());
      UserMessage(u"Could not insert channel of clip");
      return false;
    }
  }
  return true;
}
