/*
 * Runs OmfImportPushClips on compositions and master mobs built in memory and compares the clips
 * it hands to a recording VDataPush with expected ones. The fixture's helpers make a composition,
 * its tracks and their clips; the Seam class takes the place of the project and stores what it is
 * given, and RampSound stands for media whose samples reveal where they were read. Times are
 * compared in samples at 48 kHz and 25 frames a second, which the fixture sets in the shared time
 * domain before each test. The last tests call the channel choice, the joined master-mob sound and
 * the rate conversion directly.
 */
#include "formats/omf/OmfClipPush.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/Log.h"
#include "runtime/tests/TimeTestSupport.h"
#include "formats/omf/OmfMasterMobEmulator.h"
#include "formats/omf/OmfMasterMobMedia.h"
#include "formats/omf/OmfTrackParser.h"
#include "formats/project/VDataPushPull.h"
#include "media/audio/SampleProcessing.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VClip.h"

namespace {

// A sound whose sample n (of every channel) is base + n, as floats.
class RampSound : public VSound {
 public:
  RampSound(int64_t samples, int32_t channels, float base) : m_samples(samples), m_channels(channels), m_base(base) {
    SetOnline(true);
  }
  const char* GetClassName() const override { return "RampSound"; }
  void GetRate(int32_t& n, int32_t& d) override { n = 48000, d = 1; }
  int32_t GetNumChannels() override { return m_channels; }
  // The start is converted to a whole sample through the current time domain. Only 4-byte samples
  // inside the sound are served; a request reaching past the end fails without writing to the
  // buffer. Since a sample's value is its position plus the base, a reader's result shows which
  // sound and which place it came from.
  bool FillBufferWithSamples(void* out, const SAMPLE64& start, int32_t count, int32_t, int32_t bps) override {
    const int64_t at = CurrentTimeDomain().PtuToWholeSamples(start.GetPtu());
    reads.push_back({at, count});
    if (bps != 4 || at < 0 || at + count > m_samples) return false;
    for (int32_t i = 0; i < count; ++i) static_cast<float*>(out)[i] = m_base + float(at + i);
    return true;
  }
  SAMPLE64 GetLengthInSampleTime() override { return SAMPLE64(m_samples); }
  int64_t GetNumSamples() override { return m_samples; }
  int32_t BytesPerSample() override { return 4; }
  std::vector<std::pair<int64_t, int32_t>> reads;

