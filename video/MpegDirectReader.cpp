/*
 * Reads MPEG video straight from a file and serves its frames by display number as UYVY pictures.
 * Open settles how stream positions map to file offsets, directly or through an index of runs, and
 * then scans the start codes into a picture table. SeekToFrame and NextFrame feed pictures from
 * that table to libavcodec in stored order and pick the results by display number, which travels
 * as the packet's pts. The scan and the decoding both read through the input callbacks, so they
 * see one continuous stream in either case. The source class at the end fills frame buffers from
 * the reader under the process-wide MPEG lock.
 */
#include "video/MpegDirectReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "platform/AvLibraries.h"

#include "base/DFile.h"
#include "base/DebugFlags.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "media/store/VVideoFrameBuffer.h"
#include "video/FrameOperations.h"
#include "video/MpegDecoderWrapper.h"
#include "video/MpegDecompressor.h"

namespace {

const DynamicNames g_registration("MpegDirectVideoSource",
                                   [] { return Ptr<VObject>(new MpegDirectVideoSource()); });

constexpr int64_t kScanChunk = 1 << 20;
constexpr int32_t kMaxSide = 8192;
// Bounds both the scan's buffer and the compressed bytes of a single picture in NextFrame.
constexpr int64_t kMaxPictureBytes = 64 << 20;
/// A day of pictures at 30 a second: more start codes than that are no video stream.
constexpr std::size_t kMaxPictures = 2592000;

/// One picture of the stream: where its bytes lie (with the sequence and group headers
/// before it), its place in display order and its coding type.
struct Picture {
  // The range is half open and in stream positions; with an index in use these are not file
  // offsets.
  int64_t start = 0;
  int64_t end = 0;
  int32_t display = 0;
  int32_t type = 0;  // 1 I, 2 P, 3 B
  bool sequenceHeader = false;
};

}  // namespace

/// The decoder of one stream: the picture table built at opening, libavcodec, and the
/// pictures it gave back that are not yet asked for.
struct MpegDirectReader::Stream {
  ~Stream() { Reset(); }
  // Null members are fine here, as the libav free functions accept them. The send position and the
  // drained flag are left alone because SeekToFrame sets both before anything is decoded.
  void Reset() {
    for (AVFrame* f : ready) plat::Av().av_frame_free(&f);
    ready.clear();
    plat::Av().sws_freeContext(scaler);
    scaler = nullptr;
    plat::Av().av_packet_free(&packet);
    plat::Av().av_frame_free(&frame);
    plat::Av().avcodec_free_context(&codec);
    pictures.clear();
    byDisplay.clear();
    sequence.clear();
    picture.clear();
  }

  std::vector<Picture> pictures;    // decode order
  // The inverse of Picture::display once Open has succeeded: pictures[byDisplay[n]].display is n
  // for every frame n.
  std::vector<int32_t> byDisplay;   // display index -> decode index
  std::vector<uint8_t> sequence;    // the first sequence header with its extensions
  MpegSequenceHeader header;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
  std::deque<AVFrame*> ready;       // decoded, in display order, not yet shown
  int32_t nextToSend = 0;           // decode index of the next picture to give the decoder
  bool drained = false;
  // Rows are packed at two bytes a pixel with no padding, which the copies in FillVideoFrameBuffer
  // count on.
  std::vector<uint8_t> picture;     // the decoded picture, UYVY
  std::vector<uint8_t> bytes;       // one picture's compressed bytes
};

MpegDirectReader::MpegDirectReader() : m_stream(std::make_unique<Stream>()) {}

MpegDirectReader::~MpegDirectReader() { Close(); }

std::u16string MpegDirectReader::IndexPathOf(const std::u16string& path) {
  // A dot counts as the start of an extension only after the last slash: "a.b/clip" becomes
  // "a.b/clip.fif", while "clip.mxf" becomes "clip.fif".
  const std::size_t slash = path.find_last_of(u"\\/");
  const std::size_t dot = path.find_last_of(u'.');
  const std::u16string stem = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)
                                  ? path.substr(0, dot)
                                  : path;
  return stem + u".fif";
}

// The input callbacks ----------------------------------------------------------------
int32_t MpegDirectReader::InputOpen(void* context) {
  auto* self = static_cast<MpegDirectReader*>(context);
  self->m_file = std::make_unique<DFile>();
  if (!self->m_file->Open(self->m_path.c_str(), 1, true)) {
    self->m_file.reset();
    return -1;
  }
  self->m_position = 0;
  return 1;
}

// Just records the position. One outside the stream is noticed later, as a short count from
// InputRead.
int32_t MpegDirectReader::InputSeek(void* context, int64_t position) {
  static_cast<MpegDirectReader*>(context)->m_position = position;
  return 0;
}

