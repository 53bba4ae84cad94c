// The wire formats of the three "QN64P01" protocols: transport control (36-byte header
// and the "!VSR%ORVIX" text command), the network media file protocol and the debug
// protocol (56-byte header). Every packet is a little-endian structure sent byte for
// byte; the layouts below are asserted offset by offset.
//
// A receiver frames a TCP stream by the sizes in each header (CheckTcFrame,
// CheckNetFrame): it reads the header, verifies both magics, the header size and the
// version, then reads exactly the bytes the header names. A header that does not verify
// or names more bytes than its packet may hold is refused with a reason, and the
// receiver ends the connection; nothing is allocated from a peer's size beyond those
// bounds.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

static_assert(std::endian::native == std::endian::little, "the packets are sent as they lie in memory");

namespace netpkt {

inline constexpr uint8_t kMagic[8] = {'Q', 'N', '6', '4', 'P', '0', '1', 0};
inline constexpr int32_t kVersion = 1;

// --- Transport control ---------------------------------------------------------------

struct TcHeader {
  uint8_t magic[8];
  int32_t headerSize;     // 36
  int32_t version;        // 1
  int32_t payloadLength;  // bytes after the header
  int32_t type;
  int32_t zero;
  uint8_t magic2[8];
};
static_assert(sizeof(TcHeader) == 36);
static_assert(offsetof(TcHeader, headerSize) == 8 && offsetof(TcHeader, version) == 12);
static_assert(offsetof(TcHeader, payloadLength) == 16 && offsetof(TcHeader, type) == 20);
static_assert(offsetof(TcHeader, zero) == 24 && offsetof(TcHeader, magic2) == 28);

enum TcType : int32_t {
  kTcStop = 0,
  kTcPlay = 1,
  kTcSetDvFramesLoad = 2,  // TC_SET_DVFRAMES_LOAD
  kTcCacheStatusRequest = 3,
  kTcCacheStatusReply = 4,
  kTcExit = 5,
  kTcNetworkClientOff = 6,
  kTcNetworkClientOn = 7,
  kTcTransportExercise = 8,
  kTcRewind = 9,
  kTcFastForward = 10,
  kTcFirstAdr = 32,
  kTcLastAdr = 46,
};

struct CacheStatusReply {
  TcHeader header;  // type 4, payload 132
  int32_t count;    // 0..128
  uint8_t map[128];
};
static_assert(sizeof(CacheStatusReply) == 168);
static_assert(offsetof(CacheStatusReply, count) == 36 && offsetof(CacheStatusReply, map) == 40);

/// The largest transport-control payload a receiver takes (the cache reply's).
inline constexpr int32_t kMaxTcPayload = 132;

inline constexpr char kTextPrefix[] = "!VSR%ORVIX";
inline constexpr std::size_t kTextPrefixLength = 10;
inline constexpr uint8_t kTextEndMarker[4] = {0x21, 0x56, 0x50, 0x25};
/// A text command, end marker included, is at most this long.
inline constexpr std::size_t kMaxTextCommand = 512;
inline constexpr std::size_t kMaxTextName = 259;

// --- Network header (media and debug) ------------------------------------------------

struct NetHeader {
  uint8_t magic[8];
  int32_t headerSize;  // 56
  int32_t version;     // 1
  int32_t dataLength;  // bytes after the fixed part
  int32_t command;
  int32_t status;
  int32_t reserved;
  int64_t result;      // the file size of a file-size reply
  int32_t senderPort;  // the sender's transport-control port
  uint8_t magic2[8];
  uint8_t pad[4];
};
static_assert(sizeof(NetHeader) == 56);
static_assert(offsetof(NetHeader, dataLength) == 16 && offsetof(NetHeader, command) == 20);
static_assert(offsetof(NetHeader, status) == 24 && offsetof(NetHeader, reserved) == 28);
static_assert(offsetof(NetHeader, result) == 32 && offsetof(NetHeader, senderPort) == 40);
static_assert(offsetof(NetHeader, magic2) == 44 && offsetof(NetHeader, pad) == 52);

enum NetCommand : int32_t {
  kNetHello = 0,
  kNetReadRequest = 1,
  kNetReadReply = 2,  // also the debug list reply
  kNetFileSizeRequest = 3,
  kNetFileSizeReply = 4,
  kNetWriteRequest = 5,
  kNetWriteReply = 6,
  kNetCloseRequest = 7,
  kNetCloseReply = 8,
  kNetDebugListRequest = 9,
  kNetDebugUpdate = 10,
};

struct HelloPacket {
  NetHeader header;  // command 0, data length 256
  char hostName[256];
};
static_assert(sizeof(HelloPacket) == 312);

struct FileRequest {
  NetHeader header;
  int32_t replyByDatagram;
  int32_t minusOne;  // -1
  int64_t offset;
  int32_t count;
  int32_t zero1;
  int32_t zero2;
  int32_t twentyFive;  // 25
  int32_t portCount;   // 0..32
  int32_t ports[32];
  char16_t name[258];  // UTF-16LE, zero-terminated
};
static_assert(sizeof(FileRequest) == 736);
static_assert(offsetof(FileRequest, replyByDatagram) == 56 && offsetof(FileRequest, minusOne) == 60);
static_assert(offsetof(FileRequest, offset) == 64 && offsetof(FileRequest, count) == 72);
static_assert(offsetof(FileRequest, zero1) == 76 && offsetof(FileRequest, zero2) == 80);
static_assert(offsetof(FileRequest, twentyFive) == 84 && offsetof(FileRequest, portCount) == 88);
static_assert(offsetof(FileRequest, ports) == 92 && offsetof(FileRequest, name) == 220);

/// A read or write moves at most 12 MiB per request.
inline constexpr int32_t kMaxFileCount = 12 * 1024 * 1024;
/// Data are moved in pieces of at most this many bytes.
inline constexpr int32_t kDataPiece = 49152;

struct DebugFlagRecord {
  char name[32];
  char description[256];
  int32_t level;
  uint8_t debuggerOutput;
  uint8_t hidden;
  uint8_t pad1[2];
  int32_t defaultLevel;
  uint8_t defaultDebuggerOutput;
  uint8_t pad2[3];
  int32_t index;
  int32_t category;
  int32_t persistence;
};
static_assert(sizeof(DebugFlagRecord) == 316);
static_assert(offsetof(DebugFlagRecord, level) == 288 && offsetof(DebugFlagRecord, debuggerOutput) == 292);
static_assert(offsetof(DebugFlagRecord, hidden) == 293 && offsetof(DebugFlagRecord, defaultLevel) == 296);
static_assert(offsetof(DebugFlagRecord, defaultDebuggerOutput) == 300 && offsetof(DebugFlagRecord, index) == 304);
static_assert(offsetof(DebugFlagRecord, category) == 308 && offsetof(DebugFlagRecord, persistence) == 312);

/// A debug update carries at most this many records.
inline constexpr int32_t kMaxDebugRecords = 4096;

// --- Building and checking ---------------------------------------------------------

TcHeader MakeTcHeader(int32_t type, int32_t payloadLength = 0);
NetHeader MakeNetHeader(int32_t command, int32_t dataLength = 0, int32_t status = 0, int64_t result = 0,
                        int32_t senderPort = 36880);
FileRequest MakeFileRequest(int32_t command, const std::u16string& name, int64_t offset, int32_t count,
                            int32_t senderPort = 36880);

/// Both magics, the header size 36 and version 1 (needs 36 bytes).
bool VerifyTcHeader(const void* data, std::size_t size);
/// Both magics, the header size 56 and version 1 (needs 56 bytes).
bool VerifyNetHeader(const void* data, std::size_t size);

/// Whether the bytes so far may still begin a text command (a prefix of "!VSR%ORVIX").
bool MayBeTextCommand(const uint8_t* data, std::size_t size);
bool IsTextCommand(const uint8_t* data, std::size_t size);

struct TextCommand {
  bool valid = false;
  char letter = 0;
  std::string name;  // 8-bit characters; empty unless a valid add
  bool IsAdd() const { return valid && letter == 's'; }
};
/// Validates a text command and takes its file name.
TextCommand ParseTextCommand(const uint8_t* data, std::size_t size);
/// "!VSR%ORVIX Add NAME" or "!VSR%ORVIX Unknown ", no terminating zero.
std::string TextCommandReply(const TextCommand& command);

enum class Frame { NeedMore, Complete, Bad };
struct FrameCheck {
  Frame status = Frame::NeedMore;
  std::size_t length = 0;  // of the frame, when complete; of what is needed otherwise
  const char* error = "";  // why a frame is bad
  bool text = false;       // a transport-control text command
};

/// Frames the transport-control stream: a text command up to and including its end
/// marker (at most 512 bytes), else a 36-byte header and its payload (at most 132 bytes).
FrameCheck CheckTcFrame(const uint8_t* data, std::size_t size);
/// Frames a request of the media or debug protocol: the 56-byte header and the fixed
/// part and data its command names; data lengths beyond the command's bound are bad.
FrameCheck CheckNetFrame(const uint8_t* data, std::size_t size);

/// The file name of a request: UTF-16 up to its terminator within the 258 units.
std::u16string RequestName(const FileRequest& request);

}  // namespace netpkt
