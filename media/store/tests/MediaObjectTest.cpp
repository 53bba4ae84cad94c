// The media base classes: defaults, file-name queries, the delete mark, components.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/tests/ScopedTempFolder.h"
#include "media/store/DirectShowVideoSource.h"
#include "media/store/VSound.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "media/audio/tests/SoundTestSupport.h"

namespace {

// Gives the base class a name held in memory, so its file queries can run on made-up names as well
// as on a real file.
class NamedMedia : public VMedia {
 public:
  explicit NamedMedia(std::u16string name) : m_name(std::move(name)) {}
  // The buffer's size is not passed in, so the caller must provide room for the whole name plus
  // the closing zero written after the copy.
  bool GetFilename(char16_t* path) override {
    std::copy(m_name.begin(), m_name.end(), path);
    path[m_name.size()] = 0;
    return true;
  }
  std::u16string m_name;
};

// Answers with fixed figures, 96000 samples at 96000/1, so that the base's component list and
// duration can be worked out by hand. Only the channel count can be changed, because the first
// growth of the component list depends on it.
class CountingSound : public VSound {
 public:
  void GetRate(int32_t& n, int32_t& d) override {
    n = 96000;
    d = 1;
  }
  bool FillBufferWithSamples(void*, const SAMPLE64&, int32_t, int32_t, int32_t) override { return true; }
  SAMPLE64 GetLengthInSampleTime() override { return SAMPLE64(GetNumSamples()); }
  int64_t GetNumSamples() override { return 96000; }
  int32_t BytesPerSample() override { return 3; }
  int32_t GetNumChannels() override { return channels; }
  int32_t channels = 1;
};

TEST(VMedia, IsWavFileLooksAtTheLastThreeCharacters) {
  const struct {
    const char16_t* name;
    // "wav" fails and "xwav" passes: the name must be longer than three characters, but no dot is
    // needed before them. The first entry shows that case does not matter.
    bool wav;
  } cases[] = {{u"D:\\Media\\TAKE1.WAV", true}, {u"take1.wav", true}, {u"take1.wa", false},
               {u"wav", false},                 {u"xwav", true},       {u"take.bwf", false}};
  for (const auto& c : cases) {
    Ptr<NamedMedia> media(new NamedMedia(c.name));
    // Narrows each UTF-16 unit to a char for the message, which is enough because the names in the
    // table are plain ASCII.
    EXPECT_EQ(media->IsWavFile(), c.wav) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
  }
}

TEST(VMedia, FileQueriesOfARemovedFileAreZeroAndTheMarkDecidesDeletion) {
  ScopedTempFolder folder("orvix-vmedia");
  const auto file = folder / "x.wav";
  // The unnamed stream is destroyed at the end of the statement, so the five bytes are written and
  // the file closed before its length is asked.
  std::ofstream(file) << "12345";
  Ptr<NamedMedia> media(new NamedMedia(sound_test::Wide(file)));
  EXPECT_EQ(media->GetFileLength(), 5);
  EXPECT_NE(media->GetLastWriteTime(), 0u);
  media->SetDeleteSourceFile(true);
  // Clearing the mark must cancel the earlier request, so the delete call that follows leaves the
  // file in place.
  media->SetDeleteSourceFile(false);
  media->DeleteSourceFileIfRequired();
  EXPECT_TRUE(std::filesystem::exists(file));
  media->SetDeleteSourceFile(true);
  media->DeleteSourceFileIfRequired();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(media->GetDeleteSourceWord(), kDeleteSourceMark);  // the mark stays
  EXPECT_EQ(media->GetFileLength(), 0);
  EXPECT_EQ(media->GetLastWriteTime(), 0u);
}

TEST(VMedia, NewMediaIsEmpty) {
  Ptr<NamedMedia> media(new NamedMedia(u""));
  EXPECT_TRUE(media->GetGuid().IsNull());
  EXPECT_FALSE(media->IsOnline());
  EXPECT_EQ(media->GetDeleteSourceWord(), 0u);
  EXPECT_EQ(media->ToString(), "0.0.0 #0");
  // Both start at 0 so that the 1/1 expected below can only come from GetRate writing them.
  int32_t n = 0, d = 0;
  media->GetRate(n, d);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 1);
  EXPECT_STREQ(media->GetClassName(), "VMedia");
  EXPECT_FALSE(media->GetParentMedia());
}

