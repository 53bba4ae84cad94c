// ActionMacro: the macro line reader and writer, and ".mcr" files.
#include "actions/ActionMacro.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "actions/ActionArguments.h"
#include "actions/ActionPrototypes.h"
#include "actions/tests/MacroTestSupport.h"

namespace {

// Exercises turning actions into text lines and back, and saving and loading whole macros made of
// such lines. Text enters through ActionMacro::ParseMacroLine or Load, and the resulting actions
// are mostly written out again with FormatMacroLine, so one comparison covers reader and writer
// together. The tests on disk derive from MacroFixture, plant their input as raw bytes and then
// look at the loaded actions, the macro's name, the warnings and the log. UTF-16 text is narrowed
// to UTF-8 before most comparisons, so that a failed expectation prints readable text.
std::string Narrow(std::u16string_view s) { return plat::Utf16ToUtf8(s); }

/// The written line of every action of a macro.
std::vector<std::string> Lines(const ActionMacro& macro) {
  std::vector<std::string> out;
  for (int i = 0; i < macro.GetCount(); ++i) {
    std::u16string line;
    // EXPECT rather than ASSERT, because ASSERT_* returns without a value and cannot be used in a
    // function that returns one. After a failure the line is still pushed, so the result keeps one
    // entry per action.
    EXPECT_TRUE(ActionMacro::FormatMacroLine(*macro.GetAction(i), line));
    out.push_back(Narrow(line));
  }
  return out;
}

// Names must match whole, so "Stopp" is unknown, while case and surrounding blanks do not count.
// The comment mark ends a word even without a blank before it: "Wait 5--x" gives 5. A number stops
// at its first foreign character, so "-42abc" gives -42. An unknown name is reported ahead of
// surplus words, as the "Nonsense" case with six of them shows.
TEST(ActionMacroLine, ReadsWordsCommentsAndNamesIgnoringCase) {
  struct Case {
    const char16_t* line;
    // Either the id of the action made, where 0 is a valid id too, or one of the ActionMacro codes
    // that say why no action was made.
    int result;
    const char* written;  // the action's line form when one is made
  } cases[] = {
      {u"  stop  ", 1, "Stop"},
      {u"STOP", 1, "Stop"},
      {u"Wait 5 -- five seconds", 135, "Wait\t5"},
      {u"Wait\t\t7", 135, "Wait\t7"},
      {u"Wait 5--x", 135, "Wait\t5"},
      {u"zoomin 50", 83, "ZoomIn\t50"},
      {u"MuteTrack 3", 49, "MuteTrack\t3\t0\t0"},
      {u"Jog -42abc", 5, "Jog\t-42"},
      {u"Wait 1 2", ActionMacro::kTooManyWords, nullptr},
      {u"Stop now", ActionMacro::kTooManyWords, nullptr},
      {u"MuteTrack 1 2 1 4 5 6", ActionMacro::kTooManyWords, nullptr},
      {u"Stopp", ActionMacro::kUnknownAction, nullptr},
      {u"Nonsense 1 2 3 4 5 6", ActionMacro::kUnknownAction, nullptr},
      {u"-- only a comment", ActionMacro::kNoWord, nullptr},
      {u" \t  ", ActionMacro::kNoWord, nullptr},
      {u"", ActionMacro::kNoWord, nullptr},
      {u"Hardware", ActionMacro::kUnknownAction, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.line));
    // Declared inside the loop so that each case starts with a null pointer; an action left from
    // the case before would hide one that failed to be made.
    Ptr<Action> action;
    EXPECT_EQ(ActionMacro::ParseMacroLine(c.line, action), c.result);
    if (c.written == nullptr) {
      EXPECT_FALSE(action);
      continue;
    }
    ASSERT_TRUE(action);
    std::u16string line;
    ASSERT_TRUE(ActionMacro::FormatMacroLine(*action, line));
    EXPECT_EQ(Narrow(line), c.written);
  }
}

TEST(ActionMacroLine, MuteTrackWithOneWordKeepsTheOtherDefaults) {
  Ptr<Action> action;
  ASSERT_EQ(ActionMacro::ParseMacroLine(u"MuteTrack 3", action), 49);
  // The template number selects the argument type and has to equal the id of the action passed in,
  // which the assertion before has just established.
  const auto& args = GetActionArguments<49>(*action);
  EXPECT_EQ(args.GetParam1(), 3);
  EXPECT_EQ(args.GetParam2(), 0);
  EXPECT_FALSE(args.GetParam3());
}

