/*
 * Turns one project frame at a time into the format and size a sink asks for and hands it over.
 * ExportOneFrame probes the source first, passes a coded DV or MPEG frame on unchanged when the
 * sink takes that coding, and otherwise renders 4:2:2, converts that to RGB, or composes the
 * picture as the display shows it. The pixel buffers and the playlist record are members reused
 * for every frame, so a rendered pointer holds only until the next render, and one renderer cannot
 * serve two exports at the same time.
 */
#include "jobs/ExportFrameRenderer.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "actions/Actions.h"
#include "base/Log.h"
#include "base/VException.h"
#include "engines/VAVEngine.h"
#include "formats/foreign/VAVExportDataSink.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoTrack.h"
#include "video/BurninFont.h"
#include "video/CVideoCache.h"
#include "video/FitVideoRect.h"
#include "video/FrameOperations.h"
#include "video/PictureResize.h"
#include "video/PixelConversion.h"
#include "video/VideoFrameBuffers.h"

namespace {

/// The action that asks the video windows to draw the frame again.
constexpr int32_t kUpdateVideoDisplayAction = 145;
/// DV25 and IMX MPEG frames as the sources label them.
constexpr int32_t kCodedDv25 = 1;
constexpr int32_t kCodedMpeg = 4;

/// An odd last pixel has no pair of its own in 4:2:2 and is left out by the
/// converters: it takes the pixel before it.
void FillOddLastColumn(uint8_t* rgb, int32_t width, int32_t height, int32_t pitch, int32_t bytesPerPixel) {
  // A single column has no pixel before it to copy. At width 5, pixel 4 takes the value of pixel
  // 3.
  if (width % 2 == 0 || width < 2) return;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = rgb + std::ptrdiff_t(y) * pitch;
    std::memcpy(row + std::ptrdiff_t(width - 1) * bytesPerPixel, row + std::ptrdiff_t(width - 2) * bytesPerPixel,
                size_t(bytesPerPixel));
  }
}

// Does nothing when no handler is registered for the action, as when there are no video windows to
// draw.
void RedrawVideoWindows() {
  Actions& actions = Actions::GetInstance();
  if (actions.GetHandler(kUpdateVideoDisplayAction) != nullptr) actions.DoAction(kUpdateVideoDisplayAction);
}

}  // namespace

ExportFrameRenderer::ExportFrameRenderer(const Ptr<VAVEngine>& engine, const Ptr<VTrack>& videoTrack,
                                         const Ptr<SimplePlaylist>& playlist)
    : m_engine(engine),
      m_videoTrack(videoTrack),
      m_playlist(playlist),
      m_record(new ClipFrameBuffer()),
      m_probe(new VVideoFrameBuffer()),
      m_compressed(new CompressedVideoFrameBuffer()),
      m_picture(new UYVY422_8bitVideoFrameBuffer()),
      m_resized(new UYVY422_8bitVideoFrameBuffer()),
      m_fitted(new UYVY422_8bitVideoFrameBuffer()) {
  m_compressed->Create(0, 0);
}

ExportFrameRenderer::~ExportFrameRenderer() = default;

// Lends `target` to the shared record for one call. A probe succeeds on the playlist's answer
// alone, while a full read also needs the target marked valid. Without a playlist each read fails,
// and the rendering paths then give black.
bool ExportFrameRenderer::Read(const SAMPLE64& time, const Ptr<VVideoFrameBuffer>& target, bool probe) {
  if (!m_playlist) return false;
  m_record->picture = target;
  m_record->status = 0;
  const bool ok = m_playlist->GetVideoFrame(time, m_record, 10000, probe ? 1 : 0);
  // Drops the record's reference, so the buffer is not held by it between reads.
  m_record->picture = Ptr<VVideoFrameBuffer>();
  return ok && (probe || target->valid);
}

