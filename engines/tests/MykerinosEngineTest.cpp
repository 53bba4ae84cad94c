// The DSP-card engine and its mixer over the simulated card, block by block: start-up
// against the cards that are and are not there, the play-stream slots, the gain matrix
// under mute, monitoring and recording, what the card plays against the offline mix,
// the jog servo, settling, and the engine's small refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "engines/MykerinosEngine.h"
#include "engines/MykerinosMixer.h"
#include "engines/MykerinosSetupValues.h"
#include "mixer/Mixer.h"
#include "mixer/tests/MixerTestSupport.h"
#include "platform/DspCard.h"
#include "platform/tests/ScopedTempFolder.h"
#include "platform/tests/StreamBytes.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/model/VideoTrack.h"

namespace {

// Searches the lines the headless UI has kept for the text as a substring, so a test can name just
// the telling part of a longer message. An empty transcript gives false.
bool Shown(const HeadlessUI& ui, const std::u16string& text) {
  for (const std::u16string& line : ui.Transcript()) {
    if (line.find(text) != std::u16string::npos) return true;
  }
  return false;
}

/// An engine over a simulated card served by the test, with its mixer.
struct CardRig {
  // The members are built before this body runs, so the scratch config folder and the manual clock
  // are in place when prepare is called. Prepare runs before the engine is made, which lets a test
  // store settings for Start to find. The factory captures setup by value because the engine holds
  // it beyond the life of this argument.
  explicit CardRig(plat::SimDspCardSetup setup = {}, bool start = true, const std::function<void()>& prepare = {}) {
    SetGlobalUI(&ui);
    if (prepare) prepare();
    engine = Ptr<MykerinosEngine>(new MykerinosEngine([this, setup] {
      auto c = std::make_shared<plat::SimDspCard>(setup);
      card = c.get();
      return c;
    }));
    // The result of Start is kept rather than asserted, since a constructor cannot stop the test.
    // Tests that depend on it check started themselves.
    if (start) {
      started = engine->Start();
      engine->CreateMixer(Ptr<Mixer>());
      mixer = PtrCast<MykerinosMixer>(engine->GetMixer());
    }
  }
  // The body runs while the members are still alive, so the engine shuts down with its UI, log and
  // clock in place. The global UI pointer is cleared last, before the ui member it points to is
  // destroyed.
  ~CardRig() {
    engine->Shutdown();
    SetGlobalUI(nullptr);
  }
  // Sources are numbered with the play streams first and the live inputs after them. With the 16
  // streams used here, stream 0 is source 0 and input 0 is source 16.
  float Gain(int32_t source, int32_t output) const { return card->GetGain(uint32_t(source), uint32_t(output)); }
  int64_t CardPosition() const {
    int64_t p = 0;
    card->GetPosition(p);
    return p;
  }

