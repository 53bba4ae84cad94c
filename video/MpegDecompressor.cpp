/*
 * Turns one compressed MPEG-2 frame at a time into UYVY rows in the caller's buffer, through a
 * decoder wrapper that is built once and then reused. Decompress parks the destination in members
 * and pushes the bytes; the wrapper answers through DecodeCallback, which copies the picture out
 * and sets the flag that Decompress reads afterwards. The whole exchange runs under the process
 * lock, because those members and the request's context describe just one decode.
 */
#include "video/MpegDecompressor.h"

#include <algorithm>
#include <memory>

#include "base/Log.h"
#include "video/FrameOperations.h"
#include "video/MpegDecoderWrapper.h"

namespace {

/// The wrapper and its output request, made on the first decode and kept to the end of
/// the process.
struct SharedDecoder {
  MpegDecoderWrapper wrapper;
  MpegOutputRequest request;
  bool ready = false;
};

SharedDecoder* g_decoder = nullptr;

}  // namespace

// Recursive, so that a thread already holding it to pair a decode with the size getters can still
// enter Decompress.
std::recursive_mutex& MpegProcessLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex();  // lives to the end of the process
  return *lock;
}

Ptr<MpegDecompressor> MpegDecompressor::GetShared() {
  std::lock_guard<std::recursive_mutex> hold(MpegProcessLock());
  static Ptr<MpegDecompressor>* shared = new Ptr<MpegDecompressor>(new MpegDecompressor());
  return *shared;
}

int32_t MpegDecompressor::DecodeCallback(MpegOutputRequest* request, int32_t code, const uint8_t* picture) {
  if (code == MpegOutputRequest::kPictureFormatChanged) {
    LogMessage("MpegDecodeCallback Format changed");
    return 0;
  }
  if (code == 3) {
    LogMessage("MpegDecodeCallbackCB_FRAME_DECODEFINISHED");
    return 0;
  }
  if (code != MpegOutputRequest::kPictureReady || request == nullptr || request->context == nullptr) return 0;
  auto* self = static_cast<MpegDecompressor*>(request->context);
  self->m_decodedWidth = request->description.width;
  self->m_decodedHeight = request->description.height;
  if (self->m_destination != nullptr && self->m_pitch > 0 && self->m_lines > 0 && picture != nullptr) {
    const int32_t lines = std::min(self->m_lines, request->description.height);
    CopyRows(self->m_destination, self->m_pitch, picture, request->description.width * 2, lines);
  }
  self->m_delivered = true;
  return 0;
}

bool MpegDecompressor::Decompress(const uint8_t* data, int32_t size, uint8_t* destination, int32_t pitch,
                                  int32_t /*width*/, int32_t height) {
  std::lock_guard<std::recursive_mutex> hold(MpegProcessLock());
  if (g_decoder == nullptr) {
    static SharedDecoder* decoder = new SharedDecoder();  // lives to the end of the process
    g_decoder = decoder;
  }
  SharedDecoder& d = *g_decoder;
  // A failed set-up leaves `ready` false, so the next call starts again from a zeroed request.
  if (!d.ready) {
    d.request = MpegOutputRequest();
    d.request.callback = &MpegDecompressor::DecodeCallback;
    d.request.fourCC = MakeFourCC('U', 'Y', 'V', 'Y');
    d.request.deliverEveryPicture = 1;
    d.request.decodeInPlace = 0;
    d.request.option = 0;
    if (d.wrapper.SetOutput(&d.request) != kMpegOk) {
      LogMessage("MpegDecompressor::Decompress - the decoder cannot be set up");
      return false;
    }
    d.ready = true;
  }
  // Every decode reports into this decompressor.
  d.request.context = this;
  m_destination = destination;
  m_pitch = pitch;
  m_lines = height;
  m_delivered = false;
  int32_t result = data != nullptr && size > 0 ? d.wrapper.Push(data, size) : kMpegInvalidArgument;
  // A decoder that reorders pictures may keep this one until more data follows. Accepted bytes
  // without a callback are therefore followed by a flush, which brings it out during this call.
  if (!m_delivered && result == kMpegOk) result = d.wrapper.Push(nullptr, 0);
  // The buffer belongs to the caller and is valid for this call alone; with null here, a later
  // callback copies nothing.
  m_destination = nullptr;
  if (!m_delivered) {
    // Nothing decoded: the caller must not take the destination for a picture.
    LogMessage("MpegDecompressor::Decompress - no picture decoded from %d bytes (%d)", size, int(result));
    return false;
  }
  return true;
}
