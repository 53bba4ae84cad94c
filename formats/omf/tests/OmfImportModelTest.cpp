/*
 * Checks the import options and the objects that the import fills, without reading a file. Options
 * are reached in two ways, by group and field number or by keyword and text, and both change the
 * same members. Clips are held by tracks, tracks by compositions, and compositions by a set
 * ordered by mob id. The tests pin the start values, what a copy shares with its original, and how
 * the set orders, finds and skips its entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/omf/OmfCompositionMob.h"
#include "formats/omf/OmfImportOptions.h"

namespace {

TEST(OmfImportOptionsTest, FieldsAreListedNamedAndSetByKeyword) {
  OmfImportOptions o;
  // Start values.
  EXPECT_EQ(o.importMode, 2);
  EXPECT_EQ(o.externalFiles, OmfImportOptions::kExternalNo);
  EXPECT_FALSE(o.gain);
  EXPECT_EQ(o.handles, 96000);
  EXPECT_EQ(o.clipName, OmfImportOptions::kClipNameMasterMob);
  EXPECT_TRUE(o.unnamedFlag1);
  EXPECT_TRUE(o.eqPreRender);
  EXPECT_EQ(o.folder[0], u'\0');
  EXPECT_FALSE(o.unnamedFlag2);

  EXPECT_EQ(o.FieldCount(1), 5);
  // Group 1 is the one that holds fields. Other groups answer with 0, -1 or null, so a caller may
  // probe them freely.
  for (const int group : {0, 2, -1}) {
    EXPECT_EQ(o.FieldCount(group), 0);
    EXPECT_EQ(o.FieldType(group, 0), -1);
    EXPECT_EQ(o.FieldName(group, 0), nullptr);
    EXPECT_EQ(o.ValueName(group, 0, 0), nullptr);
  }
  const struct {
    int type;
    const char* name;
  } fields[] = {{0, "externalfiles"}, {3, "gain"}, {1, "handles"}, {0, "clipname"}, {3, "eqprerender"}};
  // Type 0 goes with the two fields that have named values, 3 with the switches and 1 with the
  // plain number.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(o.FieldType(1, i), fields[i].type) << i;
    EXPECT_STREQ(o.FieldName(1, i), fields[i].name);
  }
  EXPECT_EQ(o.FieldType(1, 5), -1);
  EXPECT_EQ(o.FieldName(1, 5), nullptr);
  EXPECT_EQ(o.FieldType(1, -1), -1);

  const struct {
    int field, value;
    const char* name;
  } values[] = {{0, 0, "no"},        {0, 1, "specific"}, {0, 2, "search"}, {0, 3, nullptr}, {0, -1, nullptr},
                {3, 0, "mastermob"}, {3, 1, "subclip"},  {3, 2, nullptr},  {1, 0, nullptr}, {2, 0, nullptr}};
  for (const auto& v : values) {
    const char* name = o.ValueName(1, v.field, v.value);
    // A null entry stands for a value without a name: one past either end of the list, or a field
    // that isn't a choice.
    if (v.name == nullptr) {
      EXPECT_EQ(name, nullptr) << v.field << " " << v.value;
    } else {
      EXPECT_STREQ(name, v.name);
    }
  }

  // Anything but zero switches the field on; cutting 0.5 to an integer first would switch it off.
  o.SetField(1, 0.5);
  EXPECT_TRUE(o.gain);
  o.SetField(2, 47999.9);
  EXPECT_EQ(o.handles, 47999);
  // Numbers are cut toward zero: -5.7 becomes -5, where rounding down would give -6.
  o.SetField(2, -5.7);
  EXPECT_EQ(o.handles, -5);
  o.SetField(4, 0);
  EXPECT_FALSE(o.eqPreRender);
  o.SetField(0, 2.9);
  EXPECT_EQ(o.externalFiles, 2);
  o.SetField(7, 1);  // ignored
  // SetField limits a value to the range of int32_t and not to the named choices, so clipName can
  // hold a number without a name. SetByKeyword is stricter and refuses "7" for externalfiles
  // below.
  o.SetField(3, 1e12);  // held at the top of the range, never undefined
  EXPECT_EQ(o.clipName, INT32_MAX);

  // By keyword, as an action's arguments set it.
  OmfImportOptions k;
  const struct {
    const char* key;
    const char* text;
    bool ok;
  } keys[] = {{"externalfiles", "search", true}, {"clipname", "subclip", true}, {"eqprerender", "0", true},
              {"gain", "1", true},             {"handles", "48000", true},    {"externalfiles", "7", false},
              {"externalfiles", "sometimes", false}, {"colour", "1", false},  {"handles", "", false},
              {"handles", "12abc", false}};
  // The refused calls come after good ones for the same keys. That externalfiles is still "search"
  // and handles still 48000 afterwards shows that a refused text leaves the old value in place.
  for (const auto& c : keys) EXPECT_EQ(k.SetByKeyword(c.key, c.text), c.ok) << c.key << "=" << c.text;
  EXPECT_EQ(k.externalFiles, OmfImportOptions::kExternalSearch);
  EXPECT_EQ(k.clipName, OmfImportOptions::kClipNameSubclip);
  EXPECT_FALSE(k.eqPreRender);
  EXPECT_TRUE(k.gain);
  EXPECT_EQ(k.handles, 48000);

  // A copy takes every field, the folder whole.
  k.folder[0] = u'/';
  // Setting the last element as well catches a copy that stops at a terminator before it.
  k.folder[255] = u'x';
  const OmfImportOptions copy = k;
  EXPECT_EQ(copy.folder[0], u'/');
  EXPECT_EQ(copy.folder[255], u'x');
  EXPECT_EQ(copy.handles, 48000);
  // Each call returns the same object, so a change made through it is seen by later callers.
  EXPECT_EQ(&ProcessOmfImportOptions(), &ProcessOmfImportOptions());
}

TEST(OmfImportModelTest, ClipsTracksAndCompositionsStartAsTheImportExpects) {
  const Ptr<OmfImportClip> clip(new OmfImportClip(SAMPLE64(int64_t(48000)), 96000, SAMPLE64(int64_t(100)), -3,
                                                  0xFFFFFFF0u, 7, 2 + kOmfPictureTrackOffset, 1));
  EXPECT_STREQ(clip->GetClassName(), "OmfImportClip");
  EXPECT_EQ(clip->length, 96000);
  EXPECT_EQ(clip->fadeInLength, 0);
  EXPECT_EQ(clip->fadeOutLength, 0);
  EXPECT_EQ(clip->gain, 0);
  EXPECT_EQ(clip->picture, 1);
  // The prefix prints as signed and the major part as unsigned: 0xFFFFFFF0 is 4294967280. Track 2
  // plus the picture offset of 512 gives 514.
  EXPECT_EQ(clip->source.ToString(), "-3.4294967280.7 #514");
  EXPECT_EQ(clip->dissolveSource.ToString(), "0.0.0 #0");
  EXPECT_EQ(clip->dissolveSourceOffset.GetPtu(), 0);
  EXPECT_FALSE(clip->media);
  EXPECT_FALSE(clip->dissolveSourceMedia);
  EXPECT_TRUE(clip->name.empty());

  // A copy shares the media objects.
  Ptr<VMedia> media(new VMedia());
  clip->media = media;
  clip->dissolveSourceMedia = media;
  clip->name = u"A";
  // The clip already holds its two references at this point, so the count rises by exactly what
  // the copy adds: one for media and one for dissolveSourceMedia. Both must be gone when the copy
  // leaves the block.
  const int32_t before = media->GetReferenceCount();
  {
    const Ptr<OmfImportClip> copy(new OmfImportClip(*clip));
    EXPECT_EQ(media->GetReferenceCount(), before + 2);
    EXPECT_EQ(copy->media.get(), media.get());
    EXPECT_EQ(copy->name, u"A");
    EXPECT_EQ(copy->source.ToString(), clip->source.ToString());
    EXPECT_EQ(copy->start.GetPtu(), clip->start.GetPtu());
  }
  EXPECT_EQ(media->GetReferenceCount(), before);

  const Ptr<OmfTrack> track(new OmfTrack());
  EXPECT_STREQ(track->GetClassName(), "OmfTrack");
  EXPECT_EQ(track->trackNumber, -1);
  EXPECT_EQ(track->kind, -1);
  EXPECT_EQ(track->ClipCount(), 0);
  track->AddClip(clip);
  // The second entry is a separate object with equal contents, so the check of front() shows that
  // order and identity are kept.
  track->AddClip(Ptr<OmfImportClip>(new OmfImportClip(*clip)));
  EXPECT_EQ(track->ClipCount(), 2);
  EXPECT_EQ(track->clips.front().get(), clip.get());
  const std::string longName(80, 'n');
  track->SetName(longName.c_str());
  // 80 characters are cut to 64, and the array still ends with a terminator, without which this
  // conversion would read on.
  EXPECT_EQ(std::u16string(track->name), std::u16string(64, u'n'));
  // A shorter name over the long one must not leave any of the old letters behind.
  track->SetName("Dialog 1");
  EXPECT_EQ(std::u16string(track->name), u"Dialog 1");

  const Ptr<OmfCompositionMob> comp(new OmfCompositionMob(1, 2, 3));
  EXPECT_STREQ(comp->GetClassName(), "OmfCompositionMob");
  EXPECT_EQ(comp->index, -1);
  EXPECT_EQ(comp->revisionClass, -1);
  EXPECT_EQ(comp->usageMarker, 0);
  EXPECT_EQ(comp->clipCount, 0);
  EXPECT_EQ(comp->frameRateNumerator, 0);
  EXPECT_EQ(comp->tracks->GetCount(), 0);
}

TEST(OmfImportModelTest, CompositionSetOrdersByMobIdAndWalksPlainOnes) {
  ContainerOfOmfEdls set;
  // Inserted out of order: (prefix, major, minor, usage marker, index).
  const struct {
    int32_t prefix;
    uint32_t major, minor;
    int32_t usage, index;
  } mobs[] = {{5, 1, 1, 0, 0}, {-5, 1, 1, 0, 1}, {5, 0xFFFFFFFFu, 0, 1, 2}, {5, 1, 0, 2, 3}, {0, 7, 7, 0, 4}};
  for (const auto& m : mobs) {
    Ptr<OmfCompositionMob> c(new OmfCompositionMob(m.prefix, m.major, m.minor));
    c->usageMarker = m.usage;
    c->index = m.index;
    // Add returns true when the composition went in. The index serves as a label here, so the
    // order of the set can be read back below.
    EXPECT_TRUE(set.Add(c));
  }
  // The same mob id again leaves the set as it was.
  Ptr<OmfCompositionMob> again(new OmfCompositionMob(5, 1, 1));
  // The label 99 marks the rejected twin; FindByIndex not finding it later proves that the first
  // object stayed.
  again->index = 99;
  EXPECT_FALSE(set.Add(again));
  EXPECT_FALSE(set.Add(Ptr<OmfCompositionMob>()));
  ASSERT_EQ(set.size(), 5u);
  std::vector<int32_t> order;
  for (const auto& c : set) order.push_back(c->index);
  // Signed prefix first (-5 before 0 before 5), then unsigned major and minor.
  EXPECT_EQ(order, (std::vector<int32_t>{1, 4, 3, 0, 2}));

  EXPECT_EQ(ContainerOfOmfEdls::FindByIndex(set, 3)->mobMinor, 0u);
  EXPECT_FALSE(ContainerOfOmfEdls::FindByIndex(set, 99));
  EXPECT_EQ(ContainerOfOmfEdls::FindByMobId(set, 5, 1, 1)->index, 0);
  EXPECT_EQ(ContainerOfOmfEdls::FindByMobId(set, -5, 1, 1)->index, 1);
  EXPECT_FALSE(ContainerOfOmfEdls::FindByMobId(set, 5, 1, 2));

  // The walk visits entries with usage marker 0 in set order. Labels 3 and 2 carry markers 2 and 1
  // and are passed over, which leaves 1, 4 and 0.
  std::vector<int32_t> plain;
  for (Ptr<OmfCompositionMob> c = ContainerOfOmfEdls::FirstPlainComposition(set); c;
       c = ContainerOfOmfEdls::NextPlainComposition(set, c)) {
    plain.push_back(c->index);
  }
  EXPECT_EQ(plain, (std::vector<int32_t>{1, 4, 0}));
  ContainerOfOmfEdls none;
  EXPECT_FALSE(ContainerOfOmfEdls::FirstPlainComposition(none));
}

}  // namespace
