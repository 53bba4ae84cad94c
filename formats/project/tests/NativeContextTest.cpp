// The project contexts of the native formats: every answer of the operation table for
// the plain context and the two native ones, the media folder moved onto another drive,
// and the flows over a real edit engine: opening whole or refusing a project the format
// cannot hold, tracks refused past the format's limit, save of a never-saved project,
// save-as with its comment and media folder, the database text in a private folder and
// the context of the emergency backup.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/Actions.h"
#include "formats/project/QuillonContext.h"
#include "platform/NativePath.h"
#include "media/store/DeviceFolder.h"
#include "timeline/edit/EditEngineRecovery.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/tests/ProjectTestSupport.h"

namespace {

using namespace projecttest;

std::string B(bool v) { return v ? "true" : "false"; }
std::string N(int64_t v) { return std::to_string(v); }
std::string T(const std::u16string& v) { return plat::Utf16ToUtf8(v); }

struct Row {
  const char* operation;
  std::function<std::string(VContext&)> ask;
  const char* plain;
  const char* mervale2;
  const char* quillon;
};

// The answers of the table, by context. "256" is the native context's own limit: the
// most tracks the mixer plays.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"class name", [](VContext& c) { return std::string(c.GetClassName()); }, "VContext", "Mervale2Context",
       "QuillonContext"},
      {"GetName", [](VContext& c) { return T(c.GetName()); }, "native", "Mervale 2", "Orvix"},
      {"GetExtension", [](VContext& c) { return T(c.GetExtension()); }, "", ".MV2", ".QUILLON"},
      {"SupportsVideo", [](VContext& c) { return B(c.SupportsVideo()); }, "false", "true", "true"},
      {"SupportsAudio", [](VContext& c) { return B(c.SupportsAudio()); }, "false", "true", "true"},
      {"IsProjectFormat", [](VContext& c) { return B(c.IsProjectFormat()); }, "false", "true", "true"},
      {"UsesLoadHeaderOption", [](VContext& c) { return B(c.UsesLoadHeaderOption()); }, "false", "true", "false"},
      {"IsNativeFormat", [](VContext& c) { return B(c.IsNativeFormat()); }, "false", "true", "true"},
      {"HoldsNativeProjectRecords", [](VContext& c) { return B(c.HoldsNativeProjectRecords()); }, "false", "true",
       "true"},
      {"HoldsAudioEdits", [](VContext& c) { return B(c.HoldsAudioEdits()); }, "false", "true", "true"},
      {"HoldsProjectMarks", [](VContext& c) { return B(c.HoldsProjectMarks()); }, "false", "true", "true"},
      {"HoldsAudioClips", [](VContext& c) { return B(c.HoldsAudioClips()); }, "false", "true", "true"},
      {"HoldsTrackLayout", [](VContext& c) { return B(c.HoldsTrackLayout()); }, "false", "true", "true"},
      {"HoldsVideoEdits", [](VContext& c) { return B(c.HoldsVideoEdits()); }, "false", "true", "true"},
      {"HoldsAudioTrackState", [](VContext& c) { return B(c.HoldsAudioTrackState()); }, "false", "true", "true"},
      {"AllowsMixedSampleRates", [](VContext& c) { return B(c.AllowsMixedSampleRates()); }, "false", "true", "true"},
      {"IsSampleRateSupported(192000)", [](VContext& c) { return B(c.IsSampleRateSupported(192000)); }, "true",
       "true", "true"},
      {"IsFrameRateSupported(7)", [](VContext& c) { return B(c.IsFrameRateSupported(7)); }, "true", "true", "true"},
      {"SupportsLiveSrc", [](VContext& c) { return B(c.SupportsLiveSrc()); }, "false", "true", "true"},
      {"HoldsForeignEdits", [](VContext& c) { return B(c.HoldsForeignEdits()); }, "false", "false", "false"},
      {"IsBitDepthSupported(32)", [](VContext& c) { return B(c.IsBitDepthSupported(32)); }, "true", "true", "true"},
      {"CanUnlinkClips", [](VContext& c) { return B(c.CanUnlinkClips()); }, "true", "true", "true"},
      {"StoresAudioInZabFiles", [](VContext& c) { return B(c.StoresAudioInZabFiles()); }, "false", "false", "false"},
      {"HasFileLimit", [](VContext& c) { return B(c.HasFileLimit()); }, "true", "false", "false"},
      {"SupportsTapeMode", [](VContext& c) { return B(c.SupportsTapeMode()); }, "false", "false", "false"},
      {"LimitsLinkedChannels", [](VContext& c) { return B(c.LimitsLinkedChannels()); }, "false", "false", "false"},
      {"AllowsStudioParameter535", [](VContext& c) { return B(c.AllowsStudioParameter535()); }, "false", "true",
       "true"},
      {"GetVideoTrackLimit", [](VContext& c) { return N(c.GetVideoTrackLimit()); }, "0", "1", "1"},
      {"GetAudioTrackLimit", [](VContext& c) { return N(c.GetAudioTrackLimit()); }, "0", "192", "256"},
      {"GetMaxVideoTracks", [](VContext& c) { return N(c.GetMaxVideoTracks()); }, "0", "1", "1"},
      {"GetMaxAudioTracks", [](VContext& c) { return N(c.GetMaxAudioTracks()); }, "0", "192", "256"},
      {"GetMaxVideoClipCount", [](VContext& c) { return N(c.GetMaxVideoClipCount()); }, "0", "-1", "-1"},
      {"GetMaxAudioClipCount", [](VContext& c) { return N(c.GetMaxAudioClipCount()); }, "0", "-1", "-1"},
      {"GetMaxMediaCount", [](VContext& c) { return N(c.GetMaxMediaCount()); }, "0", "-1", "-1"},
      {"GetMaxFileCount", [](VContext& c) { return N(c.GetMaxFileCount()); }, "0", "-1", "-1"},
      {"GetMaxMarkCount", [](VContext& c) { return N(c.GetMaxMarkCount()); }, "-1", "-1", "-1"},
      {"GetMaxLinkGroupSize", [](VContext& c) { return N(c.GetMaxLinkGroupSize()); }, "0", "-1", "-1"},
      {"GetMaxLinkedChannels", [](VContext& c) { return N(c.GetMaxLinkedChannels()); }, "0", "0", "0"},
      {"GetMaxClipNameLength", [](VContext& c) { return N(c.GetMaxClipNameLength()); }, "0", "64", "64"},
      {"GetMaxTrackNameLength", [](VContext& c) { return N(c.GetMaxTrackNameLength()); }, "0", "64", "64"},
      {"GetMaxMediaFileNameLength", [](VContext& c) { return N(c.GetMaxMediaFileNameLength()); }, "0", "-1", "-1"},
      {"IsMediaFileUsable", [](VContext& c) { return B(c.IsMediaFileUsable(u"Take.wav")); }, "true", "true", "true"},
      {"GetReservedValue64", [](VContext& c) { return N(c.GetReservedValue64()); }, "0", "0", "0"},
      {"GetMediaFolder", [](VContext& c) { return T(c.GetMediaFolder()); }, "", "", ""},
      {"NewMediaFileName", [](VContext& c) { return T(c.NewMediaFileName()); }, "", "", ""},
      {"IsVariant", [](VContext& c) { return B(c.IsVariant()); }, "false", "false", "false"},
      {"SelectVariant(false)", [](VContext& c) { return B(c.SelectVariant(false)); }, "true", "true", "true"},
      {"SelectVariant(true)", [](VContext& c) { return B(c.SelectVariant(true)); }, "false", "false", "false"},
      {"Load", [](VContext& c) { return B(c.Load()); }, "false", "true", "true"},
      {"Close", [](VContext& c) { return B(c.Close()); }, "true", "true", "true"},
      {"GetProjectPath", [](VContext& c) { return T(c.GetProjectPath()); }, "", "", ""},
      {"GetLocaliseCommandName", [](VContext& c) { return T(c.GetLocaliseCommandName()); }, "Localize", "Localize",
       "Localize"},
      {"IsCommentPromptSuppressed", [](VContext& c) { return B(c.IsCommentPromptSuppressed()); }, "false", "false",
       "false"},
  };
  return rows;
}

