/*
 * Checks the editing mask for timecode text: how it splits a text into fields, shifts digits
 * through them, completes short input and finds the first field that is not a valid time. The
 * first two tests work on the shape of the text alone, while the last also depends on the global
 * time domain and the display format.
 */
#include "runtime/SmpteMask.h"

#include <gtest/gtest.h>

#include "runtime/tests/TimeTestSupport.h"

TEST(SmpteMask, FieldsDigitsAndShiftingFollowTheShapeOfTheText) {
  SmpteMask mask;
  mask.SetFormat(u"+01:02:03:04");
  EXPECT_EQ(mask.GetLength(), 12);
  // The sign closes an empty first field; the digit fields follow.
  ASSERT_EQ(mask.Fields().size(), 5u);
  EXPECT_EQ(mask.Fields()[0], SmpteMask::Range(0, 0));
  EXPECT_EQ(mask.GetField(1), SmpteMask::Range(1, 3));
  // Ranges exclude their end, so 1 to 3 covers the digits at 1 and 2, and position 3 is the colon.
  EXPECT_EQ(mask.GetField(3), SmpteMask::Range(1, 3));  // a separator belongs to the field before it
  EXPECT_EQ(mask.GetField(4, 1), SmpteMask::Range(7, 9));
  EXPECT_EQ(mask.GetField(10, 5), SmpteMask::Range(10, 12));  // held to the last field
  EXPECT_EQ(mask.GetField(12), SmpteMask::Range(0, 0));        // beyond the text
  // Digits move through the separators as one row: 01020304 becomes 10203047, losing the leading
  // 0. Each ShiftOut drops the last digit and brings a 0 in at the left.
  mask.ShiftIn(u'7');
  std::u16string text = u"+00:00:00:00";
  mask.Fill(text);
  EXPECT_EQ(text, u"+10:20:30:47");
  mask.ShiftOut();
  mask.ShiftOut();
  mask.Fill(text);
  EXPECT_EQ(text, u"+00:10:20:30");
  mask.Clear();
  mask.Fill(text);
  EXPECT_EQ(text, u"+00:00:00:00");
}

// Groups are matched from the right, so 1:2 becomes seconds and frames, and a typed sign is put in
// front. Digits that do not fit even after spilling over the separators are dropped: fourteen
// nines fill the five places of 00:00.
TEST(SmpteMask, ATypedTextIsCompletedIntoTheFullShape) {
  const struct {
    const char16_t* typed;
    const char16_t* zero;
    const char16_t* completed;
  } cases[] = {
      {u"1:2", u"00:00:00:00", u"00:00:01:02"},
      {u"-1:2", u"00:00:00:00", u"-00:00:01:02"},
      {u"12", u"00:00:00:00", u"00:00:00:12"},
      {u"1:2:3:4", u"00:00:00:00", u"01:02:03:04"},
      // More digits than the group holds spill into the places to the left.
      {u"123", u"00:00:00:00", u"00:00:00123"},
      {u"5/3", u"000000/00", u"000005/03"},
      {u"", u"00:00:00:00", u"00:00:00:00"},
      {u"99999999999999", u"00:00", u"99999"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SmpteMask::NormaliseText(c.typed, c.zero), c.completed) << std::u16string(c.typed).size();
}

TEST(SmpteMask, TheFirstFieldThatIsNoTimeIsFoundAtEveryRateAndAtMidnight) {
  ScopedTimeDomain domain(kFrc25);
  SetTimeDisplayFormat(0);
  EXPECT_EQ(SmpteMask::MakeZeroTimeText(), u"00:00:00:00");
  EXPECT_FALSE(SmpteMask::FindInvalidField(u"23:59:59:24"));
  EXPECT_EQ(SmpteMask::FindInvalidField(u"24:00:00:00"), SmpteMask::Range(0, 2));  // past midnight
  EXPECT_EQ(SmpteMask::FindInvalidField(u"00:75:00:00"), SmpteMask::Range(3, 5));
  // The reported range counts the sign, so the frame field starts at 10 instead of 9.
  EXPECT_EQ(SmpteMask::FindInvalidField(u"-00:00:00:25"), SmpteMask::Range(10, 12));
  const struct {
    FRC rate;
    const char16_t* text;
    bool valid;
  } rates[] = {
      {kFrc2398, u"00:00:00:23", true},  {kFrc2398, u"00:00:00:24", false},
      {kFrc24, u"00:00:00:23", true},    {kFrc30ND, u"00:01:00:00", true},
      {kFrc30ND, u"00:00:00:30", false}, {kFrc2997DF, u"00;01;00;00", false},  // a label the count skips
      {kFrc2997DF, u"00;01;00;02", true}, {kFrc2997DF, u"00;10;00;00", true},  // every tenth minute keeps it
      {kFrc30DF, u"01;02;00;01", false}, {kFrc5994DF, u"00;03;00;01", false},
      {kFrc5994DF, u"00;03;00;02", true}, {kFrc50, u"00:00:00:24", true},
      {kFrc60ND, u"23:59:59:29", true},
  };
  for (const auto& r : rates) {
    // Changes the current domain in place, so the same check must follow each new rate. Frame
    // labels at 50 and 60 fps are tried only up to 24 and 29.
    g_pTimeDomain->SetFRC(r.rate);
    EXPECT_EQ(!SmpteMask::FindInvalidField(r.text).has_value(), r.valid) << r.rate;
  }
  SetTimeDisplayFormat(1);
  // Format 1 counts from one, so its zero time is not made of zeros.
  EXPECT_EQ(SmpteMask::MakeZeroTimeText(), u"  000001.01.01");
}