  // The order of these members matters. They are built from top to bottom and destroyed in
  // reverse, so the mixer and engine, declared below the config folder, clock, mute model, log and
  // UI, drop their references before those go.
  ScopedConfigFolder config;
  ScopedManualClock clock;
  ScopedMuteSoloModel studio;
  LogCapture log{"orvix-dsp-engine"};
  HeadlessUI ui;
  // Not owned: the factory sets it from the shared pointer that it hands to the engine.
  plat::SimDspCard* card = nullptr;
  Ptr<MykerinosEngine> engine;
  Ptr<MykerinosMixer> mixer;
  bool started = false;
};

// One start-up situation: the hardware the simulated card reports, the failures it is told to
// produce, and what Start and the channel counts should then give. A null message means the
// transcript is not checked. The inputs and outputs are also checked when Start fails.
struct StartCase {
  const char* what;
  bool makeCard;
  bool board, host, daughter, openFails, mixerFails;
  const char* answer;  // to the board-or-host question, or null
  bool starts;
  const char16_t* message;
  int32_t inputs, outputs;
};

TEST(MykerinosEngine, StartUsesTheCardThatIsThereAndFailsWithoutOne) {
  // The question about which device to use is expected just in the two rows that have both a board
  // and a host, so those two carry an answer. A missing daughter card is not a failure: the engine
  // starts with 0 inputs and 2 outputs. The failing rows still expect the counts 2 and 2.
  const StartCase cases[] = {
      {"board", true, true, false, true, false, false, nullptr, true, nullptr, 2, 2},
      {"host only", true, false, true, true, false, false, nullptr, true, nullptr, 2, 2},
      {"both, board chosen", true, true, true, true, false, false, "yes", true, u"as processing engine", 2, 2},
      {"both, host chosen", true, true, true, true, false, false, "no", true, u"as processing engine", 2, 2},
      {"no daughter card", true, true, false, false, false, false, nullptr, true,
       u"Cannot find AES/EBU Daughter card, only 2 outputs will be available", 0, 2},
      {"no manager", false, true, false, true, false, false, nullptr, false, u"Manager: Create failed", 2, 2},
      {"neither board nor host", true, false, false, true, false, false, nullptr, false,
       u"WARNING: No Mykerinos card is present.", 2, 2},
      {"no supported card", true, true, false, true, true, false, nullptr, false,
       u"Manager: No supported sound card present", 2, 2},
      {"card mixer fails", true, true, false, true, false, true, nullptr, false, nullptr, 2, 2},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedConfigFolder config;
    ScopedManualClock clock;
    HeadlessUI ui;
    SetGlobalUI(&ui);
    // The answer must be queued before Start, which asks the question and needs the reply at once.
    // Copying char by char into char16_t is enough for the plain ASCII words in the table.
    if (c.answer) ui.PushAnswer(std::u16string(c.answer, c.answer + std::strlen(c.answer)));
    plat::SimDspCardSetup setup;
    setup.board = c.board;
    setup.host = c.host;
    setup.daughterCard = c.daughter;
    setup.openFails = c.openFails;
    setup.mixerFails = c.mixerFails;
    // Stays null when the factory returns no card, and in the other failing rows the engine ends
    // up holding none, so the pointer is followed just where the row expects a start.
    plat::SimDspCard* card = nullptr;
    Ptr<MykerinosEngine> engine(new MykerinosEngine([&]() -> std::shared_ptr<plat::DspCard> {
      if (!c.makeCard) return nullptr;
      auto made = std::make_shared<plat::SimDspCard>(setup);
      card = made.get();
      return made;
    }));
    EXPECT_EQ(engine->Start(), c.starts);
    // A failed start must leave the engine without a card even if the factory had made one, as in
    // the rows where opening or the card's mixer fails.
    EXPECT_EQ(engine->GetCard() != nullptr, c.starts);
    if (c.message) {
      EXPECT_TRUE(Shown(ui, c.message));
    }
    EXPECT_EQ(engine->GetNumInputChannels(), c.inputs);
    EXPECT_EQ(engine->GetNumOutputChannels(), c.outputs);
    if (c.starts) {
      EXPECT_TRUE(card->IsAttached());
      EXPECT_EQ(card->IsOpen(), true);
    }
    // Without a card the transport answers without touching one.
    EXPECT_TRUE(engine->Play());
    EXPECT_TRUE(engine->Stop());
    // Shutdown has to succeed after a failed start too, so a caller can use the same way out in
    // both cases.
    EXPECT_TRUE(engine->Shutdown());
    SetGlobalUI(nullptr);
  }
}

TEST(MykerinosEngine, SixteenPlayStreamsTakeSixteenAudioTracksAndFreedSlotsAreReusedLowestFirst) {
  CardRig rig;
  ASSERT_TRUE(rig.started);
  ASSERT_TRUE(rig.mixer);
  EXPECT_EQ(rig.mixer->GetPlayStreamCount(), 16);
  std::vector<Ptr<AudioTrack>> tracks;
  for (int32_t i = 0; i < 16; ++i) {
    tracks.push_back(PatternTrack(i, i));
    EXPECT_GE(rig.mixer->AddTrack(AsTrack(tracks.back())), 0) << i;
    EXPECT_EQ(rig.mixer->GetSlotOf(AsTrack(tracks.back())), i);
    EXPECT_TRUE(rig.card->IsStreamEnabled(uint32_t(i)));
    // Adding a track opens the route from its stream to its own output at full gain, with no
    // separate call to apply the monitor mode.
    EXPECT_EQ(rig.Gain(i, tracks.back()->GetRouting()), 1.0f);
  }
  Ptr<AudioTrack> extra = PatternTrack(16, 16);
  // Refusal is reported twice: -1 for the caller and a message for the user. The refused track
  // must hold no slot, and stream 16, the first index past the range in use, must stay off.
  EXPECT_EQ(rig.mixer->AddTrack(AsTrack(extra)), -1);
  EXPECT_TRUE(Shown(rig.ui, MykerinosMixer::kNoStreamMessage));
  EXPECT_EQ(rig.mixer->GetSlotOf(AsTrack(extra)), -1);
  EXPECT_FALSE(rig.card->IsStreamEnabled(16));
  // Added while the 16 streams are taken, which shows that the stream limit is applied to audio
  // tracks and not to tracks in general.
  Ptr<VideoTrack> video(new VideoTrack());
  EXPECT_EQ(rig.mixer->AddTrack(Ptr<VTrack>(video.get())), 1) << "a video track needs no play stream";
  EXPECT_EQ(rig.mixer->GetVideoTrack().get(), video.get());

  // Removing frees the slot and silences its route; the others keep playing.
  const int32_t output5 = tracks[5]->GetRouting();
  const int32_t output9 = tracks[9]->GetRouting();
  // Slot 9 is freed before slot 5, yet the next track is expected in 5. That tells lowest-first
  // apart from reusing slots in the order they were freed.
  EXPECT_TRUE(rig.mixer->RemoveTrack(AsTrack(tracks[9])));
  EXPECT_TRUE(rig.mixer->RemoveTrack(AsTrack(tracks[5])));
  EXPECT_FALSE(rig.mixer->GetSlotTrack(5));
  EXPECT_EQ(rig.Gain(5, output5), 0.0f);
  EXPECT_EQ(rig.Gain(9, output9), 0.0f);
  EXPECT_TRUE(rig.log.Contains("###MYKERINOS removing playstreams"));
  EXPECT_TRUE(rig.log.Contains("Play stream back 15"));
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(rig.card->IsStreamEnabled(uint32_t(i)), i != 5 && i != 9) << i;
  // The next audio tracks take the lowest free slots, then the streams are full again.
  EXPECT_GE(rig.mixer->AddTrack(AsTrack(extra)), 0);
  EXPECT_EQ(rig.mixer->GetSlotOf(AsTrack(extra)), 5);
  Ptr<AudioTrack> another = PatternTrack(17, 17);
  EXPECT_GE(rig.mixer->AddTrack(AsTrack(another)), 0);
  EXPECT_EQ(rig.mixer->GetSlotOf(AsTrack(another)), 9);
  Ptr<AudioTrack> refused = PatternTrack(18, 18);
  EXPECT_EQ(rig.mixer->AddTrack(AsTrack(refused)), -1);
  // A track the mixer never routed is not removed.
  Ptr<AudioTrack> stranger = PatternTrack(19, 19);
  // A routing of -1 stands for a track with no output. RemoveTrack answers false for it instead of
  // freeing some slot.
  stranger->SetRouting(-1);
  EXPECT_FALSE(rig.mixer->RemoveTrack(AsTrack(stranger)));
  // Removing every track silences every route and stops the streams.
  rig.mixer->RemoveAllTracks();
  // The gains in this test are 0 or 1, so the sum over the two outputs is 0 exactly when both
  // routes are closed.
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_FALSE(rig.mixer->GetSlotTrack(i));
    EXPECT_FALSE(rig.card->IsStreamEnabled(uint32_t(i)));
    EXPECT_EQ(rig.Gain(i, 0) + rig.Gain(i, 1), 0.0f) << i;
  }
}

