/*
 * Exports the engine's project as one of three interchange lists, OpenTL, AES31 or QN4, together
 * with the audio the list refers to. Run drives each export: settings, OpenWriter, optional
 * consolidation, the project's rates and names, the subclass's RunTarget, and last Revert.
 * Subclasses walk tracks with WalkTrack, which turns playlist entries into events with project
 * positions and fades, and hand these to their writer. LookUpOrWrite keeps m_sounds, so a sound
 * and channel used by several clips is written once, through the subclass's WriteSound. OpenTL
 * writes audio as it meets clips; AES31 and QN4 must collect sounds first, because their records
 * refer to them by index.
 */
#include "jobs/QuillonExporter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/Log.h"
#include "base/VException.h"
#include "formats/opentl/OpenTLWriter.h"
#include "formats/project/Aes31Writer.h"
#include "formats/qn4/QN4Writer.h"
#include "actions/Actions.h"
#include "media/audio/AudioWriteStream.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VSound.h"
#include "platform/DriveTable.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/Locator.h"
#include "timeline/model/PlaylistClip.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClipFade.h"
#include "timeline/model/VTrack.h"

namespace {

// Group clips inside group clips are opened this deep at most.
constexpr int32_t kQuillonMaxGroupDepth = 16;
// The undo-type code of the state an export's consolidation is undone back to.
constexpr int32_t kQuillonBaseUndo = 10010;

// An undefined time counts as 0, so callers can do arithmetic on the result without testing, and
// an undefined fade length reads as no fade.
int64_t QuillonSamples(const SAMPLE64& time) {
  if (time.IsUndefined()) return 0;
  return int64_t(time.GetSamples());
}

// The format must hold %F, %B and %N, since replace throws std::out_of_range when find gives npos.
// With base "Mix" and number 3, "%F%B_%N.wav" becomes the folder followed by "Mix_3.wav".
std::u16string QuillonNumbered(const char16_t* format, const std::u16string& folder, const std::u16string& base,
                               int32_t number) {
  std::u16string text = format;
  text.replace(text.find(u"%F"), 2, folder);
  text.replace(text.find(u"%B"), 2, base);
  const std::string digits = std::to_string(number);
  text.replace(text.find(u"%N"), 2, std::u16string(digits.begin(), digits.end()));
  return text;
}

std::string QuillonNative(const std::u16string& path) { return plat::DriveTable::Get().ToNative(path); }

/// False (logged) when the name is taken by something that is not a regular file.
bool QuillonMayReplace(const std::u16string& path) {
  // symlink_status looks at the name itself and does not follow it, so a symbolic link is refused
  // here as well as a folder. A name that is still free passes.
  const std::string native = QuillonNative(path);
  if (native.empty()) return false;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(native, ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    LogMessageW(u"%s is not a regular file and is not replaced", path.c_str());
    return false;
  }
  return true;
}

/// Clears the way for a file written beside its name: whatever was left there by an
/// earlier run goes (a link only as a link, never its target); false (logged) when
/// the name is taken by a folder or another kind of file.
bool QuillonClearTemporary(const std::u16string& temporary) {
  const std::string native = QuillonNative(temporary);
  if (native.empty()) return false;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(native, ec);
  if (ec || !std::filesystem::exists(status)) return true;
  if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_symlink(status)) {
    LogMessageW(u"%s is not a regular file and is not replaced", temporary.c_str());
    return false;
  }
  return std::filesystem::remove(native, ec) && !ec;
}

// On failure the temporary file is left where it is; both callers remove it themselves.
bool QuillonPutInPlace(const std::u16string& temporary, const std::u16string& path) {
  std::string why;
  if (!plat::ReplaceWithFile(QuillonNative(temporary), QuillonNative(path), &why)) {
    LogMessageW(u"Could not put %s in place", path.c_str());
    LogMessage("%s", why.c_str());
    return false;
  }
  return true;
}

// Errors go into ec and are dropped: this is clean-up after a failure already reported, and
// DropAiff also reaches it from a destructor, where an exception would end the program.
void QuillonRemove(const std::u16string& path) {
  std::error_code ec;
  std::filesystem::remove(QuillonNative(path), ec);
}

/// The folder (with its separator) and the name without extension of a list's path.
void QuillonSplitPath(const std::u16string& path, std::u16string& folder, std::u16string& base) {
  // "D:\Jobs\Mix.v2.tl" gives the folder "D:\Jobs\" and the base "Mix.v2": only the last extension
  // goes. A path without a separator gives an empty folder.
  const size_t slash = path.find_last_of(u"\\/");
  folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
  base = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of(u'.');
  // A dot in first place is kept, so a file called ".tl" does not end up with an empty base name.
  if (dot != std::u16string::npos && dot > 0) base.erase(dot);
}

// Null for a null clip and for clips that are not SimpleClips, such as groups and fades.
Ptr<VSound> QuillonSoundOf(const Ptr<VClip>& clip) {
  auto* simple = dynamic_cast<SimpleClip*>(clip.get());
  return simple != nullptr ? simple->GetSound() : Ptr<VSound>();
}

// Truncates to whole hertz: 48000000/1001 gives 47952. A zero denominator gives 0 instead of a
// division by zero. The sound itself must not be null.
int32_t QuillonWholeRate(const Ptr<VSound>& sound) {
  int32_t numerator = 0, denominator = 0;
  sound->GetRate(numerator, denominator);
  return denominator == 0 ? 0 : int32_t(double(numerator) / double(denominator));
}

// Goes layer by layer, so clips come in layer order and not in order of time across the list. A
// visitor that returns false ends the whole walk, not just its layer. The position, not the clip,
// tells when a layer is done.
template <typename Visit>
void QuillonForEachClip(const Ptr<EditList>& list, Visit visit) {
  if (!list) return;
  const int32_t layers = list->GetLayerCount();
  for (int32_t i = 0; i < layers; ++i) {
    const Ptr<EditList::Layer> layer = list->GetLayer(i);
    if (!layer) break;
    EditList::Layer::Position position;
    for (Ptr<VClip> clip = layer->GetFirst(position); position; clip = layer->GetNext(position)) {
      if (!visit(clip)) return;
    }
  }
}

}  // namespace

// ExportedSound and its tree -----------------------------------------------------------

ExportedSound::ExportedSound(const Ptr<VSound>& sound, int32_t channel) : m_sound(sound), m_channel(channel) {}
ExportedSound::~ExportedSound() = default;

// The key is the sound's address together with the channel, so two channels of one sound are two
// entries with an audio file or wave each.
Ptr<ExportedSound> ExportedSoundTree::Find(const VSound* sound, int32_t channel) const {
  const auto found = m_entries.find({reinterpret_cast<uintptr_t>(sound), channel});
  return found == m_entries.end() ? Ptr<ExportedSound>() : found->second;
}

