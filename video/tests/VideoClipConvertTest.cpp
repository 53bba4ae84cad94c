// The actions that give the selected video clips new media, through the dispatcher: a
// DV clip made by ffmpeg re-encoded into MJPEG (and undone), left alone when asked for
// DV, and rendered one field later into lossless Huffman video, whose lines are checked
// against the source's frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "actions/Actions.h"
#include "engines/GenericActionHandler.h"
#include "engines/MainFrameCommands.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "runtime/ConfigSections.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VideoTrack.h"

namespace {

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

class VideoClipConvertTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    DataSourceManagerTest::SetUp();
    settings = g_videoSettings;
    FormatDevice(u"M:\\", u"Pictures");
    Start();
    // Three PAL frames of ffmpeg's test picture as a raw DV stream.
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 "
                                "-pix_fmt yuv420p -c:v dvvideo -f dv '" +
                                Native("clip.dif").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    MediaFileIdentity any;
    const Ptr<VMedia> media = manager->GetMediaForFile(u"M:\\clip.dif", any, nullptr, 1, true);
    source = Ptr<VVideoSource>(dynamic_cast<VVideoSource*>(media.get()));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->GetNumFrames().GetValue(), 3);

    edit = std::make_unique<EditEngine>();
    EditEngine::Install(edit.get());
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Pictures";
    ASSERT_TRUE(edit->NewProject(info));
    track = Ptr<VTrack>(new VideoTrack());
    ASSERT_TRUE(edit->AddTrack(track));
    ASSERT_TRUE(edit->AddTrack(Ptr<VTrack>(new AudioTrack())));
    Ptr<VideoClip> clip(new VideoClip());
    clip->SetName(u"test picture");
    clip->SetStart(SAMPLE64(int64_t(48000)));
    clip->SetVideoSource(source);
    clip->SetDuration(SAMPLE64(int64_t(3 * 1920)));
    ASSERT_TRUE(edit->InsertClipOntoTrack(Ptr<VClip>(clip), track, false, true, false, false));
    edit->SelectTrackRange(0, 1, 0);
    ASSERT_TRUE(edit->CreateUndo(10));
    view.SetCursor(SAMPLE64(int64_t(48000 + 100)));
    SetGlobalUIPointers(nullptr, edit.get(), nullptr, &view, Ptr<VMachine>());
    handler = std::make_unique<CGenericActionHandler>();
  }
  void TearDown() override {
    if (!edit) return;
    handler.reset();
    SetGlobalUIPointers(nullptr, nullptr, nullptr, nullptr, Ptr<VMachine>());
    EditEngine::Install(nullptr);
    edit.reset();
    g_videoSettings = settings;
    DataSourceManagerTest::TearDown();
  }

  /// The clip (an undo reads the project back, with new track objects).
  VideoClip& Clip() {
    const Ptr<VClip> clip = edit->GetTrack(0)->GetTopLayeredClip(SAMPLE64(int64_t(48000 + 100)));
    EXPECT_TRUE(clip);
    return static_cast<VideoClip&>(*clip);
  }
  /// Frame `n` of `media` as 16-bit lines.
  static Ptr<VVideoFrameBuffer> Frame(const Ptr<VVideoSource>& media, int32_t n) {
    const int32_t w = media->GetWidth(), h = media->GetHeight();
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(w) * h * 4, w, h, w * 2));
    frame->bitsPerPixel = 16;
    frame->pixelFormat = 1;
    frame->frameNumber = n;
    EXPECT_TRUE(media->FillVideoFrameBuffer(frame, FRAME(n), false));
    return frame;
  }

  VideoSettings settings;
  Ptr<VVideoSource> source;
  std::unique_ptr<EditEngine> edit;
  Ptr<VTrack> track;
  HeadlessTrackView view;
  std::unique_ptr<CGenericActionHandler> handler;
};

TEST_F(VideoClipConvertTest, MJpegReplacesTheMediaInPlaceAndUndoBringsTheDvBack) {
  const MediaGuid dv = Clip().GetMediaGuid();
  g_videoSettings.videoRecordJpegQuality = 80;
  EXPECT_TRUE(Actions::GetInstance().DoAction(187));
  const Ptr<VVideoSource> made = Clip().GetVideoSource();
  ASSERT_TRUE(made);
  EXPECT_STREQ(made->GetClassName(), "JPEGVideoSource");
  EXPECT_NE(Clip().GetMediaGuid(), dv);
  EXPECT_EQ(made->GetNumFrames().GetValue(), 3);
  EXPECT_EQ(Clip().GetStart(), SAMPLE64(int64_t(48000)));
  EXPECT_EQ(Clip().GetDuration(), SAMPLE64(int64_t(3 * 1920)));
  EXPECT_EQ(edit->GetUndoHistory().back().type, 187);
  ASSERT_TRUE(Actions::GetInstance().DoAction(96));  // Undo
  EXPECT_EQ(Clip().GetMediaGuid(), dv);
  ASSERT_TRUE(Clip().GetVideoSource());
  EXPECT_STREQ(Clip().GetVideoSource()->GetClassName(), "DifVideoSource");

  // DV media asked for DV is already there: the clip keeps it.
  EXPECT_TRUE(Actions::GetInstance().DoAction(186));
  EXPECT_EQ(Clip().GetMediaGuid(), dv);
}

TEST_F(VideoClipConvertTest, TheOtherFieldDominanceTakesEachFieldOneFieldLater) {
  g_videoSettings.videoRecordFormat = 3;  // lossless, so the lines compare exactly
  const MediaGuid dv = Clip().GetMediaGuid();
  EXPECT_TRUE(Actions::GetInstance().DoAction(196));
  const Ptr<VVideoSource> made = Clip().GetVideoSource();
  ASSERT_TRUE(made);
  EXPECT_NE(Clip().GetMediaGuid(), dv);
  EXPECT_EQ(edit->GetUndoHistory().back().type, 196);
  ASSERT_EQ(made->GetNumFrames().GetValue(), 3);
  const int32_t rows = source->GetHeight();
  const std::size_t line = std::size_t(source->GetWidth()) * 2;
  const Ptr<VVideoFrameBuffer> first = Frame(source, 0), second = Frame(source, 1), shifted = Frame(made, 0);
  int wrong = 0;
  for (int32_t row = 0; row + 2 < rows; row += 2) {
    // The first field is the source frame's second field; the second field is the next
    // frame's first field.
    wrong += std::memcmp(shifted->GetData() + row * line, first->GetData() + (row + 1) * line, line) != 0;
    wrong += std::memcmp(shifted->GetData() + (row + 1) * line, second->GetData() + (row + 2) * line, line) != 0;
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