TEST(MykerinosEngine, GainMatrixFollowsMuteMonitorModeArmingAndTheRecordPass) {
  // Track 0 (stream 0, left) muted, track 1 (stream 1, right) not; input 0 armed,
  // input 1 not. Inputs are sources 16 and 17, each to its own output.
  struct Row {
    const char* what;
    int32_t mode;
    float muted, open, armedInput, idleInput;
  };
  // Mode 0 is the one row that keeps the mute on the card; modes 1 to 3 play the muted stream at
  // full gain. The armed input is heard in modes 0 and 2, and the idle input in none of the four.
  const Row rows[] = {
      {"mode 0: input", 0, 0.0f, 1.0f, 1.0f, 0.0f},
      {"mode 1: sync", 1, 1.0f, 1.0f, 0.0f, 0.0f},
      {"mode 2: mix", 2, 1.0f, 1.0f, 1.0f, 0.0f},
      {"mode 3: play", 3, 1.0f, 1.0f, 0.0f, 0.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CardRig rig;
    ASSERT_TRUE(rig.started);
    Ptr<AudioTrack> muted = PatternTrack(0, 0);
    Ptr<AudioTrack> open = PatternTrack(1, 1);
    ASSERT_GE(rig.mixer->AddTrack(AsTrack(muted)), 0);
    ASSERT_GE(rig.mixer->AddTrack(AsTrack(open)), 0);
    ASSERT_EQ(muted->GetRouting(), 0);
    ASSERT_EQ(open->GetRouting(), 1);
    // Muting closes the route at once, whatever the mode. Applying a monitor mode afterwards
    // rebuilds the gains, so in modes 1 to 3 the SetMonitorMode call below brings this stream back
    // from 0 to 1.
    rig.mixer->MuteTrack(AsTrack(muted), true);
    EXPECT_EQ(rig.Gain(0, 0), 0.0f) << "muting silences the stream";
    // The recorder is armed on input 0 but not added to the mixer, so it takes no play stream and
    // the sources 0 and 1 stay those of the two tracks above.
    Ptr<AudioTrack> recorder = PatternTrack(2, 2);
    ASSERT_TRUE(rig.mixer->ArmTrack(0, AsTrack(recorder)));
    rig.mixer->SetMonitorMode(r.mode);
    EXPECT_EQ(rig.Gain(0, 0), r.muted);
    EXPECT_EQ(rig.Gain(1, 1), r.open);
    EXPECT_EQ(rig.Gain(16, 0), r.armedInput);
    EXPECT_EQ(rig.Gain(17, 1), r.idleInput);
    // Disarming applies the mode again: the input is no longer heard.
    ASSERT_TRUE(rig.mixer->DisarmInput(0));
    EXPECT_EQ(rig.Gain(16, 0), 0.0f);
    // Arming applies the current mode by itself: the input's gain is right again without another
    // SetMonitorMode call.
    ASSERT_TRUE(rig.mixer->ArmTrack(0, AsTrack(recorder)));
    EXPECT_EQ(rig.Gain(16, 0), r.armedInput);
    // Unmuting gives the stream back its gain in every mode.
    rig.mixer->MuteTrack(AsTrack(muted), false);
    EXPECT_EQ(rig.Gain(0, 0), 1.0f);
    // A direct mute wins over the mode until the mode is next applied, so the gain is 0 here even
    // in the modes whose row expects 1 for a muted track.
    rig.mixer->MuteTrack(AsTrack(muted), true);
    EXPECT_EQ(rig.Gain(0, 0), 0.0f);
    rig.mixer->DisarmAll();
  }
  // A record pass in mode 1 takes the mode 0 gains, unless bypassed.
  for (bool bypass : {false, true}) {
    // Outside a pass both runs look the same: mode 1 ignores the mute and keeps the input silent.
    // StartRecording then closes stream 0 and opens input 0, as mode 0 would, while the bypassed
    // run keeps its gains of 1 and 0.
    SCOPED_TRACE(bypass ? "bypassed" : "record pass");
    CardRig rig;
    Ptr<AudioTrack> muted = PatternTrack(0, 0);
    Ptr<AudioTrack> recorder = PatternTrack(2, 2);
    ASSERT_GE(rig.mixer->AddTrack(AsTrack(muted)), 0);
    rig.mixer->MuteTrack(AsTrack(muted), true);
    rig.mixer->SetMonitorMode(Mixer::kMonitorSync);
    ASSERT_TRUE(rig.mixer->ArmTrack(0, AsTrack(recorder)));
    rig.mixer->SetRecordBypass(bypass);
    // The mode is set a second time so that the gains are worked out with the bypass flag already
    // in place. The two checks that follow are the baseline for the change that StartRecording
    // makes.
    rig.mixer->SetMonitorMode(Mixer::kMonitorSync);
    EXPECT_EQ(rig.Gain(0, 0), 1.0f);
    EXPECT_EQ(rig.Gain(16, 0), 0.0f);
    rig.mixer->StartRecording(SAMPLE64(int64_t(0)), 48000, 1, 2);
    EXPECT_EQ(rig.Gain(0, 0), bypass ? 1.0f : 0.0f);
    EXPECT_EQ(rig.Gain(16, 0), bypass ? 0.0f : 1.0f);
    rig.mixer->EndRecording();
    rig.mixer->DisarmAll();
  }
  // A null track is refused.
  CardRig rig;
  EXPECT_THROW(rig.mixer->MuteTrack(Ptr<VTrack>(), true), NonFatalException);
}

// Lets sox decode the file and reads its standard output as raw interleaved 32-bit floats, with no
// header to skip. If the pipe cannot be opened or sox yields nothing, the result is empty and the
// caller's size check fails. The quotes keep a path with spaces in one argument.
std::vector<float> ReadWavWithSox(const std::string& path) {
  const std::string command = "sox -V1 '" + path + "' -t f32 -e floating-point -";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::vector<float> samples;
  if (!pipe) return samples;
  float buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, sizeof(float), 4096, pipe)) > 0) samples.insert(samples.end(), buffer, buffer + n);
  pclose(pipe);
  return samples;
}

