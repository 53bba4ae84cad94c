/*
 * Exports the open project as an AES31 list with its audio, and hands an existing list to the
 * AES31 reader. SaveAs asks the export source for flat tracks and for a trace, a map with one
 * entry per media file, which the later steps share: ExportAudioMedia fills in each entry's files,
 * ExportAudioMediaReferences its source index and start shift, and ExportEvents reads them to
 * write the clips. That order has to stay. The default source flattens playlists, folding fades
 * and group members into plain clips. OpenExisting stores the path that Load reads.
 */
#include "formats/project/Aes31Context.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "base/DFile.h"
#include "base/Log.h"
#include "formats/adl/AES31BisonReader.h"
#include "formats/omf/FlatCompositionForExporter.h"
#include "formats/project/Aes31Writer.h"
#include "formats/project/VDataPushPull.h"
#include "media/audio/AudioFile.h"
#include "media/audio/MultiChannelSampleRateConvertor.h"
#include "media/audio/SampleRateConvertorSettings.h"
#include "media/audio/waveFileWriter.h"
#include "media/store/VMedia.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/PlaylistClip.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VClipFade.h"
#include "timeline/model/VTrack.h"

namespace {

// The whole file a clip's media lies in, by which the trace keeps one entry per file: a
// foreign identity's bits 6-21 belong to its mob id and keep two mobs apart.
MediaGuid AesFileKey(const MediaGuid& guid) { return guid.FileIdentity(); }

// The path comes in a fixed buffer whose last place is set to zero, so a name that fills it still
// ends. No media, or a media that gives no file name, results in an empty string.
std::u16string MediaPath(const Ptr<VMedia>& media) {
  char16_t path[261] = {};
  if (!media || !media->GetFilename(path)) return std::u16string();
  path[260] = 0;
  return path;
}

/// 8-bit (unsigned) or 32-bit integer WAV samples to floats of +-1.0.
void AesSamplesToFloat(const uint8_t* in, float* out, int64_t count, int32_t bytes) {
  // 8-bit WAV samples are unsigned with silence at 128, so 0 gives -1.0, 128 gives 0.0 and 255
  // gives 0.9921875. 32-bit ones are put together byte by byte, low byte first, which does not
  // depend on the machine's byte order.
  for (int64_t i = 0; i < count; ++i) {
    if (bytes == 1) {
      out[i] = float((int32_t(in[i]) - 128) / 128.0);
    } else {
      const uint8_t* p = in + i * 4;
      const int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
      out[i] = float(v / 2147483648.0);
    }
  }
}

/// Floats of +-1.0 back to 8-bit (unsigned) or 32-bit integer WAV samples, rounded and
/// clamped.
void AesFloatToSamples(const float* in, uint8_t* out, int64_t count, int32_t bytes) {
  // The upper clamp is one step under the scale because +1.0 has no integer of its own: for 8
  // bits, 1.0 scales to 128, is held at 127 and stored as 255, while -1.0 is stored as 0.
  const double scale = bytes == 1 ? 128.0 : 2147483648.0;
  for (int64_t i = 0; i < count; ++i) {
    const double v = std::clamp(std::nearbyint(double(in[i]) * scale), -scale, scale - 1.0);
    if (bytes == 1) {
      out[i] = uint8_t(int32_t(v) + 128);
    } else {
      // Split as an unsigned number, so that the shifts also work for negative samples; -1 gives
      // four bytes of 0xFF. The low byte goes first, as WAV files have it.
      const uint32_t n = uint32_t(int32_t(int64_t(v)));
      for (int b = 0; b < 4; ++b) out[i * 4 + b] = uint8_t(n >> (8 * b));
    }
  }
}

// Group clips inside group clips are opened this deep at most.
constexpr int32_t kAesMaxGroupDepth = 16;

// An undefined time counts as 0, so the sums below need no check of their own.
int64_t AesPtu(const SAMPLE64& time) { return time.IsDefined() ? time.GetPtu() : 0; }

/// The frame boundary of the current time domain nearest to `ptu`.
int64_t AesNearestFrame(int64_t ptu) {
  // Rounds down first, for negative times too, then takes the nearer boundary, a tie going up.
  // With 1000 PTU to a frame, 1500 gives 2000; -300 gives -1000 as the lower boundary, 700 away
  // against 300 to the upper one, so 0. Without a frame length the time stays as it is.
  const int64_t frame = CurrentTimeDomain().GetPtuPerFrame();
  if (frame <= 0) return ptu;
  const int64_t down = (ptu >= 0 ? ptu : ptu - frame + 1) / frame * frame;
  return ptu - down >= frame - (ptu - down) ? down + frame : down;
}

/// Turns a flat track's playlist into the list's clips: fade entries give the fades of
/// the clips beside them, a crossfade between two clips also gives the incoming clip's
/// crossfade, and a group clip's members come out as clips of the track, cut to what
/// the group lets be heard (`shift` maps group time to track time).
class AesPlaylistWalk {
 public:
  explicit AesPlaylistWalk(Aes31FlatTrack& track) : m_track(track) {}

