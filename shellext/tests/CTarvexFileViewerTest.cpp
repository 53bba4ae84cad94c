// The column provider over WAV files made by ffmpeg and given an iXML chunk by the
// recorder stand-in tests/peers/add_ixml.py.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/WinText.h"
#include "shellext/CTarvexFileViewer.h"

namespace fs = std::filesystem;

namespace {

// The source root is three folders above this room's test data folder.
const std::string kViewerPeer =
    fs::path(ORVIX_TEST_DATA_DIR).parent_path().parent_path().parent_path().string() + "/tests/peers/add_ixml.py";
// One value for each column, in the order of the column ids 0 to 8. The note has inner quotes
// because the string goes through a shell, which would split it at the space.
const char* const kViewerFields =
    " --field PROJECT=Harbour --field TAPE=R12 --field SCENE=42A --field TAKE=3 --field 'NOTE=wind noise'"
    " --field UBITS=00112233 --field CIRCLED=TRUE --field FILE_UID=ORVX0001 --field FAMILY_NAME=Harbour-42A";

// The untagged source files are made once for the suite, and each test derives its own tagged
// files from them in the same folder. Output names therefore must not clash between tests, and the
// process id keeps parallel runs apart.
class ViewerWavTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = fs::temp_directory_path() / ("shellext-viewer-" + std::to_string(::getpid()));
    fs::create_directories(s_dir);
    // The chain stops at the first command that fails, and SetUp then skips every test of this
    // fixture.
    s_ready = Run("ffmpeg -v error -y -f lavfi -i sine=d=1 -c:a pcm_s24le '" + P("t0.wav") + "'") &&
              Run("ffmpeg -v error -y -f lavfi -i sine=d=1 -c:a pcm_s24le -rf64 always '" + P("rf0.wav") + "'") &&
              Run("ffmpeg -v error -y -f lavfi -i sine=d=1 -c:a pcm_s24le -metadata comment=abc '" + P("list0.wav") +
                  "'") &&
              // 44,099 samples of 3 bytes: a data chunk of odd size, and its pad byte.
              Run("ffmpeg -v error -y -f lavfi -i sine=d=1 -af atrim=end_sample=44099 -c:a pcm_s24le '" +
                  P("odd0.wav") + "'");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(s_dir, ec);
  }
  void SetUp() override {
    if (!s_ready) GTEST_SKIP() << "ffmpeg or python3 is missing";
  }

  static std::string P(const std::string& name) { return (s_dir / name).string(); }
  static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  // Both names are relative to the suite's folder, while args reaches the shell unquoted, so
  // callers quote values with spaces. A failed run is recorded as a test failure but the output
  // path is still returned.
  static std::string AddIXml(const std::string& in, const std::string& out, const std::string& args) {
    EXPECT_TRUE(Run("python3 '" + kViewerPeer + "' '" + P(in) + "' '" + P(out) + "' " + args));
    return P(out);
  }
  /// The nine texts as GetItemData gives them; false when no column has data.
  static bool Values(CTarvexFileViewer& viewer, const std::string& path, std::u16string (&out)[9],
                     uint32_t attributes = 0) {
    bool any = false;
    for (uint32_t pid = 0; pid < 9; ++pid) {
      const bool got = viewer.GetItemData({CLSID_TarvexFileViewer, pid}, {path, attributes}, &out[pid]);
      // Each answer is compared with the one before it, so all nine have to agree. The last one
      // can then stand for the whole file.
      if (pid > 0) {
        EXPECT_EQ(got, any) << "columns of one file disagree";
      }
      any = got;
    }
    return any;
  }

  static inline fs::path s_dir;
  static inline bool s_ready = false;
};

TEST_F(ViewerWavTest, ReadsTheNineFieldsInColumnOrderWhateverTheCaseOfTheExtension) {
  const std::string wav = AddIXml("t0.wav", "t.wav", kViewerFields);
  fs::copy_file(wav, P("T.WAV"), fs::copy_options::overwrite_existing);
  const char16_t* const expected[9] = {u"Harbour",  u"R12",  u"42A",      u"3",          u"wind noise",
                                       u"00112233", u"TRUE", u"ORVX0001", u"Harbour-42A"};
  for (const std::string& path : {wav, P("T.WAV")}) {
    // A new viewer for each path, so the second file cannot be answered from what the first one
    // left in the cache.
    CTarvexFileViewer viewer;
    std::u16string values[9];
    ASSERT_TRUE(Values(viewer, path, values)) << path;
    for (int pid = 0; pid < 9; ++pid) EXPECT_EQ(values[pid], expected[pid]) << path << " column " << pid;
  }
}

