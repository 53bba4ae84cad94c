// MpegDirectReader: frame-accurate reading of an MPEG-2 video elementary stream without
// a playback graph, and MpegDirectVideoSource, the video source over one reader.
//
// The stream is either a whole file (".mvf", ".m2v", ...) or the MPEG essence inside an
// MXF file, served from the scattered runs of the real file through the index database
// that the container's reader builds once and keeps beside the media file (".fif").
// The reader walks the stream once at opening to find its pictures and their display
// order, then moves to a frame with a seek (decoding from the intra picture before it)
// or, for the frame after the current one, with a next-frame step, and decodes it into
// an 8-bit UYVY picture through libavcodec.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/Ptr.h"
#include "media/store/VVideoSource.h"
#include "runtime/FrameRate.h"
#include "video/MxfFileReaderBase.h"

class DFile;

class MpegDirectReader {
 public:
  /// Results of SeekToFrame and NextFrame.
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kEndOfStream = 1;

  MpegDirectReader();
  virtual ~MpegDirectReader();
  MpegDirectReader(const MpegDirectReader&) = delete;
  MpegDirectReader& operator=(const MpegDirectReader&) = delete;

  /// Opens the stream of `path`: with a container reader, the selected track's
  /// essence through its index database; without one, the file itself.
  bool Open(const char16_t* path, Ptr<MxfFileReaderBase> container = nullptr, int32_t track = -1, int32_t essence = -1);
  void Close();
  bool IsOpen() const { return m_open; }

  int32_t GetFrameCount() const;
  /// Decodes frame `n` (display order); kOk, kEndOfStream for a frame past the end,
  /// or kMpegInvalidArgument when the stream cannot be decoded there.
  int32_t SeekToFrame(int32_t n);
  /// Decodes the frame after the current one; the same results.
  int32_t NextFrame();
  int32_t GetCurrentFrame() const { return m_currentFrame; }
  /// The stream's frame rate; 25/1 when not open. `known` tells whether the stream gave one.
  FrameRate GetFrameRate(bool* known = nullptr) const;

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  /// The last decoded picture, width x height 8-bit UYVY; none before the first decode.
  const uint8_t* GetPicture() const;

  /// Whether the index generation was stopped by the user at the last Open.
  bool WasIndexStopped() const { return m_indexStopped; }
  /// Whether the index database came from the ".fif" file beside the media.
  bool IndexWasLoaded() const { return m_indexLoaded; }
  /// Moves of the decoder: seeks and next-frame steps since opening.
  int64_t GetSeekCount() const { return m_seeks; }
  int64_t GetNextFrameCount() const { return m_nextFrames; }

  /// The index-database file of a media file: its drive, folder and name with ".fif".
  static std::u16string IndexPathOf(const std::u16string& path);

  // The input of the stream: bytes of a continuous elementary stream. Exposed for the
  // stream decoder; `context` is the reader.
  static int32_t InputOpen(void* context);
  static int32_t InputSeek(void* context, int64_t position);
  static int64_t InputRead(void* context, uint8_t* buffer, int64_t count);
  static void InputClose(void* context);

 private:
  struct Stream;
  std::unique_ptr<Stream> m_stream;
  bool m_open = false;
  std::u16string m_streamName;
  std::u16string m_path;
  std::unique_ptr<DFile> m_file;
  MpegIndexDatabase m_index;
  bool m_useIndex = false;
  int64_t m_position = 0;
  int32_t m_currentFrame = -99;
  bool m_indexStopped = false;
  bool m_indexLoaded = false;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int64_t m_seeks = 0;
  int64_t m_nextFrames = 0;
};

class MpegDirectVideoSource : public VVideoSource {
 public:
  const char* GetClassName() const override { return "MpegDirectVideoSource"; }
  /// Opens the stream of `path` (see MpegDirectReader::Open) and takes its picture format.
  bool OpenWithReader(const char16_t* path, Ptr<MxfFileReaderBase> container = nullptr, int32_t track = -1,
                      int32_t essence = -1);
  bool SetFilename(const char16_t* path) override { return OpenWithReader(path); }
  bool GetFilename(char16_t* path) override;
  bool IsOpen() override { return m_reader.IsOpen(); }
  /// Fills `buffer` with frame `frame` as UYVY; false (logged) for a frame that does not
  /// exist or cannot be decoded.
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) override;
  /// Whether the stream is declared intra-coded: ".mvf" files with the "MVF" debug flag on.
  bool IsIntraOnly();
  bool IsMvf() const { return m_isMvf; }
  MpegDirectReader& GetReader() { return m_reader; }

 private:
  MpegDirectReader m_reader;
  std::u16string m_path;
  bool m_isMvf = false;
};