TEST(MykerinosEngine, WhatTheCardPlaysIsTheOfflineMixOfTheSameTracksToTheBit) {
  plat::SimDspCardSetup setup;
  setup.blockFrames = 1000;
  CardRig rig(setup);
  ASSERT_TRUE(rig.started);
  // Four bytes per sample is also what the offline MixOutput calls below are given. The two paths
  // must agree on this for a comparison to the bit to make sense.
  ASSERT_TRUE(rig.engine->SetBytesPerSample(4));
  ScopedTempFolder folder("orvix-dsp-wav");
  const std::string wav = (folder / "card.wav").string();
  std::string error;
  ASSERT_TRUE(rig.card->OpenWavFile(wav, error)) << error;

  std::vector<Ptr<AudioTrack>> tracks;
  for (int32_t i = 0; i < 5; ++i) {
    tracks.push_back(PatternTrack(i, 11 * i + 3, 0.3f));
    ASSERT_GE(rig.mixer->AddTrack(AsTrack(tracks.back())), 0);
  }
  rig.mixer->MuteTrack(AsTrack(tracks[3]), true);
  rig.mixer->SetMonitorMode(Mixer::kMonitorInput);  // mutes go to the card

  const int64_t from = 2000;
  // The locate comes first and the outputs are cleared after it, so that sample 0 of what the card
  // has played is frame 2000, the same start the offline mix uses.
  ASSERT_TRUE(rig.engine->StopAt(SAMPLE64(from)));
  rig.card->ClearOutputs();
  ASSERT_TRUE(rig.engine->Play());
  const uint32_t blocks = 30;
  rig.card->RunBlocks(blocks);
  ASSERT_TRUE(rig.card->CloseWavFile(error)) << error;
  // A late request would mean a block played without its data, and the comparison below would then
  // be about timing rather than mixing.
  EXPECT_EQ(rig.card->LateRequests(), 0u);
  // The card asks once per block for each enabled stream, the muted one included, because its mute
  // is a gain and not a stopped stream: 30 blocks times 5 streams make 150 requests.
  EXPECT_EQ(rig.card->Requests(), uint64_t(blocks) * 5);

  // The offline mix: a plain mixer with the same tracks, leaving out the muted one.
  Ptr<Mixer> offline(new Mixer());
  offline->PhysicalOutputsChanged(0, 2);
  for (const Ptr<AudioTrack>& t : tracks) offline->AddTrack(AsTrack(t));
  // The plain mixer has no card to silence a stream, so it must leave muted tracks out of its own
  // sum. It is given no MuteTrack call: the mute set through the card's mixer reaches it without
  // one.
  offline->SetSoftwareMuteAndSolo(true);
  // 30 blocks of 1000 frames give 30000 samples for each output.
  const int32_t count = int32_t(blocks * setup.blockFrames);
  const std::vector<float> played[2] = {rig.card->GetOutput(0), rig.card->GetOutput(1)};
  const std::vector<float> fromFile = ReadWavWithSox(wav);
  // The WAV file holds one channel for each live output of the card, so its frame size comes from
  // the card and not from the engine's two outputs.
  const size_t channels = rig.card->LiveOutputs();  // the card's, of which the engine uses two
  // The file's own floats, read from its data chunk.
  std::vector<float> stored;
  {
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes = StreamBytes<std::vector<char>>(in);
    const std::string text(bytes.begin(), bytes.end());
    // The search starts at byte 12, after the RIFF tag, the size and the WAVE tag. From the tag
    // found, the chunk's length lies 4 bytes on and its samples 8 bytes on.
    const size_t data = text.find("data", 12);
    ASSERT_NE(data, std::string::npos);
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + data + 4, 4);
    ASSERT_EQ(length, uint32_t(count) * channels * 4);
    // Checked before the copy, so that a file shorter than its header claims fails here instead of
    // being read past its end.
    ASSERT_LE(data + 8 + length, bytes.size());
    stored.resize(length / 4);
    std::memcpy(stored.data(), bytes.data() + data + 8, length);
  }
  // Must hold before the loop, which indexes the samples without further checks. The file is
  // interleaved: with 8 channels, sample 3 of output 1 would be at 3 * 8 + 1 = 25.
  ASSERT_EQ(fromFile.size(), size_t(count) * channels) << "sox reads the card's WAV file";
  for (int32_t o = 0; o < 2; ++o) {
    SCOPED_TRACE(o);
    ASSERT_EQ(played[o].size(), size_t(count));
    std::vector<float> expected(size_t(count), 0.0f);
    ASSERT_TRUE(offline->MixOutput(o, expected.data(), SAMPLE64(from), count, 4, false, nullptr, nullptr));
    // Two silent signals would also be equal, so the test demands at least one sample that is not
    // zero on each output.
    bool anyHeard = false;
    for (int32_t i = 0; i < count; ++i) {
      ASSERT_EQ(played[o][size_t(i)], expected[size_t(i)]) << "sample " << i;
      // sox carries samples as 32-bit integers: the same to its precision.
      ASSERT_NEAR(fromFile[size_t(i) * channels + size_t(o)], expected[size_t(i)], 1e-6) << "file sample " << i;
      ASSERT_EQ(stored[size_t(i) * channels + size_t(o)], expected[size_t(i)]) << "stored sample " << i;
      anyHeard |= expected[size_t(i)] != 0.0f;
    }
    EXPECT_TRUE(anyHeard);
  }
  // The muted track is really left out: unmuted, output 1 differs.
  Ptr<Mixer> unmuted(new Mixer());
  // This mixer is not switched to software mute and solo, so its mix includes track 3 although the
  // track is still muted. A result unlike the card's shows that the mute had an audible effect to
  // leave out.
  unmuted->PhysicalOutputsChanged(0, 2);
  for (const Ptr<AudioTrack>& t : tracks) unmuted->AddTrack(AsTrack(t));
  std::vector<float> loud(static_cast<size_t>(count), 0.0f);
  ASSERT_TRUE(unmuted->MixOutput(tracks[3]->GetRouting(), loud.data(), SAMPLE64(from), count, 4, false, nullptr, nullptr));
  EXPECT_NE(loud, played[tracks[3]->GetRouting()]);
}