 private:
  int64_t m_samples;
  int32_t m_channels;
  float m_base;
};

// A flat copy of a pushed clip. PushClip holds gain and fades through pointers that may be null,
// so their values are taken out during the call, and times are turned into samples for comparison.
struct Recorded {
  int32_t kind = 0, track = 0, channel = 0;
  int64_t position = 0, length = 0, sourceIn = 0;  // samples
  MediaGuid guid;
  std::u16string name;
  int32_t gain = 0;
  int64_t fadeIn = -1, fadeOut = -1;  // samples; -1 none
};

// Both conversions use the current time domain, so they hold only while the fixture's one is set.
// The overload below takes a bare int64_t as a PTU count, whereas SAMPLE64(int64_t) counts
// samples; mixing them up compiles without a warning.
int64_t S(const SAMPLE64& t) { return CurrentTimeDomain().PtuToWholeSamples(t.GetPtu()); }
int64_t S(int64_t ptu) { return CurrentTimeDomain().PtuToWholeSamples(ptu); }
int64_t Ptu(int64_t samples) { return SAMPLE64(samples).GetPtu(); }

// Receives the import in place of a project. It keeps rates, track names, media and clips; the
// other calls do nothing or report success, so the import runs to its end.
class Seam : public VDataPush {
 public:
  void NewProject(const char16_t*, int32_t, int32_t, const char16_t*) override {}
  bool SetProjectName(const char16_t*) override { return true; }
  bool SetSampleRate(SeamRate) override { return true; }
  bool SetFrameRate(const FrameRate& r) override {
    rates.push_back(r);
    return true;
  }
  bool SetProjectNotes(const char16_t*) override { return true; }
  bool AddTrack(int32_t type, const char16_t* name, int32_t number, bool, int32_t) override {
    // Written as type:number:name, so track 6 of type 0 named Dialogue reads "0:6:Dialogue".
    tracks.push_back(std::to_string(type) + ":" + std::to_string(number) + ":" + std::string(name, name + std::char_traits<char16_t>::length(name)));
    return true;
  }
  MediaGuid AddMediaPtr(const Ptr<VMedia>& m, const MediaGuid& guid) override {
    // Media is keyed by the text of its identity. Tests fill the same map directly, so media given
    // beforehand and media added by the import are found in the same way.
    media[guid.ToString()] = m;
    return guid;
  }
  MediaGuid GetMediaGuidForFile(const char16_t*, const char16_t*) override { return MediaGuid(); }
  MediaGuid GetGuidForCookie(const char16_t*, uint32_t) override { return MediaGuid(); }
  bool AddAudioMedia(const MediaGuid&, const SoundFileInfo*) override { return true; }
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid& guid, const SoundFileInfo*) override {
    auto it = media.find(guid.ToString());
    // An unknown identity gives an empty pointer, which is how the tests present missing media.
    return it == media.end() ? Ptr<VMedia>() : it->second;
  }
  Ptr<VClip> AddClip(const PushClip& c) override {
    Recorded r;
    r.kind = c.mediaType;
    r.track = c.track;
    r.channel = c.channel;
    r.position = S(c.position);
    r.length = S(c.lengthPtu);
    r.sourceIn = S(c.sourceIn);
    r.guid = c.guid;
    r.name = c.name;
    r.gain = c.gain != nullptr ? *c.gain : 0;
    if (c.fadeIn != nullptr) r.fadeIn = S(c.fadeIn->length);
    if (c.fadeOut != nullptr) r.fadeOut = S(c.fadeOut->length);
    clips.push_back(r);
    // No clip object is made: the import gets an empty pointer back and has to carry on without
    // one.
    return Ptr<VClip>();
  }
  void AddLocator(const SAMPLE64&, int32_t, int32_t, const char16_t*) override {}
  void BeginProgress(int32_t, const char16_t*, bool) override {}
  void SetProgress(int32_t) override {}
  void SetProgressText(const char16_t*) override {}
  void EndOfImport() override {}
  void PushReservedB(int32_t) override {}
  void PushReservedC(int32_t) override {}
  void SetProjectRange(const SAMPLE64&, const SAMPLE64&) override {}

  std::map<std::u16string, Ptr<VMedia>> media;
  std::vector<Recorded> clips;
  std::vector<std::string> tracks;
  std::vector<FrameRate> rates;
};

class OmfClipPushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CurrentTimeDomain returns a reference to shared state. It is saved here and put back in
    // TearDown, so tests run later do not inherit 25 frames and 48 kHz.
    saved = CurrentTimeDomain();
    CurrentTimeDomain() = TimeDomain(kFrc25, 48000);
  }
  void TearDown() override { CurrentTimeDomain() = saved; }

  // The id serves as both major and minor number under prefix 7, so a clip refers to this
  // composition by that one id. Marker 0 is a composition placed by itself; marker 1 is one used
  // only through the clips that refer to it.
  static Ptr<OmfCompositionMob> Composition(uint32_t id, int32_t marker = 0) {
    Ptr<OmfCompositionMob> c(new OmfCompositionMob(7, id, id));
    c->usageMarker = marker;
    c->frameRateNumerator = 25;
    c->frameRateDenominator = 1;
    return c;
  }
  // The track joins the composition before it is filled; the shared pointer returned lets clips be
  // added afterwards.
  static Ptr<OmfTrack> Track(const Ptr<OmfCompositionMob>& c, int32_t number, int32_t kind) {
    Ptr<OmfTrack> t(new OmfTrack());
    t->trackNumber = number;
    t->kind = kind;
    c->AddTrack(t);
    return t;
  }
  // A clip of `seconds` at `at` seconds, from `offset` seconds of source mob `mob`.
  static Ptr<OmfImportClip> Clip(const Ptr<OmfTrack>& t, double at, double seconds, double offset, uint32_t mob,
                                 int32_t sourceTrack = 1) {
    // Position and offset are passed as SAMPLE64 but the length as a PTU count, hence the call to
    // Ptu for the middle value alone.
    Ptr<OmfImportClip> clip(new OmfImportClip(SAMPLE64(int64_t(at * 48000)), Ptu(int64_t(seconds * 48000)),
                                              SAMPLE64(int64_t(offset * 48000)), 7, mob, mob, sourceTrack, 0));
    t->AddClip(clip);
    return clip;
  }

  TimeDomain saved;
  Seam seam;
  ContainerOfOmfEdls edls;
};

