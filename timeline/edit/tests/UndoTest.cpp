// Undo points: the numbering as edits, undos and redos follow each other, what a step
// back restores, the refusals, and the undo files of group editing.
#include <unistd.h>

#include <filesystem>

#include "platform/NativePath.h"
#include "runtime/RegistryConfig.h"

#include "timeline/edit/tests/ProjectTestSupport.h"

namespace {

using namespace projecttest;

class UndoTest : public ProjectTest {
 protected:
  /// A project saved and opened again: position and limit 1, history entry 0.
  void OpenProject() {
    MakeProject(0, 2, 1);
    const std::u16string path = PathOf("Reel.quillon");
    ASSERT_TRUE(engine->Save(path.c_str(), false));
    ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  }
  void ExpectCounters(int32_t position, int32_t top) {
    EXPECT_EQ(engine->GetUndoCount(), position);
    EXPECT_EQ(engine->GetUndoTop(), top);
  }
  std::filesystem::path UndoFile(const std::string& name) {
    return std::filesystem::path(plat::ToNativePath(std::u16string_view(engine->GetUndoFileName(0))))
               .parent_path() /
           name;
  }
};

TEST_F(UndoTest, EditsUndosAndRedosMoveThroughTheNumberedFiles) {
  OpenProject();
  ExpectCounters(1, 1);
  const std::vector<UndoEntry> opened = engine->GetUndoHistory();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].type, 11);
  EXPECT_EQ(Narrow(opened[0].text), "Reel");
  const std::string state1 = Dump(*engine);

  ASSERT_TRUE(AddClip(0, 20000, 500, "First edit", true));
  ExpectCounters(2, 2);
  EXPECT_TRUE(std::filesystem::exists(UndoFile("UndoFile_00.1")));
  const std::string state2 = Dump(*engine);
  ASSERT_TRUE(AddClip(1, 40000, 500, "Second edit", true));
  ExpectCounters(3, 3);
  const std::string state3 = Dump(*engine);
  const std::vector<UndoEntry> history = engine->GetUndoHistory();
  ASSERT_GE(history.size(), 3u);
  EXPECT_EQ(history[1].type, 10003);
  EXPECT_EQ(Narrow(history[2].text), "Unknown");

  // Undo from the newest point keeps that state as file 3 first.
  ASSERT_TRUE(engine->UndoAction());
  ExpectCounters(2, 3);
  EXPECT_TRUE(std::filesystem::exists(UndoFile("UndoFile_00.3")));
  EXPECT_EQ(Dump(*engine), state2);
  EXPECT_TRUE(engine->IsProjectModified());
  ASSERT_TRUE(engine->UndoAction());
  ExpectCounters(1, 3);
  EXPECT_EQ(Dump(*engine), state1);
  EXPECT_FALSE(engine->UndoAction());
  EXPECT_FALSE(engine->Undo(1));
  ExpectCounters(1, 3);

  ASSERT_TRUE(engine->RedoAction());
  EXPECT_EQ(Dump(*engine), state2);
  ASSERT_TRUE(engine->Redo());
  EXPECT_EQ(Dump(*engine), state3);
  ExpectCounters(3, 3);
  EXPECT_FALSE(engine->RedoAction());

  // A new edit after an undo cuts the redo branch.
  ASSERT_TRUE(engine->Undo(1));
  ExpectCounters(2, 3);
  ASSERT_TRUE(AddClip(0, 70000, 500, "Branch", true));
  ExpectCounters(3, 3);
  const std::string branch = Dump(*engine);
  EXPECT_FALSE(engine->Redo());
  ASSERT_TRUE(engine->Undo(1));
  EXPECT_EQ(Dump(*engine), state2);
  ASSERT_TRUE(engine->Redo());
  EXPECT_EQ(Dump(*engine), branch);
}

TEST_F(UndoTest, StepsAndLevels) {
  OpenProject();
  std::vector<std::string> states{Dump(*engine)};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(AddClip(i % 2, 100000 + i * 1000, 100, "Edit " + std::to_string(i), true));
    states.push_back(Dump(*engine));
  }
  ExpectCounters(5, 5);
  EXPECT_FALSE(engine->UndoSteps(5));  // position 5 can go back at most 4
  ASSERT_TRUE(engine->UndoSteps(3));   // keeps the newest state first, as Undo does
  ExpectCounters(2, 5);
  EXPECT_EQ(Dump(*engine), states[1]);
  EXPECT_FALSE(engine->Undo(2));  // position 2
  ASSERT_TRUE(engine->RedoSteps(2));  // item index 2: three points forward
  ExpectCounters(5, 5);
  EXPECT_EQ(Dump(*engine), states[4]);
  EXPECT_FALSE(engine->RedoSteps(0));
  ASSERT_TRUE(engine->GoToUndoLevel(1));
  EXPECT_EQ(Dump(*engine), states[0]);
  ASSERT_TRUE(engine->GoToUndoLevel(4));
  ExpectCounters(4, 5);
  EXPECT_EQ(Dump(*engine), states[3]);
  ASSERT_TRUE(engine->GoToUndoLevel(4));  // the current point is loaded again
  EXPECT_EQ(Dump(*engine), states[3]);
  EXPECT_FALSE(engine->GoToUndoLevel(6));
  EXPECT_FALSE(engine->GoToUndoLevel(0));
}