TEST(MykerinosEngine, JogServoSettlesOnTheTargetAndStops) {
  // Long and short ways in both directions. At 48000 frames a second, 400000 is more than eight
  // seconds away, while 150 and -60 already lie within the 200 frames allowed on arrival.
  const int64_t offsets[] = {48000, -30000, 5000, 150, -60, 400000};
  for (int64_t offset : offsets) {
    SCOPED_TRACE(offset);
    plat::SimDspCardSetup setup;
    setup.blockFrames = 1920;  // one video frame at 25 fps
    CardRig rig(setup);
    ASSERT_TRUE(rig.started);
    const int64_t start = 500000;
    ASSERT_TRUE(rig.engine->StopAt(SAMPLE64(start)));
    rig.engine->JogBy(offset);
    EXPECT_EQ(rig.engine->GetState(), MykerinosEngine::kJogging);
    SAMPLE64 target;
    rig.engine->GetJogTarget(target);
    EXPECT_EQ(target.GetSamples(), double(start + offset));
    int32_t frames = 0;
    int64_t lastMoving = 0;
    // The limit of 1000 video frames, 40 seconds at 25 fps, turns a servo that does not settle
    // into a failed assertion instead of an endless loop.
    while (rig.engine->GetState() == MykerinosEngine::kJogging && frames < 1000) {
      rig.card->RunBlocks(1);
      // The card and the manual clock must advance together: 1920 frames at 48000 a second are
      // 40000 microseconds. Otherwise the engine would see a position that does not fit the time
      // that has passed.
      rig.clock->AdvanceMicroseconds(40000);
      // Read before Jog, because the call that ends the jog also puts the card exactly on the
      // target. This value shows how near the servo had come by itself: within 200 frames, about 4
      // ms.
      lastMoving = rig.CardPosition();
      rig.engine->Jog();
      ++frames;
    }
    ASSERT_EQ(rig.engine->GetState(), MykerinosEngine::kStopped) << "after " << frames << " frames";
    EXPECT_LE(std::llabs(lastMoving - (start + offset)), 200) << "it arrives slowly, close by";
    EXPECT_EQ(rig.engine->GetPlaySpeed(), 0);
    EXPECT_EQ(rig.card->GetVarispeed(), 0.0);
    EXPECT_EQ(rig.engine->GetCurrentTimeValue().GetSamples(), double(start + offset));
    // It stays: the card stands on the target and later frames move nothing.
    rig.card->RunBlocks(5);
    rig.engine->Jog();
    EXPECT_EQ(rig.CardPosition(), start + offset);
    EXPECT_EQ(rig.engine->GetState(), MykerinosEngine::kStopped);
  }
}

TEST(MykerinosEngine, ALocateIsParkedOnceThePositionStopsMoving) {
  CardRig rig;
  // No blocks are run and the manual clock stands still after this, so the time is the same at
  // both PeriodicRoutine calls. It takes two calls to park, since the first has no earlier time to
  // compare with.
  ASSERT_TRUE(rig.engine->StopAt(SAMPLE64(int64_t(96000))));
  EXPECT_TRUE(rig.engine->IsSettlePending());
  rig.engine->PeriodicRoutine();  // remembers the time
  EXPECT_TRUE(rig.engine->IsSettlePending());
  rig.engine->PeriodicRoutine();  // unchanged: parked
  EXPECT_FALSE(rig.engine->IsSettlePending());
  const std::vector<int32_t> commands = rig.card->Commands();
  // back() on an empty vector is undefined, hence the assertion before it.
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), plat::kDspPark);
  // Play clears a pending settle; a range stop sets it.
  ASSERT_TRUE(rig.engine->StopAt(SAMPLE64(int64_t(0))));
  ASSERT_TRUE(rig.engine->Play());
  EXPECT_FALSE(rig.engine->IsSettlePending());
  rig.engine->EndPlayRange();
  EXPECT_TRUE(rig.engine->IsSettlePending());
}

