// Cleaving the linked clips of a multichannel set under formats that can and cannot
// store unlinked clips.
#include <gtest/gtest.h>

#include <string>

#include "mixer/tests/EditEngineTestSupport.h"
#include "timeline/model/VClip.h"

namespace {

/// A format that stores a multichannel set only as linked clips.
class LinkedOnlyContext : public VContext {
 public:
  bool SupportsAudio() const override { return true; }
  bool SupportsLiveSrc() const override { return true; }
  int32_t GetMaxClipNameLength() const override { return 64; }
  bool CanUnlinkClips() const override { return false; }
  std::u16string GetName() const override { return u"Tape"; }
};

class EditEngineCleave : public EditEngineFixture {};

TEST_F(EditEngineCleave, InterleavedSetUnlinksOnlyWhereTheFormatAllows) {
  struct Case {
    const char* name;
    bool linkedOnly;
    bool unlinked;
  };
  const Case cases[] = {{"native format", false, true}, {"linked-only format", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(0, 3);
    if (c.linkedOnly) engine->GetEditProject(-1)->context = Ptr<VContext>(new LinkedOnlyContext());
    engine->SelectTrackRange(0, 1, 0);  // only the left channel's track is selected
    Ptr<ConstantClip> left = Place(0, 1000, 2000);
    Ptr<ConstantClip> right = Place(1, 1000, 2000);
    Ptr<ConstantClip> mono = Place(2, 1000, 2000);
    left->SetLinkGroup(5);
    left->SetChannel(0, 2);
    right->SetLinkGroup(5);
    right->SetChannel(1, 2);

    EXPECT_TRUE(engine->CleaveClips(SAMPLE64(int64_t(1500))));
    for (const Ptr<ConstantClip>& clip : {left, right}) {
      EXPECT_EQ(clip->GetLinkGroup(), c.unlinked ? 0 : 5);
      EXPECT_EQ(clip->GetChannelCount(), c.unlinked ? 1 : 2);
      if (c.unlinked) {
        EXPECT_EQ(clip->GetChannelIndex(), -1);
      }
    }
    EXPECT_EQ(mono->GetLinkGroup(), 0);
    EXPECT_EQ(Warned(u"Interleaved media can not be cleaved into Tape format"), !c.unlinked);
  }
}

}  // namespace