int64_t MpegDirectReader::InputRead(void* context, uint8_t* buffer, int64_t count) {
  auto* self = static_cast<MpegDirectReader*>(context);
  if (!self->m_file || buffer == nullptr) return 0;
  // Each pass copies from one run of the file, so a request that crosses runs is joined here. The
  // result is below `count` at the end of the data or on a failed seek or read, and the position
  // moves by exactly the bytes copied.
  int64_t copied = 0;
  while (copied < count) {
    int64_t fileOffset = self->m_position;
    int64_t available = count - copied;
    if (self->m_useIndex) {
      const int64_t entry = self->m_index.Find(self->m_position);
      if (entry < 0) break;
      const MpegIndexEntry& e = self->m_index.entries[std::size_t(entry)];
      // For a run at stream position 1000 with length 500 and file offset 9000, position 1200
      // reads from file offset 9200 and gets at most 300 bytes before the next run is looked up.
      fileOffset = e.fileOffset + (self->m_position - e.streamPosition);
      available = std::min(available, e.streamPosition + int64_t(e.length) - self->m_position);
    }
    // The file takes a 32-bit count, so larger requests are split into pieces of at most 1 GiB.
    const uint32_t want = uint32_t(std::min<int64_t>(available, 1 << 30));
    if (!self->m_file->Seek(fileOffset)) break;
    const uint32_t got = self->m_file->Read(buffer + copied, want);
    if (got == 0) break;
    copied += got;
    self->m_position += got;
    if (got < want) break;
  }
  return copied;
}

void MpegDirectReader::InputClose(void* context) {
  auto* self = static_cast<MpegDirectReader*>(context);
  if (self->m_file) self->m_file->Close();
  self->m_file.reset();
}

// Opening ------------------------------------------------------------------------------
void MpegDirectReader::Close() {
  // m_open is set as soon as the input is open, so this also cleans up after an Open that failed
  // halfway.
  if (m_open) InputClose(this);
  m_open = false;
  m_stream->Reset();
  m_index = MpegIndexDatabase();
  m_useIndex = false;
  // With -99 NextFrame computes frame -98 and refuses, so the first access after opening has to be
  // SeekToFrame. The value -1 would let frame 0 through without the send position being set.
  m_currentFrame = -99;
  m_width = m_height = 0;
}

namespace {

/// Walks the stream's start codes: every picture with the headers before it.
bool ScanPictures(MpegDirectReader& reader, int64_t length, std::vector<Picture>& pictures,
                  std::vector<uint8_t>& sequence) {
  // The buffer is a window that slides over the stream: base + i is the stream position being
  // looked at, and whatever lies before i is dropped after each chunk. Start codes cut by a chunk
  // boundary stay in the window until the rest arrives.
  std::vector<uint8_t> buffer;
  std::vector<uint8_t> chunk(static_cast<std::size_t>(kScanChunk));
  int64_t base = 0;  // stream position of buffer[0]
  int64_t position = 0;
  int64_t i = 0;     // the next buffer offset to look at
  MpegDirectReader::InputSeek(&reader, 0);
  bool unitHasPicture = false;
  int64_t unitStart = -1;
  bool unitSequence = false;
  int64_t sequenceStart = -1;
  int32_t gopBase = 0;
  bool gopHeaders = false;
  Picture current;
  // A unit is one picture plus the headers stored before it. Closing it ends the picture where the
  // next unit begins, so consecutive pictures leave no bytes between them.
  const auto closeUnit = [&](int64_t at) {
    if (unitHasPicture) {
      current.end = at;
      pictures.push_back(current);
    }
    unitHasPicture = false;
    unitStart = at;
    unitSequence = false;
  };
  for (;;) {
    // A negative length means it is unknown; the scan then runs until a read returns nothing.
    const int64_t want = length >= 0 ? std::min(kScanChunk, length - position) : kScanChunk;
    const int64_t got = want > 0 ? MpegDirectReader::InputRead(&reader, chunk.data(), want) : 0;
    const bool last = got <= 0;
    if (got > 0) {
      position += got;
      buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + got);
    }
    const int64_t size = int64_t(buffer.size());
    const uint8_t* b = buffer.data();
    for (;;) {
      if (i + 4 > size) break;
      // A start code is 00 00 01 and a code byte, so the search looks for the 01 from i + 2 on and
      // steps back two bytes to where the prefix would begin.
      const void* one = std::memchr(b + i + 2, 1, std::size_t(size - i - 2));
      if (one == nullptr) {
        // The last two bytes may be the zeros of a prefix whose 01 is in the next chunk, so they
        // are kept.
        i = size - 2;
        break;
      }
      i = static_cast<const uint8_t*>(one) - b - 2;
      // A start code and the two bytes after it, unless the stream ends first.
      if (i + 6 > size && !last) break;
      if (i + 4 > size) break;
      if (b[i] != 0 || b[i + 1] != 0) {
        // This 01 has no two zeros before it. One step is enough, as the next search then begins
        // just behind it.
        ++i;
        continue;
      }
      const uint8_t code = b[i + 3];
      const int64_t at = base + i;
      // B3 is a sequence header, B8 a group header and 00 a picture header. Each opens a new unit
      // only if the current one already has its picture, or if there is none yet: in B3 B8 00 00
      // the first three codes form one unit and the last 00 starts the second.
      if ((code == 0xB3 || code == 0xB8 || code == 0x00) && (unitHasPicture || unitStart < 0)) closeUnit(at);
      // The first sequence header with its extensions, kept for decodes that start at
      // a picture without one.
      if (sequence.empty() && sequenceStart >= 0 && code != 0xB5)
        sequence.assign(buffer.begin() + (sequenceStart - base), buffer.begin() + i);
      if (code == 0xB3) {
        unitSequence = true;
        if (sequenceStart < 0) sequenceStart = at;
      } else if (code == 0xB8) {
        gopHeaders = true;
        // Temporal references count from the group header. The previous picture was already stored
        // by closeUnit, so the table's size is the number of pictures before this group: after 12
        // pictures, a reference of 2 gives display place 14.
        gopBase = int32_t(pictures.size());
      } else if (code == 0x00 && i + 6 <= size) {
        const int32_t tr = b[i + 4] << 2 | b[i + 5] >> 6;
        const int32_t type = b[i + 5] >> 3 & 7;
        if (!gopHeaders && type == 1) gopBase = int32_t(pictures.size());
        if (pictures.size() >= kMaxPictures) {
          LogMessage("MpegDirectReader: more than %d pictures", int(kMaxPictures));
          return false;
        }
        current = Picture();
        // The range begins at the unit's first header, not at the picture's start code, so a
        // sequence or group header reaches the decoder with its picture.
        current.start = unitStart;
        current.display = gopBase + tr;
        current.type = type;
        current.sequenceHeader = unitSequence;
        unitHasPicture = true;
      }
      i += 4;
    }
    if (last) break;
    // Drop what was looked at, keeping a sequence header still being collected.
    int64_t keep = std::max<int64_t>(0, i);
    // `sequence` is cut from this buffer when the header ends, so its first byte must still be
    // there.
    if (sequence.empty() && sequenceStart >= 0) keep = std::min(keep, sequenceStart - base);
    if (keep > 0) {
      buffer.erase(buffer.begin(), buffer.begin() + keep);
      base += keep;
      i -= keep;
    }
    // At most five bytes remain after a pass unless a sequence header is being collected, so this
    // limit stops a header that no later start code ends.
    if (int64_t(buffer.size()) > kMaxPictureBytes) {
      LogMessage("MpegDirectReader: no start code in %d bytes", int(buffer.size()));
      return false;
    }
  }
  // The last picture runs to the end of the data. Headers with no picture after them are dropped.
  closeUnit(base + int64_t(buffer.size()));
  return true;
}