  void Walk(const Ptr<SimplePlaylist>& playlist, int64_t shift, int64_t windowStart, int64_t windowEnd,
            int32_t depth) {
    // The first call has depth 0 and each group adds one, so playlists at depths 0 to 16 are read
    // and a deeper one adds no clips. The limit would also end the recursion if a group came to
    // contain itself.
    if (!playlist || depth > kAesMaxGroupDepth) return;
    VPlaylist::Position position;
    int32_t version = 0;
    Ptr<PlaylistClip> entry = playlist->GetFirst(nullptr, &position, &version);
    Ptr<PlaylistClip> lastFade;
    // The run of soft-edge pieces just before the entry: whose edge, where it starts and ends.
    const VClip* softOwner = nullptr;
    int64_t softStart = 0, softEnd = 0;
    while (entry) {
      // The next entry is taken first: a fade after this clip gives its fade-out.
      const Ptr<PlaylistClip> next = playlist->GetNextNoWrap(nullptr, &position, version);
      VClip* clip = entry->GetClip().get();
      const int64_t start = AesPtu(entry->GetStart()), end = AesPtu(entry->GetEnd());
      // The owner is cleared for each entry and set again only by a soft-edge piece, so a run
      // counts only for the entry directly after it.
      const VClip* runOwner = softOwner;
      softOwner = nullptr;
      if (clip == nullptr) {
      } else if (VClipFade* fade = AsFadeClip(clip)) {
        // The engine's soft edges are no fades of the list: the clip's entry runs over them.
        if (fade->IsFadeIn() && IsSoftEdgeFade(fade, FadeOwner(fade))) {
          // Touching pieces of one owner join into a run that keeps its first start: 100 to 110
          // and 110 to 120 leave softStart at 100 and softEnd at 120. A gap or another owner
          // begins a new run.
          softStart = runOwner == FadeOwner(fade) && softEnd == start ? softStart : start;
          softOwner = FadeOwner(fade);
          softEnd = end;
        } else {
          // Stays until another fade replaces it, so whoever uses it first checks that the fade
          // leads to its own clip.
          lastFade = entry;
        }
      } else if (clip->GetClipType() == kClipTypeAudio && dynamic_cast<SimpleClip*>(clip) != nullptr) {
        int64_t from = start, to = end;
        // The entry is stretched back over the run, but not to before the clip's own start.
        if (runOwner == clip && softEnd == start) from = std::max(softStart, AesPtu(clip->GetStart()));
        // The look-ahead moves a copy of the position; moving `position` itself would make the
        // outer loop miss the entries passed here. It goes on while the next entry touches the end
        // reached so far and is a soft fade-out of this same clip.
        VPlaylist::Position ahead = position;
        for (Ptr<PlaylistClip> after = next; after && AesPtu(after->GetStart()) == to;
             after = playlist->GetNextNoWrap(nullptr, &ahead, version)) {
          VClipFade* fade = AsFadeClip(after->GetClip().get());
          if (fade == nullptr || fade->IsFadeIn() || !IsSoftEdgeFade(fade, clip)) break;
          to = AesPtu(after->GetEnd());
        }
        AddClip(*clip, start, end, from, to, lastFade, next, shift, windowStart, windowEnd);
      } else if (auto* group = dynamic_cast<GroupClip*>(clip)) {
        group->EnsurePlaylist();
        // A member at group time g plays at inner + g. With the group at 1000, a source offset of
        // 200 and no outer shift, inner is 800 and a member at 300 lands at 1100.
        const int64_t inner = shift + AesPtu(group->GetStart()) - AesPtu(group->GetSourceOffset());
        // The nested walk appends to the same clip list and overwrites m_last, so both states from
        // before the group are kept for the fades at its edges.
        const size_t first = m_track.clips.size();
        VClip* last = m_last;
        // Each level can only narrow the window, so a member of a nested group is cut by the inner
        // and the outer group alike.
        const int64_t from = std::max(windowStart, start + shift), to = std::min(windowEnd, end + shift);
        Walk(group->GetPlaylist(), inner, from, to, depth + 1);
        if (m_track.clips.size() == first) {
          // Nothing of the group was written, so a crossfade out of it has no entry it could refer
          // to.
          m_last = nullptr;
        } else {
          // The group's own fades (or a crossfade into or out of it) go to the members at
          // its edges.
          Aes31FlatClip& head = m_track.clips[first];
          // The group's fade-in goes to the first member only if that member starts right at the
          // group's edge, has no fade-in of its own, and the outer window did not move the edge.
          // When the fade comes from the clip written just before the group, its length is the
          // crossfade as well.
          VClipFade* before = lastFade ? AsFadeClip(lastFade->GetClip().get()) : nullptr;
          if (before != nullptr && before->GetToClip().get() == clip && AesPtu(head.start) == from &&
              AesPtu(head.fadeIn) == 0 && start + shift == from) {
            head.fadeIn = lastFade->GetEnd() - lastFade->GetStart();
            if (const FadeRecord* fade = group->GetFadeIn()) head.fadeInLevel = fade->level;
            const Ptr<VClip> out = before->GetFromClip();
            if (out && out.get() == last) head.crossfade = head.fadeIn;
          }
          Aes31FlatClip& tail = m_track.clips.back();
          VClipFade* after = next && next->GetClip() ? AsFadeClip(next->GetClip().get()) : nullptr;
          if (after != nullptr && after->GetFromClip().get() == clip && AesPtu(tail.start + tail.length) == to &&
              AesPtu(tail.fadeOut) == 0 && end + shift == to) {
            tail.fadeOut = next->GetEnd() - next->GetStart();
            if (const FadeRecord* fade = group->GetFadeOut()) tail.fadeOutLevel = fade->level;
          }
          // A crossfade out of the group fades from its last member, when that reaches the
          // group's end.
          m_last = AesPtu(tail.start + tail.length) == to ? clip : nullptr;
        }
      } else {
        // A clip of another kind is not written and breaks the chain, so the next clip cannot
        // claim a crossfade from the one before this.
        m_last = nullptr;
      }
      entry = next;
    }
  }