TEST(NativeContextAnswers, EveryOperationAnswersAsTheTableSays) {
  Ptr<VContext> plain(new VContext());
  Ptr<VContext> mervale2(new Mervale2Context(nullptr));
  Ptr<VContext> quillon(new QuillonContext(nullptr));
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.operation);
    EXPECT_EQ(row.ask(*plain), row.plain);
    EXPECT_EQ(row.ask(*mervale2), row.mervale2);
    EXPECT_EQ(row.ask(*quillon), row.quillon);
  }
  quillon->SuppressCommentPrompt(true);
  EXPECT_TRUE(quillon->IsCommentPromptSuppressed());
}

class FixedFolderContext : public VContext {
 public:
  explicit FixedFolderContext(std::u16string folder) : m_folder(std::move(folder)) {}
  std::u16string GetMediaFolder() const override { return m_folder; }

 private:
  std::u16string m_folder;
};

TEST(NativeContextAnswers, MediaFolderMovesOntoAnotherDrive) {
  const struct {
    const char16_t* folder;
    const char16_t* drive;
    const char16_t* expected;
  } cases[] = {
      {u"", u"E:", u""},
      {u"D:\\Show\\Media\\", u"E:", u"E:\\Show\\Media\\"},
      {u"D:\\Show\\Media\\", u"E:\\\\", u"E:\\Show\\Media\\"},
      {u"D:\\Show\\Media", u"E:", u"E:\\Show\\Media\\"},
      {u"D:\\Show\\Media\\", u"/mnt/e/", u"/mnt/e\\Show\\Media\\"},
      {u"\\\\server\\share\\Show\\Media\\", u"E:", u"E:\\Show\\Media\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.folder));
    FixedFolderContext context(c.folder);
    EXPECT_EQ(context.GetMediaFolderOnDrive(c.drive), c.expected);
  }
  // The native contexts' folder Media beside the project.
  Mervale2Context native(nullptr);
  native.SetProjectPath(u"D:\\Show\\Reel.quillon");
  EXPECT_EQ(native.GetMediaFolder(), u"D:\\Show\\Media\\");
  EXPECT_EQ(native.GetMediaFolderOnDrive(u"E:"), u"E:\\Show\\Media\\");
  EXPECT_EQ(native.GetProjectPath(), u"D:\\Show\\Reel.quillon");
}

class NativeContextTest : public ProjectTest {};

TEST_F(NativeContextTest, WithoutAnEngineEveryFileOperationIsRefused) {
  QuillonContext context(nullptr);
  EXPECT_FALSE(context.OpenExisting(u"x.quillon"));
  EXPECT_FALSE(context.CreateNew(u"x.quillon", false, 2, 48000, 2));
  EXPECT_FALSE(context.Save());
  EXPECT_FALSE(context.SaveAs(u"x.quillon"));
  for (const char* operation : {"OpenExisting", "CreateNew", "Save", "SaveAs"}) {
    EXPECT_TRUE(log.Contains(std::string("QuillonContext::") + operation + " - m_editEngine not setup")) << operation;
  }
}

// A native context that holds at most eight audio tracks, as the older rule had it.
class EightTrackContext : public QuillonContext {
 public:
  using QuillonContext::QuillonContext;
  int32_t GetMaxAudioTracks() const override { return 8; }
};

TEST_F(NativeContextTest, ProjectsOpenWholeOrAreRefusedWhole) {
  MakeProject(1, 12, 1);
  const std::u16string path = PathOf("Twelve.quillon");
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  const std::vector<uint8_t> before = FileBytes(folder / "Twelve.quillon");

  for (bool mervale2 : {false, true}) {
    engine = std::make_unique<EditEngine>();
    const Ptr<Mervale2Context> context = OpenNativeProject(*engine, path, mervale2);
    ASSERT_TRUE(context) << mervale2;
    EXPECT_EQ(engine->GetTrackCountByType(EditEngine::kAudio), 12);
    EXPECT_EQ(engine->GetContext().get(), context.get());
    EXPECT_EQ(context->GetProjectPath(), path);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Media"));
    }

  engine = std::make_unique<EditEngine>();
  Ptr<EightTrackContext> eight(new EightTrackContext(engine.get()));
  engine->SetProjectContext(Ptr<VContext>(eight));
  EXPECT_FALSE(eight->OpenExisting(path.c_str()));
  EXPECT_TRUE(eight->GetProjectPath().empty());
  EXPECT_TRUE(log.Contains("Only 8 audio tracks can be opened"));
  EXPECT_EQ(FileBytes(folder / "Twelve.quillon"), before);

  // A project of the format cannot grow past what the format opens again.
  MakeProject(0, 8, 0);
  engine->SetProjectContext(Ptr<VContext>(eight));
  EXPECT_FALSE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
  EXPECT_EQ(engine->GetTrackCountByType(EditEngine::kAudio), 8);
  EXPECT_TRUE(engine->AddTrack(Ptr<VTrack>(new VideoTrack())));
}

class CountingHandler : public ActionHandler {
 public:
  bool HandleAction(Ptr<Action>) override {
    ++calls;
    return true;
  }
  int calls = 0;
};

TEST_F(NativeContextTest, SaveOfANeverSavedProjectRunsSaveAs) {
  MakeProject(0, 2, 1);
  CountingHandler handler;
  ASSERT_TRUE(Actions::GetInstance().RegisterHandler(15, &handler));
  QuillonContext context(engine.get());
  EXPECT_TRUE(context.Save());
  Actions::GetInstance().UnregisterHandler(15);
  EXPECT_EQ(handler.calls, 1);

  // With a path it saves there.
  const std::u16string path = PathOf("Saved.quillon");
  engine->SetProjectPath(path.c_str());
  EXPECT_TRUE(context.Save());
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Saved.quillon"));
  EXPECT_EQ(context.GetProjectPath(), path);
}

TEST_F(NativeContextTest, SaveAsAsksForTheCommentAndMakesTheMediaFolder) {
  MakeProject(0, 2, 1);
  QuillonContext context(engine.get());
  std::filesystem::create_directories(folder / "Show");
  const std::u16string path = Wide(folder / "Show" / "Final Mix.quillon");
  ui.PushAnswer(u"Reel two, temp music");
  ASSERT_TRUE(context.SaveAs(path.c_str()));
  bool asked = false;
  for (const std::u16string& line : ui.Transcript()) {
    if (line.find(u"Enter the comment for this project") != std::u16string::npos) asked = true;
  }
  EXPECT_TRUE(asked);
  EXPECT_EQ(engine->GetProjectInfo()->GetNotes(), u"Reel two, temp music");
  EXPECT_EQ(engine->GetProjectInfo()->name, u"Final Mix");
  EXPECT_EQ(engine->GetProjectPath(), path);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "Show" / "Media"));

  // The header of the file says so, read without loading the project.
  QuillonProjectInfo header(path, u"");
  ASSERT_TRUE(header.ReadHeader());
  EXPECT_EQ(header.GetNotes(), u"Reel two, temp music");
  EXPECT_EQ(header.GetName(), u"Final Mix");
  EXPECT_EQ(header.GetProjectNumberA(), 2);  // the clip count

  context.SuppressCommentPrompt(true);
  ASSERT_TRUE(context.SaveAs(Wide(folder / "Show" / "Quiet.quillon").c_str()));
  EXPECT_TRUE(engine->GetProjectInfo()->GetNotes().empty());
}