TEST_F(UndoTest, UndoPointsWithoutAProjectOrWhileDisabled) {
  engine->ResetProject(-1);
  EXPECT_TRUE(engine->CreateUndo(75));
  EXPECT_FALSE(std::filesystem::exists(UndoFile("UndoFile_00.0")));
  EXPECT_FALSE(engine->Undo(0));
  EXPECT_TRUE(log.Contains("EditEngine::Undo failed to get EditProject"));

  OpenProject();
  engine->SetUndoEnabled(false);
  EXPECT_FALSE(engine->CreateUndo(75));
  ExpectCounters(1, 1);
  engine->SetUndoEnabled(true);
  EXPECT_TRUE(engine->CreateUndo(75));
  ExpectCounters(2, 2);
}

TEST_F(UndoTest, FailedUndoPointIsReportedAndMovesNothing) {
  OpenProject();
  ASSERT_TRUE(AddClip(0, 20000, 500, "Edit", true));
  ExpectCounters(2, 2);
  // The undo folder cannot take files: a plain file stands where the folder is.
  const std::filesystem::path undoFolder = UndoFile("x").parent_path();
  std::filesystem::remove_all(undoFolder);
  WriteBytes(undoFolder, {1, 2, 3});
  const std::string state = Dump(*engine);
  EXPECT_FALSE(engine->CreateUndo(75));
  ExpectCounters(2, 2);
  // Stepping back from the newest point would lose it for good: refused.
  EXPECT_FALSE(engine->Undo(1));
  ExpectCounters(2, 2);
  EXPECT_EQ(Dump(*engine), state);
  std::filesystem::remove(undoFolder);
}

TEST_F(UndoTest, MissingUndoFileLeavesThePositionAndTheState) {
  OpenProject();
  ASSERT_TRUE(AddClip(0, 20000, 500, "Edit", true));
  ASSERT_TRUE(engine->Undo(1));
  ExpectCounters(1, 2);
  std::filesystem::remove(UndoFile("UndoFile_00.2"));
  const std::string state = Dump(*engine);
  EXPECT_FALSE(engine->Redo());
  ExpectCounters(1, 2);
  EXPECT_EQ(Dump(*engine), state);
}

TEST_F(UndoTest, GroupEditingWritesItsOwnFiles) {
  OpenProject();
  ASSERT_TRUE(AddClip(0, 20000, 500, "Edit", true));
  const std::vector<uint8_t> plain = FileBytes(UndoFile("UndoFile_00.2").parent_path() / "UndoFile_00.1");
  EditProject& project = *engine->GetEditProject(-1);
  project.groupEditState = Ptr<VObject>(new Locator());
  const std::size_t entries = engine->GetUndoHistory().size();
  ASSERT_TRUE(AddClip(1, 30000, 500, "Inside the group", true));
  EXPECT_TRUE(std::filesystem::exists(UndoFile("GroupUndoFile_00.2")));
  EXPECT_FALSE(std::filesystem::exists(UndoFile("UndoFile_00.2")));
  EXPECT_EQ(FileBytes(UndoFile("UndoFile_00.1")), plain);
  EXPECT_EQ(engine->GetUndoHistory().size(), entries);  // the history is the outer project's
  project.groupEditState.Release();
}

TEST_F(UndoTest, OpeningAProjectKeepsTheOldOneAsAnUndoPoint) {
  OpenProject();
  ASSERT_TRUE(AddClip(0, 20000, 500, "Edit", true));
  const std::string before = Dump(*engine);
  const std::u16string path = PathOf("Reel.quillon");
  ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  ExpectCounters(1, 1);
  // The state before the opening went to the undo file of the old position.
  ASSERT_TRUE(engine->LoadProjectFile(engine->GetUndoFileName(2).c_str(), true, false, false, 0));
  EXPECT_EQ(Dump(*engine), before);
  EXPECT_EQ(Narrow(engine->GetProjectPath().c_str()), (folder / "Reel.quillon").string());
}