void ExportedSoundTree::Insert(const Ptr<ExportedSound>& entry) {
  m_entries[{reinterpret_cast<uintptr_t>(entry->GetSound().get()), entry->GetChannel()}] = entry;
}

// The order follows the container's keys, not the order of writing, so an entry's place here need
// not match the number in its file name.
std::vector<Ptr<ExportedSound>> ExportedSoundTree::InOrder() const {
  std::vector<Ptr<ExportedSound>> out;
  for (const auto& [key, entry] : m_entries) out.push_back(entry);
  return out;
}

namespace {
// While this is null, AskConsolidationSettings falls back to the headless answer. It is atomic so
// that setting and reading it from different threads is no data race.
std::atomic<ConsolidationQuestion> g_consolidationQuestion{nullptr};
}  // namespace

void SetConsolidationQuestion(ConsolidationQuestion question) { g_consolidationQuestion.store(question); }

// A question that was set decides alone. Otherwise only the headless UI answer "cancel" declines;
// another answer, or none, accepts the config unchanged. With a global UI that is not headless and
// no question set, the settings are accepted without asking.
bool AskConsolidationSettings(ConsolidationConfig& config) {
  if (const ConsolidationQuestion question = g_consolidationQuestion.load()) return question(config);
  VUI* ui = GetGlobalUI();
  auto* headless = ui == nullptr ? &GetHeadlessUI() : dynamic_cast<HeadlessUI*>(ui);
  std::u16string answer;
  if (headless != nullptr && headless->TakeAnswer(answer) && answer == u"cancel") return false;
  return true;
}

// The comparisons are exact, which works because 24/1, 25/1 and 30/1 have exact doubles.
// 30000/1001 is about 29.97, truncates to 29 and gives 2 silently. Other rates, such as 24000/1001
// or a zero denominator, are logged and give 2 as well.
int32_t FrameRateToInterchangeCode(int32_t numerator, int32_t denominator) {
  const double rate = denominator == 0 ? 0.0 : double(numerator) / double(denominator);
  if (rate == 24.0) return 0;
  if (rate == 25.0) return 1;
  if (rate == 30.0) return 4;
  if (int32_t(rate) != 29) LogMessage("Frame rate does not match perfectly %f.\n Defaulting to 29.97 fps", rate);
  return 2;
}

// The common run ------------------------------------------------------------------------

QuillonExporter::QuillonExporter(EditEngine* engine) : m_engine(engine) {}
QuillonExporter::~QuillonExporter() = default;

// An offline sound is treated like a missing one, so callers need a single null test.
Ptr<VSound> QuillonExporter::UsableSound(const Ptr<VClip>& clip) {
  Ptr<VSound> sound = QuillonSoundOf(clip);
  if (sound && !sound->IsOnline()) sound.Release();
  return sound;
}

bool QuillonExporter::Run(const std::u16string& path) {
  if (m_engine == nullptr) return false;
  LoadConsolidationConfig();
  // The question works on a copy, so cancelling leaves the global settings and the saved ones as
  // they were.
  ConsolidationConfig config = g_consolidationConfig;
  if (!AskConsolidationSettings(config)) {
    LogMessage("The consolidation settings were cancelled: nothing is exported");
    return false;
  }
  g_consolidationConfig = config;
  SaveConsolidationConfig();

  // The writer is opened before the project is touched, so a list that cannot be opened costs no
  // consolidation and leaves nothing to revert.
  if (!OpenWriter(path)) return false;
  const Ptr<VProjectInfo> info = m_engine->GetProjectInfo();
  if (!info) {
    LogMessage("No valid project exists");
    return false;
  }
  bool ok = false;
  try {
    if (config.useConsolidation) {
      SAMPLE64 head, tail;
      GetHeadHandleLength(head);
      GetTailHandleLength(tail);
      // The consolidation is undone after the export: the state before it must be an
      // undo point that an undo can go back to (not the very first one).
      if (m_engine->GetUndoCount() == 0 && !m_engine->CreateUndo(kQuillonBaseUndo)) {
        UserWarning(u"The project cannot be consolidated for the export: its undo points cannot be written");
        return false;
      }
      // Whatever the consolidation leaves (also when it stops half-way with an
      // exception) is undone when its undo point exists; none means nothing changed.
      m_undoTopBefore = m_engine->GetUndoTop();
      m_undoCountBefore = m_engine->GetUndoCount();
      // Set before the call, not after it: if ConsolidateClips throws half-way, Revert must still
      // look for something to undo.
      m_consolidated = true;
      m_engine->ConsolidateClips(GetDataSourceManager(), false, nullptr, false, head, tail);
    }
    int32_t numerator = 0, denominator = 0;
    info->GetSampleRate(numerator, denominator);
    m_sampleRate = denominator == 0 ? 0 : int32_t(double(numerator) / double(denominator));
    int32_t frameNumerator = 0, frameDenominator = 0;
    info->GetFrameRate(frameNumerator, frameDenominator, m_dropFrame);
    m_rateCode = FrameRateToInterchangeCode(frameNumerator, frameDenominator);
    m_name = info->GetName();
    m_comment = info->GetNotes();
    // Runs while the project is still consolidated, so the list and its audio describe the
    // shortened sounds and not the originals.
    ok = RunTarget();
  } catch (const VException& e) {
    // A VException from the consolidation or from RunTarget becomes a failed run, and control
    // still reaches Revert below.
    ReportNonFatalException(e);
    LogMessageW(u"The interchange export stopped: %s", e.GetMessage());
    ok = false;
  }
  // Needed after success too: the consolidation serves the export only, and by now the target has
  // finished reading the project.
  Revert();
  return ok;
}

void QuillonExporter::Revert() {
  if (!m_consolidated) return;
  // Cleared before the undo, so that a second call cannot undo one more step.
  m_consolidated = false;
  // The same top and the same count mean the consolidation added no undo point. An undo now would
  // take back the user's own last edit instead.
  if (m_engine->GetUndoTop() == m_undoTopBefore && m_engine->GetUndoCount() == m_undoCountBefore) return;
  // The Undo action restores the project as it was before the consolidation; without
  // its handler (tools) the engine's own undo does the same.
  Actions& actions = Actions::GetInstance();
  if (actions.GetHandler(96) != nullptr) {
    actions.DoAction(96);
  } else {
    m_engine->UndoAction();
  }
}