/// What the start of a file says it holds.
enum class Container { kElementary, kProgram, kTransport };

Container ContainerOf(const char16_t* path) {
  DFile file;
  uint8_t head[377] = {};
  // A file that cannot be opened counts as elementary; Open then fails and logs it when InputOpen
  // tries the same path.
  if (!file.Open(path, 1, true)) return Container::kElementary;
  const uint32_t got = file.Read(head, sizeof head);
  if (got >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA) return Container::kProgram;
  // Transport packets are 188 bytes long and begin with 47. Three of them in step are required,
  // hence the 377 bytes: offsets 0, 188 and 376.
  if (got >= 377 && head[0] == 0x47 && head[188] == 0x47 && head[376] == 0x47) return Container::kTransport;
  return Container::kElementary;
}

/// libavformat reads the file through a DFile of its own.
int AvRead(void* opaque, uint8_t* buffer, int size) {
  const uint32_t got = static_cast<DFile*>(opaque)->Read(buffer, uint32_t(std::max(size, 0)));
  // libavformat expects AVERROR_EOF rather than 0 at the end. A failed read cannot be told from
  // the end here and ends the input too.
  return got > 0 ? int(got) : AVERROR_EOF;
}

int64_t AvSeek(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<DFile*>(opaque);
  // A query for the length, which must not move the file.
  if (whence & AVSEEK_SIZE) return file->GetLength();
  // The force flag may be combined with the origin and has to go before the comparisons below.
  whence &= ~AVSEEK_FORCE;
  int64_t target = offset;
  if (whence == SEEK_CUR) target = file->GetPosition() + offset;
  else if (whence == SEEK_END) target = file->GetLength() + offset;
  else if (whence != SEEK_SET) return -1;
  return target >= 0 && file->Seek(target) ? target : -1;
}