// Kind 0 has tracks 3, 4, 7 and 9, so 3 is subtracted and they become 0, 1, 4 and 6. The two
// tracks of kind 1, numbered 2 and 5, both end on index 0. Track 1 of kind 3 gives no clip and
// does not lower the base of the others.
TEST_F(OmfClipPushTest, TrackNumbersBecomeIndexesFromTheLowestOfTheirKind) {
  Ptr<OmfCompositionMob> c = Composition(1);
  for (int32_t n : {3, 4, 7}) Clip(Track(c, n, 0), 0, 1, 0, 100 + uint32_t(n));
  Clip(Track(c, 2, 1), 0, 1, 0, 200);
  Clip(Track(c, 5, 1), 0, 1, 0, 201);
  Ptr<OmfTrack> named = Track(c, 9, 0);
  std::u16string name = u"Dialogue";
  std::copy(name.begin(), name.end(), named->name);
  Clip(named, 0, 1, 0, 300);
  Ptr<OmfTrack> illegal = Track(c, 1, 3);
  Clip(illegal, 0, 1, 0, 400);
  edls.Add(c);
  edls.Add(Composition(2, 1));  // plain: reached only through clips
  // Add appends, so the second element is the composition with marker 1. Its clip must not appear
  // among those placed, as no clip refers to it.
  Clip(Track(*std::next(edls.begin()), 1, 0), 0, 1, 0, 500);
  ASSERT_TRUE(OmfImportPushClips(edls, &seam, OmfImportOptions()));
  std::vector<std::pair<int32_t, int32_t>> placed;
  for (const Recorded& r : seam.clips) placed.emplace_back(r.kind, r.track);
  EXPECT_EQ(placed, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {0, 4}, {1, 0}, {1, 0}, {0, 6}}));
  // Only the track that has a name is announced; the unnamed ones are known just by the index in
  // their clips.
  EXPECT_EQ(seam.tracks, std::vector<std::string>{"0:6:Dialogue"});
  ASSERT_EQ(seam.rates.size(), 1u);
  EXPECT_EQ(seam.rates[0].GetNumerator(), 25);
  // Without media a clip carries the foreign identity of its source mob and track.
  EXPECT_EQ(seam.clips[0].guid, OmfForeignGuid(7, 103, 103, 1));
  EXPECT_FALSE(OmfImportPushClips(edls, nullptr, OmfImportOptions()));
}