// Gives 4:2:2 rows packed at exactly width * 2 bytes, from m_picture when it already fits and from
// m_resized otherwise. The caller does not own the result, which is null when a buffer cannot be
// set up or the resize fails.
const uint8_t* ExportFrameRenderer::RenderUyvy(const SAMPLE64& time, bool probed, int32_t probedWidth,
                                               int32_t probedHeight, int32_t width, int32_t height) {
  UYVY422_8bitVideoFrameBuffer& picture = *m_picture;
  // The order matters: the buffer has to be laid out for the probed size before the read fills it.
  // A failure at any step leads to the black frame.
  const bool read = probed && probedWidth > 0 && probedHeight > 0 && picture.Describe(probedWidth, probedHeight) &&
                    Read(time, Ptr<VVideoFrameBuffer>(m_picture), false);
  m_lastBlack = !read;
  if (!read) {
    // A frame that cannot be read goes out black at the export size.
    if (!m_resized->Describe(width, height)) return nullptr;
    FillBlackUYVY(m_resized->GetData(), width, height, width * 2);
    return m_resized->GetData();
  }
  const int32_t w = picture.width, h = picture.height;
  // A line length of 0 stands for packed rows, so a 720 pixel wide picture then counts as 1440
  // bytes a row.
  const int32_t pitch = picture.lineLength > 0 ? picture.lineLength : w * 2;
  // Size and pitch both match, so no copy is needed. With 720 x 576 wanted, a picture of that size
  // at 1440 bytes a row goes out directly, but one at 1472 is copied row by row below.
  if (w == width && h == height && pitch == width * 2) return picture.GetData();
  if (!m_resized->Describe(width, height)) return nullptr;
  if (w == width && h == height) {
    // Only the pitch differs: the padding at the end of each row is left behind.
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(m_resized->GetData() + std::ptrdiff_t(y) * width * 2, picture.GetData() + std::ptrdiff_t(y) * pitch,
                  size_t(width) * 2);
    return m_resized->GetData();
  }
  if (!ResizeUYVY422(picture.GetData(), w, h, pitch, m_resized->GetData(), width, height, width * 2)) {
    LogMessage("ExportOneFrame - the %d x %d picture could not be resized to %d x %d", w, h, width, height);
    return nullptr;
  }
  return m_resized->GetData();
}

// The geometry comes from the argument but the buffer handed on is m_picture, so callers have to
// pass that same buffer, as RenderDisplay does. Without an engine nothing is shown.
void ExportFrameRenderer::ShowOnDisplay(const VVideoFrameBuffer& picture) {
  if (!m_engine) return;
  FrameGeometry geometry;
  geometry.width = picture.width;
  geometry.height = picture.height;
  geometry.bitsPerPixel = 16;
  geometry.lineBytes = picture.lineLength;
  geometry.isYuv = true;
  m_engine->DisplayFrame(Ptr<VVideoFrameBuffer>(m_picture), geometry);
}