/// The runs of a program stream's MPEG video: for every packet of its first video
/// stream, where the packet's payload lies in the file, checked byte for byte against
/// what the demultiplexer gave. False (logged) when the file holds no MPEG video or its
/// payloads cannot be placed.
bool IndexProgramStream(const char16_t* path, MpegIndexDatabase& db) {
  // Two handles on one file: libavformat moves `input` through the callbacks, while `check` seeks
  // freely to verify payloads without disturbing the demultiplexer's position.
  DFile input, check;
  if (!input.Open(path, 1, true) || !check.Open(path, 1, true)) return false;
  const int64_t fileLength = input.GetLength();
  constexpr int kIoBytes = 1 << 16;
  auto* ioBuffer = static_cast<uint8_t*>(plat::Av().av_malloc(kIoBytes));
  AVIOContext* io = ioBuffer != nullptr ? plat::Av().avio_alloc_context(ioBuffer, kIoBytes, 0, &input, AvRead, nullptr, AvSeek)
                                        : nullptr;
  AVFormatContext* format = plat::Av().avformat_alloc_context();
  AVPacket* packet = plat::Av().av_packet_alloc();
  if (io == nullptr) plat::Av().av_free(ioBuffer);  // otherwise freed with the context below
  bool ok = io != nullptr && format != nullptr && packet != nullptr;
  if (!ok) {
    plat::Av().avformat_free_context(format);
    format = nullptr;
  }
  if (ok) {
    format->pb = io;
    // Packets as stored: no parser joins or splits them.
    format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    ok = plat::Av().avformat_open_input(&format, nullptr, plat::Av().av_find_input_format("mpeg"), nullptr) == 0;
    if (!ok) format = nullptr;  // freed by the failed open
  }
  int video = -1;
  std::vector<uint8_t> stored;
  db = MpegIndexDatabase();
  while (ok && plat::Av().av_read_frame(format, packet) >= 0) {
    const AVStream* stream = format->streams[packet->stream_index];
    if (video < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      if (stream->codecpar->codec_id != AV_CODEC_ID_MPEG2VIDEO && stream->codecpar->codec_id != AV_CODEC_ID_MPEG1VIDEO) {
        LogMessage("MpegDirectReader::Open - the program stream's video is not MPEG-1 or MPEG-2 video (%s)",
                   plat::Av().avcodec_get_name(stream->codecpar->codec_id));
        ok = false;
      } else {
        video = packet->stream_index;
      }
    }
    if (ok && packet->stream_index == video && packet->size > 0) {
      // The packet's position is its start code; its payload ends the packet, whose
      // length follows the start code.
      uint8_t header[6] = {};
      int64_t start = -1;
      // A packet at 2048 with length field 07 EC (2028) ends at 2048 + 6 + 2028 = 4082. If the
      // demultiplexer gave 2014 bytes, the payload starts at 2068, after 14 bytes of optional
      // header.
      if (packet->pos >= 0 && check.Seek(packet->pos) && check.Read(header, 6) == 6 && header[0] == 0 &&
          header[1] == 0 && header[2] == 1)
        start = packet->pos + 6 + (int64_t(header[4]) << 8 | header[5]) - packet->size;
      stored.resize(std::size_t(packet->size));
      // A start left at -1 fails the first comparison, even when the packet's position is unknown
      // (-1, so the bound is 5). The byte comparison then proves that reading the file at `start`
      // yields what the demultiplexer delivered.
      if (start < packet->pos + 6 || start + packet->size > fileLength || !check.Seek(start) ||
          check.Read(stored.data(), uint32_t(packet->size)) != uint32_t(packet->size) ||
          std::memcmp(stored.data(), packet->data, stored.size()) != 0) {
        LogMessage("MpegDirectReader::Open - a video packet of the program stream at %lld cannot be placed",
                   static_cast<long long>(packet->pos));
        ok = false;
      } else if (!db.entries.empty() && db.entries.back().fileOffset + db.entries.back().length == start &&
                 int64_t(db.entries.back().length) + packet->size <= INT32_MAX) {
        // The payload touches the previous run, so that run grows instead of a new entry being
        // added. Its stream position stays as it is, and its length is kept within INT32_MAX.
        db.entries.back().length += uint32_t(packet->size);
      } else {
        MpegIndexEntry entry;
        entry.fileOffset = start;
        entry.length = uint32_t(packet->size);
        // streamLength is raised only after this, so the entry begins where the previous run
        // ended.
        entry.streamPosition = db.streamLength;
        db.entries.push_back(entry);
      }
      if (ok) db.streamLength += packet->size;
    }
    plat::Av().av_packet_unref(packet);
  }
  plat::Av().av_packet_free(&packet);
  // The format context goes first because it still refers to `io`, which is ours to free under the
  // custom I/O flag. The buffer is freed through io->buffer, since libavformat may have replaced
  // the one allocated above.
  if (format != nullptr) plat::Av().avformat_close_input(&format);
  if (io != nullptr) plat::Av().av_freep(&io->buffer);
  plat::Av().avio_context_free(&io);
  if (ok && video < 0) LogMessage("MpegDirectReader::Open - the program stream holds no video");
  return ok && video >= 0 && db.streamLength > 0 && db.IsConsistent();
}

}  // namespace