TEST(MykerinosEngine, TransportCommandsAndSpeeds) {
  struct Case {
    int32_t speed;
    int32_t command;
    double varispeed;
    int32_t direction;
  };
  // Speeds are in ten-thousandths, so 5000 is half speed. Normal forward speed uses the plain play
  // command and leaves the varispeed at 0; the others send the magnitude as varispeed and put the
  // sign in the command. Speed 0 counts as forward varispeed at 0.0, so the engine still reports
  // that it is playing.
  const Case cases[] = {{10000, plat::kDspPlay, 0.0, 1},
                        {5000, plat::kDspVarispeedForward, 0.5, 1},
                        {20000, plat::kDspVarispeedForward, 2.0, 1},
                        {0, plat::kDspVarispeedForward, 0.0, 1},
                        {-10000, plat::kDspVarispeedBackward, 1.0, -1},
                        {-5000, plat::kDspVarispeedBackward, 0.5, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    CardRig rig;
    // Starting at 480000, ten seconds in, leaves room to run backwards without meeting the start
    // of the timeline.
    ASSERT_TRUE(rig.engine->StopAt(SAMPLE64(int64_t(480000))));
    ASSERT_TRUE(rig.engine->SetPlaySpeed(c.speed));
    EXPECT_EQ(rig.card->Commands().back(), c.command);
    EXPECT_EQ(rig.card->GetVarispeed(), c.varispeed);
    EXPECT_EQ(rig.engine->GetDirection(), c.direction);
    EXPECT_EQ(rig.engine->GetPlaySpeed(), c.speed);
    EXPECT_TRUE(rig.engine->IsPlaying());
    // The play head runs at the speed between the card's reports.
    const double before = rig.engine->GetCurrentTimeValue().GetSamples();
    // Just the clock moves and no block is run, so the change in time comes from the engine's own
    // reckoning. 100 ms at normal speed are 4800 frames; at -5000 the head must go back by 2400.
    // One frame is allowed for rounding.
    rig.clock->AdvanceMicroseconds(100000);
    EXPECT_NEAR(rig.engine->GetCurrentTimeValue().GetSamples() - before, 4800.0 * c.speed / 10000.0, 1.0);
    ASSERT_TRUE(rig.engine->Stop());
    EXPECT_EQ(rig.card->Commands().back(), plat::kDspPark);
    EXPECT_FALSE(rig.engine->IsPlaying());
  }
  // A play range: range given, stop, locate, play; the range end stops the card there.
  plat::SimDspCardSetup setup;
  // The range ends inside a block on purpose. From 10000, four blocks reach 14000 and the fifth
  // has to stop halfway, at 14500; ten full blocks would have gone on to 20000.
  setup.blockFrames = 1000;
  CardRig rig(setup);
  ASSERT_TRUE(rig.engine->PlayRange(SAMPLE64(int64_t(10000)), SAMPLE64(int64_t(14500))));
  EXPECT_EQ(rig.CardPosition(), 10000);
  EXPECT_EQ(rig.card->Commands().back(), plat::kDspPlay);
  rig.card->RunBlocks(10);
  EXPECT_EQ(rig.CardPosition(), 14500);
  ASSERT_TRUE(rig.engine->StopPlayRange());
  EXPECT_FALSE(rig.engine->IsPlaying());
}

TEST(MykerinosEngine, RatesSampleSizesAndOldRecordTimes) {
  CardRig rig;
  // The rate is a fraction, and the quotient is what counts: 96000 over 2 is taken as 48000. A
  // denominator of 0 is refused.
  struct RateCase {
    int32_t numerator, denominator;
    bool accepted;
  };
  for (const RateCase& c : {RateCase{44056, 1, false}, RateCase{44100, 1, true}, RateCase{192000, 1, true},
                            RateCase{22050, 1, true}, RateCase{48000, 0, false}, RateCase{96000, 2, true},
                            RateCase{12000, 1, false}}) {
    SCOPED_TRACE(c.numerator);
    EXPECT_EQ(rig.engine->SetSampleRate({c.numerator, c.denominator}), c.accepted);
  }
  EXPECT_TRUE(rig.log.Contains("Sample Rate not supported 44056.000000"));
  // Sets a known rate again after the table, since the frame counts further down assume 48000 a
  // second.
  ASSERT_TRUE(rig.engine->SetSampleRate({48000, 1}));
  EXPECT_EQ(rig.card->GetRateCode(), 6);

  struct SizeCase {
    int32_t bytes;
    bool accepted;
    int32_t format;
  };
  // For the accepted sizes the format code is 4 minus the bytes: 1 byte gives 3, 4 bytes give 0.
  // The format in the two refused rows is not looked at.
  for (const SizeCase& c : {SizeCase{1, true, 3}, SizeCase{2, true, 2}, SizeCase{3, true, 1}, SizeCase{4, true, 0},
                            SizeCase{5, false, 0}, SizeCase{0, false, 0}}) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(rig.engine->SetBytesPerSample(c.bytes), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(rig.engine->GetFormatCode(), c.format);
    }
  }
  EXPECT_TRUE(rig.log.Contains("Mykerinos engine only supports 8, 16,24 and 32 bit samples"));
  EXPECT_TRUE(rig.log.Contains("Invalid bytes per sample 0"));
  ASSERT_TRUE(rig.engine->SetBytesPerSample(2));

  // Half a second back at 25 fps is more than 12 frames: recorded from now.
  ASSERT_TRUE(rig.engine->StopAt(SAMPLE64(int64_t(480000))));
  // At 48000 and 25 fps a video frame is 1920 samples, so 24000 samples are 12.5 frames, just over
  // the limit of 12. The call still succeeds, but the recording starts at the present 480000
  // instead of 456000.
  ASSERT_TRUE(rig.engine->RecordAt(SAMPLE64(int64_t(480000 - 24000))));
  EXPECT_TRUE(rig.log.Contains("when is too old 456000 vs 480000"));
  EXPECT_TRUE(rig.engine->IsRecording());
  EXPECT_EQ(rig.engine->GetCurrentTimeValue().GetSamples(), 480000.0);
  EXPECT_EQ(rig.card->Commands().back(), plat::kDspRecord);
  ASSERT_TRUE(rig.engine->Stop());
  EXPECT_EQ(rig.card->Commands().back(), plat::kDspStop) << "a recording stops rather than parks";
  // Single inputs cannot be armed on this engine, and it says so.
  EXPECT_FALSE(rig.engine->ArmInput(0));
  EXPECT_TRUE(rig.log.Contains("ARM NOT YET IMPLENETED"));
}