 private:
  /// The clip of the entry from `start` to `end`, its list entry running from `bodyStart`
  /// to `bodyEnd` (over the soft edges beside it).
  void AddClip(VClip& clip, int64_t start, int64_t end, int64_t bodyStart, int64_t bodyEnd,
               const Ptr<PlaylistClip>& lastFade, const Ptr<PlaylistClip>& next, int64_t shift, int64_t windowStart,
               int64_t windowEnd) {
    Aes31FlatClip c;
    c.guid = AesFileKey(clip.GetMediaGuid());
    c.media = clip.GetMedia();
    c.channel = clip.GetChannel();  // the channel it plays (not its place in a linked pair)
    int64_t from = bodyStart + shift, to = bodyEnd + shift;
    // The entry may begin later than its clip, for example after a fade-in: a clip that starts at
    // 0 with source offset 100, whose entry starts at 50, reads its source from 150.
    int64_t offset = AesPtu(clip.GetSourceOffset()) + (bodyStart - AesPtu(clip.GetStart()));
    int64_t fadeIn = 0, fadeOut = 0, crossfade = 0;
    VClipFade* before = lastFade ? AsFadeClip(lastFade->GetClip().get()) : nullptr;
    // A body stretched over a soft edge takes no fade here. Otherwise the last fade counts only if
    // it leads into this very clip.
    if (bodyStart == start && before != nullptr && before->GetToClip().get() == &clip) {
      fadeIn = AesPtu(lastFade->GetEnd()) - AesPtu(lastFade->GetStart());
      // A crossfade from the clip written just before: the list says so, over the
      // length of the fade-in.
      const Ptr<VClip> out = before->GetFromClip();
      if (out && out.get() == m_last) crossfade = fadeIn;
    }
    VClipFade* after = next && next->GetClip() ? AsFadeClip(next->GetClip().get()) : nullptr;
    if (bodyEnd == end && after != nullptr && after->GetFromClip().get() == &clip &&
        !IsSoftEdgeFade(after, FadeOwner(after))) {
      fadeOut = AesPtu(next->GetEnd()) - AesPtu(next->GetStart());
    }
    // Inside a group only what the group lets be heard leaves, without the fades cut off.
    if (from < windowStart) {
      // Cutting the front skips as much of the source: a window from 500 and a clip from 300 add
      // 200 to the offset.
      offset += windowStart - from;
      from = windowStart;
      fadeIn = crossfade = 0;
    }
    if (to > windowEnd) {
      to = windowEnd;
      fadeOut = 0;
    }
    // A member that lies wholly outside the window ends here, before the track's list is touched.
    if (from >= to) return;
    c.start = SAMPLE64(PTU(from));
    c.sourceOffset = SAMPLE64(PTU(offset));
    c.length = SAMPLE64(PTU(to - from));
    c.fadeIn = SAMPLE64(PTU(fadeIn));
    c.fadeOut = SAMPLE64(PTU(fadeOut));
    c.crossfade = SAMPLE64(PTU(crossfade));
    const char16_t* name = clip.GetName();
    c.name = name != nullptr ? plat::Utf16ToUtf8(name) : std::string();
    c.gain = clip.GetGain();
    if (const FadeRecord* fade = clip.GetFadeIn()) c.fadeInLevel = fade->level;
    if (const FadeRecord* fade = clip.GetFadeOut()) c.fadeOutLevel = fade->level;
    m_track.clips.push_back(c);
    m_last = &clip;
  }