TEST(VSound, ComponentsGrowToFitTheIndex) {
  Ptr<CountingSound> sound(new CountingSound());
  EXPECT_EQ(sound->GetComponentCapacity(), 2);
  EXPECT_FALSE(sound->GetComponent(-1));
  EXPECT_FALSE(sound->GetComponent(2));
  Ptr<VObject> component(new CountingSound());
  // Index 5 needs room for six components, so a capacity of 5 falls one short and a second growth
  // follows. The count becomes 6, one past the highest index used, although slot 4 stays empty.
  sound->SetComponent(5, component);  // beyond one channel: grows to 5, then 9
  EXPECT_EQ(sound->GetComponentCapacity(), 9);
  EXPECT_EQ(sound->GetComponentCount(), 6);
  EXPECT_EQ(sound->GetComponent(5), component);
  EXPECT_FALSE(sound->GetComponent(4));
  // Storing a null pointer empties the slot.
  sound->SetComponent(5, Ptr<VObject>());
  EXPECT_FALSE(sound->GetComponent(5));
  // Six channels: the list first grows to the channel count.
  Ptr<CountingSound> six(new CountingSound());
  six->channels = 6;
  // Index 3 already fits once the list has grown to six, so no second growth follows and the
  // capacity stays exactly 6.
  six->SetComponent(3, component);
  EXPECT_EQ(six->GetComponentCapacity(), 6);
  // A negative index must neither store nor grow, hence the capacity of 9 left from the earlier
  // calls.
  sound->SetComponent(-1, component);  // nothing
  EXPECT_EQ(sound->GetComponentCapacity(), 9);
}

TEST(VSound, DurationIsAtTheProjectRate) {
  Ptr<CountingSound> sound(new CountingSound());
  // 96000 samples at 96 kHz are one second: 48000 samples of the 48 kHz project.
  EXPECT_EQ(sound->GetDuration(), SAMPLE64(int64_t(48000)));
  EXPECT_TRUE(sound->IsAudio());
  EXPECT_EQ(sound->GetMediaType(), 0);
  EXPECT_TRUE(sound->IsOpen());
  EXPECT_EQ(sound->GetSourceOffset(), SAMPLE64(int64_t(0)));
}

TEST(VVideoSource, DefaultsAndFrameSize) {
  Ptr<VVideoSource> video(new VVideoSource());
  EXPECT_EQ(video->GetFrameRate().GetNumerator(), 25);
  EXPECT_EQ(video->GetFrameRate().GetDenominator(), 1);
  EXPECT_FALSE(video->GetFrameRate().IsDropFrame());
  EXPECT_EQ(video->GetMediaType(), 1);
  // The plain video source reports the name of its base class, while the DirectShow source at the
  // end of the test reports a name of its own.
  EXPECT_STREQ(video->GetClassName(), "VMedia");
  char16_t path[260];
  EXPECT_FALSE(video->GetFilename(path));
  EXPECT_FALSE(video->FillVideoFrameBuffer(Ptr<VVideoFrameBuffer>(new VVideoFrameBuffer()), FRAME(0), false));
  video->SetNumFrames(50);
  EXPECT_EQ(video->GetNumFrames().GetValue(), 50);
  // Video length is counted in project samples too: 50 / 25 = 2 seconds, times 48000 gives 96000.
  EXPECT_EQ(video->GetDuration(), SAMPLE64(int64_t(96000)));  // two seconds at 25 fps
  Ptr<DirectShowVideoSource> ds(new DirectShowVideoSource());
  EXPECT_STREQ(ds->GetClassName(), "DSVideoSource");
}

}  // namespace
