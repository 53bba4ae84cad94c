/*
 * Turns the compositions of an OMF file into importer calls. OmfImportPushClips takes the
 * compositions whose usage marker is 0, sets the frame rate, then hands each clip to PushClip1,
 * which either flattens a nested composition or adds the clip directly. Flattening recurses, and
 * one chain vector, shared by the whole descent, keeps a composition from entering itself. Without
 * any compositions, the master mobs are laid end to end instead, and their media are created and
 * registered on the way.
 */
#include "formats/omf/OmfClipPush.h"

#include <algorithm>
#include <string>

#include "base/DebugFlags.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "formats/omf/OmfMasterMobEmulator.h"
#include "formats/omf/OmfMasterMobMedia.h"
#include "formats/omf/OmfTrackParser.h"
#include "formats/project/VDataPushPull.h"
#include "media/audio/SampleProcessing.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VClip.h"

namespace {

FadeRecord Fade(int64_t lengthPtu) {
  FadeRecord fade;
  fade.length = SAMPLE64(PTU(lengthPtu));
  return fade;
}

// Each byte becomes one UTF-16 unit of the same value; the cast through uint8_t prevents sign
// extension where char is signed, so 0xE9 gives 0x00E9 and not 0xFFE9.
std::u16string Narrow16(const char* text, size_t limit) {
  std::u16string out;
  for (size_t i = 0; text[i] != 0 && i < limit; ++i) out += char16_t(uint8_t(text[i]));
  return out;
}

// A clip without media still gets an id, built from its mob id and track number, so it keeps
// naming its source while offline.
MediaGuid GuidOf(const OmfImportClip& clip) {
  if (clip.media) return clip.media->GetGuid();
  return OmfForeignGuid(clip.source.mobPrefix, clip.source.mobMajor, clip.source.mobMinor, clip.source.track);
}

// The nested composition and track that a clip without media points at, when there is one.
bool FindNested(const OmfImportClip& clip, ContainerOfOmfEdls& allEdls, Ptr<OmfCompositionMob>* composition,
                Ptr<OmfTrack>* track) {
  // Only a clip without media is looked up as nested; one that has media plays it directly.
  if (clip.media) return false;
  *composition = ContainerOfOmfEdls::FindByMobId(allEdls, clip.source.mobPrefix, clip.source.mobMajor,
                                                 clip.source.mobMinor);
  if (!*composition) return false;
  // The track number as stored (a picture track with 512 added) taken modulo 512.
  const int32_t number = int32_t(int16_t(clip.source.track)) % 512;
  *track = (*composition)->FindTrack(number);
  if (debugflags::Omf1.IsOn()) {
    LogMessage("Source clip contained within another edl: %lld: offset %lld", (long long)clip.start.GetPtu(),
               (long long)clip.sourceOffset.GetPtu());
  }
  // A composition found without the wanted track also gives false, with *composition already set,
  // so callers may use the outputs only on true.
  return bool(*track);
}

// The gain and the fades travel as pointers, so the clip and both fade records must stay alive
// until AddClip returns. A null fade pointer stands for no fade.
Ptr<VClip> Add(VDataPush* importer, int32_t kind, int32_t trackIndex, const OmfImportClip& clip, int64_t lengthPtu,
               const MediaGuid& guid, int32_t channel, const SAMPLE64& sourceOffset, const std::u16string& name,
               const FadeRecord* fadeIn, const FadeRecord* fadeOut) {
  PushClip c;
  c.mediaType = kind;
  c.track = trackIndex;
  c.position = clip.start;
  c.lengthPtu = lengthPtu;
  c.guid = guid;
  c.channel = int16_t(channel);
  c.sourceIn = sourceOffset;
  c.referenceTime = SAMPLE64(int64_t(0));
  c.name = name;
  c.gain = &clip.gain;
  c.layer = -1;
  c.fadeIn = fadeIn;
  c.fadeOut = fadeOut;
  return importer->AddClip(c);
}

const std::u16string& NameOf(const OmfImportClip& clip) { return clip.name; }

void PushMasterMobs(VDataPush* importer) {
  Ptr<SortedMasterMobs> set = importer->GetSortedMasterMobs();
  if (!set) return;
  const TimeDomain& domain = CurrentTimeDomain();
  // Start of the next clip in whole frames, shared by all media types: after mobs of 100 and 50
  // frames the third starts at frame 150.
  int64_t frames = 0;
  SortedMasterMobs::MobTree::Position position;
  for (Ptr<VObject> item = set->GetMobs().GetFirst(position); item; item = set->GetMobs().GetNext(position)) {
    auto* emulator = dynamic_cast<OmfMasterMobEmulator*>(item.get());
    if (emulator == nullptr) continue;
    const MobNTrack& key = emulator->key;
    const MediaGuid guid = OmfForeignGuid(key.mobPrefix, key.mobMajor, key.mobMinor, key.track);
    // Media already known under this id are reused. New media get the id and are registered before
    // the clip below refers to it. A mob whose media cannot be created is skipped and leaves no
    // gap, since the frame count has not moved.
    Ptr<VMedia> media = importer->GetMediaFromGuid(guid, nullptr);
    if (!media) {
      media = CreateMasterMobMedia(*emulator, importer);
      if (!media) continue;
      media->SetGuid(guid);
      importer->AddMediaPtr(media, guid);
    }
    const SAMPLE64 duration = media->GetDuration();
    PushClip c;
    c.mediaType = media->GetMediaType();
    c.track = 0;
    c.position = SAMPLE64(PTU(frames * domain.GetPtuPerFrame()));
    c.lengthPtu = duration.GetPtu();
    c.guid = guid;
    c.channel = 0;
    c.sourceIn = SAMPLE64(int64_t(0));
    c.referenceTime = SAMPLE64(int64_t(0));
    c.name = Narrow16(emulator->name, sizeof(emulator->name));
    importer->AddClip(c);
    frames += domain.PtuToFrames(duration.GetPtu());
  }
}

void PushClip1(int32_t kind, int32_t trackIndex, const Ptr<OmfImportClip>& clip, ContainerOfOmfEdls& allEdls,
               VDataPush* importer, const OmfImportOptions& options, std::vector<const OmfCompositionMob*>& chain) {
  if (debugflags::PushPull.IsOn()) {
    LogMessage("CLIP: %s. has mediaPtr = %d", clip->ToString().c_str(), clip->media ? 1 : 0);
  }
  Ptr<OmfCompositionMob> nested;
  Ptr<OmfTrack> nestedTrack;
  // When flattening makes no piece, because the composition contains itself or has no clip in the
  // wanted stretch, control falls through and the clip is added whole under its own id.
  if (FindNested(*clip, allEdls, &nested, &nestedTrack) &&
      AddClipsFromOmfCompositionToImporter(kind, clip, nested, allEdls, nestedTrack, importer, trackIndex, options,
                                           chain)) {
    return;
  }
  const FadeRecord fadeIn = Fade(clip->fadeInLength);
  const FadeRecord fadeOut = Fade(clip->fadeOutLength);
  const int32_t channel = ChooseBestSourceChannelForOmfClip(clip->media, int32_t(int16_t(clip->source.track)));
  Add(importer, kind, trackIndex, *clip, clip->length, GuidOf(*clip), channel, clip->sourceOffset, NameOf(*clip),
      clip->fadeInLength != 0 ? &fadeIn : nullptr, clip->fadeOutLength != 0 ? &fadeOut : nullptr);
  // This second clip starts at the same position, lasts as long as the fade-in, has no fades of
  // its own and reads the other media from offset 0.
  if (kind == 1 && clip->fadeInLength != 0 && clip->dissolveSourceMedia) {
    // The picture the transition dissolves from.
    Add(importer, 1, trackIndex, *clip, clip->fadeInLength, clip->dissolveSourceMedia->GetGuid(), channel,
        SAMPLE64(int64_t(0)), NameOf(*clip), nullptr, nullptr);
  }
}

}  // namespace

