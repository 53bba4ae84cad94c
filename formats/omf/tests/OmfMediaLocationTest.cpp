/*
 * Checks how a media location recorded in an OMF file becomes a path on disk: locator text is
 * decoded, missing extensions are guessed, and a locator looks in the OMF file's folder, the
 * folder it remembers and the search folders. Each test gets its own temporary folder, filled
 * through Touch and deleted afterwards, so expected paths are built from dir. The last test writes
 * small OMF files, reopens them and compares the logged text.
 */
#include "formats/omf/OmfMediaLocation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/omf/OmfMobAccess.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/tests/TimeTestSupport.h"

namespace {

namespace fs = std::filesystem;

class OmfMediaLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the end of this string in place, so dir may be set only after the call.
    std::string pattern = TempFolderPattern("omf-locate");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Touch(const std::string& relative) {
    const fs::path p = fs::path(dir) / relative;
    // An ofstream creates no folders, so missing parents must be made first.
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p.string();
  }
  std::string dir;
};

TEST_F(OmfMediaLocationTest, LocatorTextsDecodeToPaths) {
  // All five slashes go with the prefix here, while the two slashes in the next case stay and only
  // "file:" is dropped.
  EXPECT_EQ(DecodeLocatorUrl("file://///server/share/a%20b.wav"), "server/share/a b.wav");
  EXPECT_EQ(DecodeLocatorUrl("file://localhost/C:/Media/a%20b.wav"), "//localhost/C:/Media/a b.wav");
  EXPECT_EQ(DecodeLocatorUrl("FILE:x%2"), "FILE:x%2");  // only a lower-case prefix; a cut escape stays
  EXPECT_EQ(DecodeLocatorUrl("a//////b%41"), "a//////bA");  // six slashes are not five
}

TEST_F(OmfMediaLocationTest, ExtensionsAreTriedInOrderAndOnlyRegularFilesCount) {
  const std::string base = dir + "/take";
  Touch("take.aiff");
  EXPECT_EQ(ResolveExternalMediaPath(base), base + ".aiff");
  Touch("take.aif");
  Touch("take.wav");
  // With all three files present .aif wins, so it is tried before both .aiff and .wav.
  EXPECT_EQ(ResolveExternalMediaPath(base), base + ".aif");
  // %2E decodes to a dot, so the text names take.wav itself and no extension is added.
  EXPECT_EQ(ResolveExternalMediaPath(dir + "/take%2Ewav"), base + ".wav");
  // Opening a pipe for reading can block until a writer appears, and /dev/zero never ends, so
  // existing is not enough for a path to count.
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
  EXPECT_FALSE(ResolveExternalMediaPath(dir + "/pipe"));
  EXPECT_FALSE(ResolveExternalMediaPath("/dev/zero"));
  EXPECT_FALSE(ResolveExternalMediaPath(dir));
}

TEST_F(OmfMediaLocationTest, AFileFoundInASubFolderIsRememberedForThisImportOnly) {
  fs::create_directories(dir + "/omf");
  const std::string found = Touch("search/a/b/a b.wav");
  Touch("search/a/b/next.wav");
  Touch("search/c/next.wav");  // would be met first by the search folders
  const std::vector<OmfSearchFolder> folders{{dir + "/search", true, 0}};
  OmfMediaLocator locator(dir + "/omf", folders);
  // The recorded path does not exist here, so the name is looked for below the search folder, and
  // the folder of the hit is remembered.
  EXPECT_EQ(locator.Find("//localhost/C:/Media/a b.wav", "a b.wav", false), found);
  EXPECT_EQ(locator.rememberedSound(), dir + "/search/a/b");
  // The empty path leaves only the name to go by, and the remembered folder holds a file of that
  // name.
  EXPECT_EQ(locator.Find("", "next.wav", false), dir + "/search/a/b/next.wav");
  // Another import starts with nothing remembered.
  OmfMediaLocator fresh(dir + "/omf", folders);
  // With nothing remembered, the sub-folder search reaches search/a/b by itself and that folder is
  // then remembered in turn.
  EXPECT_EQ(fresh.Find("", "next.wav", false), dir + "/search/a/b/next.wav");
  EXPECT_EQ(fresh.rememberedSound(), dir + "/search/a/b");
  // Without the sub-folder flag only the folder itself is searched.
  OmfMediaLocator flat(dir + "/omf", {{dir + "/search", false, 0}});
  // The file lies two levels further down, so it is not met; "not found" is an empty string.
  EXPECT_EQ(flat.Find("", "a b.wav", false), "");
}