TEST(ActionMacroLine, PlayWithoutAValuePlaysForwardAtNormalSpeed) {
  // The Play operation takes its parameter as the play speed (10000 normal forward,
  // 0 stop): a bare "Play" must play, not stop.
  Ptr<Action> action;
  ASSERT_EQ(ActionMacro::ParseMacroLine(u"Play", action), 0);
  // The value has to come from the prototype and not from the line reader: an action made by
  // CreateAction(0), with no text involved, holds the same 10000.
  EXPECT_EQ(GetActionArguments<0>(*action).GetParam1(), 10000);
  EXPECT_EQ(GetActionArguments<0>(*CreateAction(0)).GetParam1(), 10000);
}

TEST(ActionMacroLine, EveryWrittenLineReadsBackToTheSameAction) {
  // Texts with blanks, quotes, comment marks and empty texts between other
  // parameters are quoted; a whole track mask is longer than any fixed line.
  ActionTrackMask all;
  // Sets all 196 tracks. The mask is written as one character per track, so this parameter alone
  // takes 196 characters of the line.
  for (int i = 0; i < 196; ++i) all.Set(i, true);
  OrderedMediaTrackSet set;
  set.Add(0, 1);
  set.Add(1, 2);
  // Later statements pick entries by position: 1 is the "My Macro" text and 5 is ExportToWav. Add
  // new actions at the end, or adjust those indexes.
  std::vector<Ptr<Action>> actions = {
      Ptr<Action>(new ActionWithArguments<ActionArguments<37>>(37, ActionArguments<37>(all))),
      Ptr<Action>(new ActionWithArguments<ActionArguments<108>>(108, ActionArguments<108>(u"My Macro"))),
      Ptr<Action>(new ActionWithArguments<ActionArguments<108>>(108, ActionArguments<108>(u"\"quoted\" -- text"))),
      Ptr<Action>(new ActionWithArguments<ActionArguments<108>>(108, ActionArguments<108>(u"a\"b"))),
      Ptr<Action>(new ActionWithArguments<ActionArguments<108>>(108, ActionArguments<108>(u""))),
      CreateAction(19),  // ExportToWav: two empty texts, then an int
      CreateAction(36),
      CreateAction(8),
  };
  // Changes the action inside the list, since the accessor returns a reference into it. With a 1
  // behind two empty texts, a writer that left the empty words out would make the reader put the 1
  // into the first text.
  GetActionArguments<19>(*actions[5]).SetParam3(1);
  for (const Ptr<Action>& original : actions) {
    std::u16string line;
    ASSERT_TRUE(ActionMacro::FormatMacroLine(*original, line));
    SCOPED_TRACE(Narrow(line));
    Ptr<Action> read;
    // Checks the id first, then compares a second writing with the first. Comparing lines avoids
    // needing an equality test for each argument type, but a value lost by the writer itself would
    // go unnoticed here, hence the literal lines checked after the loop.
    ASSERT_EQ(ActionMacro::ParseMacroLine(line, read), original->GetActionId());
    std::u16string again;
    ASSERT_TRUE(ActionMacro::FormatMacroLine(*read, again));
    EXPECT_EQ(again, line);
  }
  std::u16string line;
  ASSERT_TRUE(ActionMacro::FormatMacroLine(*actions[1], line));
  EXPECT_EQ(Narrow(line), "Macro\t\"My Macro\"");
  ASSERT_TRUE(ActionMacro::FormatMacroLine(*actions[5], line));
  EXPECT_EQ(Narrow(line), "ExportToWav\t\"\"\t\"\"\t1");
  Ptr<Action> read;
  // Inside a quoted word two quotes stand for one. At the end of the word three quotes meet: the
  // first two give the quote after hi, the third closes the word, and the comment after it is
  // dropped.
  ASSERT_EQ(ActionMacro::ParseMacroLine(u"Macro \"say \"\"hi\"\"\" -- comment", read), 108);
  EXPECT_EQ(Narrow(GetActionArguments<108>(*read).GetParam1()), "say \"hi\"");
  // An opening quote without its partner is an ordinary character.
  ASSERT_EQ(ActionMacro::ParseMacroLine(u"Macro \"open", read), 108);
  EXPECT_EQ(Narrow(GetActionArguments<108>(*read).GetParam1()), "\"open");
}

