/*
 * Writes exported frames to a video file through a datasink: DVDatasink for the DV formats,
 * ConstantStreamDatasink for UYVY. The calls run Initialise, SetFrameSize, Start, NextFrame for
 * each frame, then Stop or Abort. The open sink is kept at file level in g_vmuDatasink, so there
 * is one export at a time. Sound is accepted but not written.
 */
#include "formats/foreign/VmuExporter.h"

#include <cmath>

#include "base/ClassRegistry.h"
#include "base/Log.h"
#include "media/store/MediaGuid.h"
#include "media/store/VVideoFrameBuffer.h"
#include "video/ConstantStreamDatasink.h"
#include "video/DVDatasink.h"

namespace {

/// The sink of the current export, replaced at each Start.
Ptr<VVideoDatasink> g_vmuDatasink;

constexpr int32_t kVmuAlignment = 2048;
// Five minutes, granted to each frame.
constexpr int32_t kStoreWaitMs = 300000;

}  // namespace

VmuExporter::VmuExporter() = default;

VmuExporter::~VmuExporter() = default;

VmuExporter& VmuExporter::Instance() {
  static VmuExporter sink;
  return sink;
}

bool VmuExporter::Initialise(const char16_t* path, int32_t pixelFormat) {
  // 259 characters and a terminator make the classic Windows path limit of 260. A null path
  // becomes empty, which Start refuses.
  m_path = path != nullptr ? std::u16string(path).substr(0, 259) : std::u16string();
  m_destination = pixelFormat;
  m_failed = false;
  SetLastError("");
  // A 10-bit destination would refuse every frame: it is refused here, once.
  if (pixelFormat == kExportUyvy || IsDvFormat(pixelFormat)) return true;
  LogMessage("VmuExporter::Initialise cannot initialise to format %d", pixelFormat);
  SetLastError("native video of format " + std::to_string(pixelFormat) + " cannot be exported");
  return false;
}

// Needed before Start, which lays out a UYVY file by it, and before NextFrame, which compares each
// frame with it, for DV too.
void VmuExporter::SetFrameSize(int32_t width, int32_t height) {
  m_width = width;
  m_height = height;
}

void VmuExporter::GetFrameSize(int32_t* width, int32_t* height) {
  if (width != nullptr) *width = m_width;
  if (height != nullptr) *height = m_height;
}

int32_t VmuExporter::SetAudioFormat(int32_t channels, int32_t rate, double ms) {
  m_channels = channels;
  m_sampleRate = rate;
  // The range test keeps the conversion defined: NaN, infinity, zero, negative values and anything
  // from 1e6 up give 0. Fractions are cut, so 40.9 becomes 40.
  m_bufferMs = std::isfinite(ms) && ms > 0 && ms < 1e6 ? int32_t(ms) : 0;
  return 0;
}

// Ignores the samples and answers 1 even without channels.
int32_t VmuExporter::NextAudio(const int16_t*, int32_t) {
  if (m_channels == 0) LogMessage("ERROR - no channels");
  return 1;
}

bool VmuExporter::Start(double rate, int32_t, FRAME, bool dropFrame) {
  if (m_path.empty()) {
    LogMessage("No filename");
    return false;
  }
  // Released before anything can fail, so that after a failed Start NextFrame cannot write into
  // the previous export's sink.
  g_vmuDatasink = Ptr<VVideoDatasink>();
  FrameRate frameRate = ExactRate(rate);
  frameRate.SetDropFrame(dropFrame);
  const int32_t bits = GetFormatBitsPerPixel(m_destination);
  const MediaGuid guid = AllocMediaGuid(0, 1);
  bool opened = false;
  if (IsDvFormat(m_destination)) {
    Ptr<VObject> made = CreateObjectByClassName("DVDatasink");
    // Gives null both when no object was made and when it is of another class. `made` holds the
    // object until g_vmuDatasink has its own reference.
    auto* dv = dynamic_cast<DVDatasink*>(made.get());
    if (dv == nullptr) return false;
    g_vmuDatasink = Ptr<VVideoDatasink>(dv);
    // DV pictures have fixed sizes, so the file is opened by format and not by SetFrameSize: 720 x
    // 576 for 625 lines, 720 x 480 for 525.
    const int32_t height = m_destination == kExportDv625 ? 576 : 480;
    opened = dv->OpenFile(m_path.c_str(), frameRate, 720, height, bits, 1, 1, guid);
  } else {
    Ptr<ConstantStreamDatasink> vmu(new ConstantStreamDatasink());
    g_vmuDatasink = Ptr<VVideoDatasink>(vmu);
    // The line length in bytes follows from the pixel size: UYVY at 16 bits and 1,920 pixels gives
    // 3,840.
    opened = vmu->OpenFile(m_path.c_str(), frameRate, m_width, m_height, bits, bits * m_width / 8,
                           IsYuvFormat(m_destination) ? 1 : 0, 0, guid, kVmuAlignment);
  }
  if (!opened) {
    LogMessage("Could not create VMU file");
    SetLastError("the video file cannot be created");
    // With the sink gone, NextFrame answers kSinkWriteFailed for matching frames and Stop has
    // nothing to close.
    g_vmuDatasink = Ptr<VVideoDatasink>();
    return false;
  }
  return true;
}