// The remainder removes the 512 added to picture tracks. With two-channel media, track 514 gives 2
// and so channel 1, while track 515 gives 3, which is logged and falls back to channel 0.
int32_t ChooseBestSourceChannelForOmfClip(const Ptr<VMedia>& media, int32_t track) {
  const int32_t channel = track % 512;
  // An offline clip keeps the channel its track names (counted from one), so that it
  // plays the right channel once its media are found: track 1 is the left channel.
  if (!media) return channel >= 1 ? channel - 1 : 0;
  const int32_t channels = media->GetNumChannels();
  if (channels <= 1) return 0;
  if (channel >= 1 && channel <= channels) return channel - 1;
  if (channel == 0) return 0;
  LogMessage("ChooseBestSourceChannelForOmfClip: Error, clip accesses illegal channel in source: Clip %d source %d",
             track, channels);
  return 0;
}

// Walks the track with two counters: offset is what remains to skip before the first piece,
// covered is how much of the outer clip is filled. Take an outer clip at 1000, length 100, source
// offset 30, over clips of 20, 50 and 80. The first is skipped, leaving offset 10; the second
// gives a piece at 1000 of length 40; the third gives one at 1040 of length 60, which completes
// the outer clip.
bool AddClipsFromOmfCompositionToImporter(int32_t kind, const Ptr<OmfImportClip>& outer,
                                          const Ptr<OmfCompositionMob>& nested, ContainerOfOmfEdls& allEdls,
                                          const Ptr<OmfTrack>& track, VDataPush* importer, int32_t trackIndex,
                                          const OmfImportOptions& options,
                                          std::vector<const OmfCompositionMob*>& chain) {
  if (!outer || !nested || !track || importer == nullptr) return false;
  // The chain holds only the compositions open around this call, so using one composition twice
  // side by side is allowed; only reaching it from within itself is refused.
  if (std::find(chain.begin(), chain.end(), nested.get()) != chain.end()) {
    LogMessage("OMF: composition \"%s\" (%d.%u.%u) contains itself; its clip stays offline", nested->name.c_str(),
               nested->mobPrefix, nested->mobMajor, nested->mobMinor);
    return false;
  }
  // Every path from here on must reach the pop_back at the end; an early return in the loop would
  // leave the entry behind and make later uses look like self-containment.
  chain.push_back(nested.get());
  if (debugflags::PushPull.IsOn()) {
    LogMessage("AddClipsFromOmfCompositionToImporterclip = %s", outer->ToString().c_str());
  }
  const FadeRecord fadeIn = Fade(outer->fadeInLength);
  const FadeRecord fadeOut = Fade(outer->fadeOutLength);
  const int64_t outerLength = outer->length;
  int64_t covered = 0;
  int64_t offset = outer->sourceOffset.GetPtu();
  bool made = false;
  for (const Ptr<OmfImportClip>& clip : track->clips) {
    if (covered >= outerLength) break;
    // The comparison includes equality, so a clip that ends exactly at the offset is skipped, as
    // is one of length zero, and no empty piece arises from either.
    if (offset >= clip->length) {
      offset -= clip->length;
      continue;
    }
    // A copy is changed, because the track's own clip may be flattened again for another outer
    // clip.
    Ptr<OmfImportClip> piece(new OmfImportClip(*clip));
    piece->start = outer->start + SAMPLE64(PTU(covered));
    piece->sourceOffset = clip->sourceOffset + SAMPLE64(PTU(offset));
    // The piece ends at whichever comes first, the end of the inner clip or the end of the outer
    // one.
    piece->length = std::min(clip->length - offset, outerLength - covered);
    // Only the first piece fades in; the piece that completes the outer clip fades out.
    const bool first = covered == 0;
    covered += piece->length;
    offset = 0;
    // If the track runs out before the outer length is covered, no piece counts as last and none
    // gets the fade-out.
    const bool last = covered >= outerLength;
    // The fades are stored on the piece too, because a nested piece becomes the outer clip of the
    // next level, which reads them from there.
    piece->fadeInLength = first ? outer->fadeInLength : 0;
    piece->fadeOutLength = last ? outer->fadeOutLength : 0;
    piece->gain = clip->gain;
    made = true;

    Ptr<OmfCompositionMob> inner;
    Ptr<OmfTrack> innerTrack;
    // If the deeper level makes nothing, the piece itself is added below, so its stretch of the
    // outer clip is still filled.
    if (FindNested(*piece, allEdls, &inner, &innerTrack) &&
        AddClipsFromOmfCompositionToImporter(kind, piece, inner, allEdls, innerTrack, importer, trackIndex, options,
                                             chain)) {
      continue;
    }
    std::u16string name = NameOf(*piece);
    if (options.clipName == OmfImportOptions::kClipNameSubclip && (nested->usageMarker == 1 || nested->usageMarker == 2) &&
        !nested->name.empty()) {
      name = Narrow16(nested->name.c_str(), 256);
    }
    const int32_t channel = ChooseBestSourceChannelForOmfClip(piece->media, int32_t(int16_t(piece->source.track)));
    if (debugflags::PushPull.IsOn()) {
      LogMessage("AddClipsFromOmfCompositionToImporterAbout to add clip %s", std::string(name.begin(), name.end()).c_str());
    }
    Add(importer, kind, trackIndex, *piece, piece->length, GuidOf(*piece), channel, piece->sourceOffset, name,
        first && outer->fadeInLength != 0 ? &fadeIn : nullptr, last && outer->fadeOutLength != 0 ? &fadeOut : nullptr);
  }
  chain.pop_back();
  return made;
}