TEST_F(ViewerWavTest, AMissingElementIsAnEmptyColumnBesideTheOthers) {
  const std::string wav = AddIXml("t0.wav", "nonote.wav", "--field PROJECT=Harbour --field TAKE=7");
  CTarvexFileViewer viewer;
  std::u16string values[9];
  // Values is true only if the note column has data as well, so the missing element counts as an
  // empty text and not as no data.
  ASSERT_TRUE(Values(viewer, wav, values));
  EXPECT_EQ(values[0], u"Harbour");
  EXPECT_EQ(values[3], u"7");
  EXPECT_EQ(values[4], u"");
}

TEST_F(ViewerWavTest, FilesWithoutUsableIXmlHaveNoData) {
  // Values passes attributes of 0 by default, so the viewer gets no hint that this is a folder and
  // has to find out itself.
  fs::create_directories(P("folder.wav"));
  ::mkfifo(P("pipe.wav").c_str(), 0600);
  const std::string cases[] = {
      P("t0.wav"),                                                            // no iXML chunk
      AddIXml("rf0.wav", "rf.wav", "--field PROJECT=Harbour"),                 // RF64
      AddIXml("t0.wav", "huge.wav", "--field PROJECT=Harbour --body-size 65536"),
      P("folder.wav"),                                                        // a folder named like a file
      P("pipe.wav"),                                                          // never opened: it would block
      P("missing.wav"),
      AddIXml("t0.wav", "t.mp3", "--field PROJECT=Harbour"),                  // not an extension read
  };
  CTarvexFileViewer viewer;
  for (const std::string& path : cases) {
    std::u16string values[9];
    EXPECT_FALSE(Values(viewer, path, values)) << path;
  }
  // The largest chunk read is one byte smaller.
  std::u16string values[9];
  // Marks the limit from both sides: a body of 65535 bytes is read, while the 65536 bytes of
  // huge.wav above are refused.
  EXPECT_TRUE(Values(viewer, AddIXml("t0.wav", "big.wav", "--field PROJECT=Harbour --body-size 65535"), values));
  EXPECT_EQ(values[0], u"Harbour");
  // A folder as the host describes it is answered without a look at the disk.
  EXPECT_FALSE(Values(viewer, AddIXml("t0.wav", "dir.wav", "--field PROJECT=X"), values, ShellFileData::kAttributeDirectory));
  // dir.wav is a tagged file on the disk, so it is the offline attribute that has to make the
  // viewer answer no.
  EXPECT_FALSE(Values(viewer, P("dir.wav"), values, ShellFileData::kAttributeOffline));
}

// RIFF pads a chunk of odd size with one byte that its size field does not count. A junk chunk of
// 5 bytes takes 8 + 5 + 1 = 14 bytes, and a walk that advanced by 13 would misread every chunk
// after it.
TEST_F(ViewerWavTest, ChunksOfOddSizeBeforeTheIXmlKeepTheWalkAligned) {
  for (const auto& [in, args] : {std::pair<std::string, std::string>{"odd0.wav", ""},
                                 {"list0.wav", ""},
                                 {"t0.wav", "--chunk junk:5 --chunk LIST:3"}}) {
    const std::string wav = AddIXml(in, "aligned-" + in, "--field SCENE=9B " + args);
    CTarvexFileViewer viewer;
    std::u16string values[9];
    ASSERT_TRUE(Values(viewer, wav, values)) << in << " " << args;
    EXPECT_EQ(values[2], u"9B");
  }
}

TEST_F(ViewerWavTest, AnElementLongerThan255CharactersShowsItsFirst255) {
  const std::string note(300, 'n');
  const std::string wav = AddIXml("t0.wav", "long.wav", "--field NOTE=" + note);
  CTarvexFileViewer viewer;
  std::u16string values[9];
  ASSERT_TRUE(Values(viewer, wav, values));
  // The note is 300 plain letters, one UTF-16 unit each, so exactly 45 of them are cut off.
  EXPECT_EQ(values[4], std::u16string(255, u'n'));
}