// The outer clip starts at 100 s and plays the nested sequence from 4 s, which holds clips at 0 to
// 6 s and 6 to 12 s. The first piece is what is left of the first clip, 2 s at 100; the second is
// the whole 6 s clip at 102.
TEST_F(OmfClipPushTest, ANestedCompositionIsCutIntoPiecesAndOnlyTheFirstFadesIn) {
  Ptr<OmfCompositionMob> nested = Composition(50, 1);
  nested->name = "Scene 4";
  Ptr<OmfTrack> inner = Track(nested, 1, 0);
  Clip(inner, 0, 6, 1, 601);
  Clip(inner, 6, 6, 2, 602);
  edls.Add(nested);
  // With 8 s the outer clip ends at 12 s of the nested sequence, exactly where its last clip ends.
  // With 10 s it would need material up to 14 s, so the last piece stops 2 s before the outer clip
  // does.
  for (const double outerLength : {8.0, 10.0}) {
    SCOPED_TRACE(outerLength);
    ContainerOfOmfEdls set;
    // Both passes share the same nested composition, so the first push must not change it or the
    // second would get other numbers.
    set.Add(nested);
    Ptr<OmfCompositionMob> top = Composition(1);
    Ptr<OmfImportClip> outer = Clip(Track(top, 1, 0), 100, outerLength, 4, 50);
    outer->fadeInLength = Ptu(4800);
    outer->fadeOutLength = Ptu(9600);
    outer->gain = -60;
    set.Add(top);
    seam.clips.clear();
    OmfImportOptions options;
    // With this choice the pieces carry the name of the nested composition, here "Scene 4".
    options.clipName = OmfImportOptions::kClipNameSubclip;
    ASSERT_TRUE(OmfImportPushClips(set, &seam, options));
    ASSERT_EQ(seam.clips.size(), 2u);
    const Recorded& a = seam.clips[0];
    const Recorded& b = seam.clips[1];
    EXPECT_EQ(a.position, 100 * 48000);
    EXPECT_EQ(a.length, 2 * 48000);
    EXPECT_EQ(a.sourceIn, 5 * 48000);  // 4 s into a clip that starts 1 s into its source
    EXPECT_EQ(a.guid, OmfForeignGuid(7, 601, 601, 1));
    EXPECT_EQ(b.position, 102 * 48000);
    EXPECT_EQ(b.length, 6 * 48000);
    EXPECT_EQ(b.sourceIn, 2 * 48000);
    EXPECT_EQ(a.fadeIn, 4800);
    EXPECT_EQ(b.fadeIn, -1);
    EXPECT_EQ(a.fadeOut, -1);
    // The fade-out belongs to the end of the outer clip. It goes to the last piece only if that
    // piece reaches the end: 102 + 6 = 108 matches 100 + 8, but not 100 + 10.
    EXPECT_EQ(b.fadeOut, outerLength == 8.0 ? 9600 : -1);
    EXPECT_EQ(a.name, u"Scene 4");
  }
}

// The walk goes from the top into A, then into B, where it meets A a second time and must stop
// instead of descending forever.
TEST_F(OmfClipPushTest, ACompositionThatContainsItselfEndsWithALogLineAndAnOfflineClip) {
  // The capture has to exist before the push, or the log line would be written unseen.
  LogCapture log;
  Ptr<OmfCompositionMob> a = Composition(10, 1);
  Ptr<OmfCompositionMob> b = Composition(11, 1);
  Clip(Track(a, 1, 0), 0, 5, 0, 11);  // A plays B
  Clip(Track(b, 1, 0), 0, 5, 0, 10);  // B plays A
  Ptr<OmfCompositionMob> top = Composition(1);
  Clip(Track(top, 1, 0), 0, 5, 0, 10);
  edls.Add(a);
  edls.Add(b);
  edls.Add(top);
  ASSERT_TRUE(OmfImportPushClips(edls, &seam, OmfImportOptions()));
  EXPECT_TRUE(log.Contains("contains itself"));
  // B's clip that points back at A stays as a clip of A's identity, offline.
  ASSERT_EQ(seam.clips.size(), 1u);
  EXPECT_EQ(seam.clips[0].guid, OmfForeignGuid(7, 10, 10, 1));
  EXPECT_EQ(seam.clips[0].length, 5 * 48000);
}

// The top clip at 10 s covers 6 s of the middle composition. Its first 3 s lead one level deeper
// to mob 701 at 10 s; the walk must then return to the middle level and place mob 702 at 10 + 3 =
// 13 s.
TEST_F(OmfClipPushTest, APieceThatIsItselfNestedDoesNotEndTheWalk) {
  // The outer clip covers a nested sequence, then a plain clip: both are placed.
  Ptr<OmfCompositionMob> inner = Composition(60, 1);
  Clip(Track(inner, 1, 0), 0, 3, 0, 701);
  Ptr<OmfCompositionMob> middle = Composition(61, 1);
  Ptr<OmfTrack> mt = Track(middle, 1, 0);
  Clip(mt, 0, 3, 0, 60);   // the inner composition
  Clip(mt, 3, 3, 0, 702);  // a plain clip after it
  Ptr<OmfCompositionMob> top = Composition(1);
  Clip(Track(top, 1, 0), 10, 6, 0, 61);
  edls.Add(inner);
  edls.Add(middle);
  edls.Add(top);
  ASSERT_TRUE(OmfImportPushClips(edls, &seam, OmfImportOptions()));
  ASSERT_EQ(seam.clips.size(), 2u);
  EXPECT_EQ(seam.clips[0].guid, OmfForeignGuid(7, 701, 701, 1));
  EXPECT_EQ(seam.clips[0].position, 10 * 48000);
  EXPECT_EQ(seam.clips[1].guid, OmfForeignGuid(7, 702, 702, 1));
  EXPECT_EQ(seam.clips[1].position, 13 * 48000);
  EXPECT_EQ(seam.clips[1].length, 3 * 48000);
}