bool OmfImportPushClips(ContainerOfOmfEdls& allEdls, VDataPush* importer, OmfImportOptions options) {
  if (importer == nullptr) return false;
  if (allEdls.empty()) {
    PushMasterMobs(importer);
    return true;
  }
  FunctionTimer timer("Get Primary");
  if (debugflags::PushPull.IsOn()) LogMessage("All Edls = %d", int32_t(allEdls.size()));
  for (const Ptr<OmfCompositionMob>& composition : allEdls) {
    // Compositions with another marker are not laid out by themselves; they get in only where a
    // clip points at them.
    if (!composition || composition->usageMarker != 0) continue;
    const int32_t lowest[2] = {composition->GetLowestTrackNumber(0), composition->GetLowestTrackNumber(1)};
    LogMessage("Got a master edl to import: tracks %d", composition->tracks->GetCount());
    importer->SetFrameRate(
        FrameRate(composition->frameRateNumerator, composition->frameRateDenominator, composition->dropFrame != 0));
    int32_t counts[2] = {0, 0};
    // The chain starts with the composition itself, so a clip that leads back to the top level is
    // caught as well.
    std::vector<const OmfCompositionMob*> chain{composition.get()};
    VListBase::Position position;
    for (Ptr<OmfTrack> track = composition->tracks->GetFirst(position); track;
         track = composition->tracks->GetNext(position)) {
      const int32_t kind = track->kind;
      if (kind != 0 && kind != 1) {
        LogMessage("%s: Illegal track type %d", "OmfImportPushClips", kind);
        continue;
      }
      // Track numbers become indexes from 0 within each kind: tracks 3, 4 and 6 get 0, 1 and 3, so
      // gaps in the numbering are kept.
      int32_t index = lowest[kind] != -1 ? track->trackNumber - lowest[kind] : counts[kind];
      LogMessage("Track %d has %d clips.", track->trackNumber, track->ClipCount());
      // Further picture tracks are not dropped: their clips go onto track 0 with those of the
      // first.
      if (kind == 1 && index != 0) {
        LogMessage("OmfImportPushClips: more than 1 track of video");
        index = 0;
      }
      if (track->name[0] != 0) importer->AddTrack(kind, track->name, index, false, 0);
      for (const Ptr<OmfImportClip>& clip : track->clips) {
        PushClip1(kind, index, clip, allEdls, importer, options, chain);
      }
      ++counts[kind];
    }
  }
  return true;
}