TEST_F(UndoTest, UndoFilesLiveInAFolderOfTheirOwnProgram) {
  OpenProject();
  const std::filesystem::path file = UndoFile("UndoFile_00.1");
  EXPECT_EQ(file.parent_path().filename().string(), std::to_string(::getpid()));
  ASSERT_TRUE(AddClip(0, 20000, 500, "Edit", true));
  EXPECT_TRUE(std::filesystem::exists(file));
  engine.reset();
  EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

TEST_F(UndoTest, WhatTheViewTakesFromAnUndo) {
  const UndoViewFlags saved = g_undoViewFlags;
  for (const bool follows : {true, false}) {
    SCOPED_TRACE(follows);
    g_undoViewFlags.trackSelectionFollowsUndo = follows;
    g_undoViewFlags.trackDisplayFollowsUndo = follows;
    OpenProject();
    engine->GetTrack(0)->SetSelected(true, nullptr);
    engine->GetTrack(1)->SetSelected(true, nullptr);
    ASSERT_TRUE(AddClip(0, 20000, 500, "Edit", true));
    // After the edit: track 0 deselected, track 1 hidden.
    engine->GetTrack(0)->SetSelected(false, nullptr);
    OrderedMediaTrackSet onlyFirst;
    onlyFirst.Add(EditEngine::kAudio, 0);
    engine->RestoreDisplaySet(onlyFirst, false, 0);
    ASSERT_EQ(engine->GetDisplayedTrackCount(), 1);
    ASSERT_TRUE(engine->Undo(1));
    EXPECT_EQ(engine->GetTrack(0)->IsSelected(), follows);
    EXPECT_EQ(engine->GetDisplayedTrackCount(), follows ? 2 : 1);
    EXPECT_EQ(engine->GetTrack(0)->GetClipCount(), 1);  // the edit itself is undone either way
  }
  g_undoViewFlags = saved;
}

// A split of a selected clip undone gives back the clip as it was before the split,
// selected as the screen shows it: the next edit acts on it again, and the play head
// stays where it was.
TEST_F(UndoTest, AnUndoneSplitGivesBackTheSelectedClipTheNextEditActsOn) {
  OpenProject();
  const Ptr<VTrack> track = engine->GetNthTrackOfType(EditEngine::kAudio, 0);
  ASSERT_TRUE(track);
  Ptr<VClip> clip = track->GetClipAtTime(SAMPLE64(int64_t(500)), 0);
  ASSERT_TRUE(clip);
  engine->SelectTrackRange(0, 1, 0);
  clip->SetSelected(true);
  track->GetSelectedClips()->AddTail(clip);
  ASSERT_EQ(engine->GetSelectedClipCount(), 1);
  engine->SetCurrentTime(SAMPLE64(int64_t(500)));
  const std::string before = Dump(*engine);

  ASSERT_TRUE(engine->SplitSelectedClips(SAMPLE64(int64_t(500)), 0, true, nullptr, nullptr, false));
  ASSERT_EQ(track->GetClipCount(), 2);
  ASSERT_TRUE(engine->UndoAction());
  EXPECT_EQ(Dump(*engine), before);
  EXPECT_EQ(engine->GetCurrentTime(), SAMPLE64(int64_t(500)));
  const Ptr<VTrack> loaded = engine->GetNthTrackOfType(EditEngine::kAudio, 0);
  ASSERT_EQ(loaded->GetClipCount(), 1);
  const Ptr<VClip> back = loaded->GetClipAtTime(SAMPLE64(int64_t(500)), 0);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsSelected());
  ASSERT_EQ(loaded->GetSelectedClips()->GetCount(), 1);
  EXPECT_EQ((*loaded->GetSelectedClips())[0].get(), back.get());
  EXPECT_FALSE(back->IsTagged());  // the marks served the restore only
  // The other track's clip was not selected and stays so.
  const Ptr<VTrack> other = engine->GetNthTrackOfType(EditEngine::kAudio, 1);
  EXPECT_EQ(other->GetSelectedClips()->GetCount(), 0);
  EXPECT_FALSE(other->GetClipAtTime(SAMPLE64(int64_t(500)), 0)->IsSelected());

  // The same split again acts on the clip the undo gave back.
  ASSERT_TRUE(engine->SplitSelectedClips(SAMPLE64(int64_t(500)), 0, true, nullptr, nullptr, false));
  EXPECT_EQ(loaded->GetClipCount(), 2);
  EXPECT_EQ(other->GetClipCount(), 1);
}

}  // namespace