TEST(MykerinosEngine, VsyncInterruptsReachTheInstalledCallbackOnTheVsyncThread) {
  CardRig rig;
  // The callback runs on the v-sync thread and the check on this one, so the count is read and
  // written under this lock.
  std::mutex lock;
  std::condition_variable seen;
  int calls = 0;
  rig.engine->SetVsyncCallback([&] {
    std::lock_guard<std::mutex> g(lock);
    ++calls;
    seen.notify_all();
  });
  rig.card->FireVsync();
  rig.card->FireVsync();
  std::unique_lock<std::mutex> g(lock);
  // The predicate is tested before waiting, so interrupts handled before this line are not missed.
  // The ten seconds are real time and are used up just when a call fails to arrive.
  EXPECT_TRUE(seen.wait_for(g, std::chrono::seconds(10), [&] { return calls == 2; }));
  // Released before the engine is called again, because the callback takes the same lock on the
  // other thread.
  g.unlock();
  // The callback refers to locals that are declared after the rig and so destroyed before it. It
  // must be gone by then; removing it here also makes the next interrupt the unhandled one.
  rig.engine->SetVsyncCallback({});
  rig.card->FireVsync();
  // The log is read after this, when the third interrupt has been dealt with. Reading it sooner
  // would race with the v-sync thread.
  rig.engine->Shutdown();  // the v-sync thread ends after its messages
  EXPECT_TRUE(rig.log.Contains("Unhandled V-Sync Interrupt"));
}

TEST(MykerinosEngine, RecordedInputBlocksReachTheMixersRecordPath) {
  CardRig rig;
  // Input 0 carries a ramp that starts again every 100 frames, from 0 to 0.495: frame 150 gives 50
  // / 200 = 0.25. The other inputs are silent.
  rig.card->SetInputSignal([](uint32_t input, int64_t frame) { return input == 0 ? float(frame % 100) / 200.0f : 0.0f; });
  Ptr<AudioTrack> recorder = PatternTrack(0, 0);
  ASSERT_TRUE(rig.mixer->ArmTrack(0, AsTrack(recorder)));
  ASSERT_TRUE(rig.engine->RecordAt(SAMPLE64::Undefined()));
  rig.card->RunBlocks(3);
  EXPECT_GT(rig.card->GetOutput(0).size(), 0u);
  // The armed input is heard through its monitor route in mode 1 while recording.
  EXPECT_EQ(rig.Gain(16, 0), 1.0f);
  ASSERT_TRUE(rig.engine->Stop());
  rig.engine->Shutdown();  // the record thread ends after the end notices
  EXPECT_FALSE(rig.engine->IsRecording());
}

}  // namespace

namespace {

TEST(MykerinosEngine, RestartTakesTheCountsTheCardHasAndTheMixerFollows) {
  CardRig rig;
  ASSERT_TRUE(rig.started);
  EXPECT_EQ(rig.engine->GetPeakLoad(), 0.0);
  // The arguments are inputs, outputs and play streams, in that order. The mixer made before the
  // restart is kept and must take on the new output and stream counts.
  ASSERT_TRUE(rig.engine->Restart(4, 6, 8));
  EXPECT_EQ(rig.engine->GetNumInputChannels(), 4);
  EXPECT_EQ(rig.engine->GetNumOutputChannels(), 6);
  EXPECT_EQ(rig.mixer->GetPlayStreamCount(), 8);
  EXPECT_EQ(rig.mixer->GetNumPhysicalOutputs(), 6);
  std::vector<Ptr<AudioTrack>> tracks;
  // Nine tracks for eight streams: the first eight are accepted and the ninth is refused, which
  // shows that the new limit is in force.
  for (int32_t i = 0; i < 9; ++i) {
    tracks.push_back(PatternTrack(i, i));
    EXPECT_EQ(rig.mixer->AddTrack(AsTrack(tracks.back())) >= 0, i < 8) << i;
  }
  // The load is the streams in use as a share of what the card offers, not of the 8 the engine
  // asked for: 100 * 8 / 128 = 6.25 percent. The refused ninth track does not count.
  EXPECT_DOUBLE_EQ(rig.engine->GetPeakLoad(), 100.0 * 8 / 128);
  // Counts beyond the card's stay as they were.
  ASSERT_TRUE(rig.engine->Restart(99, 2, 500));
  EXPECT_EQ(rig.engine->GetNumInputChannels(), 4);
  EXPECT_EQ(rig.engine->GetNumOutputChannels(), 2);
  EXPECT_EQ(rig.mixer->GetPlayStreamCount(), 8);
  rig.mixer->RemoveAllTracks();
}

TEST(MykerinosEngine, PeriodicRoutineWarnsWhenAnExternalSyncDoesNotLock) {
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked);
    plat::SimDspCardSetup setup;
    setup.inputLocked = locked;
    // The sync source has to be stored inside the rig's own config folder and before the engine
    // starts, which is what the prepare step allows. Loading first keeps the other settings as
    // they were when the section is saved.
    CardRig rig(setup, true, [] {
      LoadMykerinosConfig();
      g_mykerinosSettings.syncSource = 1024;
      SaveMykerinosConfig();
    });
    EXPECT_EQ(rig.card->GetSyncSource(), 1024);
    EXPECT_EQ(rig.engine->IsAudioLocked(), locked);
    rig.engine->PeriodicRoutine();
    // The warning must appear exactly when the input is not locked. The transport has not been
    // started here, and a card standing still must not be reported as stalled.
    EXPECT_EQ(Shown(rig.ui, u"Cannot lock audio to input signal"), !locked);
    EXPECT_FALSE(Shown(rig.ui, u"The audio engine has stalled!!"));
  }
}