TEST_F(NativeContextTest, DatabaseTextIsWrittenInAPrivateFolder) {
  MakeProject(0, 1, 0);
  Ptr<QuillonProjectInfo> info = PtrCast<QuillonProjectInfo>(engine->GetProjectInfo());
  ASSERT_TRUE(info);
  info->database = Ptr<ForeignFileDatabase>(new ForeignFileDatabase());
  Ptr<ForeignFileDatabase::MappingTree> mappings(new ForeignFileDatabase::MappingTree());
  mappings->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(MediaGuid(0x77, 5), u"D:\\Audio\\Take 1.wav", "host")));
  info->database->SetMappings(mappings);
  // A temporary folder left open to everyone is closed first.
  const std::string temp = plat::ToNativePath(plat::WideView(GetTempFolder()));
  ::chmod(temp.c_str(), 0777);
  ASSERT_TRUE(Mervale2Context::WriteDatabaseText(*engine));
  struct stat st;
  ASSERT_EQ(::stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::vector<uint8_t> text = FileBytes(std::filesystem::path(temp) / "projdatabase.txt");
  EXPECT_NE(std::string(text.begin(), text.end()).find("Take 1.wav"), std::string::npos);
}

TEST_F(NativeContextTest, EmergencyBackupUsesTheOlderNativeContext) {
  MakeProject(0, 1, 0);
  Ptr<VContext> own(new QuillonContext(engine.get()));
  engine->SetProjectContext(own);
  EditEngineRecovery recovery(*engine);
  recovery.SetContextMaker([](EditEngine& e) { return Ptr<VContext>(new Mervale2Context(&e)); });
  recovery.UseRecoveryContext(true);
  EXPECT_STREQ(engine->GetContext()->GetClassName(), "Mervale2Context");
  recovery.UseRecoveryContext(false);
  EXPECT_EQ(engine->GetContext().get(), own.get());
}