  // Held by reference: AddClip appends to it and Walk changes its entries afterwards, so it has to
  // outlive the walk.
  Aes31FlatTrack& m_track;
  VClip* m_last = nullptr;  // the clip written last, while nothing else came between
};

/// The source of the export: the flat composition's clips.
class PlaylistSource : public Aes31ExportSource {
 public:
  bool BuildComposition(VDataPull& pull, bool snap, const FlatSelection& selection, std::vector<Aes31FlatTrack>& tracks,
                        int32_t& moved) override {
    // Both results are reset first, so a project without clips gives true and no tracks. SaveAs
    // then finds an empty trace and tells the user that there is no audio.
    moved = 0;
    tracks.clear();
    SAMPLE64 start, end;
    if (!pull.GetProjectExtent(start, end)) return true;  // no clips: an empty composition
    // A clip that runs past the end of its file is exported only as far as the file goes
    // (or not at all when it starts past it): the user is told which.
    constexpr int32_t kAudioTracks = 0;  // the seam's media type of audio tracks
    std::vector<std::u16string> past;
    for (int32_t t = 0; t < pull.GetTrackCount(kAudioTracks); ++t) {
      const Ptr<VTrack> source = pull.GetTrack(kAudioTracks, t);
      const Ptr<EditList> list = source ? source->GetEditList() : Ptr<EditList>();
      for (int32_t l = 0; list && l < list->GetLayerCount(); ++l) {
        const Ptr<EditList::Layer> layer = list->GetLayer(l);
        if (!layer) break;
        EditList::Layer::Position at;
        for (Ptr<VClip> clip = layer->GetFirst(at); at; clip = layer->GetNext(at)) {
          // Offline clips and other kinds of clip are passed over, since there is no file end to
          // measure them against.
          if (!clip || clip->IsMediaOffline() || dynamic_cast<SimpleClip*>(clip.get()) == nullptr) continue;
          const SAMPLE64 whole = clip->OriginalDuration();
          if (whole.IsUndefined() || whole.GetPtu() <= 0) continue;
          // How far the clip reads past its file: offset 900 plus length 200 in a file of 1000
          // gives 100. An overrun below one SAMPLE64 unit brings no warning, which leaves room for
          // small rounding differences.
          const int64_t over = clip->GetSourceOffset().GetPtu() + clip->GetDuration().GetPtu() - whole.GetPtu();
          if (over >= SAMPLE64(int64_t(1)).GetPtu()) past.push_back(clip->GetName() != nullptr ? clip->GetName() : u"");
        }
      }
    }
    if (!past.empty()) {
      std::u16string names;
      // Ten names at most are listed and dots stand for the rest, while the number in the message
      // counts every clip found.
      for (size_t i = 0; i < past.size() && i < 10; ++i) names += (i > 0 ? u", " : u"") + past[i];
      if (past.size() > 10) names += u", ...";
      UserWarning(u"%d %s past the end of %s file and %s exported only as far as it goes: %s", int(past.size()),
                  past.size() == 1 ? u"clip runs" : u"clips run", past.size() == 1 ? u"its" : u"their",
                  past.size() == 1 ? u"is" : u"are", names.c_str());
    }
    // The shared flat copy of the tracks, edit points moved to frames when asked.
    FlatCompositionForExporter flat;
    if (!BuildFlatComposition(flat, pull, snap, &moved, selection)) return false;
    for (int32_t t = 0; t < flat.GetTrackCount(); ++t) {
      Aes31FlatTrack track;
      Ptr<VTrack> copy = flat.GetNthTrack(t);
      // The outermost walk has no shift and an unlimited window, so clips that lie directly on the
      // track are not cut.
      if (copy) AesPlaylistWalk(track).Walk(copy->GetPlaylist(), 0, INT64_MIN, INT64_MAX, 0);
      // A track without a copy is added too, empty, so that the track numbers in the list keep
      // step with the composition.
      tracks.push_back(std::move(track));
    }
    return true;
  }

  bool FillAudioTrace(VDataPull& pull, const std::vector<Aes31FlatTrack>& tracks, Aes31Trace& trace,
                      int64_t& totalSamples) override {
    std::map<MediaGuid, Ptr<VMedia>> media;
    SeamIterator it;
    // Media are entered under the same kind of key as the clips carry, so a clip's guid meets the
    // media of the file it lies in.
    for (Ptr<VMedia> m = pull.GetFirstMedia(it); m; m = pull.GetNextMedia(it)) media[AesFileKey(m->GetGuid())] = m;
    totalSamples = 0;
    for (const Aes31FlatTrack& track : tracks) {
      for (const Aes31FlatClip& clip : track.clips) {
        // The first clip of a file makes the entry and later ones add nothing, so a file used by
        // many clips counts once in totalSamples.
        if (trace.count(clip.guid) != 0) continue;
        auto found = media.find(clip.guid);
        Aes31TraceEntry entry;
        // The clip's own media comes first, then the seam's list, and the store is asked only when
        // both have none.
        entry.media = clip.media ? clip.media : found != media.end() ? found->second : Ptr<VMedia>();
        if (!entry.media) {
          // A loaded project finds its media in the store by guid.
          if (VDataPush* push = dynamic_cast<VDataPush*>(&pull)) entry.media = push->GetMediaFromGuid(clip.guid, nullptr);
        }
        if (entry.media) {
          const std::u16string path = MediaPath(entry.media);
          const size_t slash = path.find_last_of(u"\\/");
          // Leaves the bare name, without the folder and the last extension: C:\Audio\take.1.wav
          // becomes "take.1". ExportAudioMedia builds the names of the copies from it.
          std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
          const size_t dot = name.find_last_of(u'.');
          if (dot != std::u16string::npos) name.resize(dot);
          entry.sourceName = name;
          totalSamples += int64_t(entry.media->GetDuration().GetSamples());
        }
        // An entry is made even if no media was found. ExportAudioMedia drops it later, and
        // ExportTrackEvents passes over its clips.
        trace[clip.guid] = entry;
      }
    }
    return true;
  }