TEST(MykerinosEngine, MetersReadTheCardsOutputsAndTheInputsAfterThePlayStreams) {
  plat::SimDspCardSetup setup;
  setup.blockFrames = 512;
  CardRig rig(setup);
  ASSERT_TRUE(rig.engine->SetBytesPerSample(4));
  // The input signal and the track use different levels on different channels, 0.25 on input 1 and
  // 0.5 on output 0, so a meter that reads the wrong side or channel cannot pass by chance.
  rig.card->SetInputSignal([](uint32_t input, int64_t) { return input == 1 ? 0.25f : 0.0f; });
  Ptr<AudioTrack> track = FunctionTrack(0, [](int64_t) { return 0.5f; });
  ASSERT_GE(rig.mixer->AddTrack(AsTrack(track)), 0);
  ASSERT_TRUE(rig.engine->StopAt(SAMPLE64(int64_t(100))));
  ASSERT_TRUE(rig.engine->Play());
  rig.card->RunBlocks(2);
  // The second argument chooses the side: true reads an output, false a live input. Channel 0 is
  // therefore 0.5 on one side and 0 on the other.
  EXPECT_FLOAT_EQ(rig.engine->UpdateVUData(0, true), 0.5f);
  EXPECT_FLOAT_EQ(rig.engine->UpdateVUData(1, true), 0.0f);
  EXPECT_FLOAT_EQ(rig.engine->UpdateVUData(0, false), 0.0f);
  EXPECT_FLOAT_EQ(rig.engine->UpdateVUData(1, false), 0.25f);
  // A channel out of range yields -1, which cannot be mistaken for a level, and leaves a line in
  // the log.
  EXPECT_EQ(rig.engine->UpdateVUData(400, true), -1.0f);
  EXPECT_TRUE(rig.log.Contains("Could not get VU Data"));
}


TEST(MykerinosSetupValues, SyncSourcesByButtonAndTheStoredSettings) {
  ScopedConfigFolder config;
  struct Case {
    int32_t button;
    int32_t value;
  };
  // Checked in both directions, so the two lookups have to stay inverse to each other. Values
  // outside the table, such as source 3 or button 0, throw instead of falling back to a default.
  for (const Case& c : {Case{1124, 0}, Case{1125, 1}, Case{1126, 2}, Case{1127, 4}, Case{1128, 256}, Case{1129, 512},
                        Case{1130, 1024}, Case{1131, 2048}}) {
    EXPECT_EQ(MykerinosSetupValues::SyncSourceOfButton(c.button), c.value);
    EXPECT_EQ(MykerinosSetupValues::ButtonOfSyncSource(c.value), c.button);
  }
  EXPECT_THROW(MykerinosSetupValues::ButtonOfSyncSource(3), NonFatalException);
  EXPECT_THROW(MykerinosSetupValues::SyncSourceOfButton(0), NonFatalException);

  MykerinosSetupValues values;
  values.Load();
  EXPECT_EQ(values.inputs, 2);
  EXPECT_EQ(values.outputs, 2);
  EXPECT_EQ(values.maxVirtualTracks, 16);
  values.inputs = 4;
  values.maxVirtualTracks = 24;
  values.Apply(1130);  // "AES REF(Adiana)"
  // The settings in memory are reset before loading, so the values checked below must have come
  // from the stored config and not from what Apply left behind.
  g_mykerinosSettings = MykerinosSettings();
  LoadMykerinosConfig();
  EXPECT_EQ(g_mykerinosSettings.syncSource, 1024);
  EXPECT_EQ(g_mykerinosSettings.inputs, 4);
  EXPECT_EQ(g_mykerinosSettings.playstreams, 24);
  // No button checked: refused, nothing stored.
  values.inputs = 6;
  // With no button the call throws before anything is saved. Loading again still gives 4 inputs,
  // not the 6 set just above.
  EXPECT_THROW(values.Apply(0), NonFatalException);
  LoadMykerinosConfig();
  EXPECT_EQ(g_mykerinosSettings.inputs, 4);
}

TEST(MykerinosSetupValues, FieldsAreLimitedByTheCardAndPeakLoadRestartsTheEngine) {
  plat::SimDspCardSetup setup;
  // These are the upper limits for InRange, and the limits themselves are allowed: 4 inputs, 6
  // outputs and 32 tracks pass, while 33 tracks or 5 inputs fail.
  setup.liveInputs = 4;
  setup.liveOutputs = 6;
  setup.playStreams = 32;
  CardRig rig(setup);
  MykerinosSetupValues values;
  values.Load();
  EXPECT_TRUE(values.InRange(*rig.card));
  values.maxVirtualTracks = 33;
  EXPECT_FALSE(values.InRange(*rig.card));
  values.maxVirtualTracks = 32;
  values.inputs = 5;
  EXPECT_FALSE(values.InRange(*rig.card));
  values.inputs = 4;
  values.outputs = 6;
  EXPECT_TRUE(values.InRange(*rig.card));
  // Reading the load first restarts the engine with the counts in the fields, so afterwards the
  // engine runs with 32 streams and 6 outputs. No track has been added yet, hence a load of 0.
  values.ReadPeakLoad(*rig.engine);
  EXPECT_EQ(rig.engine->GetPlayStreams(), 32);
  EXPECT_EQ(rig.engine->GetNumOutputChannels(), 6);
  EXPECT_EQ(values.peakLoad, 0);
  ASSERT_GE(rig.mixer->AddTrack(AsTrack(PatternTrack(0, 0))), 0);
  // The track must keep its stream through this second restart to be counted. One of 32 is 3.125
  // percent, which the whole-number field holds as 3.
  values.ReadPeakLoad(*rig.engine);
  EXPECT_EQ(values.peakLoad, 3) << "one stream of 32 after the restart";
  rig.mixer->RemoveAllTracks();
}

}  // namespace