// Looks up only and never writes. A null result means no clip, no sound, or a sound that was not
// collected.
Ptr<ExportedSound> QuillonExporter::Find(const Ptr<SimpleClip>& clip) const {
  const Ptr<VSound> sound = clip ? clip->GetSound() : Ptr<VSound>();
  if (!sound) return Ptr<ExportedSound>();
  return m_sounds.Find(sound.get(), clip->GetChannel());
}

// Returns null exactly when failed is set. The subclass's WriteSound decides the format and place
// of the audio and must set the entry's file name, which the lists use later.
Ptr<ExportedSound> QuillonExporter::LookUpOrWrite(const Ptr<SimpleClip>& clip, bool& failed) {
  failed = false;
  const Ptr<VSound> sound = UsableSound(Ptr<VClip>(clip));
  if (!sound) {
    failed = true;
    LogMessageW(u"The clip %s has no sound to export", clip && clip->GetName() ? clip->GetName() : u"");
    return Ptr<ExportedSound>();
  }
  if (Ptr<ExportedSound> found = m_sounds.Find(sound.get(), clip->GetChannel())) return found;
  Ptr<ExportedSound> entry(new ExportedSound(sound, clip->GetChannel()));
  // Kept for the warnings inside WriteSound, which receives the entry but not the clip. A sound
  // shared by several clips is therefore reported under the first of them.
  m_clipName = clip->GetName() != nullptr ? clip->GetName() : u"";
  if (!WriteSound(entry)) {
    failed = true;
    return Ptr<ExportedSound>();
  }
  // Inserted only after the audio was written: WriteSound takes its file number from the tree's
  // count, which must not include this entry yet, and a failed sound must not be found later as if
  // it had a file.
  m_sounds.Insert(entry);
  return entry;
}

// Throws, because a clip that reaches the events without its sound collected breaks the order the
// exporters rely on: collect first, then write events. The line is that of the caller.
void QuillonExporter::SoundNotInTree(int line) {
  throw NonFatalException(line, "QuillonExporter", u"ERROR",
                          u"For some reason the sound is not in the exported Sound Tree");
}

// Tracks of another media type and tracks without a playlist give no events but count as success.
// False means that the event callback returned false and the walk stopped there.
bool QuillonExporter::WalkTrack(const Ptr<VTrack>& track,
                                const std::function<bool(const InterchangeEvent&)>& event) {
  if (!track || !track->IsOfMediaType(0)) return true;
  const Ptr<SimplePlaylist> playlist = track->GetPlaylist();
  if (!playlist) return true;
  // The widest possible window means that nothing is cut at the top level; only group clips narrow
  // it.
  return WalkPlaylist(playlist, 0, INT64_MIN, INT64_MAX, 0, event);
}

// Playlist times plus shift are project times; the window is already in project time. Groups are
// flattened by recursion, so the callback sees simple clips only, each with its final position.
bool QuillonExporter::WalkPlaylist(const Ptr<SimplePlaylist>& playlist, int64_t shift, int64_t windowStart,
                                   int64_t windowEnd, int32_t depth,
                                   const std::function<bool(const InterchangeEvent&)>& event) {
  // Groups nested too deeply are left out without failing the export; the limit also ends the
  // recursion should a group contain itself.
  if (!playlist || depth > kQuillonMaxGroupDepth) return true;
  VPlaylist::Position position;
  int32_t version = 0;
  Ptr<PlaylistClip> entry = playlist->GetFirst(nullptr, &position, &version);
  Ptr<PlaylistClip> lastFade;
  // The clip of the last event handed on in this playlist. A fade counts as a crossfade only when
  // it comes from this clip.
  const VClip* lastGiven = nullptr;
  // The run of soft-edge pieces just before the entry: whose clip, where it starts and ends.
  const VClip* softOwner = nullptr;
  int64_t softStart = 0, softEnd = 0;
  while (entry) {
    // The next entry is taken before this one is used, so that its fade gives this
    // clip's fade-out.
    const Ptr<PlaylistClip> next = playlist->GetNextNoWrap(nullptr, &position, version);
    const Ptr<VClip>& clip = entry->GetClip();
    // Start and end stay in the playlist's own time here; shift is added later, after the
    // comparisons with neighbouring entries.
    const int64_t start = QuillonSamples(entry->GetStart());
    const int64_t end = QuillonSamples(entry->GetEnd());
    if (!clip) {
      softOwner = nullptr;
    } else if (VClipFade* fade = AsFadeClip(clip.get())) {
      // The engine's soft edges are no fades of the list: the clip's event runs over them.
      const Ptr<VClip> to = fade->GetToClip();
      if (fade->IsFadeIn() && IsSoftEdgeFade(fade, to.get())) {
        // A piece lengthens the run only when it has the same owner and touches the run's end.
        // Pieces 100-110 and 110-120 of one clip make a run 100-120, so the clip's entry at 120
        // gives an event from 100.
        if (softOwner != to.get() || softEnd != start) softStart = start;
        softOwner = to.get();
        softEnd = end;
      } else {
        softOwner = nullptr;
        lastFade = entry;
      }
    } else if (auto* simple = dynamic_cast<SimpleClip*>(clip.get())) {
      InterchangeEvent e;
      e.clip = Ptr<SimpleClip>(simple);
      const int64_t clipStart = QuillonSamples(clip->GetStart());
      int64_t from = start, to = end;
      // The run counts only if it ends exactly where this entry starts. The event never begins
      // before the clip's own start, which would move the source offset before the clip's.
      if (softOwner == clip.get() && softEnd == start) from = std::max(softStart, clipStart);
      // The soft edge after the entry, piece by piece.
      VPlaylist::Position ahead = position;
      // Looks ahead with a copy of the position, so the main walk is not moved and still meets
      // these entries in turn.
      Ptr<PlaylistClip> after = next;
      // Each piece must start where the event now ends, be a soft edge of this clip and be no
      // fade-in. An entry at 200-300 followed by pieces 300-305 and 305-310 gives an event that
      // ends at 310.
      while (after && after->GetClip() && QuillonSamples(after->GetStart()) == to &&
             IsSoftEdgeFade(AsFadeClip(after->GetClip().get()), clip.get()) &&
             !AsFadeClip(after->GetClip().get())->IsFadeIn()) {
        to = QuillonSamples(after->GetEnd());
        after = playlist->GetNextNoWrap(nullptr, &ahead, version);
      }
      from += shift;
      to += shift;
      // From already holds the shift, so it is taken off again to measure how far into the clip
      // the event begins. Clip start 1000, source offset 500, shift 2000 and an entry at 1200:
      // from is 3200, and the offset is 500 + (3200 - 2000 - 1000) = 700.
      e.sourceOffset = QuillonSamples(clip->GetSourceOffset()) + (from - shift - clipStart);
      VClipFade* before = lastFade ? AsFadeClip(lastFade->GetClip().get()) : nullptr;
      // A fade-in is reported only when no soft edge moved the event's start and the last fade
      // leads into this very clip. Its length is that of the fade's own entry.
      if (from == start + shift && before != nullptr && before->GetToClip().get() == clip.get()) {
        e.fadeIn = QuillonSamples(lastFade->GetEnd()) - QuillonSamples(lastFade->GetStart());
        // A fade that also comes from the clip of the previous event joins the two, so the same
        // length is given as the crossfade. After a silent start or a group it stays a plain
        // fade-in.
        if (lastGiven != nullptr && before->GetFromClip().get() == lastGiven) e.crossfade = e.fadeIn;
      }
      VClipFade* following = next && next->GetClip() ? AsFadeClip(next->GetClip().get()) : nullptr;
      // The mirror image for the end: the event must still end at its entry's end, and the next
      // entry must be a fade out of this clip that is no soft edge.
      if (to == end + shift && following != nullptr && following->GetFromClip().get() == clip.get() &&
          !IsSoftEdgeFade(following, FadeOwner(following))) {
        e.fadeOut = QuillonSamples(next->GetEnd()) - QuillonSamples(next->GetStart());
      }
      // Inside a group clip only what the group lets be heard is exported.
      if (from < windowStart) {
        // With from at 900 and the window starting at 1000, the offset moves on by 100 so that the
        // audio stays in step. The fades go, because the part they covered was cut.
        e.sourceOffset += windowStart - from;
        from = windowStart;
        e.fadeIn = e.crossfade = 0;
      }
      // Cutting the end leaves the source offset alone; only the fade-out is lost.
      if (to > windowEnd) {
        to = windowEnd;
        e.fadeOut = 0;
      }
      // An entry wholly outside the window gives no event, so callbacks can count on a length
      // above zero.
      if (from < to) {
        e.position = from;
        e.length = to - from;
        if (!event(e)) return false;
        lastGiven = clip.get();
      }
      softOwner = nullptr;
    } else if (auto* group = dynamic_cast<GroupClip*>(clip.get())) {
      group->EnsurePlaylist();
      // Maps the group's inner time to project time. With shift 0, a group starting at 5000 with
      // source offset 300 gives 4700, so a member at inner time 300 lands at 5000.
      const int64_t inner = shift + QuillonSamples(group->GetStart()) - QuillonSamples(group->GetSourceOffset());
      // The window handed down is the overlap of this one with the group's entry, so nested groups
      // can only narrow what is exported.
      if (!WalkPlaylist(group->GetPlaylist(), inner, std::max(windowStart, start + shift),
                        std::min(windowEnd, end + shift), depth + 1, event)) {
        return false;
      }
      lastGiven = nullptr;  // the list's entry before is the group's last member, not the group
      softOwner = nullptr;
    } else {
      softOwner = nullptr;
    }
    entry = next;
  }
  return true;
}