// A track number within the channel count gives the channel one below it: 4 of 4 gives 3. Numbers
// outside it fall back to channel 0, as 5 of 4 and 0 of 4 do.
TEST_F(OmfClipPushTest, TheChannelFollowsTheSourceTrackCountedFromOne) {
  struct Case {
    int32_t channels, track, channel;
  } cases[] = {{1, 1, 0}, {1, 5, 0}, {2, 1, 0}, {2, 2, 1}, {4, 5, 0}, {4, 4, 3}, {4, 0, 0}};
  for (const Case& c : cases) {
    Ptr<VMedia> media(new RampSound(10, c.channels, 0));
    EXPECT_EQ(ChooseBestSourceChannelForOmfClip(media, c.track), c.channel) << c.channels << " " << c.track;
  }
  // Without media the track still names the channel, counted from one.
  EXPECT_EQ(ChooseBestSourceChannelForOmfClip(Ptr<VMedia>(), 3), 2);
  // 515 is 512 + 3 and must give the same channel as track 3.
  EXPECT_EQ(ChooseBestSourceChannelForOmfClip(Ptr<VMedia>(), 515), 2) << "a picture track's key";
  EXPECT_EQ(ChooseBestSourceChannelForOmfClip(Ptr<VMedia>(), 0), 0);
  EXPECT_EQ(ChooseBestSourceChannelForOmfClip(Ptr<VMedia>(), -1), 0) << "the whole mob";
}

// A master-mob emulator over file mobs of the given lengths (samples), each registered
// with the seam under its foreign identity.
Ptr<OmfMasterMobEmulator> Master(Seam& seam, uint32_t id, const std::vector<int64_t>& lengths, const char* name) {
  Ptr<OmfMasterMobEmulator> e(new OmfMasterMobEmulator());
  e->key.mobPrefix = 7;
  e->key.mobMajor = id;
  e->key.mobMinor = id;
  e->key.track = 1;
  std::snprintf(e->name, sizeof(e->name), "%s", name);
  // File mob ids are derived from the master's: master 3 has file mobs from 31 on, so they do not
  // collide with the masters' own ids.
  uint32_t file = id * 10;
  for (const int64_t n : lengths) {
    ++file;
    // The media is registered for the whole mob (track -1), while the source channel below names
    // track 1. The lookup must therefore also try the identity without a track.
    seam.media[OmfForeignGuid(7, file, file, -1).ToString()] = Ptr<VMedia>(new RampSound(n, 1, float(file) * 1e5f));
    // Offset 0 with length 0 stands for the entire media, so the master becomes as long as its
    // file mob.
    e->AddSourceChannel(0, 0, 7, file, file, 1, -1, 1);
  }
  return e;
}

// With no composition to place, the masters follow one another on track 0: 10 s at 0, 5 s at 10,
// 20 s at 15. The order is that of the mob ids, not of names or lengths.
TEST_F(OmfClipPushTest, AFileOfMasterMobsOnlyLaysThemEndToEnd) {
  Ptr<SortedMasterMobs> set = seam.GetSortedMasterMobs();
  set->GetMobs().Insert(Ptr<VObject>(Master(seam, 1, {480000}, "ten")));
  set->GetMobs().Insert(Ptr<VObject>(Master(seam, 2, {240000}, "five")));
  set->GetMobs().Insert(Ptr<VObject>(Master(seam, 3, {960000}, "twenty")));
  ASSERT_TRUE(OmfImportPushClips(edls, &seam, OmfImportOptions()));
  ASSERT_EQ(seam.clips.size(), 3u);
  const int64_t starts[] = {0, 10, 15};
  const int64_t lengths[] = {10, 5, 20};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seam.clips[i].position, starts[i] * 48000);
    EXPECT_EQ(seam.clips[i].length, lengths[i] * 48000);
    EXPECT_EQ(seam.clips[i].track, 0);
  }
  EXPECT_EQ(seam.clips[0].name, u"ten");
  EXPECT_EQ(seam.clips[2].guid, OmfForeignGuid(7, 3, 3, 1));
  // The test registered only file mob 31 for this master, so finding media under the master's own
  // identity shows that the import added it.
  EXPECT_TRUE(seam.GetMediaFromGuid(OmfForeignGuid(7, 3, 3, 1), nullptr));
}