bool MpegDirectReader::Open(const char16_t* path, Ptr<MxfFileReaderBase> container, int32_t track, int32_t essence) {
  if (!m_stream) {
    LogMessage("MpegDirectReader::Open - out of memory");
    return false;
  }
  Close();
  if (path == nullptr) return false;
  m_path = path;
  m_indexStopped = false;
  m_indexLoaded = false;
  if (container && container->IsReady() && container->SelectEssenceTrack(track, essence)) {
    const std::u16string fif = IndexPathOf(m_path);
    MpegIndexDatabase db;
    if (container->LoadIndexDatabase(fif.c_str(), m_path.c_str(), db) && db.IsConsistent()) {
      LogMessage("Loaded index from file");
      m_indexLoaded = true;
      m_index = std::move(db);
      m_useIndex = true;
    } else {
      // A failed load may have left entries behind, so generation starts from an empty database.
      db = MpegIndexDatabase();
      bool stopped = false;
      if (container->GenerateIndexDatabase(track, essence, db, &stopped) && db.IsConsistent()) {
        // The index in memory is used even when it cannot be saved; a failed save is only logged.
        if (!container->SaveIndexDatabase(fif.c_str(), m_path.c_str(), db))
          LogMessageW(u"Error: Couldnt save %s", fif.c_str());
        m_index = std::move(db);
        m_useIndex = true;
      } else {
        LogMessage("Error: Couldnt generate index database");
        // This does not end Open: m_useIndex stays false and the file is next tried by its own
        // leading bytes.
        m_indexStopped = stopped;
      }
    }
  }
  if (!m_useIndex) {
    // A multiplexed file is read through the runs of its video; one that cannot be
    // is refused, never read as if it were the video alone.
    const Container kind = ContainerOf(m_path.c_str());
    if (kind == Container::kTransport) {
      LogMessageW(u"MpegDirectReader::Open - %s is an MPEG transport stream, which is not read here", m_path.c_str());
      return false;
    }
    if (kind == Container::kProgram) {
      MpegIndexDatabase db;
      if (!IndexProgramStream(m_path.c_str(), db)) {
        LogMessageW(u"MpegDirectReader::Open - the video of the MPEG program stream %s cannot be read", m_path.c_str());
        return false;
      }
      m_index = std::move(db);
      m_useIndex = true;
    }
  }
  m_streamName = m_path;
  // "clip.mxf" is reported as "clip.m2v". The file that gets opened is still m_path.
  if (m_useIndex && m_streamName.size() >= 3) m_streamName.replace(m_streamName.size() - 3, 3, u"m2v");
  if (InputOpen(this) != 1) {
    LogMessageW(u"MpegDirectReader::Open - cannot open %s", m_path.c_str());
    return false;
  }
  // Set before the scan, so that the Close calls on the failure paths below also close the input.
  m_open = true;
  Stream& s = *m_stream;
  const int64_t length = m_useIndex ? m_index.streamLength : m_file->GetLength();
  // The sequence header is essential, not just informative: it gives the picture size, and
  // NextFrame puts it before pictures stored without one. It must therefore parse at offset 0 of
  // the kept bytes.
  if (!ScanPictures(*this, length, s.pictures, s.sequence) || s.pictures.empty() || s.sequence.empty() ||
      FindMpegSequenceHeader(s.sequence.data(), int64_t(s.sequence.size()), &s.header) != 0) {
    LogMessageW(u"MpegDirectReader::Open - %s holds no MPEG video elementary stream", m_path.c_str());
    Close();
    return false;
  }
  // Display order: each picture's place must be taken once; a stream that says otherwise
  // is shown in the order it is stored.
  const int32_t count = int32_t(s.pictures.size());
  // Stored order I0 P3 B1 B2 has display places 0, 3, 1, 2 and yields byDisplay 0, 2, 3, 1. As
  // there are as many places as pictures, places that are in range and unique also leave no -1
  // behind.
  s.byDisplay.assign(std::size_t(count), -1);
  bool ordered = true;
  for (int32_t d = 0; d < count && ordered; ++d) {
    const int32_t display = s.pictures[std::size_t(d)].display;
    if (display < 0 || display >= count || s.byDisplay[std::size_t(display)] >= 0) ordered = false;
    else s.byDisplay[std::size_t(display)] = d;
  }
  if (!ordered) {
    LogMessage("MpegDirectReader::Open - the picture order of the stream is broken; frames follow the stored order");
    // Both tables are rewritten in full, which also clears what the broken attempt had filled in.
    for (int32_t d = 0; d < count; ++d) s.pictures[std::size_t(d)].display = s.byDisplay[std::size_t(d)] = d;
  }
  if (s.header.width <= 0 || s.header.height <= 0 || s.header.width > kMaxSide || s.header.height > kMaxSide) {
    LogMessage("MpegDirectReader::Open - a picture of %dx%d cannot be decoded", s.header.width, s.header.height);
    Close();
    return false;
  }
  const AVCodec* codec = plat::Av().avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  s.codec = codec != nullptr ? plat::Av().avcodec_alloc_context3(codec) : nullptr;
  s.packet = plat::Av().av_packet_alloc();
  s.frame = plat::Av().av_frame_alloc();
  if (s.codec == nullptr || s.packet == nullptr || s.frame == nullptr) {
    LogMessage("MpegDirectReader::Open - out of memory");
    Close();
    return false;
  }
  s.codec->thread_count = 1;
  if (plat::Av().avcodec_open2(s.codec, codec, nullptr) < 0) {
    LogMessage("MpegDirectReader::Open - the MPEG-2 decoder cannot be opened");
    Close();
    return false;
  }
  // Rounded up to an even width, because two UYVY pixels share one pair of chroma bytes: 719
  // becomes 720 and 720 stays.
  m_width = (s.header.width + 1) & ~1;
  m_height = s.header.height;
  s.picture.assign(std::size_t(m_width) * m_height * 2, 0);
  return true;
}