// Copies one channel of the whole sound, chunk by chunk, into a stream the caller opened and must
// close, whatever the result. A sound of length 0 succeeds without writing a sample.
bool QuillonExporter::CopyChannel(const Ptr<VSound>& sound, int32_t channel, int32_t bytesPerSample, int64_t length,
                                  AudioWriteStream& stream) {
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  const std::u16string step = u"Exporting file #" + plat::Utf8ToUtf16(std::to_string(m_sounds.GetCount()));
  if (progress) {
    progress->Start(length, u"Exporting files");
    progress->BeginStep(step.c_str(), length);
  }
  std::vector<uint8_t> buffer(size_t(kChunkSamples) * size_t(bytesPerSample));
  bool ok = true;
  for (int64_t done = 0; done < length && ok;) {
    // The last chunk is shortened to what is left, so no read goes past the end of the sound.
    const int32_t count = int32_t(std::min<int64_t>(kChunkSamples, length - done));
    if (!sound->FillBufferWithSamples(buffer.data(), SAMPLE64(done), count, channel, bytesPerSample)) {
      LogMessage("The sound could not be read at sample %lld", static_cast<long long>(done));
      ok = false;
    } else if (!stream.WriteSamples(buffer.data(), uint64_t(count))) {
      ok = false;
    }
    done += count;
    if (progress) {
      progress->SetProgressPosition(done);
      // Asked after each chunk. A cancel during the last chunk still fails the copy, although its
      // samples were written.
      if (progress->IsCancelRequested()) {
        LogMessage("The export was cancelled");
        ok = false;
      }
    }
  }
  if (progress) progress->EndStep();
  return ok;
}

// Writes to a temporary name beside the target and puts it in place only when copied and closed,
// so a failed run leaves no half-written audio under the final name.
bool QuillonExporter::WriteMonoFile(const Ptr<ExportedSound>& entry, int32_t kind, const std::u16string& path) {
  const Ptr<VSound> sound = entry->GetSound();
  if (!sound) return false;
  // The width is taken from the low 16 bits. If that is not 1 to 4 bytes, the readable width is
  // used, and if that does not fit either, 4.
  int32_t bytes = sound->BytesPerSample() & 0xFFFF;
  if (bytes > 4 || bytes < 1) bytes = sound->ReadableBytesPerSample();
  if (bytes < 1 || bytes > 4) bytes = 4;
  const int32_t rate = QuillonWholeRate(sound);
  const int64_t length = sound->GetNumSamples();
  // A WAV file describes its data in 32 bits: a longer sound is refused, not wrapped.
  const uint64_t header = uint64_t(waveFileWriter::HeaderLength(kind == AudioWriteStream::kBwf ? 1 : 0, bytes));
  // The negative length is tested first, so the conversion to unsigned cannot turn it into a huge
  // value. The header counts towards the limit too.
  if (length < 0 || uint64_t(length) * uint64_t(bytes) + header > AudioFileWriterBase::kMaxFileBytes) {
    UserWarning(u"The sound of clip %s is too long for a WAV file", m_clipName.c_str());
    return false;
  }
  if (!QuillonMayReplace(path)) {
    LogMessageW(u"Could not open file %s for writing", path.c_str());
    return false;
  }
  const std::u16string temporary = plat::PartialFileFor(path, u".part");
  AudioWriteStream stream;
  if (!QuillonClearTemporary(temporary)) {
    LogMessageW(u"Could not open file %s for writing", path.c_str());
    return false;
  }
  if (!stream.Open(kind, bytes, uint32_t(rate), temporary.c_str(), 1)) {
    LogMessageW(u"Could not open file %s for writing", path.c_str());
    QuillonRemove(temporary);
    return false;
  }
  if (kind == AudioWriteStream::kBwf) stream.SetTimeReference(0);
  const bool copied = CopyChannel(sound, entry->GetChannel(), bytes, length, stream);
  // Closed even after a failed copy: the file must be finished with before it is renamed or
  // removed. A failing close fails the file, as the data may not be complete.
  const bool closed = stream.Close();
  if (!copied || !closed || !QuillonPutInPlace(temporary, path)) {
    LogMessageW(u"Could not write file %s", path.c_str());
    QuillonRemove(temporary);
    return false;
  }
  // Set only once the file stands under its final name, because the lists take the audio's path
  // from here.
  entry->SetFileName(path);
  m_written.push_back(path);
  return true;
}