// Draws the timecode into the rectangle left, top, right, bottom of a 32-bit surface. The track's
// cache gets the first try, and the font here is the fallback when there is no such cache or it
// reports failure.
void ExportFrameRenderer::BurnIn(FRAME frame, uint8_t* pixels, int32_t width, int32_t height, int32_t pitch,
                                 int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int32_t w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return;
  // From here on positions count from the corner of the rectangle, while `pitch` remains that of
  // the whole surface.
  uint8_t* area = pixels + std::ptrdiff_t(top) * pitch + std::ptrdiff_t(left) * 4;
  // The deltas are fractions of the rectangle: 0.5 in a 720 pixel wide one gives x = 360.
  const int32_t x = int32_t(g_globalSetupSettings.burntInTimecodeXDelta * w);
  const int32_t y = int32_t(g_globalSetupSettings.burntInTimecodeYDelta * h);
  // The track's cache draws the timecode as the video window shows it.
  if (auto* video = dynamic_cast<VideoTrack*>(m_videoTrack.get())) {
    if (auto* cache = dynamic_cast<CVideoCache*>(video->GetVideoCache().get())) {
      if (cache->DrawTimeCodeText(x, area, w, h, pitch, 32, frame, y, 2)) return;
    }
  }
  if (!m_font) {
    m_font = std::make_unique<BurninFont>();
    // Decided by the height of the whole surface, once: the font is kept for the renderer's
    // lifetime, so a later frame of another size still gets the first cell size.
    const bool high = height > 576;
    if (!m_font->Create(high ? 32 : 16, high ? 56 : 28, BurninFont::kAlphabetLength + 1)) {
      LogMessage("ExportOneFrame - no burn-in font");
    }
  }
  // A font that could not be created stays in m_font, so creation is not tried and logged again
  // for each frame.
  if (!m_font->IsReady()) return;
  char16_t text[64] = {};
  frame.Format(text, true);
  int32_t characters = 0;
  while (characters < 63 && text[characters] != 0) ++characters;
  const int32_t advance = m_font->GetAdvance(32);
  // Moves the text left as far as needed to fit: 11 characters with an advance of 16 take 176
  // pixels, so in 720 they start at 544 at most. The inner max keeps the upper bound from falling
  // below 0 when the text is wider than the area.
  int32_t at = std::clamp(x, 0, std::max(0, w - characters * advance));
  const int32_t row = std::clamp(y, 0, std::max(0, h - m_font->GetHeight()));
  const std::u16string_view alphabet(BurninFont::kAlphabet);
  for (int32_t i = 0; i < characters; ++i, at += advance) {
    const size_t index = alphabet.find(text[i]);
    // The character is skipped but its place is kept, since the loop still adds the advance.
    if (index == std::u16string_view::npos) continue;
    m_font->DrawGlyph(area, pitch, 32, int(index), at, row, 2, w, h);
  }
  (void)width;
}

// Composes the frame on a cleared 32-bit surface: the picture fitted into the export size, then
// the timecode. An unreadable frame is not an error here: it leaves the surface black and the call
// still succeeds. On success `data` points into m_surface or m_rgb.
bool ExportFrameRenderer::RenderDisplay(FRAME frame, const SAMPLE64& time, int32_t format, int32_t width,
                                        int32_t height, const uint8_t** data, int32_t* bytes) {
  // The picture as the display gets it.
  int32_t probedWidth = 0, probedHeight = 0;
  const bool probed = Read(time, m_probe, true);
  if (probed) probedWidth = m_probe->width, probedHeight = m_probe->height;
  const bool read = probed && probedWidth > 0 && probedHeight > 0 && m_picture->Describe(probedWidth, probedHeight) &&
                    Read(time, Ptr<VVideoFrameBuffer>(m_picture), false);
  m_lastBlack = !read;
  const size_t surfaceBytes = size_t(width) * size_t(height) * 4;
  // Grows but never shrinks, so the vector may be larger than this frame; sizes are taken from
  // surfaceBytes, not from the vector.
  if (m_surface.size() < surfaceBytes) m_surface.resize(surfaceBytes);
  uint8_t* surface = m_surface.data();
  const int32_t pitch = width * 4;
  // The surface still holds the previous frame, which would otherwise show in the borders around a
  // fitted picture or in place of an unreadable one.
  std::memset(surface, 0, surfaceBytes);
  if (read) {
    const UYVY422_8bitVideoFrameBuffer& picture = *m_picture;
    ShowOnDisplay(picture);
    // A picture of the export's own size fills it: both share one raster, so the
    // display's aspect correction (a 720 x 576 frame shown as 4:3) does not apply.
    const bool sameRaster = picture.width == width && picture.height == height;
    const VideoFit fit = sameRaster ? VideoFit{{0, 0, width, height}, {}, {}, false}
                                    : FitVideoRect({0, 0, picture.width, picture.height}, {0, 0, width, height},
                                                   g_videoSettings.videoDisplayAspect);
    const int32_t fw = fit.picture.Width(), fh = fit.picture.Height();
    const uint8_t* source = picture.GetData();
    int32_t sourcePitch = picture.lineLength > 0 ? picture.lineLength : picture.width * 2;
    // Scales in 4:2:2 before the conversion, and only when the fitted size differs from the
    // picture's.
    if (fw != picture.width || fh != picture.height) {
      if (fw <= 0 || fh <= 0 || !m_fitted->Describe(fw, fh) ||
          !ResizeUYVY422(source, picture.width, picture.height, sourcePitch, m_fitted->GetData(), fw, fh, fw * 2)) {
        LogMessage("ExportToVideo - Failed in BltSurface");
        UserWarning(u"Error occured.. .aborting");
        return false;
      }
      source = m_fitted->GetData();
      sourcePitch = fw * 2;
    }
    // The display converts by the picture's own standard.
    uint8_t* target = surface + std::ptrdiff_t(fit.picture.top) * pitch + std::ptrdiff_t(fit.picture.left) * 4;
    Convert_YUV422_To_BGR32_ByType(0, fh, fw, source, sourcePitch, target, pitch);
    // Has to follow the conversion, which writes the pixel it copies, and precede the burn-in,
    // whose text it could otherwise overwrite at the right edge.
    FillOddLastColumn(target, fw, fh, pitch, 4);
    if (g_globalSetupSettings.burntInTimecode)
      BurnIn(frame, surface, width, height, pitch, fit.picture.left, fit.picture.top, fit.picture.right,
             fit.picture.bottom);
  } else if (g_globalSetupSettings.burntInTimecode) {
    // With no picture there is no fitted rectangle, so the text is placed within the whole
    // surface.
    BurnIn(frame, surface, width, height, pitch, 0, 0, width, height);
  }
  if (format == kExportBgra) {
    *data = surface;
    *bytes = int32_t(surfaceBytes);
    return true;
  }
  if (format == kExportBgr24) {
    // Read back bottom row first, three bytes a pixel.
    const size_t rgbBytes = size_t(width) * size_t(height) * 3;
    if (m_rgb.size() < rgbBytes) m_rgb.resize(rgbBytes);
    for (int32_t y = 0; y < height; ++y) {
      // With a height of 576, output row 0 comes from surface row 575 and row 575 from row 0.
      const uint8_t* from = surface + std::ptrdiff_t(height - 1 - y) * pitch;
      uint8_t* to = m_rgb.data() + std::ptrdiff_t(y) * width * 3;
      // Copies the first three bytes of each pixel and drops the fourth; the rows are packed
      // without padding.
      for (int32_t x = 0; x < width; ++x) std::memcpy(to + x * 3, from + x * 4, 3);
    }
    *data = m_rgb.data();
    *bytes = int32_t(rgbBytes);
    return true;
  }
  // Only an MPEG sink whose source frame could not be passed on gets here: the display
  // has no such frames to give it.
  LogMessage("Error unsupported export format: %d", int(format));
  return false;
}