// The pieces give 1,000 + 500 + 0 samples. The third starts at 5,000 in a sound of 4,000, so it
// adds nothing and does not make the whole fail.
TEST_F(OmfClipPushTest, AMasterMobSoundPlaysItsPiecesOneAfterAnother) {
  Ptr<OmfMasterMobEmulator> e(new OmfMasterMobEmulator());
  e->AddSourceChannel(0, 1000, 7, 41, 41, 1, 48000, 1);     // 1,000 samples from 0
  e->AddSourceChannel(200, 500, 7, 42, 42, 1, 48000, 1);    // 500 samples from 200
  e->AddSourceChannel(5000, 0, 7, 43, 43, 1, 48000, 1);     // starts past its media's end
  seam.media[OmfForeignGuid(7, 41, 41, -1).ToString()] = Ptr<VMedia>(new RampSound(4000, 1, 0));
  // This one is registered with its track, the other two for the whole mob, so both forms of
  // lookup are used. The bases 0, 1e6 and 2e6 tell which piece a sample came from.
  seam.media[OmfForeignGuid(7, 42, 42, 1).ToString()] = Ptr<VMedia>(new RampSound(4000, 1, 1e6f));
  seam.media[OmfForeignGuid(7, 43, 43, -1).ToString()] = Ptr<VMedia>(new RampSound(4000, 1, 2e6f));
  Ptr<VMedia> media = CreateMasterMobMedia(*e, &seam);
  auto* sound = dynamic_cast<VSound*>(media.get());
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->GetNumSamples(), 1500);
  std::vector<float> out(700);
  // The read crosses from one piece to the next: 100 samples, 900 to 999, from the first, then 200
  // from the second, which starts at its sample 200 and so ends at 399.
  ASSERT_TRUE(sound->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(900)), 300, 0, 4));
  EXPECT_EQ(out[0], 900.0f);
  EXPECT_EQ(out[99], 999.0f);
  EXPECT_EQ(out[100], 1e6f + 200.0f);
  EXPECT_EQ(out[299], 1e6f + 399.0f);
  // 900 + 700 is 1,600, beyond the 1,500 available, so the read is refused even though its first
  // 600 samples exist.
  EXPECT_FALSE(sound->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(900)), 700, 0, 4));
  char16_t name[300];
  ASSERT_TRUE(sound->GetFilename(name));
  EXPECT_EQ(std::u16string(name), u"Omf Master-Mob multiple audio source");
  // A piece whose media is missing leaves the master mob without media.
  e->AddSourceChannel(0, 0, 7, 44, 44, 1, 48000, 1);
  EXPECT_FALSE(CreateMasterMobMedia(*e, &seam));
}

// Long positions show rounding or overflow that short ones hide. The first gives 1,727,998,272
// samples through a product of about 5.2e13, which needs 64 bits. A rate of -1 means the project's
// frames: 25 of them at 25 a second are 48,000 samples.
TEST_F(OmfClipPushTest, PieceOffsetsConvertExactlyAtAnyRate) {
  // 29.97 frames into 48 kHz at 10 hours: 1,078,920 frames of 1001/30000 s.
  EXPECT_EQ(OmfEditUnitsToSamples(1078920, 30000, 1001), int64_t(1078920) * 1001 * 48000 / 30000);
  // 44.1 kHz at 6 hours.
  EXPECT_EQ(OmfEditUnitsToSamples(int64_t(44100) * 21600, 44100, 1), int64_t(48000) * 21600);
  // An unset rate is the project's frames.
  EXPECT_EQ(OmfEditUnitsToSamples(25, -1, 1), 48000);
  // A rate of zero gives position 0 instead of a division by zero, unlike -1, which selects the
  // project's rate.
  EXPECT_EQ(OmfEditUnitsToSamples(25, 0, 1), 0);
}

}  // namespace
