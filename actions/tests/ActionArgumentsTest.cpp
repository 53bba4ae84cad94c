// Action objects and their typed parameter blocks: text forms, typed setters,
// cloning and misuse.
#include "actions/ActionArguments.h"

#include <gtest/gtest.h>

#include <string>

#include "actions/ActionPrototypes.h"
#include "platform/WinText.h"
#include "runtime/tests/TimeTestSupport.h"

namespace {

std::string Narrow(const char16_t* text) { return plat::Utf16ToUtf8(plat::WideView(text)); }

// Runs f and returns the text of the ActionException it throws. The fixed text for the case
// without an exception makes a comparison fail with a readable message; an exception of another
// type passes through to the test framework.
template <class F>
std::string ActionMessage(F&& f) {
  try {
    f();
  } catch (const ActionException& e) {
    return Narrow(e.GetMessage());
  }
  return "(no exception)";
}

TEST(Action, PlainActionHasNoArguments) {
  Ptr<Action> action(new Action(75));
  EXPECT_FALSE(action->HasArguments());
  EXPECT_EQ(action->GetArguments(), nullptr);
  EXPECT_STREQ(action->GetClassName(), "Action");
  // Asking for typed arguments raises when the action has none, while GetArguments above just
  // returns null.
  EXPECT_EQ(ActionMessage([&] { GetActionArguments<75>(*action); }), "Action has No Arguments");
  Ptr<Action> copy = action->Clone();
  EXPECT_NE(copy.get(), action.get());
  EXPECT_EQ(copy->GetActionId(), 75);
  EXPECT_FALSE(copy->HasArguments());
}

TEST(ActionWithArguments, CloneCopiesValuesAndStaysIndependent) {
  ScopedTimeDomain domain;
  ActionArguments<133> args(SAMPLE64(int64_t(48000)), 7, true);
  Ptr<Action> original(new ActionWithArguments<ActionArguments<133>>(133, args));
  EXPECT_STREQ(original->GetClassName(), "Action");
  Ptr<Action> clone = original->Clone();
  ASSERT_TRUE(clone->HasArguments());
  EXPECT_EQ(clone->GetActionId(), 133);
  // This is a non-const reference into the clone's own block, so the setters below change the
  // clone in place. The original is read only after that, which would reveal a block shared by the
  // two.
  auto& cloned = GetActionArguments<133>(*clone);
  EXPECT_EQ(cloned.GetParam1(), SAMPLE64(int64_t(48000)));
  EXPECT_EQ(cloned.GetParam2(), 7);
  EXPECT_TRUE(cloned.GetParam3());

  cloned.SetParam1(SAMPLE64(int64_t(96000)));
  cloned.SetParam2(9);
  cloned.SetParam3(false);
  const auto& kept = GetActionArguments<133>(*original);
  EXPECT_EQ(kept.GetParam1(), SAMPLE64(int64_t(48000)));
  EXPECT_EQ(kept.GetParam2(), 7);
  EXPECT_TRUE(kept.GetParam3());
}

TEST(ActionWithArguments, ReadingTheBlockOfAnotherIdIsRefused) {
  Ptr<Action> action = CreateAction(133);
  // The template argument is checked against the action's id at run time, and the message names
  // both ids.
  EXPECT_EQ(ActionMessage([&] { GetActionArguments<8>(*action); }), "GetActionArguments - action 133 read as action 8");
}

TEST(ActionArguments, TypedSetterOfAnotherTypeIsIgnored) {
  ActionArguments<133> args;
  args.SetParam1(int(1234));        // the first parameter is a time
  // The times in these tests are built from int64_t values, yet an int64_t is not converted for a
  // time parameter: the setter overload has to match the parameter's own type.
  args.SetParam1(int64_t(1234));
  args.SetParam1(true);
  args.SetParam1(uint32_t(5));
  EXPECT_EQ(args.GetParam1(), SAMPLE64());
  // C++ would turn true into 1 without complaint, so the 0 expected next shows that no such
  // conversion takes place.
  args.SetParam2(true);  // an int parameter ignores a bool
  EXPECT_EQ(args.GetParam2(), 0);
  args.SetParam2(42);
  EXPECT_EQ(args.GetParam2(), 42);
}

TEST(ActionArguments, MissingParameterRaisesItsMessage) {
  // With two parameters, only access to the third raises; the block without parameters below
  // raises for the first and second as well.
  ActionArguments<2> two;  // Record: two ints
  EXPECT_EQ(ActionMessage([&] { two.GetParam3Text(); }),
            "ActionArguments::GetParam3Text called on Action with no defined Parameters");
  EXPECT_EQ(ActionMessage([&] { two.SetParam3(u"1"); }),
            "ActionArguments::SetParam3 called on Action with no defined Parameters");
  ActionArguments<75> none;  // Split: no parameters
  EXPECT_EQ(none.GetParamCount(), 0);
  EXPECT_EQ(ActionMessage([&] { none.GetParam1Text(); }),
            "ActionArguments::GetParam1Text called on Action with no defined Parameters");
  EXPECT_EQ(ActionMessage([&] { none.GetParam2Text(); }),
            "ActionArguments::GetParam2Text called on Action with no defined Parameters");
  EXPECT_EQ(ActionMessage([&] { none.SetParam1(u"1"); }),
            "ActionArguments::SetParam1 called on Action with no defined Parameters");
  EXPECT_EQ(ActionMessage([&] { none.SetParam2(u"1"); }),
            "ActionArguments::SetParam2 called on Action with no defined Parameters");
  // Unlike the text setter three lines up, this overload drops the value silently, even where the
  // block has no parameter at all.
  none.SetParam1(5);  // typed setters never raise
}

// The int text reader: stream-style extraction.
TEST(ActionArguments, IntTextReading) {
  // Each row gives the text, the expected return value of SetParam1 and the value held afterwards.
  // Rows that fail expect 0 because the block is newly made for each row and starts at 0.
  struct Case {
    const char16_t* text;
    bool parses;
    int value;
  } cases[] = {
      {u"  42abc", true, 42},     {u"-17", true, -17},   {u"+8", true, 8},
      {u"\t 0", true, 0},         {u"2147483647", true, 2147483647},
      {u"-2147483648", true, INT32_MIN},
      {u"2147483648", false, 0},  // too large: the value stays
      {u"abc", false, 0},         {u"", false, 0},       {u"-", false, 0},
      {u" - 5", false, 0},
  };
  for (const Case& c : cases) {
    ActionArguments<165> args;  // SelectedClipsGain (int)
    EXPECT_EQ(args.SetParam1(c.text), c.parses) << Narrow(c.text);
    EXPECT_EQ(args.GetParam1(), c.value) << Narrow(c.text);
  }
  // Starts from 12 because the rows above cannot tell a kept value from one reset to 0. A standard
  // stream extraction stores 0 when it finds no number, so this checks that such a 0 does not
  // reach the parameter.
  ActionArguments<165> keep(12);
  EXPECT_FALSE(keep.SetParam1(u"x"));
  EXPECT_EQ(keep.GetParam1(), 12);
  EXPECT_EQ(Narrow(ActionArguments<165>(-340).GetParam1Text()), "-340");
}

TEST(ActionArguments, BoolTextIsDigitsOnly) {
  ActionArguments<63> args;  // Delete (bool)
  EXPECT_TRUE(args.SetParam1(u"1"));
  EXPECT_TRUE(args.GetParam1());
  EXPECT_EQ(Narrow(args.GetParam1Text()), "1");
  EXPECT_TRUE(args.SetParam1(u"0"));
  EXPECT_FALSE(args.GetParam1());
  EXPECT_EQ(Narrow(args.GetParam1Text()), "0");
  // Set to true first, so that the final check proves both refused texts left the value alone; a
  // default of false would hide a reset.
  args.SetParam1(true);
  EXPECT_FALSE(args.SetParam1(u"true"));  // no alphabetic form
  EXPECT_FALSE(args.SetParam1(u"2"));
  EXPECT_TRUE(args.GetParam1());
}

TEST(ActionArguments, LongInt64AndWindowHandleTexts) {
  ActionArguments<24> message;  // PostWindowsMessage (int, int, long)
  message.SetParam3(WinLong{-5});
  EXPECT_EQ(Narrow(message.GetParam3Text()), "-5");
  // WinLong is a type of its own for the setters, so a plain int is ignored and -5 stays.
  message.SetParam3(7);  // an int does not reach the long
  EXPECT_EQ(static_cast<int32_t>(message.GetParam3()), -5);
  EXPECT_TRUE(message.SetParam3(u" 2147483647"));
  EXPECT_EQ(static_cast<int32_t>(message.GetParam3()), INT32_MAX);

  ActionArguments<87> zoom;  // ZoomPixelPtu (int64)
  // The smallest int64 must survive in both directions; its magnitude, 9223372036854775808, is one
  // more than the largest int64, which is why the same digits without the sign are refused below.
  EXPECT_TRUE(zoom.SetParam1(u"-9223372036854775808"));
  EXPECT_EQ(zoom.GetParam1(), INT64_MIN);
  EXPECT_EQ(Narrow(zoom.GetParam1Text()), "-9223372036854775808");
  EXPECT_FALSE(zoom.SetParam1(u"9223372036854775808"));

  ActionArguments<25> focus;  // GrabWindowFocus (hwnd)
  EXPECT_TRUE(focus.SetParam1(u"  +4294967297"));  // 2^32 + 1: the handle keeps its 32 bits
  EXPECT_EQ(static_cast<uint32_t>(focus.GetParam1()), 1u);
  // The handle's 32 bits are written as an unsigned number: -1 sets all of them, which reads 2^32
  // - 1 = 4294967295.
  EXPECT_TRUE(focus.SetParam1(u"-1"));
  EXPECT_EQ(Narrow(focus.GetParam1Text()), "4294967295");
  focus.SetParam1(HWND{77});
  EXPECT_EQ(Narrow(focus.GetParam1Text()), "77");
}

TEST(ActionArguments, TrackMaskText) {
  ActionArguments<37> args;  // SelectTracksFromTrackSet (trackmask)
  ActionTrackMask mask;
  mask.Set(0, true);
  mask.Set(2, true);
  args.SetParam1(mask);
  const std::string text = Narrow(args.GetParam1Text());
  // The text has one character per track, 3 + 193 = 196 in all, with position 0 for track 0; unset
  // tracks are written as dots.
  EXPECT_EQ(text, "x.x" + std::string(193, '.'));

  ActionArguments<37> read;
  // Reading starts from a full mask, so a text of three characters must also clear the tracks
  // beyond its end to give the same mask as above.
  ActionTrackMask full = ActionTrackMask().Complement();
  read.SetParam1(full);
  EXPECT_TRUE(read.SetParam1(u"x.x"));
  EXPECT_TRUE(read.GetParam1() == mask);
  // Positions 0 and 4 hold a lowercase x; the X at 1, the dot at 2 and the question mark at 3
  // leave their bits clear without making the read fail, hence the count of 2.
  EXPECT_TRUE(read.SetParam1(u"xX.?x"));  // only a lowercase x sets a bit
  EXPECT_TRUE(read.GetParam1().Get(0));
  EXPECT_FALSE(read.GetParam1().Get(1));
  EXPECT_TRUE(read.GetParam1().Get(4));
  EXPECT_EQ(read.GetParam1().CountSet(), 2);
}

TEST(ActionArguments, TimeTextRoundTripsIncludingUndefined) {
  ScopedTimeDomain domain(kFrc25, 48000);
  SetTimeDisplayFormat(0);
  ActionArguments<79> nudge;  // Nudge (time)
  nudge.SetParam1(SAMPLE64::Undefined());
  EXPECT_EQ(Narrow(nudge.GetParam1Text()), "-----------");
  // Starts with a defined time, so the undefined state checked below can only come from the
  // dashes.
  ActionArguments<79> back(SAMPLE64(int64_t(5)));
  EXPECT_TRUE(back.SetParam1(u"-----------"));
  EXPECT_TRUE(back.GetParam1().IsUndefined());

  SAMPLE64 t;
  t.SetHMSF(10, 0, 1, 12, 0, 0);
  nudge.SetParam1(t);
  // The first four values given to SetHMSF appear as hours, minutes, seconds and frames; the last
  // two, both 0 here, have no place in this text.
  EXPECT_EQ(Narrow(nudge.GetParam1Text()), "10:00:01:12");
  EXPECT_TRUE(back.SetParam1(nudge.GetParam1Text()));
  EXPECT_EQ(back.GetParam1(), t);
}

TEST(ActionArguments, TextAndTrackSetParameters) {
  ActionArguments<19> exportWav;  // ExportToWav (text, text, int)
  EXPECT_TRUE(exportWav.SetParam1(u"1"));
  EXPECT_EQ(exportWav.GetParam1(), u"1");  // a text, whatever its help text says
  exportWav.SetParam2(std::u16string(u"take two"));
  EXPECT_EQ(Narrow(exportWav.GetParam2Text()), "take two");
  exportWav.SetParam2(5);  // ignored
  EXPECT_EQ(exportWav.GetParam2(), u"take two");

  ActionArguments<43> display;  // DisplayUserDefinedTracks (trackset, int)
  OrderedMediaTrackSet set;
  set.Add(0, 1);
  set.Add(0, 2);
  set.Add(1, 0);
  display.SetParam1(set);
  const char16_t* text = display.GetParam1Text();
  // Audio tracks 1 and 2 give (0 + 1) << 12 | track, so 0x1001 and 0x1002; video track 0 gives
  // 0x2000. The characters follow the order of the Add calls.
  EXPECT_EQ(std::u16string(text), (std::u16string{char16_t(0x1001), char16_t(0x1002), char16_t(0x2000)}));
  ActionArguments<43> read;
  read.SetParam1(OrderedMediaTrackSet());
  EXPECT_TRUE(read.SetParam1(text));
  // IsEqual compares the entries in order, so this also proves that the order survives the text
  // form.
  EXPECT_TRUE(read.GetParam1().IsEqual(set));
}

TEST(ActionArguments, PlaceholderOfAnIdWithoutPrototype) {
  // An id without a prototype still yields an action, but one that carries id -1 and two int
  // parameters. Callers must therefore compare the id, not test for null.
  Ptr<Action> action = CreateAction(4000);
  EXPECT_EQ(action->GetActionId(), -1);
  ASSERT_TRUE(action->HasArguments());
  const auto& args = GetActionArguments<-1>(*action);
  EXPECT_EQ(args.GetParamCount(), 2);
  EXPECT_EQ(args.GetParam1(), 0);
  EXPECT_EQ(args.GetParam2(), 0);
}

TEST(ActionArguments, OutOfRangeParametersAreFound) {
  ActionArguments<135> wait;  // Wait: seconds, as many as fit in milliseconds
  // The result is 0 when all parameters are in range, otherwise the number of an offending
  // parameter, counted from 1.
  EXPECT_EQ(wait.FindParamOutOfRange(), 0);
  // 2147483 s is 2147483000 ms, which fits in a signed 32-bit int (at most 2147483647); one second
  // more gives 2147484000 and does not.
  wait.SetParam1(2147483);
  EXPECT_EQ(wait.FindParamOutOfRange(), 0);
  wait.SetParam1(2147484);
  EXPECT_EQ(wait.FindParamOutOfRange(), 1);
  wait.SetParam1(-1);
  EXPECT_EQ(wait.FindParamOutOfRange(), 1);
  ActionArguments<83> zoomIn(-100);  // a zoom step of -100 % divides by zero
  EXPECT_EQ(zoomIn.FindParamOutOfRange(), 1);
  zoomIn.SetParam1(-99);
  EXPECT_EQ(zoomIn.FindParamOutOfRange(), 0);
  ActionArguments<158> addTrack(197);
  EXPECT_EQ(addTrack.FindParamOutOfRange(), 1);
  // A negative value is not refused as such: -1 is in range here, though it is out of range for
  // the wait above.
  addTrack.SetParam1(-1);
  EXPECT_EQ(addTrack.FindParamOutOfRange(), 0);
}

}  // namespace