int32_t MpegDirectReader::GetFrameCount() const { return m_open ? int32_t(m_stream->pictures.size()) : 0; }

FrameRate MpegDirectReader::GetFrameRate(bool* known) const {
  if (known != nullptr) *known = false;
  if (!m_open) return FrameRate(25, 1);
  // Indexed by frame_rate_code. Slot 0 just pads the table, since codes outside 1 to 8 return
  // earlier with 25 and `known` false; code 4 gives 30000/1001.
  static constexpr int32_t kRates[9][2] = {{25, 1},    {24000, 1001}, {24, 1},       {25, 1},   {30000, 1001},
                                           {30, 1},    {50, 1},       {60000, 1001}, {60, 1}};
  const int32_t code = m_stream->header.frameRateCode;
  if (code < 1 || code > 8) return FrameRate(25, 1);
  if (known != nullptr) *known = true;
  return FrameRate(kRates[code][0], kRates[code][1]);
}

const uint8_t* MpegDirectReader::GetPicture() const {
  // The pointer is to the reader's own buffer, which the next decoded frame overwrites and Close
  // empties.
  return m_open && m_currentFrame >= 0 ? m_stream->picture.data() : nullptr;
}

// Decoding -------------------------------------------------------------------------------
namespace {

/// Converts a decoded frame into the reader's UYVY picture.
bool ToUyvy(SwsContext*& scaler, const AVFrame* f, uint8_t* picture, int32_t width, int32_t height) {
  if (f->width <= 0 || f->height <= 0) return false;
  // The smaller of the two sizes, so that a frame larger than the sequence header announced cannot
  // write past the picture.
  const int32_t w = std::min(width, f->width), h = std::min(height, f->height);
  if (f->format == AV_PIX_FMT_YUV422P) {
    // Straight repacking: the bytes libswscale gives too, without its set-up.
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* luma = f->data[0] + std::ptrdiff_t(y) * f->linesize[0];
      const uint8_t* cb = f->data[1] + std::ptrdiff_t(y) * f->linesize[1];
      const uint8_t* cr = f->data[2] + std::ptrdiff_t(y) * f->linesize[2];
      uint8_t* out = picture + std::size_t(y) * std::size_t(width) * 2;
      for (int32_t x = 0; x + 1 < w; x += 2) {
        // One chroma sample of each kind serves two pixels: at x = 2, bytes 4 to 7 receive cb[1],
        // luma[2], cr[1] and luma[3].
        out[2 * x] = cb[x / 2];
        out[2 * x + 1] = luma[x];
        out[2 * x + 2] = cr[x / 2];
        out[2 * x + 3] = luma[x + 1];
      }
    }
    return true;
  }
  // The context is reused while sizes and format stay the same and replaced when they change,
  // which is why the caller's pointer is passed by reference.
  scaler = plat::Av().sws_getCachedContext(scaler, f->width, f->height, AVPixelFormat(f->format), w, h, AV_PIX_FMT_UYVY422,
                                SWS_BICUBIC, nullptr, nullptr, nullptr);
  // A frame larger than the picture is refused here; given a smaller target, libswscale would
  // shrink it instead of cropping as the branch above does.
  if (scaler == nullptr || f->width != w || f->height != h) return false;
  uint8_t* planes[4] = {picture, nullptr, nullptr, nullptr};
  int strides[4] = {width * 2, 0, 0, 0};
  return plat::Av().sws_scale(scaler, f->data, f->linesize, 0, f->height, planes, strides) == h;
}

}  // namespace

int32_t MpegDirectReader::SeekToFrame(int32_t n) {
  if (!m_open) return kMpegInvalidArgument;
  Stream& s = *m_stream;
  const int32_t count = int32_t(s.pictures.size());
  if (n < 0) return kMpegInvalidArgument;
  if (n >= count) return kEndOfStream;
  ++m_seeks;
  // Start at the last intra picture stored before the frame and shown no later than it.
  const int32_t target = s.byDisplay[std::size_t(n)];
  int32_t start = -1;
  for (int32_t d = target; d >= 0 && start < 0; --d)
    if (s.pictures[std::size_t(d)].type == 1 && s.pictures[std::size_t(d)].display <= n) start = d;
  if (start < 0) start = 0;
  // Drops the old position's reference pictures and lets a decoder that was already drained accept
  // packets again. The pictures waiting in `ready` belong to the old position too.
  plat::Av().avcodec_flush_buffers(s.codec);
  for (AVFrame* f : s.ready) plat::Av().av_frame_free(&f);
  s.ready.clear();
  s.nextToSend = start;
  s.drained = false;
  // NextFrame always delivers the frame after the current one, so this makes it decode n.
  m_currentFrame = n - 1;
  const int32_t result = NextFrame();
  // NextFrame counted itself, and a seek should count only as a seek. The range checks above
  // ensure that it got as far as counting.
  --m_nextFrames;
  return result;
}