// OpenTL ----------------------------------------------------------------------------------

OpenTLExporter::OpenTLExporter(EditEngine* engine) : QuillonExporter(engine) {}
OpenTLExporter::~OpenTLExporter() = default;

// The folder and base name are kept because WriteSound places the audio below the list's own
// folder and names it after the list.
bool OpenTLExporter::OpenWriter(const std::u16string& path) {
  m_writer = std::make_unique<OpenTLWriter>();
  if (!m_writer->Open(path.c_str())) return false;
  QuillonSplitPath(path, m_folder, m_base);
  return true;
}

// There is no collecting pass: an event names its audio by path, so each sound can be written when
// its first clip comes up.
bool OpenTLExporter::RunTarget() {
  if (!m_writer->WriteHeader(m_sampleRate, m_name, m_rateCode, m_dropFrame)) return false;
  const Ptr<TrackList> tracks = m_engine->GetTracks();
  int32_t i = 0;
  TrackList::Position position;
  // The position ends the loop, and i also counts tracks that are not audio: they get a heading in
  // the list but no events.
  for (Ptr<VTrack> track = tracks ? tracks->GetFirst(position) : Ptr<VTrack>(); position;
       track = tracks->GetNext(position), ++i) {
    if (!m_writer->BeginTrack(i, track->GetName() != nullptr ? track->GetName() : u"")) return false;
    // A sound that cannot be written fails the run: the list would name audio that is
    // not there.
    if (!ExportTrack(track)) return false;
  }
  return m_writer->Close();
}

bool OpenTLExporter::ExportTrack(const Ptr<VTrack>& track) {
  const std::u16string trackName = track && track->GetName() != nullptr ? track->GetName() : u"";
  return WalkTrack(track, [this, &trackName](const InterchangeEvent& e) {
    const std::u16string name = e.clip->GetName() != nullptr ? e.clip->GetName() : u"";
    // The list holds its times in 32 bits: a clip beyond them is refused, not wrapped.
    const int64_t last = std::max(e.position + e.length + e.fadeOut / 2, e.sourceOffset + e.length);
    // last is the later of the event's end, with half its fade-out, and the end in the source.
    // Position 4294967000 with length 400 ends at 4294967400, above the limit of 4294967295, and
    // is refused.
    if (e.position < 0 || e.sourceOffset < 0 || last > int64_t(UINT32_MAX)) {
      const std::u16string at = plat::Utf8ToUtf16(std::to_string(e.position));
      UserWarning(u"The clip \"%s\" at sample %s of track \"%s\" lies beyond the times an OpenTL list can hold",
                  name.c_str(), at.c_str(), trackName.c_str());
      return false;
    }
    bool failed = false;
    const Ptr<ExportedSound> entry = LookUpOrWrite(e.clip, failed);
    if (!entry) {
      UserWarning(u"Error writing audio file.");
      return false;
    }
    // The gain is kept in tenths of a decibel, so -35 is written as -3.5.
    return m_writer->AddEvent(name, e.position, e.sourceOffset, e.fadeIn, e.length, e.fadeOut,
                              float(e.clip->GetGainTenthsDb()) / 10.0f, entry->GetFileName(), e.clip->IsMuted());
  });
}

// For a list "Mix.tl" the first sound goes to "Audio Files\Mix_0.wav" beside it; the number is the
// count of sounds already in the tree.
bool OpenTLExporter::WriteSound(const Ptr<ExportedSound>& entry) {
  const std::u16string path =
      QuillonNumbered(u"%FAudio Files\\%B_%N.wav", m_folder, m_base, m_sounds.GetCount());
  return WriteMonoFile(entry, AudioWriteStream::kWav, path);
}

// AES31 -----------------------------------------------------------------------------------

Aes31Exporter::Aes31Exporter(EditEngine* engine) : QuillonExporter(engine) {}
Aes31Exporter::~Aes31Exporter() = default;

bool Aes31Exporter::OpenWriter(const std::u16string& path) {
  m_writer = std::make_unique<Aes31Writer>();
  return m_writer->Open(path.c_str());
}

bool Aes31Exporter::RunTarget() {
  const std::string version = plat::Utf16ToUtf8(GetVersionString());
  if (!m_writer->WriteVersion(version.c_str(), 1, GetArchiveVersion())) return false;
  const std::string originator = plat::Utf16ToUtf8(GetProductName()) + " User";
  if (!m_writer->WriteProjectAndSequence(plat::Utf16ToUtf8(m_name), plat::Utf16ToUtf8(m_comment), originator,
                                         double(m_sampleRate), m_rateCode, m_dropFrame)) {
    return false;
  }
  // This must come before the event list: it writes the audio, fills the source index and gives
  // each sound the index its events carry.
  if (!CollectSounds()) {
    UserWarning(u"Error writing audio files.");
    return false;
  }
  if (!m_writer->BeginEventList()) return false;
  const Ptr<TrackList> tracks = m_engine->GetTracks();
  int32_t number = 0;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks ? tracks->GetFirst(position) : Ptr<VTrack>(); position;
       track = tracks->GetNext(position)) {
    // Every track takes a number, audio or not.
    m_writer->SetTrackNumber(++number);
    if (!ExportTrackEvents(track)) return false;
  }
  return m_writer->EndEventList() && m_writer->Close();
}