// Returns the sink's own result, or -1 after an exception that has already been shown to the user.
// ExportOneFrame therefore warns only for positive results, and one failure does not raise two
// messages.
int32_t ExportFrameRenderer::Send(VAVExportDataSink* sink, const uint8_t* data, int32_t bytes, int32_t format,
                                  int32_t width, int32_t height) {
  try {
    return sink->NextFrame(data, bytes, format, width, height, 0);
  } catch (const std::exception&) {
  } catch (const VException&) {
  }
  LogMessage("ExportToVideo - Caught an exception exporting frame");
  UserWarning(u"Exporting failed");
  return -1;
}

// True only when the sink answered 0 for the frame. The path taken and whether the frame went out
// black are left in m_lastPath and m_lastBlack, which are reset first so that a refused call does
// not show the previous frame's values.
bool ExportFrameRenderer::ExportOneFrame(FRAME frame, VAVExportDataSink* sink, int32_t colourConversion) {
  m_lastPath = Path::kNone;
  m_lastBlack = false;
  if (sink == nullptr) return false;
  const int32_t format = sink->GetFormat();
  int32_t width = 0, height = 0;
  sink->GetFrameSize(&width, &height);
  // The upper limit also keeps byte counts within int32_t: 16384 x 16384 at 4 bytes a pixel is
  // 1,073,741,824.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    LogMessage("ExportOneFrame - the export size %d x %d cannot be rendered", int(width), int(height));
    return false;
  }
  const SAMPLE64 time = SAMPLE64(frame);

  // What the source holds.
  const bool probed = Read(time, m_probe, true);
  const int32_t probedWidth = probed ? m_probe->width : 0;
  const int32_t probedHeight = probed ? m_probe->height : 0;
  const int32_t coding = probed ? m_probe->compression : 0;
  bool direct = false;
  if (probed) {
    // The height tells the two DV systems apart: a 480 line DV frame bound for a 625 sink is not
    // copied but rendered as 4:2:2 below.
    if (format == kExportDv625) direct = coding == kCodedDv25 && probedHeight == 576;
    else if (format == kExportDv525) direct = coding == kCodedDv25 && probedHeight == 480;
    else if (format == kExportD10_625 || format == kExportD10_525) direct = coding == kCodedMpeg;
  }
  // A failed read of the coded frame is not final: control falls through to rendering, which
  // serves DV sinks, while the D10 formats end in RenderDisplay's refusal.
  if (direct && Read(time, Ptr<VVideoFrameBuffer>(m_compressed), false)) {
    m_lastPath = Path::kDirectCopy;
    // The coded frame keeps its source size, so the probed dimensions are sent and not those the
    // sink gave.
    const int32_t result = Send(sink, m_compressed->GetData(), int32_t(m_compressed->size), format, probedWidth,
                                probedHeight);
    if (result == 0) return true;
    if (result > 0) {
      LogMessage("ExportOneFrame - Failed in exporter->NextFrame");
      UserWarning(u"Error occured.. .aborting");
    }
    return false;
  }

  const uint8_t* data = nullptr;
  int32_t bytes = 0;
  int32_t sendFormat = format;
  if (format == kExportUyvy || format == kExportDv625 || format == kExportDv525) {
    // Native and DV sinks take 4:2:2 (a DV sink encodes it).
    m_lastPath = Path::kUyvy;
    data = RenderUyvy(time, probed, probedWidth, probedHeight, width, height);
    bytes = CalculateYUV422Pitch(width, 16) * height;
    // The sink must be told what the bytes really are, which for a DV sink differs from the format
    // it reported.
    sendFormat = kExportUyvy;
    RedrawVideoWindows();
  } else if ((format == kExportBgr24 || format == kExportBgra) && colourConversion != 0) {
    m_lastPath = Path::kConversion;
    const uint8_t* uyvy = RenderUyvy(time, probed, probedWidth, probedHeight, width, height);
    if (uyvy != nullptr) {
      const int32_t bpp = format == kExportBgra ? 4 : 3;
      const size_t rgbBytes = size_t(bpp) * size_t(width) * size_t(height);
      if (m_rgb.size() < rgbBytes) m_rgb.resize(rgbBytes);
      // Types 1 and 2 pass through and anything else becomes 0, so a setting of 5 converts as type
      // 0.
      const int32_t type = colourConversion == 1 || colourConversion == 2 ? colourConversion : 0;
      const bool ok = bpp == 4 ? Convert_YUV422_To_BGR32_ByType(type, height, width, uyvy, width * 2, m_rgb.data(),
                                                                width * 4)
                               : Convert_YUV422_To_BGR24_ByType(type, height, width, uyvy, width * 2, m_rgb.data(),
                                                                width * 3);
      // When the conversion fails `data` stays null, and the check after the branches ends the
      // export of this frame.
      if (ok) {
        FillOddLastColumn(m_rgb.data(), width, height, width * bpp, bpp);
        data = m_rgb.data();
        bytes = int32_t(rgbBytes);
      }
    }
    RedrawVideoWindows();
  } else {
    m_lastPath = Path::kDisplay;
    // Needs no message here, because RenderDisplay logs its own failures.
    if (!RenderDisplay(frame, time, format, width, height, &data, &bytes)) return false;
  }
  if (data == nullptr) {
    LogMessage("ExportToVideo - Failed to lock frameBuffer");
    return false;
  }
  const int32_t result = Send(sink, data, bytes, sendFormat, width, height);
  if (result == 0) return true;
  if (result > 0) UserWarning(u"Error occured.. .aborting");
  return false;
}
