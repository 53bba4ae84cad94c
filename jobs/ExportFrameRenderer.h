// ExportFrameRenderer: turns one frame of the project's video track into the frame
// data an export sink wants and hands it to the sink (ExportOneFrame).
//
// Four paths:
// - direct copy: a DV25 frame of the sink's line count (formats 9 and 10) or an IMX
//   MPEG frame (11 and 12) is passed on as stored, without decoding;
// - 4:2:2: native and DV sinks (0, 9, 10) get the UYVY picture, resized to the export
//   size when it differs (a DV sink encodes it);
// - conversion: RGB sinks (5, 6) with a chosen standard (1 Rec. 601, 2 Rec. 709,
//   3 by width) get the picture converted in software, rows top down;
// - display ("Gpu", 0): the picture goes to the engine's video display, is fitted into
//   the export frame by the display's aspect setting with black bars, scaled, converted
//   to RGB as the display shows it, given the burnt-in timecode when that is on, and
//   read back: 32-bit rows top down, 24-bit rows bottom up.
// A frame the track cannot give (a gap, media that cannot be read) goes out black.
//
// Every buffer belongs to the renderer, so one export run owns its scratch memory;
// buffers only grow, and after the first frame of a size the paths allocate nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/Ptr.h"
#include "runtime/Sample64.h"

class BurninFont;
class ClipFrameBuffer;
class CompressedVideoFrameBuffer;
class SimplePlaylist;
class UYVY422_8bitVideoFrameBuffer;
class VAVEngine;
class VAVExportDataSink;
class VTrack;
class VVideoFrameBuffer;

class ExportFrameRenderer {
 public:
  /// The path a frame took (for tests and the log).
  enum class Path : int32_t { kNone, kDirectCopy, kUyvy, kConversion, kDisplay };

  /// `engine` may be null (no display); `videoTrack` is the project's first video track.
  ExportFrameRenderer(const Ptr<VAVEngine>& engine, const Ptr<VTrack>& videoTrack, const Ptr<SimplePlaylist>& playlist);
  ~ExportFrameRenderer();
  ExportFrameRenderer(const ExportFrameRenderer&) = delete;
  ExportFrameRenderer& operator=(const ExportFrameRenderer&) = delete;

  /// Renders `frame` for `sink` and hands it over; true when the sink took it. Every
  /// failure is logged and, where the user must know, warned about.
  bool ExportOneFrame(FRAME frame, VAVExportDataSink* sink, int32_t colourConversion);

  Path GetLastPath() const { return m_lastPath; }
  /// The frame could not be read and went out black.
  bool WasLastFrameBlack() const { return m_lastBlack; }

 private:
  /// Reads the picture at `time` into `target`; with `probe` only its format.
  bool Read(const SAMPLE64& time, const Ptr<VVideoFrameBuffer>& target, bool probe);
  /// The frame in 4:2:2 at width × height: read (black when it cannot be), resized
  /// when its size differs. The pixels stay valid until the next call.
  const uint8_t* RenderUyvy(const SAMPLE64& time, bool probed, int32_t probedWidth, int32_t probedHeight,
                            int32_t width, int32_t height);
  bool RenderDisplay(FRAME frame, const SAMPLE64& time, int32_t format, int32_t width, int32_t height,
                     const uint8_t** data, int32_t* bytes);
  void BurnIn(FRAME frame, uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, int32_t left, int32_t top,
              int32_t right, int32_t bottom);
  int32_t Send(VAVExportDataSink* sink, const uint8_t* data, int32_t bytes, int32_t format, int32_t width,
               int32_t height);
  void ShowOnDisplay(const VVideoFrameBuffer& picture);

  Ptr<VAVEngine> m_engine;
  Ptr<VTrack> m_videoTrack;
  Ptr<SimplePlaylist> m_playlist;
  Ptr<ClipFrameBuffer> m_record;
  Ptr<VVideoFrameBuffer> m_probe;
  Ptr<CompressedVideoFrameBuffer> m_compressed;
  Ptr<UYVY422_8bitVideoFrameBuffer> m_picture;
  Ptr<UYVY422_8bitVideoFrameBuffer> m_resized;
  Ptr<UYVY422_8bitVideoFrameBuffer> m_fitted;
  std::vector<uint8_t> m_rgb;       // the converted or read-back frame
  std::vector<uint8_t> m_surface;   // the display path's 32-bit frame
  std::unique_ptr<BurninFont> m_font;
  Path m_lastPath = Path::kNone;
  bool m_lastBlack = false;
};