int32_t VmuExporter::NextFrame(const uint8_t* data, int32_t size, int32_t pixelFormat, int32_t width, int32_t height,
                               int32_t) {
  // A DV destination takes frames of its own DV format or UYVY, but not the other DV format; a
  // UYVY destination takes UYVY alone.
  const bool accepted = IsDvFormat(m_destination) ? pixelFormat == m_destination || pixelFormat == kExportUyvy
                                                  : m_destination == kExportUyvy && pixelFormat == kExportUyvy;
  if (!accepted) {
    LogMessage("VmuExporter::NextFrame : Cant proceed because the supplied format %d, does not match destination "
               "format %d",
               pixelFormat, m_destination);
    return kSinkMismatch;
  }
  if (width != m_width || height != m_height) {
    LogMessage("Woops - the size is wrong - I am meaning to implement resizing but its not finished !");
    return kSinkMismatch;
  }
  if (!g_vmuDatasink || data == nullptr) return kSinkWriteFailed;
  const int32_t bits = GetFormatBitsPerPixel(pixelFormat);
  // 720 pixels of 16 bits make 1,440 bytes, so a 720 x 576 UYVY frame needs 829,440.
  const int32_t lineBytes = width * bits / 8;
  // A DV frame holds its coded size; a UYVY frame its own rows, whatever the destination.
  const int64_t dataSize = pixelFormat == kExportDv625   ? 144000
                           : pixelFormat == kExportDv525 ? 120000
                                                         : int64_t(height) * lineBytes;
  // A shorter buffer would be read past its end. A longer one is accepted, and buffer->size below
  // still records only the bytes the frame needs.
  if (size < dataSize) return kSinkMismatch;
  Ptr<VVideoFrameBuffer> buffer(new VVideoFrameBuffer());
  // Wraps the caller's memory without copying it, so `data` must stay valid until this call
  // returns.
  buffer->AttachMemory(const_cast<uint8_t*>(data), size);
  buffer->width = width;
  buffer->bufferWidth = width;
  buffer->height = height;
  buffer->bufferRows = height;
  buffer->bitsPerPixel = bits;
  buffer->bufferBitsPerPixel = bits;
  buffer->lineLength = lineBytes;
  buffer->bufferLineLength = lineBytes;
  buffer->size = dataSize;
  buffer->isYuv = IsYuvFormat(pixelFormat) ? 1 : 0;
  // Follows the incoming frame, not the destination, so a UYVY frame sent to a DV file is marked
  // uncompressed.
  buffer->compression = IsDvFormat(pixelFormat) ? 1 : 0;
  buffer->valid = true;
  const bool stored = g_vmuDatasink->StoreVideoFrameBuffer(buffer, 1, kStoreWaitMs);
  // Detached on success and failure alike, before the buffer object is released: the memory
  // belongs to the caller.
  buffer->AttachMemory(nullptr, 0);
  if (!stored) {
    LogMessage("Could not store frame");
    SetLastError("a frame could not be stored");
    return kSinkWriteFailed;
  }
  return kSinkDone;
}

bool VmuExporter::Stop() {
  // Nothing open counts as success, so a second Stop, or one after Abort, answers true.
  if (!g_vmuDatasink) return true;
  const bool closed = g_vmuDatasink->Close(0);
  // Released even when closing failed; the close cannot be retried, and m_failed records the
  // failure.
  g_vmuDatasink = Ptr<VVideoDatasink>();
  if (!closed) {
    m_failed = true;
    SetLastError("the video file could not be finished");
  }
  return closed;
}

// May be called with no export open. The last error text and m_failed stay as they were.
void VmuExporter::Abort() {
  if (g_vmuDatasink) g_vmuDatasink->Abort();
  g_vmuDatasink = Ptr<VVideoDatasink>();
}
