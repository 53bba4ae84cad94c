#include "formats/omf/FlatCompositionForExporter.h"

#include <algorithm>
#include <cmath>

#include "base/AutoLockCS.h"
#include "base/DFile.h"
#include "base/Log.h"
#include "formats/project/VDataPushPull.h"
#include "media/store/VSound.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"

namespace {

constexpr int32_t kFlatAudio = 0;          // the seam's media type of audio tracks
constexpr int32_t kFlatTopLayer = 100000;  // above every layer: the copies go on top

}  // namespace

FlatCompositionForExporter::FlatCompositionForExporter() = default;
FlatCompositionForExporter::~FlatCompositionForExporter() = default;

Ptr<VTrack> FlatCompositionForExporter::GetNthTrack(int32_t index) const {
  if (index < 0 || index >= GetTrackCount()) return Ptr<VTrack>();
  return tracks[size_t(index)];
}

bool BuildFlatComposition(FlatCompositionForExporter& flat, VDataPull& reader, bool snap, int32_t* moved,
                          FlatSelection selection) {
  if (moved != nullptr) *moved = 0;
  SAMPLE64 start, end;
  if (!reader.GetProjectExtent(start, end)) return false;
  flat.start = start;
  flat.end = end;
  const FrameRate rate = reader.GetFrameRate();
  flat.frameNumerator = rate.GetNumerator();
  flat.frameDenominator = rate.GetDenominator();
  flat.drop = rate.IsDropFrame();
  flat.clipCount = 0;
  flat.tracks.clear();
  const int32_t count = reader.GetTrackCount(kFlatAudio);
  bool anyRegion = false;
  for (int32_t i = 0; i < count && selection.mode == 2; ++i) {
    Ptr<VTrack> source = reader.GetTrack(kFlatAudio, i);
    if (source && source->IsSelected()) anyRegion = true;
  }
  const TimeDomain& domain = CurrentTimeDomain();
  int32_t movedTotal = 0;
  for (int32_t i = 0; i < count; ++i) {
    Ptr<VTrack> source = reader.GetTrack(kFlatAudio, i);
    if (!source) continue;
    if (selection.mode == 1 && !source->IsSelected()) continue;
    Ptr<VTrack> track(new AudioTrack());
    track->SetName(source->GetName());
    Ptr<EditList> list = track->GetEditList();
    Ptr<EditList> from = source->GetEditList();
    if (!list) {
      flat.tracks.push_back(track);
      continue;
    }
    {
      AutoLockCS hold(list->GetLock());
      if (selection.mode == 2 && !anyRegion) {
        if (Ptr<VClip> clip = source->GetTopLayeredClip(selection.position)) {
          list->InsertClipAtLayer(clip->Clone(), 0, true, false);
          ++flat.clipCount;
        }
      } else if (from && !selection.range && selection.mode != 2) {
        // The layers as they are, bottom first, each clip a copy of its own.
        from->CopyLayersTo(list);
        list->GenerateEventList();
        flat.clipCount += from->GetClipCount();
      } else if (from) {
        SAMPLE64 rangeStart = selection.rangeStart, rangeEnd = selection.rangeEnd;
        list->InsertEditList(from, nullptr, kFlatTopLayer, nullptr, selection.range ? &rangeStart : nullptr,
                             selection.range ? &rangeEnd : nullptr, selection.mode == 2, nullptr, i, true,
                             SAMPLE64(int64_t(0)));
        flat.clipCount += from->GetClipCount();
      }
      int32_t changed = 0;
      const int64_t quantum = snap ? domain.GetPtuPerFrame() : domain.GetPtuPerSample();
      if (list->GetClipCount() > 0) list->Quantise(SAMPLE64(PTU(quantum)), &changed);
      movedTotal += changed;
    }
    track->CalculatePlaylist();
    flat.tracks.push_back(track);
  }
  if (moved != nullptr) *moved = movedTotal;
  return true;
}

MediaGuid TraceKeyOf(const MediaGuid& guid) {
  // A foreign identity's bits 6-21 are part of its mob id, and each of its tracks has
  // media of its own: it is its own key.
  if (guid.GetKind() == MediaGuid::kKindForeign) return guid;
  MediaGuid key = guid;
  key.SetChannel(0);
  return key;
}

namespace {

thread_local std::vector<Ptr<VClip>>* t_flatClips = nullptr;

bool CollectFlatClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (t_flatClips != nullptr) t_flatClips->push_back(clip);
  return false;
}

std::string FlatTraceName(VClip& clip) {
  std::u16string name = clip.GetName() != nullptr ? clip.GetName() : u"";
  if (name.size() > 63) name.resize(63);
  char16_t legal[64] = {};
  std::copy(name.begin(), name.end(), legal);
  DFile::MakeLegalFileName(legal);
  return plat::Utf16ToUtf8(legal);
}

}  // namespace

bool TraceFlatComposition(AudioMediaTrace& trace, FlatCompositionForExporter& flat) {
  AutoLockCS hold(flat.lock);
  trace.Clear();
  for (const Ptr<VTrack>& track : flat.tracks) {
    Ptr<EditList> list = track ? track->GetEditList() : Ptr<EditList>();
    if (!list) {
      flat.tracks.push_back(track);
      continue;
    }
    std::vector<Ptr<VClip>> clips;
    t_flatClips = &clips;
    list->ForEachClip(&CollectFlatClip, 0, 0);
    t_flatClips = nullptr;
    for (const Ptr<VClip>& clip : clips) {
      if (clip->GetClipType() != kClipTypeAudio) continue;
      Ptr<VMedia> media = clip->GetMedia();
      auto* raw = dynamic_cast<VSound*>(media.get());
      if (raw == nullptr) continue;
      Ptr<VSound> sound(raw);
      const MediaGuid key = TraceKeyOf(clip->GetMediaGuid());
      if (trace.entries.count(key) != 0) continue;
      AudioMediaTraceEntry& entry = trace.entries[key];
      entry.name = FlatTraceName(*clip);
      entry.sound = sound;
      const int64_t samples = sound->GetNumSamples() * std::max(1, sound->GetNumChannels());
      trace.samples += samples;
      trace.bytes += samples * std::max(1, sound->BytesPerSample());
    }
  }
  return true;
}