// Two passes: the first writes the audio of all clips, the second lists the files. The index can
// only name a file once LookUpOrWrite has given the entry its path.
bool Aes31Exporter::CollectSounds() {
  const Ptr<TrackList> tracks = m_engine->GetTracks();
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks ? tracks->GetFirst(position) : Ptr<VTrack>(); position;
       track = tracks->GetNext(position)) {
    const Ptr<SimplePlaylist> playlist = track->GetPlaylist();
    if (!playlist) continue;
    VPlaylist::Position at;
    int32_t version = 0;
    for (Ptr<PlaylistClip> entry = playlist->GetFirst(nullptr, &at, &version); entry;
         entry = playlist->GetNextNoWrap(nullptr, &at, version)) {
      if (!CollectClipSounds(entry->GetClip(), 0)) return false;
    }
  }
  if (!m_writer->BeginSourceIndex()) return false;
  int32_t index = 0;
  for (const Ptr<ExportedSound>& entry : m_sounds.InOrder()) {
    const std::string identifier = "_";
    if (m_writer->AddSource(entry->GetFileName(), SAMPLE64(int64_t(0)), SAMPLE64(int64_t(0)), identifier, nullptr) ==
        0) {
      return false;
    }
    // Numbers start at 1 and follow the order of the AddSource calls, so the index of an entry is
    // its place in the source index.
    entry->SetIndex(++index);
  }
  return m_writer->EndSourceIndex();
}

// A simple clip without a usable sound fails the export here, unlike in QN4. Fades and other kinds
// of clips have nothing to collect and succeed. Members of a group are collected even where the
// group's window hides them.
bool Aes31Exporter::CollectClipSounds(const Ptr<VClip>& clip, int32_t depth) {
  if (auto* simple = dynamic_cast<SimpleClip*>(clip.get())) {
    bool failed = false;
    return bool(LookUpOrWrite(Ptr<SimpleClip>(simple), failed));
  }
  if (auto* group = dynamic_cast<GroupClip*>(clip.get())) {
    // A group at depth 16 is still opened here, while WalkPlaylist no longer enters it. What is
    // collected therefore covers everything the events can ask for.
    if (depth > kQuillonMaxGroupDepth) return true;
    group->EnsurePlaylist();
    const Ptr<SimplePlaylist> playlist = group->GetPlaylist();
    if (!playlist) return true;
    VPlaylist::Position at;
    int32_t version = 0;
    for (Ptr<PlaylistClip> entry = playlist->GetFirst(nullptr, &at, &version); entry;
         entry = playlist->GetNextNoWrap(nullptr, &at, version)) {
      if (!CollectClipSounds(entry->GetClip(), depth + 1)) return false;
    }
  }
  return true;
}

bool Aes31Exporter::ExportTrackEvents(const Ptr<VTrack>& track) {
  return WalkTrack(track, [this](const InterchangeEvent& e) {
    const Ptr<ExportedSound> entry = Find(e.clip);
    if (!entry) SoundNotInTree(__LINE__);
    Aes31Event event;
    event.name = plat::Utf16ToUtf8(e.clip->GetName() != nullptr ? e.clip->GetName() : u"");
    event.sourceIndex = entry->GetIndex();
    // Each audio file holds a single channel, so the source channel is 0 whichever channel of the
    // sound the clip plays.
    event.sourceChannel = 0;
    event.gain = e.clip->GetGain();
    event.destinationStart = SAMPLE64(e.position);
    event.sourceOffset = SAMPLE64(e.sourceOffset);
    event.fadeIn = SAMPLE64(e.fadeIn);
    event.length = SAMPLE64(e.length);
    event.fadeOut = SAMPLE64(e.fadeOut);
    event.crossfade = SAMPLE64(e.crossfade);
    // Fades keep their level at the middle, so that the list plays as the project does.
    if (const FadeRecord* fade = e.clip->GetFadeIn(); fade != nullptr && e.fadeIn > 0) event.fadeInLevel = fade->level;
    // Tested against the event's fade and not just the clip's record: a fade that the group's
    // window cut off must not leave its level behind.
    if (const FadeRecord* fade = e.clip->GetFadeOut(); fade != nullptr && e.fadeOut > 0) event.fadeOutLevel = fade->level;
    return m_writer->AddEntry(event);
  });
}

// Named like the OpenTL audio, but the folder and base name come from the writer, and the file is
// a BWF.
bool Aes31Exporter::WriteSound(const Ptr<ExportedSound>& entry) {
  const std::u16string path = QuillonNumbered(u"%FAes Audio\\%B_%N.wav", m_writer->GetFolder(),
                                              m_writer->GetProjectBaseName(), m_sounds.GetCount());
  return WriteMonoFile(entry, AudioWriteStream::kBwf, path);
}

// QN4 -------------------------------------------------------------------------------------

struct QN4Exporter::AiffFile {
  // One open file that takes several sounds in turn. Data goes to temporary; path is the final
  // name, which CloseAiff gives it.
  AudioWriteStream stream;
  std::u16string path, temporary;
};

QN4Exporter::QN4Exporter(EditEngine* engine) : QuillonExporter(engine) {}

// An exporter that ends with an AIFF still open, for instance after an exception, leaves no
// temporary file behind.
QN4Exporter::~QN4Exporter() { DropAiff(); }

bool QN4Exporter::OpenWriter(const std::u16string& path) {
  m_writer = std::make_unique<QN4Writer>();
  if (!m_writer->Open(path.c_str())) return false;
  QuillonSplitPath(path, m_folder, m_base);
  return true;
}

bool QN4Exporter::RunTarget() {
  if (!m_writer->WriteHeader(m_sampleRate, m_rateCode, m_dropFrame, GetVersionString())) return false;
  // The edits and wave segments below carry wave numbers, which exist only after the sounds are
  // collected and their wave records written.
  if (!CollectSounds()) {
    UserWarning(u"Error occured writing audio files");
    return false;
  }
  const Ptr<TrackList> tracks = m_engine->GetTracks();
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks ? tracks->GetFirst(position) : Ptr<VTrack>(); position;
       track = tracks->GetNext(position)) {
    if (!track->IsOfMediaType(0)) continue;
    if (!m_writer->BeginTrack(track->GetName() != nullptr ? track->GetName() : u"")) return false;
    // Numbers the edits of one track from 0; it is passed by reference, so members of groups
    // continue the same count.
    int32_t counter = 0;
    // Each track is described twice: the edits come from the layers of its edit list, the wave
    // segments from its playlist.
    if (!WriteEdits(track->GetEditList(), 0, INT64_MIN, INT64_MAX, counter, 0)) return false;
    if (!WriteWaveSegments(track)) return false;
    if (!m_writer->EndTrack()) return false;
  }
  return WriteMarks() && m_writer->Finish();
}

bool QN4Exporter::CollectSounds() {
  const Ptr<TrackList> tracks = m_engine->GetTracks();
  TrackList::Position position;
  bool ok = true;
  for (Ptr<VTrack> track = tracks ? tracks->GetFirst(position) : Ptr<VTrack>(); position && ok;
       track = tracks->GetNext(position)) {
    if (!track->IsOfMediaType(0)) continue;
    QuillonForEachClip(track->GetEditList(), [&](const Ptr<VClip>& clip) {
      ok = CollectClipSounds(clip, 0);
      return ok;
    });
  }
  if (!ok) {
    // Drops only the file still being filled; AIFF files already put in place stay.
    DropAiff();
    return false;
  }
  // The last file is still open here, as files are otherwise closed only when a new one starts. It
  // must be in place before the records name it.
  if (!CloseAiff()) return false;
  WriteFileRecords();
  WriteWaveRecords();
  return true;
}