TEST_F(ViewerWavTest, EachFileIsReadOncePerViewer) {
  const std::string wav = AddIXml("t0.wav", "cached.wav", "--field PROJECT=Before");
  const std::string bare = P("bare.wav");
  fs::copy_file(P("t0.wav"), bare, fs::copy_options::overwrite_existing);
  CTarvexFileViewer viewer;
  std::u16string values[9];
  ASSERT_TRUE(Values(viewer, wav, values));
  // A file without data is remembered too, which is why the count below is 2 and not 1.
  ASSERT_FALSE(Values(viewer, bare, values));
  // Both files are rewritten under their old paths, so from here on the disk and the first
  // viewer's cache disagree.
  AddIXml("t0.wav", "cached.wav", "--field PROJECT=After");
  AddIXml("t0.wav", "bare.wav", "--field PROJECT=After");
  EXPECT_EQ(viewer.CachedCount(), 2u);
  ASSERT_TRUE(Values(viewer, wav, values));
  EXPECT_EQ(values[0], u"Before");
  // The file has a chunk by now, but this viewer keeps its earlier answer of no data.
  EXPECT_FALSE(Values(viewer, bare, values));
  // The cache belongs to the viewer object, so a second one starts empty and sees the new contents
  // of both files.
  CTarvexFileViewer fresh;
  ASSERT_TRUE(Values(fresh, wav, values));
  EXPECT_EQ(values[0], u"After");
  EXPECT_TRUE(Values(fresh, bare, values));
}

TEST_F(ViewerWavTest, DamagedChunkSizesEndTheWalkWithoutReadingPastTheFile) {
  const std::string wav = AddIXml("t0.wav", "cut.wav", "--field PROJECT=Harbour --field NOTE=tail");
  // Cut the file inside the iXML body: what is there is read, the rest is zeros.
  const auto size = fs::file_size(wav);
  // The chunk header still states the full size, so the viewer meets a body 20 bytes shorter than
  // promised. The project stands before the cut and survives.
  fs::resize_file(wav, size - 20);
  CTarvexFileViewer viewer;
  std::u16string values[9];
  ASSERT_TRUE(Values(viewer, wav, values));
  EXPECT_EQ(values[0], u"Harbour");
  // A data chunk whose size runs far past the end: the walk stops there.
  const std::string bad = AddIXml("t0.wav", "bad.wav", "--field PROJECT=Harbour");
  {
    std::fstream f(bad, std::ios::in | std::ios::out | std::ios::binary);
    // 60 is the 12 byte RIFF header plus 8 bytes of chunk header and the 40 byte format body. The
    // 4 more step over the next chunk's id.
    f.seekp(60 + 4);  // the size field of the chunk after "fmt " (40 bytes) and the LIST
    // Little-endian for 0x7FFFFFF0, or 2,147,483,632. It is still positive as a signed 32-bit
    // number, but adding the position 68 passes the largest such number, 2,147,483,647.
    const char huge[4] = {char(0xF0), char(0xFF), char(0xFF), char(0x7F)};
    f.write(huge, 4);
  }
  CTarvexFileViewer other;
  EXPECT_FALSE(Values(other, bad, values));
}

// Needs no files, so it stands outside the fixture and runs without ffmpeg.
TEST(ViewerColumnsTest, NineColumnsWithTheirTitlesAndNoTenth) {
  CTarvexFileViewer viewer;
  const char16_t* const titles[9] = {u"Project", u"Tape",     u"Scene",    u"Take",       u"Note",
                                     u"User Bits", u"Circled", u"File Uid", u"Family Name"};
  for (uint32_t i = 0; i < 9; ++i) {
    ShellColumnInfo info;
    ASSERT_TRUE(viewer.GetColumnInfo(i, &info));
    EXPECT_EQ(info.title, titles[i]);
    EXPECT_EQ(info.pid, i);
    EXPECT_TRUE(info.fmtid == CLSID_TarvexFileViewer);
    EXPECT_EQ(info.widthChars, 32);
    EXPECT_TRUE(info.slow && info.textType && info.leftAligned);
  }
  ShellColumnInfo info;
  EXPECT_TRUE(viewer.GetColumnInfo(6, &info));
  // The two spaces are part of the compared text, so tidying them on one side alone breaks the
  // test.
  EXPECT_EQ(info.description, u"take has  been circled");
  EXPECT_FALSE(viewer.GetColumnInfo(9, &info));
  std::u16string value;
  // Column ids end at 8, and the next call pairs a valid id with a foreign format id. Both have to
  // be refused.
  EXPECT_FALSE(viewer.GetItemData({CLSID_TarvexFileViewer, 9}, {"/nonexistent/x.wav", 0}, &value));
  EXPECT_FALSE(viewer.GetItemData({IID_ITarvexFileViewer, 0}, {"/nonexistent/x.wav", 0}, &value));
  // Refused queries leave no entry behind, unlike files that were looked at and had no data.
  EXPECT_EQ(viewer.CachedCount(), 0u);
}

}  // namespace