TEST_F(NativeContextTest, NewProjectTakesTheFirstFreeNameInTheProjectsFolder) {
  MakeProject(0, 2, 1);
  const std::filesystem::path projects(plat::ToNativePath(plat::WideView(GetProjectsFolder())));
  std::filesystem::create_directories(projects);
  WriteBytes(projects / "New Project1.QUILLON", {1, 2, 3});  // taken
  WriteBytes(projects / "New Project2.QUILLON", {});         // empty: free again
  ASSERT_TRUE(NewNativeProject(*engine, 3, true, u""));
  const std::u16string expected = std::u16string(GetProjectsFolder(u"New Project2")) + u".QUILLON";
  EXPECT_EQ(engine->GetProjectPath(), expected);
  EXPECT_STREQ(engine->GetContext()->GetClassName(), "QuillonContext");
  EXPECT_EQ(engine->GetContext()->GetProjectPath(), expected);
  EXPECT_EQ(engine->GetTrackCountByType(EditEngine::kAudio), 3);
  EXPECT_EQ(engine->GetTrackCountByType(EditEngine::kVideo), 1);
  EXPECT_EQ(engine->GetProjectInfo()->name, u"New Project2");
  EXPECT_TRUE(engine->GetProjectInfo()->GetNotes().empty());
  EXPECT_EQ(engine->GetEditProject(-1)->modified, 0);
  EXPECT_TRUE(std::filesystem::is_directory(projects / "Media"));

  // A name given is used as it stands; a size the format cannot hold leaves the engine
  // without a context.
  const std::u16string named = PathOf("Reel 9.quillon");
  ASSERT_TRUE(NewNativeProject(*engine, 0, false, named));
  EXPECT_EQ(engine->GetProjectPath(), named);
  EXPECT_EQ(engine->GetTrackCount(), 0);
  EXPECT_FALSE(NewNativeProject(*engine, 100000, false, named));
  EXPECT_FALSE(engine->GetContext());
  EXPECT_TRUE(log.Contains("A new project could not be made as"));
}

}  // namespace