TEST_F(OmfMediaLocationTest, LocatedPathsOutsideTheImportsFoldersAreNotOpened) {
  const std::string outside = Touch("elsewhere/secret.wav");
  fs::create_directories(dir + "/omf");
  const std::string beside = Touch("omf/beside.wav");
  // Without search folders, the OMF file's own folder is the one place a result may come from.
  OmfMediaLocator locator(dir + "/omf", {});
  EXPECT_EQ(locator.Find(outside, "secret.wav", false), "");
  // This path begins with the OMF folder's text yet leaves it through "..", so comparing prefixes
  // of the unresolved text would not be enough.
  EXPECT_EQ(locator.Find(dir + "/omf/../elsewhere/secret.wav", "secret.wav", false), "");
  // The recorded folder is missing, so the bare name is tried beside the OMF file.
  EXPECT_EQ(locator.Find("/some/other/place/beside.wav", "beside.wav", false), beside);
  EXPECT_EQ(locator.Find(beside, "", false), beside);
  EXPECT_EQ(locator.Find("", "../elsewhere/secret.wav", false), "");
  EXPECT_EQ(locator.Find("", "..", false), "");
  // %2F decodes to a slash, so the name must be judged with its escapes in mind.
  EXPECT_EQ(locator.Find("", "..%2Felsewhere%2Fsecret.wav", false), "");
  // A relative path, as toolkit writers record media beside the file: from the OMF
  // file's folder, never out of it.
  const std::string media = Touch("omf/media/take.wav");
  EXPECT_EQ(locator.Find("media/take.wav", "take.wav", false), media);
  EXPECT_EQ(locator.Find("../elsewhere/secret.wav", "secret.wav", false), "");
  // One step down and two up ends in the parent of the OMF folder, although the path starts inside
  // it.
  EXPECT_EQ(locator.Find("media/../../elsewhere/secret.wav", "secret.wav", false), "");
}

}  // namespace

// A film source's pulldown written to the log: kind, phase and direction in OMF 2.x,
// mask, phase offset and direction in OMF 1.x; a property that cannot be read ends the
// description with its error.
TEST_F(OmfMediaLocationTest, PulldownsAreDescribedInTheLog) {
  struct Pulldown {
    const char* cls;
    std::vector<std::pair<const char*, int32_t>> values;
    std::vector<std::string> lines;
    bool complete;
  };
  // Each text in lines must occur somewhere in the log; their order is not checked. "Film => Tape"
  // comes from Direction 1 in 2.x but from IsDouble 0 in 1.x. The row with kind 7 has no
  // Direction, so its call must return an error after logging the first two texts.
  const std::vector<std::pair<OmfRevision, std::vector<Pulldown>>> files = {
      {kOmfRev2x,
       {{"PDWN", {{"OMFI:PDWN:PulldownKind", 0}, {"OMFI:PDWN:PhaseFrame", 2}, {"OMFI:PDWN:Direction", 1}},
         {"3-2 Pulldown", "PhaseOffset = 2", "Film => Tape"}, true},
        {"PDWN", {{"OMFI:PDWN:PulldownKind", 3}, {"OMFI:PDWN:PhaseFrame", 0}, {"OMFI:PDWN:Direction", 0}},
         {"1-1 Mapping (PAL)", "PhaseOffset = 0", "Tape => Film"}, true},
        {"PDWN", {{"OMFI:PDWN:PulldownKind", 7}, {"OMFI:PDWN:PhaseFrame", 1}}, {"Unspecified (7)", "PhaseOffset = 1"},
         false}}},
      {kOmfRev1x,
       {{"MASK", {{"OMFI:MASK:MaskBits", 0xA5}, {"OMFI:MASK:PhaseOffset", -1}, {"OMFI:MASK:IsDouble", 0}},
         {"Mask = a5", "PhaseOffset = -1", "Film => Tape"}, true}}},
  };
  int n = 0;
  for (const auto& [revision, pulldowns] : files) {
    const std::string path = dir + "/pulldown" + std::to_string(n++) + ".omf";
    OmfSession* session = nullptr;
    ASSERT_EQ(omfsBeginSession(&session), OM_ERR_NONE);
    OmfFile* file = nullptr;
    ASSERT_EQ(omfsCreateFile(session, path, revision, &file), OM_ERR_NONE);
    for (const Pulldown& pd : pulldowns) {
      omfObject_t object = 0;
      ASSERT_EQ(omfsObjectNew(file, pd.cls, &object), OM_ERR_NONE);
      for (const auto& [name, value] : pd.values) {
        ASSERT_EQ(omfsWriteInt32As(file, object, name, "omfi:Int32", value), OM_ERR_NONE);
      }
    }
    ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
    // Reopening makes the descriptions come from the stored file.
    ASSERT_EQ(omfsOpenFile(session, path, &file), OM_ERR_NONE);
    size_t at = 0;
    for (const omfObject_t object : omfsAllObjects(file)) {
      // Objects are paired with rows by position, which relies on them being listed in the order
      // they were created; objects of other classes are passed over.
      if (at >= pulldowns.size() || !omfiIsA(file, object, pulldowns[at].cls)) continue;
      const Pulldown& pd = pulldowns[at++];
      // A capture for each object keeps one pulldown's lines from satisfying the checks of the
      // next.
      LogCapture log;
      EXPECT_EQ(LogPulldown(file, object) == OM_ERR_NONE, pd.complete) << pd.lines[0];
      const std::string text = log.Text();
      EXPECT_NE(text.find("Found Pulldown:"), std::string::npos);
      for (const std::string& line : pd.lines) EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
      if (!pd.complete) {
        // Both direction texts contain "=> ", so its absence shows that neither was logged.
        EXPECT_EQ(text.find("=> "), std::string::npos) << "no direction without its property";
      }
    }
    // Without this count, an object the loop never met would skip its checks silently.
    EXPECT_EQ(at, pulldowns.size());
    omfsCloseFile(file);
    omfsEndSession(session);
  }
}