TEST(ActionMacroLine, TextsThatNoLineCanHoldAreRefused) {
  // A line break inside a text would split the action over two lines of the file, and the second
  // part would be read as an action of its own.
  Ptr<Action> withBreak(new ActionWithArguments<ActionArguments<108>>(108, ActionArguments<108>(u"a\r\nb")));
  std::u16string line;
  EXPECT_FALSE(ActionMacro::FormatMacroLine(*withBreak, line));
  // The text alone already has kMaxLineLength characters, so the name "Macro" and the tab in front
  // of it push the line over the limit.
  Ptr<Action> tooLong(new ActionWithArguments<ActionArguments<108>>(
      108, ActionArguments<108>(std::u16string(ActionMacro::kMaxLineLength, u'x'))));
  EXPECT_FALSE(ActionMacro::FormatMacroLine(*tooLong, line));
}

class ActionMacroFile : public MacroFixture {};

TEST_F(ActionMacroFile, SaveWritesUtf16WithMarkAndCrLf) {
  ActionMacro macro;
  macro.SetName(u"Three");
  macro.Append(CreateAction(1));
  Ptr<Action> wait = CreateAction(135);
  // The generic setter takes the value without naming the argument type, which is enough for an
  // action with a single int.
  wait->GetArguments()->SetParam1(5);
  macro.Append(wait);
  Ptr<Action> zoom = CreateAction(83);
  zoom->GetArguments()->SetParam1(50);
  macro.Append(zoom);
  ASSERT_TRUE(macro.Save());
  // FF FE is the byte-order mark of little-endian UTF-16. The last line also ends with CR LF, so a
  // file with three actions has three line ends.
  EXPECT_EQ(ReadBytes(MacroFile("Three")), "\xFF\xFE" + Utf16Bytes("Stop\r\nWait\t5\r\nZoomIn\t50\r\n"));
  // Nothing is left beside it.
  int files = 0;
  // Each regular file adds 1, so a temporary file left behind by Save would raise the count to 2.
  for (const auto& e : std::filesystem::directory_iterator(MacrosFolder())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  // Saving again replaces the file whole.
  macro.Clear();
  // One action now replaces three. Had Save written over the old bytes without cutting the file,
  // the tail of the longer text would still follow "Stop".
  macro.Append(CreateAction(1));
  ASSERT_TRUE(macro.Save());
  EXPECT_EQ(ReadBytes(MacroFile("Three")), "\xFF\xFE" + Utf16Bytes("Stop\r\n"));
}

TEST_F(ActionMacroFile, FileToolsSeeUtf16WithCrLf) {
  // The shell returns nonzero when either tool is missing. The test is then skipped, because it
  // checks what outside programs make of the file and has nothing to compare without them.
  if (std::system("command -v file >/dev/null 2>&1 && command -v iconv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "file or iconv missing";
  }
  ActionMacro macro;
  macro.SetName(u"Tools");
  Ptr<Action> wait = CreateAction(135);
  wait->GetArguments()->SetParam1(5);
  macro.Append(wait);
  ASSERT_TRUE(macro.Save());
  const std::string path = MacroFile("Tools").string();
  const std::string kind = m_base.Path().string() + "/kind.txt";
  const std::string text = m_base.Path().string() + "/text.txt";
  // The -b option leaves the file name out of the output, so the searches below look at the
  // description alone.
  ASSERT_EQ(std::system(("file -b '" + path + "' > '" + kind + "'").c_str()), 0);
  ASSERT_EQ(std::system(("iconv -f UTF-16 -t UTF-8 '" + path + "' > '" + text + "'").c_str()), 0);
  const std::string described = ReadBytes(kind);
  EXPECT_NE(described.find("UTF-16, little-endian"), std::string::npos) << described;
  EXPECT_NE(described.find("CRLF"), std::string::npos) << described;
  // iconv uses the byte-order mark to choose the byte order and does not pass it on, so the
  // converted text starts directly with "Wait".
  EXPECT_EQ(ReadBytes(text), "Wait\t5\r\n");
}

TEST_F(ActionMacroFile, Utf16AndSingleByteFilesLoadToTheSameActions) {
  const std::string lines = "Stop\r\n  wait 5 -- a comment\r\nMuteTrack 3 1\r\nSelectTrack 2\r\nPlay\r\n";
  WriteMacro("ascii", lines);
  std::filesystem::create_directories(MacrosFolder());
  const std::string utf16 = MacroFile("wide").string();
  if (std::system("command -v iconv >/dev/null 2>&1") == 0) {
    // Made by iconv, which writes the byte-order mark itself.
    WriteBytes(m_base / "lines.txt", lines);
    const std::string command = "iconv -f UTF-8 -t UTF-16 '" + (m_base / "lines.txt").string() + "' > '" + utf16 + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Guards the premise of the test: an iconv that chose big-endian order would fail here and not
    // as a puzzling difference between the loaded actions.
    ASSERT_EQ(ReadBytes(utf16).substr(0, 2), "\xFF\xFE");
  } else {
    WriteBytes(utf16, "\xFF\xFE" + Utf16Bytes(lines));
  }
  ActionMacro ascii(ProgramPath(MacroFile("ascii")).c_str());
  ActionMacro wide(ProgramPath(MacroFile("wide")).c_str());
  // Written lines carry all parameters, so the defaults show up: "MuteTrack 3 1" gains a final 0,
  // "SelectTrack 2" gains 0 and -1, and a bare "Play" gains 10000.
  const std::vector<std::string> expected = {"Stop", "Wait\t5", "MuteTrack\t3\t1\t0", "SelectTrack\t2\t0\t-1",
                                             "Play\t10000"};
  EXPECT_EQ(Lines(ascii), expected);
  EXPECT_EQ(Lines(wide), expected);
  EXPECT_EQ(Narrow(ascii.GetName()), "ascii");
  EXPECT_EQ(Narrow(wide.GetName()), "wide");
}

TEST_F(ActionMacroFile, AnIllegalLineRejectsTheWholeFile) {
  // One line for each way to be illegal: a known action with a word too many, and a name that
  // belongs to no action.
  for (const char* bad : {"Wait 1 2", "Florp"}) {
    SCOPED_TRACE(bad);
    ui.ClearAnswers();
    WriteMacro("bad", std::string("Stop\r\n") + bad + "\r\nPlay\r\n");
    ActionMacro macro;
    macro.SetName(u"Kept");
    // The action already in the macro must go as well. A count of 0 after the failed load shows
    // that neither it nor the valid "Stop" ahead of the bad line survives.
    macro.Append(CreateAction(1));
    const std::u16string path = ProgramPath(MacroFile("bad"));
    EXPECT_FALSE(macro.Load(path.c_str()));
    EXPECT_EQ(macro.GetCount(), 0);
    EXPECT_EQ(Narrow(macro.GetName()), "Kept");
    // ASSERT is needed because back() on an empty vector is undefined behaviour.
    ASSERT_FALSE(Warnings().empty());
    EXPECT_EQ(Warnings().back(), "Macro File (" + Narrow(path) + ") contains illegal commands.");
  }
}

// Two line-end characters in a row count as one line end, whatever their order and even when
// equal. So "\n\n" merely ends a line, while "\r\n\r\n" is a line end followed by an empty line,
// and that stops the reading: "Play" behind it is not loaded. A line of blanks is not empty in
// this sense and is skipped.
TEST_F(ActionMacroFile, LineEndsEmptyLinesAndLongLines) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"an empty line ends the macro", "Stop\r\n\r\nPlay\r\n", {"Stop"}},
      {"blank lines and comments are skipped", "Stop\r\n   \r\n-- note\r\nZoomIn 5\r\n", {"Stop", "ZoomIn\t5"}},
      {"LF CR, CR CR and LF LF end one line", "Stop\n\rZoomIn 1\r\rZoomIn 2\n\nStop", {"Stop", "ZoomIn\t1", "ZoomIn\t2", "Stop"}},
      {"no end on the last line", "Stop", {"Stop"}},
      {"an empty file", "", {}},
      {"a 300-character line", "SelectTracksFromTrackSet " + std::string(196, 'x') + std::string(79, ' ') + "-- all\r\n",
       {"SelectTracksFromTrackSet\t" + std::string(196, 'x')}},
  };
  // In the long case the name and its blank take 25 characters, the mask 196 and the padding 79,
  // so the comment starts only after 300 characters. The reader must take the line whole: a cut
  // would turn the rest into a line of its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteMacro("lines", c.bytes);
    ActionMacro macro(ProgramPath(MacroFile("lines")).c_str());
    EXPECT_EQ(Lines(macro), c.lines);
  }
  // None of the cases may warn, not even the empty file. This also sets the starting point for the
  // count of exactly one warning after the oversized line.
  EXPECT_TRUE(Warnings().empty());

  // A line beyond the longest a macro can hold rejects the file.
  WriteMacro("huge", "Stop\r\nMacro " + std::string(ActionMacro::kMaxLineLength, 'x') + "\r\n");
  ActionMacro huge(ProgramPath(MacroFile("huge")).c_str());
  // "Stop" is valid and comes first, yet it is dropped too: an oversized line is treated like an
  // illegal one and empties the macro.
  EXPECT_EQ(huge.GetCount(), 0);
  EXPECT_EQ(Warnings().size(), 1u);
}