bool QN4Exporter::CollectClipSounds(const Ptr<VClip>& clip, int32_t depth) {
  if (auto* simple = dynamic_cast<SimpleClip*>(clip.get())) {
    // A clip without a usable sound is passed over; its edit carries wave -1.
    if (!UsableSound(clip)) return true;
    // The result pointer is not needed; with a usable sound in hand, failed can only mean that
    // writing went wrong.
    bool failed = false;
    LookUpOrWrite(Ptr<SimpleClip>(simple), failed);
    return !failed;
  }
  if (auto* group = dynamic_cast<GroupClip*>(clip.get())) {
    if (depth > kQuillonMaxGroupDepth) return true;
    bool ok = true;
    QuillonForEachClip(group->GetEditList(), [&](const Ptr<VClip>& inner) {
      ok = CollectClipSounds(inner, depth + 1);
      return ok;
    });
    return ok;
  }
  return true;
}

// With no file open there is nothing to do, which is a success: a project without usable sounds
// gets here that way. The file is let go whether or not it could be placed, so the next sound
// starts a new one.
bool QN4Exporter::CloseAiff() {
  if (!m_aiff) return true;
  const bool closed = m_aiff->stream.Close();
  const bool placed = closed && QuillonPutInPlace(m_aiff->temporary, m_aiff->path);
  if (!placed) {
    LogMessageW(u"Could not write file %s", m_aiff->path.c_str());
    QuillonRemove(m_aiff->temporary);
  } else {
    m_written.push_back(m_aiff->path);
  }
  m_aiff.reset();
  return placed;
}

void QN4Exporter::DropAiff() {
  if (!m_aiff) return;
  m_aiff->stream.Close();
  QuillonRemove(m_aiff->temporary);
  m_aiff.reset();
}

// Appends a sound to the current AIFF, or starts a new one when room, width or rate do not fit,
// and records where its bytes lie. The segments collected here later become the file and wave
// records.
bool QN4Exporter::AppendSoundToAiff(const Ptr<ExportedSound>& entry) {
  const Ptr<VSound> sound = entry->GetSound();
  if (!sound) return false;
  // The list knows 16 and 24 bit waves only: 1-byte sounds are written with 2 bytes and 4-byte
  // sounds with 3.
  const int32_t bytes = std::clamp(sound->BytesPerSample() & 0xFFFF, 2, 3);
  const int32_t rate = QuillonWholeRate(sound);
  const int64_t length = sound->GetNumSamples();
  const int64_t needed = length * bytes;
  // The wave record and the AIFF file describe a sound's bytes in 32 bits.
  if (length < 0 || needed > int64_t(INT32_MAX)) {
    UserWarning(u"The sound of clip %s is too long for a QN4 audio file", m_clipName.c_str());
    return false;
  }
  // A file holds sounds of one rate and width only, as its header describes them.
  if (m_roomLeft < needed || !m_aiff || m_fileBytes != bytes || m_fileRate != rate) {
    if (!CloseAiff()) return false;
    // A sound larger than the room still gets a file. With room 100 and 150 bytes needed, the room
    // left becomes -50, so the next sound opens another file.
    m_roomLeft = m_aiffRoom;
    ++m_fileNumber;
    const std::u16string path = QuillonNumbered(u"%FQN4_Audio\\%B_%N.aif", m_folder, m_base, m_fileNumber);
    m_aiff = std::make_unique<AiffFile>();
    m_aiff->path = path;
    m_aiff->temporary = plat::PartialFileFor(path, u".part");
    // The temporary name is cleared only when the final name may be replaced; otherwise nothing on
    // disk is touched.
    const bool clear = QuillonMayReplace(path) && QuillonClearTemporary(m_aiff->temporary);
    if (!clear || !m_aiff->stream.Open(AudioWriteStream::kAiff, bytes, uint32_t(rate), m_aiff->temporary.c_str(), 1)) {
      LogMessageW(u"Could not open file %s for writing", path.c_str());
      UserWarning(u"Could not open file %s for writing", path.c_str());
      // What stands at the names is left as it is; only a file of this run goes.
      if (clear) {
        DropAiff();
      } else {
        m_aiff.reset();
      }
      return false;
    }
    m_fileBytes = bytes;
    m_fileRate = rate;
    // Offsets count from the start of the file, so the first sound begins after the header. If
    // data starts at byte 54, sounds of 1000 bytes each lie at 54 and 1054.
    m_nextOffset = uint64_t(m_aiff->stream.GetWriter().GetDataStart());
  }
  // Dropping the file also loses the sounds appended to it before, whose entries already name it.
  // The failure must therefore end the export, as CollectSounds sees to.
  if (!CopyChannel(sound, entry->GetChannel(), bytes, length, m_aiff->stream)) {
    DropAiff();
    return false;
  }
  entry->SetFileName(m_aiff->path);
  WaveSegment segment;
  segment.sound = entry;
  segment.fileNumber = m_fileNumber;
  // Cannot overflow: needed was held against INT32_MAX above.
  segment.byteLength = int32_t(needed);
  segment.dataOffset = m_nextOffset;
  segment.bytesPerSample = bytes;
  segment.sampleRate = rate;
  m_segments.push_back(segment);
  m_roomLeft -= needed;
  m_nextOffset += uint64_t(needed);
  return true;
}

// Segments lie in the order of writing, so their file numbers never fall, and a higher number
// marks the first sound of a new file. File numbers 0, 0, 1 give two file records.
void QN4Exporter::WriteFileRecords() {
  int32_t last = -1;
  for (const WaveSegment& segment : m_segments) {
    if (segment.fileNumber > last) {
      m_writer->AddFile(segment.sound->GetFileName().c_str());
      ++last;
    }
  }
}

void QN4Exporter::WriteWaveRecords() {
  int32_t n = 0;
  for (const WaveSegment& segment : m_segments) {
    // The sample count is worked out from the bytes: 3000 bytes of 3 each are 1000 samples.
    m_writer->AddWave(segment.sampleRate, int64_t(segment.byteLength) / segment.bytesPerSample,
                      segment.bytesPerSample == 2 ? "WF16BM" : "WF24BM", int64_t(segment.dataOffset),
                      segment.byteLength, segment.fileNumber);
    // Waves are numbered from 0 in the order of the AddWave calls; WaveOf returns this number for
    // the edits and segments.
    segment.sound->SetIndex(n++);
  }
}