int32_t MpegDirectReader::NextFrame() {
  if (!m_open) return kMpegInvalidArgument;
  Stream& s = *m_stream;
  const int32_t n = m_currentFrame + 1;
  if (n < 0) return kMpegInvalidArgument;
  if (n >= int32_t(s.pictures.size())) return kEndOfStream;
  ++m_nextFrames;
  // Each round passes over early pictures, returns the wanted one if it is there, and otherwise
  // feeds the decoder one more picture and collects its output. It ends by finding the frame, by
  // an error, or once the stream is drained.
  for (;;) {
    // Pictures shown before the one asked for are passed over.
    while (!s.ready.empty() && s.ready.front()->pts < n) {
      AVFrame* f = s.ready.front();
      s.ready.pop_front();
      plat::Av().av_frame_free(&f);
    }
    if (!s.ready.empty()) {
      AVFrame* f = s.ready.front();
      // `ready` is sorted, so a later picture at the front means the decoder has moved past n
      // without giving it.
      if (f->pts != n) {
        LogMessage("MpegDirectReader: frame %d is missing from the stream", n);
        return kMpegInvalidArgument;
      }
      s.ready.pop_front();
      const bool converted = ToUyvy(s.scaler, f, s.picture.data(), m_width, m_height);
      plat::Av().av_frame_free(&f);
      if (!converted) return kMpegInvalidArgument;
      m_currentFrame = n;
      return kOk;
    }
    if (s.drained) {
      LogMessage("MpegDirectReader: frame %d could not be decoded", n);
      return kMpegInvalidArgument;
    }
    // One more picture into the decoder, or the end of the stream.
    if (s.nextToSend < int32_t(s.pictures.size())) {
      const Picture& p = s.pictures[std::size_t(s.nextToSend)];
      const int64_t bytes = p.end - p.start;
      if (bytes <= 0 || bytes > kMaxPictureBytes) return kMpegInvalidArgument;
      // A decode may start at any picture, and the decoder needs the sequence values first. With a
      // 40-byte header, a 9000-byte picture stored without one is sent as 9040 bytes.
      const std::size_t prefix = p.sequenceHeader ? 0 : s.sequence.size();
      s.bytes.resize(prefix + std::size_t(bytes));
      std::memcpy(s.bytes.data(), s.sequence.data(), prefix);
      InputSeek(this, p.start);
      if (InputRead(this, s.bytes.data() + prefix, bytes) != bytes) {
        LogMessage("MpegDirectReader: couldnt read %d bytes of picture %d", int(bytes), s.nextToSend);
        return kMpegInvalidArgument;
      }
      // The packet is allocated by libavcodec because its decoders may read a little past the
      // data; av_new_packet adds the padding for that.
      if (plat::Av().av_new_packet(s.packet, int(s.bytes.size())) < 0) return kMpegOutOfMemory;
      std::memcpy(s.packet->data, s.bytes.data(), s.bytes.size());
      // The display number goes in as the timestamp and comes back on the decoded frame, where it
      // is compared with n.
      s.packet->pts = p.display;
      s.packet->dts = s.nextToSend;
      ++s.nextToSend;
      const int sent = plat::Av().avcodec_send_packet(s.codec, s.packet);
      plat::Av().av_packet_unref(s.packet);
      // A refused picture does not stop the decode, as the ones after it may still come out. If it
      // was the one asked for, a later round reports it.
      if (sent < 0 && sent != AVERROR(EAGAIN)) LogMessage("MpegDirectReader: picture refused by the decoder (%d)", sent);
    } else {
      // A null packet announces the end of the stream, and the decoder then gives out the pictures
      // it was still holding for reordering.
      plat::Av().avcodec_send_packet(s.codec, nullptr);
      s.drained = true;
    }
    for (;;) {
      const int got = plat::Av().avcodec_receive_frame(s.codec, s.frame);
      if (got < 0) break;
      // The clone takes its own reference to the picture data, so s.frame can be reused for the
      // next receive. The clone belongs to `ready` until it is shown, passed over or reset.
      AVFrame* kept = plat::Av().av_frame_clone(s.frame);
      plat::Av().av_frame_unref(s.frame);
      if (kept == nullptr) return kMpegOutOfMemory;
      kept->pts = kept->best_effort_timestamp != AV_NOPTS_VALUE ? kept->best_effort_timestamp : kept->pts;
      // Display order: insert in place.
      auto at = std::find_if(s.ready.begin(), s.ready.end(), [&](AVFrame* f) { return f->pts > kept->pts; });
      // Keeps the lowest display number at the front, which the checks at the top of the loop rely
      // on.
      s.ready.insert(at, kept);
    }
  }
}