TEST_F(ActionMacroFile, SingleByteTextIsUtf8OrWindows1252) {
  // The byte E9 followed by CR is not valid UTF-8 and is read as Windows-1252, while C3 A9 is the
  // UTF-8 form of the same letter. Both stand in one file, so the encoding cannot be decided once
  // for the whole file: the first line would spoil the second.
  WriteMacro("cafe", "RenameClip Caf\xE9\r\nRenameClip Caf\xC3\xA9\r\n");
  ActionMacro macro(ProgramPath(MacroFile("cafe")).c_str());
  ASSERT_EQ(macro.GetCount(), 2);
  EXPECT_EQ(Lines(macro), std::vector<std::string>({"RenameClip\tCaf\xC3\xA9", "RenameClip\tCaf\xC3\xA9"}));
}

TEST_F(ActionMacroFile, AUtf8FileWithAByteOrderMarkLoads) {
  const std::string lines = "Stop\r\nRenameClip Caf\xC3\xA9\r\nZoomIn 5\r\n";
  const std::vector<std::string> expected = {"Stop", "RenameClip\tCaf\xC3\xA9", "ZoomIn\t5"};
  std::filesystem::create_directories(MacrosFolder());
  const std::string marked = MacroFile("marked").string();
  if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
    // Made by Python's "utf-8-sig" codec, which writes the mark as editors do.
    WriteBytes(m_base / "lines.txt", lines);
    const std::string command = "python3 -c \"import sys; open(sys.argv[2], 'w', encoding='utf-8-sig', newline='')"
                                ".write(open(sys.argv[1], encoding='utf-8', newline='').read())\" '" +
                                (m_base / "lines.txt").string() + "' '" + marked + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Makes sure the codec really wrote the three-byte mark; without it the test would pass on a
    // plain UTF-8 file and prove nothing.
    ASSERT_EQ(ReadBytes(marked).substr(0, 3), "\xEF\xBB\xBF");
  } else {
    WriteBytes(marked, "\xEF\xBB\xBF" + lines);
  }
  ActionMacro macro(ProgramPath(MacroFile("marked")).c_str());
  EXPECT_EQ(Lines(macro), expected);

  // The boundaries of recognising the mark: nothing behind it, a single line without an end, and
  // two bytes, where comparing three would run past the data.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"the mark alone", "\xEF\xBB\xBF", {}},
      {"the mark and one line without an end", "\xEF\xBB\xBFStop", {"Stop"}},
      {"a file shorter than the mark", "\xEF\xBB", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteMacro("short", c.bytes);
    ActionMacro m;
    // The answer of Load is left unchecked on purpose of the table, which fixes only the actions
    // that result.
    m.Load(ProgramPath(MacroFile("short")).c_str());
    EXPECT_EQ(Lines(m), c.lines);
  }
}