  int32_t ExportMediaToWav(const Ptr<VMedia>& media, int32_t channel, const std::u16string& path,
                           int32_t sampleRate) override {
    // The answer is 0 when the file was written, 2 when the target already exists, which makes
    // ExportAudioMedia try another name, and 1 for the other failures.
    AudioFile in;
    if (!media || !in.OpenFile(MediaPath(media).c_str())) return 1;
    const int32_t channels = in.GetNumChannels(), bytes = in.GetBitsPerSample() / 8;
    if (channel < 0 || channel >= channels || bytes < 1 || bytes > 4 || sampleRate <= 0) return 1;
    const bool integer32 = bytes == 4 && !in.IsFloat();
    const bool convert = sampleRate != in.GetSampleRate();
    constexpr int32_t kBlock = 16384;
    MultiChannelSampleRateConvertor converter;
    // 16- and 24-bit samples and floats go through the converter as they are; 8-bit
    // and 32-bit integer samples as floats.
    const int32_t sampleType = bytes == 1 || integer32 ? 4 : bytes;
    if (convert) {
      // The converter is set up for one channel, because the wanted channel is picked out of the
      // frames before conversion.
      SampleRateConvertorSettings best;
      best.kind = SampleRateConvertorSettings::kLibSampleRate;
      best.libSampleRateConverter = 0;
      if (in.GetSampleRate() <= 0 ||
          !converter.Init(1, uint32_t(in.GetSampleRate()), uint32_t(sampleRate), kBlock, sampleType, &best)) {
        LogMessage("Aes31Context - cannot convert %d Hz to %d Hz", int(in.GetSampleRate()), int(sampleRate));
        return 1;
      }
    }
    // Asked before Create, so an existing file is neither overwritten nor removed by Failed.
    if (std::filesystem::exists(plat::DriveTable::Get().ToNative(path))) return 2;
    waveFileWriter out;
    out.SetInteger32(integer32);
    if (!out.Create(waveFileWriter::kPlain, path.c_str(), uint32_t(sampleRate), bytes, 1)) return 1;
    // A channel file that could not be written whole is not left beside the list.
    const auto Failed = [&] {
      // Closed before it is removed, as Windows does not normally delete a file that is open. The
      // error code keeps remove from throwing.
      out.Close();
      std::error_code ec;
      std::filesystem::remove(plat::DriveTable::Get().ToNative(path), ec);
      return 1;
    };
    std::vector<uint8_t> frames(size_t(kBlock) * size_t(channels) * size_t(bytes));
    std::vector<uint8_t> mono(size_t(kBlock) * size_t(bytes));
    // Used in both directions, for up to kBlock samples on the way into the converter and up to
    // its largest output on the way out, so it takes the larger size. It stays empty when no
    // change of sample type is needed.
    std::vector<float> wide(
        convert && sampleType != bytes ? size_t(std::max<int64_t>(kBlock, converter.GetMaxOutputFrames())) : 0);
    std::vector<uint8_t> converted(convert ? size_t(converter.GetMaxOutputFrames()) * size_t(sampleType) : 0);
    std::vector<uint8_t> narrow(wide.size() * size_t(bytes));
    // Writes `count` samples of the converter's type in the file's own format.
    const auto WriteConverted = [&](int64_t count) {
      if (count <= 0) return true;
      if (sampleType == bytes) return out.WriteSamples(converted.data(), uint64_t(count), bytes);
      std::memcpy(wide.data(), converted.data(), size_t(count) * sizeof(float));
      AesFloatToSamples(wide.data(), narrow.data(), count, bytes);
      return out.WriteSamples(narrow.data(), uint64_t(count), bytes);
    };
    const int64_t total = in.GetNumSamples();
    for (int64_t at = 0; at < total;) {
      const int32_t want = int32_t(std::min<int64_t>(kBlock, total - at));
      // A read may give fewer frames than asked for, so the position moves on by what came.
      // Getting none before the end is a failure, which also keeps the loop from standing still.
      const int32_t got = in.ReadSamplesAt(at, frames.data(), want);
      if (got <= 0) return Failed();
      for (int32_t i = 0; i < got; ++i) {
        // Picks one channel out of the interleaved frames: for 16-bit stereo, channel 1 of frame 3
        // lies at byte (3 * 2 + 1) * 2 = 14.
        std::memcpy(&mono[size_t(i) * bytes], &frames[(size_t(i) * channels + size_t(channel)) * bytes], size_t(bytes));
      }
      if (!convert) {
        if (!out.WriteSamples(mono.data(), uint64_t(got), bytes)) return Failed();
      } else {
        const void* input = mono.data();
        if (sampleType != bytes) {
          AesSamplesToFloat(mono.data(), wide.data(), got, bytes);
          input = wide.data();
        }
        if (!WriteConverted(converter.Process(got, input, converted.data()))) return Failed();
      }
      at += got;
    }
    while (convert) {
      // The converter can still hold samples after the last block, and without this loop the end
      // of the sound would be missing. It stops when nothing more comes.
      const int64_t tail = converter.Drain(std::min<int64_t>(kBlock, converter.GetMaxOutputFrames()), converted.data());
      if (tail <= 0) break;
      if (!WriteConverted(tail)) return Failed();
    }
    // A close that fails counts as a failed export, and the file is removed then as well.
    return out.Close() ? 0 : Failed();
  }

};

bool IsOwnMediaName(const std::u16string& name) {
  // The program's own recordings are named "Audio " or "Take " and a number; a list
  // gets the project's name for them.
  for (const std::u16string prefix : {u"Audio ", u"Take "}) {
    // There must be at least one digit after the prefix and nothing but digits: "Audio 12" and
    // "Take 3" match, "Audio " and "Audio 12b" do not. Upper and lower case matter.
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.find_first_not_of(u"0123456789", prefix.size()) == std::u16string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<Aes31ExportSource> MakeAes31PlaylistSource() { return std::make_unique<PlaylistSource>(); }

Aes31Context::Aes31Context() : m_source(MakeAes31PlaylistSource()) {}
Aes31Context::~Aes31Context() = default;

void Aes31Context::SetSelection(int32_t mode, bool range, const SAMPLE64& start, const SAMPLE64& end,
                                const SAMPLE64& position) {
  // Only stored here. SaveAs copies the values into the FlatSelection it hands to the source, so
  // they have to be set before the save.
  m_selectionMode = mode;
  m_selectionRange = range;
  m_selectionStart = start;
  m_selectionEnd = end;
  m_selectionPosition = position;
}

void Aes31Context::SetExportSource(std::unique_ptr<Aes31ExportSource> source) {
  // A null source brings the default one back, so SaveAs can use m_source without a check.
  m_source = source ? std::move(source) : MakeAes31PlaylistSource();
}

VDataPull* Aes31Context::Pull() const {
  // Null when there is no seam or it is not a VDataPushPull; OpenExisting and SaveAs check for
  // that first.
  return dynamic_cast<VDataPushPull*>(GetDataPushPull().get());
}

bool Aes31Context::OpenExisting(const char16_t* path) {
  if (Pull() == nullptr) {
    LogMessage("Aes31Context::OpenExisting - no importerExporter");
    return false;
  }
  const std::u16string text = path != nullptr ? path : u"";
  // Opened and closed again just to learn whether the file can be read. Its contents are not
  // looked at before Load.
  std::FILE* file = std::fopen(plat::DriveTable::Get().ToNative(text).c_str(), "rb");
  if (file == nullptr) {
    LogMessage("Aes31Context::OpenExisting: Cant open %s", plat::Utf16ToUtf8(text).c_str());
    return false;
  }
  std::fclose(file);
  m_path = text.substr(0, AES31BisonReader::kPathLength - 1);
  return true;
}

bool Aes31Context::Load() {
  // The reader pushes what it reads into the project, so it needs the whole seam and not the
  // VDataPull that Pull gives.
  VDataPushPull* seam = dynamic_cast<VDataPushPull*>(GetDataPushPull().get());
  if (seam == nullptr) {
    LogMessage("Aes31Context::Load - no importerExporter");
    return false;
  }
  AES31BisonReader reader;
  try {
    // A false result and a standard exception both end in a message to the user, so a bad file
    // does not throw into the caller.
    if (!reader.Open(seam, m_path.c_str())) {
      UserMessage(u"Error reading file %s.\nFile could be corrupt, or invalid AES31 file.", m_path.c_str());
    }
  } catch (const std::exception&) {
    UserMessage(u"Error reading file %s.\nFile could be corrupt, invalid", m_path.c_str());
  }
  // The AES31 import drives the reader itself; a load through the context opens nothing.
  return false;
}

bool Aes31Context::SaveAs(const char16_t* path) {
  VDataPull* pull = Pull();
  if (pull == nullptr || path == nullptr) {
    LogMessage("Aes31Context::SaveAs - no importerExporter");
    return false;
  }
  std::vector<Aes31FlatTrack> tracks;
  int32_t moved = 0;
  FlatSelection selection;
  selection.mode = m_selectionMode;
  selection.range = m_selectionRange;
  selection.rangeStart = m_selectionStart;
  selection.rangeEnd = m_selectionEnd;
  selection.position = m_selectionPosition;
  if (!m_source->BuildComposition(*pull, m_snap, selection, tracks, moved)) {
    LogMessage("Aes31Context::SaveAs: could not build FlatCompositionForExporter");
    return false;
  }
  // Asked before the writer opens anything, so a refusal leaves no list or audio behind.
  if (m_snap && moved > 0 &&
      !UserYesNo(u"%d edit points were moved to the nearest frame boundary. Continue ?", int(moved))) {
    return false;
  }
  // Built anew for each save, because the files, indexes and shifts of an earlier one would not
  // fit the new list.
  m_trace.clear();
  m_traceSamples = 0;
  if (!m_source->FillAudioTrace(*pull, tracks, m_trace, m_traceSamples)) {
    LogMessage("Aes31Context::SaveAs - no audio trace");
    return false;
  }
  if (m_trace.empty()) {
    LogMessage("Aes31Context::SaveAsThis project contains no audio media");
    UserMessage(u"This project contains no audio media");
    return false;
  }
  const SeamRate rate = pull->GetSampleRate();
  // The rate is a fraction: 44100000/1001 is about 44055.94, which m_projectRate holds as 44056
  // while the writer gets the unrounded value. A denominator of 0 gives a rate of 0.
  const double sampleRate = rate.denominator > 0 ? double(rate.numerator) / double(rate.denominator) : 0.0;
  m_projectRate = int32_t(sampleRate + 0.5);
  const FrameRate frames = pull->GetFrameRate();
  FRC code = frames.GetFRC();
  // A frame rate without a valid code takes the code of the global time domain.
  if (!IsValidFRC(code)) code = g_pTimeDomain->GetFRC();

  Aes31Writer writer;
  const std::u16string product = GetProductName() != nullptr ? GetProductName() : u"";
  if (!writer.Open(path) || !writer.WriteVersion(plat::Utf16ToUtf8(product).c_str(), 0, 0) ||
      !writer.WriteProjectAndSequenceForRateCode(code, plat::Utf16ToUtf8(pull->GetProjectName()),
                                                 plat::Utf16ToUtf8(pull->GetProjectNotes()), frames.IsDropFrame(),
                                                 sampleRate)) {
    return false;
  }
  const std::u16string mediaFolder = writer.GetFolder() + u"Aes Audio";
  if (!ExportAudioMedia(writer.GetProjectBaseName(), m_trace, mediaFolder) ||
      !ExportAudioMediaReferences(writer, m_trace) || !ExportEvents(writer, tracks, m_trace)) {
    return false;
  }
  if (!writer.Close()) return false;
  std::u16string name;
  // Not null at this point, since Pull made the same cast successfully at the start.
  VDataPushPull* seam = dynamic_cast<VDataPushPull*>(GetDataPushPull().get());
  for (bool more = seam->GetFirstEmbeddedObjectName(name); more; more = seam->GetNextEmbeddedObjectName(name)) {
    seam->GetEmbeddedObject("AES31", name.c_str(), path);
  }
  return true;
}

bool Aes31Context::ExportAudioMedia(const std::u16string& baseName, Aes31Trace& trace,
                                    const std::u16string& mediaFolder) {
  // The paths this export already uses, so that copies of two media with the same name do not
  // collide.
  std::set<std::u16string> listed;
  for (auto it = trace.begin(); it != trace.end();) {
    if (!it->second.media) {
      // erase gives the next entry, so the iterator is moved by hand only past entries that stay.
      // The steps after this one use entry.media without a check and depend on this pass.
      it = trace.erase(it);
      continue;
    }
    for (const std::u16string& file : it->second.files) listed.insert(file);
    ++it;
  }
  if (trace.empty()) {
    // Every clip's media is missing: a list without sources reads nowhere.
    LogMessage("Aes31Context::ExportAudioMedia - no clip has its media");
    UserMessage(u"This project contains no audio media");
    return false;
  }
  for (auto& [guid, entry] : trace) {
    const Ptr<VMedia>& media = entry.media;
    int32_t numerator = 0, denominator = 1;
    media->GetRate(numerator, denominator);
    // Rounded to the nearest Hz, as SaveAs does for the project: 44100000/1001 gives 44056 in both
    // places, so the two compare equal. Plain division would give 44055 and force a needless
    // conversion.
    const int32_t mediaRate = denominator > 0 ? int32_t((int64_t(numerator) + denominator / 2) / denominator) : 0;
    const bool referable = media->IsWavFile() && media->GetNumChannels() == 1 &&
                           (!m_convertRate || mediaRate == m_projectRate);
    const std::u16string path = MediaPath(media);
    // m_referenceAll decides alone. Without it, a file is referred to where it lies only if
    // copying is off, its path is known, and it is a mono WAV at a rate that needs no conversion.
    if ((!m_copyMedia && !path.empty() && referable) || m_referenceAll) {
      entry.files.assign(1, path);
      listed.insert(path);
      continue;
    }
    // A source called "Audio 12" gets the project's base name, while "Dialog" keeps its own.
    std::u16string base = !entry.sourceName.empty() && !IsOwnMediaName(entry.sourceName) ? entry.sourceName : baseName;
    if (base.size() > 255) base.resize(255);
    for (char16_t& c : base) {
      if (!DFile::IsLegalFileNameChar(c)) c = u'_';
    }
    const int32_t rateOut = m_convertRate ? m_projectRate : mediaRate;
    entry.files.clear();
    // -1 stands for no number in the name. The value carries over from channel to channel and only
    // goes up, so a number passed over for one channel is not tried again for the next.
    int32_t suffix = -1;
    for (int32_t c = 0; c < media->GetNumChannels(); ++c) {
      const auto Name = [&](int32_t s) {
        char16_t number[16] = {};
        // At most 15 characters go into the zero-filled buffer of 16, so the text stays
        // terminated. A negative number leaves it empty.
        if (s >= 0) plat::Utf8ToUtf16(std::to_string(s)).copy(number, 15);
        char channel[8];
        // The channel is padded with a space to two places: channel 0 gives "_ 0.wav" and channel
        // 10 gives "_10.wav". With its terminator that fills the buffer of 8 exactly.
        std::snprintf(channel, sizeof channel, "_%2d.wav", int(c));
        return mediaFolder + u"\\" + base + number + plat::Utf8ToUtf16(channel);
      };
      int32_t attempts = 0;
      for (;;) {
        while (listed.count(Name(suffix)) != 0) ++suffix;
        // The name is free within this export by now. If two media are both called Dialog, the
        // first gets "Dialog_ 0.wav"; the second finds it listed, the suffix goes from -1 to 0,
        // and it gets "Dialog0_ 0.wav".
        const std::u16string file = Name(suffix);
        const int32_t answer = m_source->ExportMediaToWav(media, c, file, rateOut);
        if (answer == 0) {
          entry.files.push_back(file);
          listed.insert(file);
          entry.copied = true;
          break;
        }
        if (answer == 2) {
          LogMessage("Aes31Context::ExportAudioMedia: Export to file failed - retrying");
          // Counted for each channel: names that exist on disk are passed over until the
          // twentieth, which ends the export.
          if (++attempts >= 20) {
            UserMessage(u"Export to file failed");
            return false;
          }
          ++suffix;
          continue;
        }
        UserMessage(u"Export to file %s failed. Error code = %d", file.c_str(), int(answer));
        return false;
      }
    }
  }
  return true;
}

bool Aes31Context::ExportAudioMediaReferences(Aes31Writer& writer, Aes31Trace& trace) {
  if (!writer.BeginSourceIndex()) return false;
  int32_t index = 0;
  for (auto& [guid, entry] : trace) {
    // Counts from 0 over the files of all entries: a stereo copy that starts at 0 takes 0 and 1,
    // and the next media starts at 2. ExportTrackEvents adds 1 to get the number written in the
    // event.
    entry.firstIndex = index;
    SAMPLE64 start = entry.media->HasStartTime() ? entry.media->GetStartTime() : SAMPLE64(int64_t(0));
    SAMPLE64 length = entry.media->GetDuration();
    entry.startShift = 0;
    if (m_snap) {
      // The source's times go to frame boundaries; its events' source offsets move with
      // its start, so that they still name the same samples.
      const int64_t snapped = AesNearestFrame(AesPtu(start));
      // With 1000 PTU to a frame, a start of 1600 moves to 2000 and the shift is 400, which
      // ExportTrackEvents then adds to the source offset of each event on this media.
      entry.startShift = snapped - AesPtu(start);
      start = SAMPLE64(PTU(snapped));
      length = SAMPLE64(PTU(AesNearestFrame(AesPtu(length))));
    }
    const std::string tape;
    for (const std::u16string& file : entry.files) {
      // A result of 0 from AddSource is taken as failure and ends the export.
      if (writer.AddSource(file, start, length, std::string(), &tape) == 0) return false;
    }
    index += int32_t(entry.files.size());
  }
  return writer.EndSourceIndex();
}

bool Aes31Context::ExportEvents(Aes31Writer& writer, const std::vector<Aes31FlatTrack>& tracks, Aes31Trace& trace) {
  if (!writer.BeginEventList()) return false;
  writer.SetTrackNumber(0);
  for (const Aes31FlatTrack& track : tracks) {
    // Called for each track, also for one that is not audio and writes no events, so the numbering
    // follows the composition.
    writer.NextTrack();
    if (!ExportTrackEvents(writer, trace, track)) return false;
  }
  return writer.EndEventList();
}

bool Aes31Context::ExportTrackEvents(Aes31Writer& writer, Aes31Trace& trace, const Aes31FlatTrack& track) {
  if (!track.audio) return true;
  bool previousWritten = false;  // a crossfade names the entry written just before
  for (const Aes31FlatClip& clip : track.clips) {
    auto found = trace.find(clip.guid);
    if (found == trace.end() || !found->second.media) {
      // With this clip left out, the next one has no entry before it to fade from, so its
      // crossfade is written as 0.
      previousWritten = false;
      continue;
    }
    const Aes31TraceEntry& entry = found->second;
    Aes31Event e;
    if (m_referenceAll || !entry.copied) {
      // A referenced file keeps its channels; a copied source has one file per channel.
      e.sourceIndex = entry.firstIndex + 1;
      e.sourceChannel = clip.channel;
    } else {
      // Channel 1 of a copied source whose first index is 4 becomes source 4 + 1 + 1 = 6, and is
      // channel 0 of that one-channel file.
      e.sourceIndex = entry.firstIndex + clip.channel + 1;
      e.sourceChannel = 0;
    }
    e.name = clip.name;
    e.gain = clip.gain;
    e.destinationStart = clip.start;
    e.sourceOffset = clip.sourceOffset + SAMPLE64(PTU(entry.startShift));
    e.length = clip.length;
    e.fadeIn = clip.fadeIn;
    e.fadeOut = clip.fadeOut;
    e.fadeInLevel = clip.fadeInLevel;
    e.fadeOutLevel = clip.fadeOutLevel;
    e.crossfade = previousWritten ? clip.crossfade : SAMPLE64(int64_t(0));
    if (!writer.AddEntry(e)) return false;
    previousWritten = true;
  }
  return true;
}