// Uses the same test as CollectClipSounds: a clip passed over there gets -1 here, so a clip
// missing from the tree after that is an error and throws.
int32_t QN4Exporter::WaveOf(const Ptr<SimpleClip>& clip) const {
  if (!UsableSound(Ptr<VClip>(clip))) return -1;
  const Ptr<ExportedSound> entry = Find(clip);
  if (!entry) SoundNotInTree(__LINE__);
  return entry->GetIndex();
}

// Works on the layers of the edit list and not on the playlist, so clips that overlap each get
// their own edit. Shift and window mean the same as in WalkPlaylist.
bool QN4Exporter::WriteEdits(const Ptr<EditList>& list, int64_t shift, int64_t windowStart, int64_t windowEnd,
                             int32_t& counter, int32_t depth) {
  if (!list || depth > kQuillonMaxGroupDepth) return true;
  bool ok = true;
  QuillonForEachClip(list, [&](const Ptr<VClip>& clip) {
    int64_t start = QuillonSamples(clip->GetStart()) + shift;
    int64_t stop = QuillonSamples(clip->GetEnd()) + shift;
    if (auto* simple = dynamic_cast<SimpleClip*>(clip.get())) {
      int64_t sync = QuillonSamples(clip->GetSourceOffset());
      // The clip's own fades: the engine's soft edges are no fades of the list.
      int64_t fadeIn = QuillonSamples(clip->VClip::GetFadeInLength());
      // The VClip:: prefix calls the base class's version even where the clip's own class
      // overrides it.
      int64_t fadeOut = QuillonSamples(clip->VClip::GetFadeOutLength());
      if (start < windowStart) {
        // A clip from 900 in a window from 1000 begins 100 samples later in its source as well;
        // its fade-in lay in the part cut off.
        sync += windowStart - start;
        start = windowStart;
        fadeIn = 0;
      }
      if (stop > windowEnd) {
        stop = windowEnd;
        fadeOut = 0;
      }
      // Nothing of the clip is inside the window: the walk goes on, and no edit number is used up.
      if (start >= stop) return true;
      // The fade-in is measured forward from the start of the edit and the fade-out back from its
      // end. A length of 0 passes null instead of an empty fade.
      Qn4WriterFade in{start, start + fadeIn, -6.0, 50};
      Qn4WriterFade out{stop - fadeOut, stop, -6.0, 50};
      ok = m_writer->AddEdit(clip->GetName() != nullptr ? clip->GetName() : u"", start, stop, sync,
                             float(clip->GetGainTenthsDb()) / 10.0f, WaveOf(Ptr<SimpleClip>(simple)), counter++,
                             fadeIn != 0 ? &in : nullptr, fadeOut != 0 ? &out : nullptr);
    } else if (auto* group = dynamic_cast<GroupClip*>(clip.get())) {
      // The same mapping as for playlists, so that an edit and a wave segment of the same member
      // agree in time.
      const int64_t inner = shift + QuillonSamples(group->GetStart()) - QuillonSamples(group->GetSourceOffset());
      ok = WriteEdits(group->GetEditList(), inner, std::max(windowStart, start), std::min(windowEnd, stop), counter,
                      depth + 1);
    }
    return ok;
  });
  return ok;
}

// Takes its events from the playlist, so positions already include soft edges and group windows,
// and fades are those the playlist holds.
bool QN4Exporter::WriteWaveSegments(const Ptr<VTrack>& track) {
  return WalkTrack(track, [this](const InterchangeEvent& e) {
    const int64_t end = e.position + e.length;
    Qn4WriterFade in{e.position, e.position + e.fadeIn, -6.0, 50};
    Qn4WriterFade out{end - e.fadeOut, end, -6.0, 50};
    return m_writer->AddWaveSeg(e.clip->GetName() != nullptr ? e.clip->GetName() : u"", e.position, end,
                                e.sourceOffset, float(e.clip->GetGainTenthsDb()) / 10.0f, WaveOf(e.clip),
                                e.fadeIn != 0 ? &in : nullptr, e.fadeOut != 0 ? &out : nullptr);
  });
}

// A project without locators is a success and simply has no marks.
bool QN4Exporter::WriteMarks() {
  const Ptr<SortedTree<Ptr<Locator>>> locators = m_engine->GetLocators();
  if (!locators) return true;
  SortedTree<Ptr<Locator>>::Position position;
  for (Ptr<Locator> l = locators->GetFirst(position); position; l = locators->GetNext(position)) {
    if (!m_writer->AddMark(l->GetName() != nullptr ? l->GetName() : u"", QuillonSamples(l->GetTime()))) return false;
  }
  return true;
}

// The menu commands -----------------------------------------------------------------------

bool ExportInterchangeFromProject(EditEngine& engine, int32_t kind, std::u16string path, int64_t aiffRoom) {
  static const char16_t* const kExtensions[] = {u".tl", u".adl", u".qn"};
  static const char16_t* const kFilters[] = {u"OpenTL Project|*.tl|All Files|*.*||",
                                             u"AES31 Project|*.adl|All Files|*.*||",
                                             u"QN4 Project|*.qn|All Files|*.*||"};
  // Comes before the tables above are used, as kind is their index.
  if (kind < 0 || kind > 2) return false;
  if (path.empty()) {
    char16_t picked[260] = {};
    if (!UserFileDialog(u"Select file to save as", picked, kind == 0 ? u".TL" : kExtensions[kind], kFilters[kind],
                        false)) {
      return false;
    }
    // Ends the text at the last place of the buffer, so the assignment below cannot read past it
    // even if the dialog filled it completely.
    picked[259] = 0;
    path = picked;
  }
  // A name typed without an extension gets the list's own.
  const size_t slash = path.find_last_of(u"\\/");
  const size_t dot = path.find_last_of(u'.');
  // A dot before the last separator belongs to a folder: "D:\Take.1\Mix" becomes
  // "D:\Take.1\Mix.tl" for kind 0. A name such as "Mix.v2" counts as having an extension and is
  // kept.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) path += kExtensions[kind];
  bool ok = false;
  if (kind == 0) {
    OpenTLExporter exporter(&engine);
    ok = exporter.Run(path);
  } else if (kind == 1) {
    Aes31Exporter exporter(&engine);
    ok = exporter.Run(path);
  } else {
    QN4Exporter exporter(&engine);
    // Zero or a negative value keeps the exporter's own room; the parameter has no effect on the
    // other two kinds.
    if (aiffRoom > 0) exporter.SetAiffRoom(aiffRoom);
    ok = exporter.Run(path);
  }
  return ok;
}