// The source ----------------------------------------------------------------------------
bool MpegDirectVideoSource::OpenWithReader(const char16_t* path, Ptr<MxfFileReaderBase> container, int32_t track,
                                           int32_t essence) {
  const bool open = m_reader.Open(path, container, track, essence);
  m_path = path != nullptr ? path : u"";
  if (open) {
    m_width = m_reader.GetWidth();
    m_height = m_reader.GetHeight();
    m_bitsPerPixel = 16;
    m_pixelFormat = 1;
    m_bytesPerLine = m_width * 2;
    m_formatVariant = 7;
    bool known = false;
    const FrameRate rate = m_reader.GetFrameRate(&known);
    SetFrameRate(rate);
  }
  // Set after a failed open as well, where the reader reports 0 frames.
  m_numFrames = m_reader.GetFrameCount();
  std::u16string lower = m_path;
  for (auto& c : lower)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  m_isMvf = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, u".mvf") == 0;
  return open;
}

bool MpegDirectVideoSource::GetFilename(char16_t* path) {
  if (path == nullptr || m_path.empty()) return false;
  // The caller's array needs room for 260 characters: up to 259 of the path and the terminator.
  // Longer paths are cut.
  const std::size_t n = std::min<std::size_t>(m_path.size(), 259);
  std::memcpy(path, m_path.data(), n * sizeof(char16_t));
  path[n] = 0;
  return true;
}

bool MpegDirectVideoSource::IsIntraOnly() { return debugflags::MvfUseIFrame.IsOn() && m_isMvf; }

bool MpegDirectVideoSource::FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) {
  if (!buffer) return false;
  VVideoFrameBuffer& b = *buffer;
  // These fields describe the full picture, which is all a header-only request gets. A completed
  // fill replaces them below with the size actually stored.
  b.size = int64_t(m_height) * m_bytesPerLine;
  b.width = m_width;
  b.height = m_height;
  b.bitsPerPixel = m_bitsPerPixel;
  b.lineLength = m_bytesPerLine;
  b.isYuv = m_pixelFormat;
  b.compression = 0;
  b.frameNumber = frame.GetValue();
  const int32_t f = frame.GetValue();
  if (!m_reader.IsOpen() || f < 0 || f >= m_reader.GetFrameCount()) {
    // Nothing is decoded for a frame the stream does not hold.
    LogMessage("Accessing a frame that doesnt exist %d", f);
    b.valid = false;
    return false;
  }
  if (headerOnly) return true;
  // Held over both the decode and the copy, because the picture lies in the reader's buffer and
  // another fill would overwrite it.
  std::lock_guard<std::recursive_mutex> hold(MpegProcessLock());
  const int32_t pitch = b.bufferLineLength;
  // The rows are limited by the buffer's own count and by its capacity: 691200 bytes at a pitch of
  // 1440 hold 480 rows, so a 576-line picture is cut to 480.
  const int64_t rows = pitch > 0 ? std::min<int64_t>(b.bufferRows > 0 ? b.bufferRows : m_height, b.GetCapacity() / pitch) : 0;
  if (pitch <= 0 || rows <= 0) return false;
  // In pixels, at two bytes each: the least of the picture's width, the buffer's width where it is
  // given, and half the pitch.
  const int32_t width = std::min(m_width, b.bufferWidth > 0 ? std::min(b.bufferWidth, pitch / 2) : pitch / 2);
  const int32_t height = int32_t(std::min<int64_t>(m_height, rows));
  const int32_t moved = f == m_reader.GetCurrentFrame() + 1 ? m_reader.NextFrame() : m_reader.SeekToFrame(f);
  if (moved != MpegDirectReader::kOk) {
    LogMessage("MpegDirectVideoSource::FillVideoFrameBuffer: error seeking");
    b.valid = false;
    return false;
  }
  const uint8_t* picture = m_reader.GetPicture();
  if (picture != nullptr) {
    // The single call is for buffers whose rows are packed exactly like the picture's. Otherwise
    // the strides differ, and each line is placed on its own, leaving the bytes beyond `width`
    // untouched.
    if (width * 2 == pitch && width == m_width) {
      CopyRows(b.GetData(), pitch, picture, m_width * 2, height);
    } else {
      for (int32_t line = 0; line < height; ++line)
        std::memcpy(b.GetData() + std::size_t(line) * pitch, picture + std::size_t(line) * m_width * 2,
                    std::size_t(width) * 2);
    }
  } else {
    FillBlackUYVY(b.GetData(), width, height, pitch);
  }
  // From here the buffer describes what was stored, which may be narrower or shorter than the
  // picture; lineLength counts the bytes used in a row and can be below the pitch.
  b.width = width;
  b.height = height;
  b.lineLength = width * 2;
  b.size = int64_t(b.lineLength) * height;
  b.valid = true;
  return true;
}