TEST_F(ActionMacroFile, LoadNamesTheMacroAfterItsFileFromAnyFolder) {
  std::filesystem::create_directories(m_base / "elsewhere");
  WriteBytes(m_base / "elsewhere" / "My Macro.mcr", "Stop\r\n");
  ActionMacro macro(ProgramPath(m_base / "elsewhere" / "My Macro.mcr").c_str());
  // The folder and the ".mcr" ending are removed, and the blank in the file name stays part of the
  // macro's name.
  EXPECT_EQ(Narrow(macro.GetName()), "My Macro");
  EXPECT_EQ(macro.GetCount(), 1);
}

TEST_F(ActionMacroFile, AMissingFileIsLoggedAndLeavesTheMacroEmptyWithItsName) {
  ActionMacro macro;
  macro.SetName(u"Before");
  macro.Append(CreateAction(1));
  const std::u16string path = ProgramPath(MacrosFolder() / "none.mcr");
  EXPECT_FALSE(macro.Load(path.c_str()));
  EXPECT_EQ(macro.GetCount(), 0);
  EXPECT_EQ(Narrow(macro.GetName()), "Before");
  EXPECT_TRUE(Logged("ActionMacro::Load - Failed to open file " + Narrow(path)));
  // A missing file only goes to the log, unlike an illegal line, which warns the user. Both leave
  // the macro empty under its old name.
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(ActionMacroFile, ANameThatIsNoPlainFileNameIsNotSaved) {
  // Both kinds of slash are refused, also the one that the running system would accept as an
  // ordinary character, together with the empty name and the parent folder.
  for (const char16_t* name : {u"..\\escape", u"sub/dir", u"", u".."}) {
    ActionMacro macro;
    macro.SetName(name);
    macro.Append(CreateAction(1));
    EXPECT_FALSE(macro.Save()) << Narrow(name);
  }
  EXPECT_FALSE(std::filesystem::exists(m_base.Path() / "escape.mcr"));
  EXPECT_TRUE(Logged("ActionMacro::Save - Illegal macro name '..\\escape'"));
}

TEST_F(ActionMacroFile, AFailedSaveLeavesTheOldFile) {
  // Planted as single bytes without a mark. Save writes UTF-16, so even a rewrite with the same
  // action would change the bytes compared below.
  WriteMacro("Keep", "Stop\r\n");
  ActionMacro macro;
  macro.SetName(u"Keep");
  // The line break makes this action impossible to write, so Save fails because of the content and
  // not because of the disk.
  macro.Append(Ptr<Action>(new ActionWithArguments<ActionArguments<108>>(108, ActionArguments<108>(u"a\nb"))));
  EXPECT_FALSE(macro.Save());
  EXPECT_EQ(ReadBytes(MacroFile("Keep")), "Stop\r\n");
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(MacrosFolder())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(ActionMacro, CopyFromClonesEveryActionAndTakesTheName) {
  ActionMacro source;
  source.SetName(u"Source");
  Ptr<Action> zoom = CreateAction(83);
  zoom->GetArguments()->SetParam1(25);
  source.Append(zoom);
  source.Append(CreateAction(1));
  ActionMacro copy;
  // An action that has to disappear: the count of 2 below shows that CopyFrom replaces the list
  // and does not append to it.
  copy.Append(CreateAction(2));
  copy.CopyFrom(source);
  EXPECT_EQ(Narrow(copy.GetName()), "Source");
  ASSERT_EQ(copy.GetCount(), 2);
  // Different objects with equal values, so changing an action of the copy leaves the source as it
  // was.
  EXPECT_NE(copy.GetAction(0), source.GetAction(0));
  EXPECT_EQ(GetActionArguments<83>(*copy.GetAction(0)).GetParam1(), 25);
  EXPECT_EQ(copy.GetAction(1)->GetActionId(), 1);
  // An index outside the list, on either side, is answered with null.
  EXPECT_EQ(copy.GetAction(2), nullptr);
  EXPECT_EQ(copy.GetAction(-1), nullptr);
  EXPECT_EQ(zoom->GetReferenceCount(), 2);  // ours and the source's, not the copy's
}

TEST(ActionMacro, NamesKeepSixtyThreeCharacters) {
  ActionMacro macro;
  macro.SetName(std::u16string(100, u'n').c_str());
  EXPECT_EQ(plat::WideLength(macro.GetName()), 63u);
  // Only the last ending is cut, so "Mix.v2.mcr" keeps its ".v2". Backslashes and forward slashes
  // both separate folders, and a name without an ending is taken as it is.
  EXPECT_EQ(Narrow(macrodetail::NameFromPath(u"D:\\Orvix\\Macros\\Mix.v2.mcr")), "Mix.v2");
  EXPECT_EQ(Narrow(macrodetail::NameFromPath(u"/tmp/a/b")), "b");
}

}  // namespace
