#include "control/net/NetPackets.h"

#include <algorithm>
#include <cstring>

namespace netpkt {

namespace {

bool MagicAt(const uint8_t* p) { return std::memcmp(p, kMagic, 8) == 0; }

int32_t Int32At(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// How many leading bytes of `data` agree with the magic, up to 8.
bool MagicPrefixMatches(const uint8_t* data, std::size_t size) {
  return std::memcmp(data, kMagic, std::min<std::size_t>(size, 8)) == 0;
}

bool IsNameStop(uint8_t c) {
  if (c < 32 || c == '!') return true;
  static constexpr char kIllegal[] = "\\/:*?\"<>|";
  return std::memchr(kIllegal, c, 9) != nullptr;
}

// The index of the end marker at 1 or later, or -1.
long FindEndMarker(const uint8_t* data, std::size_t size) {
  if (size < 5) return -1;
  for (std::size_t i = 1; i + 4 <= size; ++i) {
    if (std::memcmp(data + i, kTextEndMarker, 4) == 0) return static_cast<long>(i);
  }
  return -1;
}

FrameCheck Bad(const char* why) {
  FrameCheck check;
  check.status = Frame::Bad;
  check.error = why;
  return check;
}

FrameCheck Need(std::size_t length, bool text = false) {
  FrameCheck check;
  check.length = length;
  check.text = text;
  return check;
}

FrameCheck Complete(std::size_t length, bool text = false) {
  FrameCheck check;
  check.status = Frame::Complete;
  check.length = length;
  check.text = text;
  return check;
}

}  // namespace

TcHeader MakeTcHeader(int32_t type, int32_t payloadLength) {
  TcHeader h{};
  std::memcpy(h.magic, kMagic, 8);
  h.headerSize = sizeof(TcHeader);
  h.version = kVersion;
  h.payloadLength = payloadLength;
  h.type = type;
  std::memcpy(h.magic2, kMagic, 8);
  return h;
}

NetHeader MakeNetHeader(int32_t command, int32_t dataLength, int32_t status, int64_t result, int32_t senderPort) {
  NetHeader h{};
  std::memcpy(h.magic, kMagic, 8);
  h.headerSize = sizeof(NetHeader);
  h.version = kVersion;
  h.dataLength = dataLength;
  h.command = command;
  h.status = status;
  h.result = result;
  h.senderPort = senderPort;
  std::memcpy(h.magic2, kMagic, 8);
  return h;
}

FileRequest MakeFileRequest(int32_t command, const std::u16string& name, int64_t offset, int32_t count,
                            int32_t senderPort) {
  FileRequest r{};
  r.header = MakeNetHeader(command, command == kNetWriteRequest ? count : 0, 0, 0, senderPort);
  r.minusOne = -1;
  r.offset = offset;
  r.count = count;
  r.twentyFive = 25;
  const std::size_t n = std::min<std::size_t>(name.size(), 257);
  std::copy_n(name.data(), n, r.name);
  return r;
}

bool VerifyTcHeader(const void* data, std::size_t size) {
  if (size < sizeof(TcHeader)) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  return MagicAt(p) && MagicAt(p + offsetof(TcHeader, magic2)) && Int32At(p + 8) == 36 && Int32At(p + 12) == kVersion;
}

bool VerifyNetHeader(const void* data, std::size_t size) {
  if (size < sizeof(NetHeader)) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  return MagicAt(p) && MagicAt(p + offsetof(NetHeader, magic2)) && Int32At(p + 8) == 56 &&
         Int32At(p + 12) == kVersion;
}

bool MayBeTextCommand(const uint8_t* data, std::size_t size) {
  return std::memcmp(data, kTextPrefix, std::min(size, kTextPrefixLength)) == 0;
}

bool IsTextCommand(const uint8_t* data, std::size_t size) {
  return size >= kTextPrefixLength && MayBeTextCommand(data, size);
}

TextCommand ParseTextCommand(const uint8_t* data, std::size_t size) {
  TextCommand command;
  if (!IsTextCommand(data, size) || size < 13 || data[10] != '[' || data[12] != ']') return command;
  const long marker = FindEndMarker(data, size);
  if (marker < 1) return command;
  command.valid = true;
  command.letter = static_cast<char>(data[11]);
  if (command.letter != 's') return command;
  for (std::size_t i = 13; i < size && command.name.size() < kMaxTextName; ++i) {
    if (IsNameStop(data[i])) break;  // the marker begins with '!'
    command.name.push_back(static_cast<char>(data[i]));
  }
  return command;
}

std::string TextCommandReply(const TextCommand& command) {
  std::string reply = kTextPrefix;
  reply += command.IsAdd() ? " Add " : " Unknown ";
  if (command.IsAdd()) reply += command.name;
  return reply;
}

FrameCheck CheckTcFrame(const uint8_t* data, std::size_t size) {
  if (size == 0) return Need(1);
  if (MayBeTextCommand(data, size)) {
    if (size < kTextPrefixLength) return Need(kTextPrefixLength, true);
    const long marker = FindEndMarker(data, std::min(size, kMaxTextCommand));
    if (marker >= 1) return Complete(static_cast<std::size_t>(marker) + 4, true);
    if (size >= kMaxTextCommand) return Bad("text command without its end marker within 512 bytes");
    return Need(size + 1, true);
  }
  if (!MagicPrefixMatches(data, size)) return Bad("Didnt verify header");
  if (size < sizeof(TcHeader)) return Need(sizeof(TcHeader));
  if (!VerifyTcHeader(data, size)) return Bad("Didnt verify header");
  const int32_t payload = Int32At(data + offsetof(TcHeader, payloadLength));
  if (payload < 0 || payload > kMaxTcPayload) return Bad("payload length out of range");
  const std::size_t total = sizeof(TcHeader) + static_cast<std::size_t>(payload);
  return size >= total ? Complete(total) : Need(total);
}

FrameCheck CheckNetFrame(const uint8_t* data, std::size_t size) {
  if (size == 0) return Need(1);
  if (!MagicPrefixMatches(data, size)) return Bad("Didnt verify header");
  if (size < sizeof(NetHeader)) return Need(sizeof(NetHeader));
  if (!VerifyNetHeader(data, size)) return Bad("Didnt verify header");
  const int32_t dataLength = Int32At(data + offsetof(NetHeader, dataLength));
  const int32_t command = Int32At(data + offsetof(NetHeader, command));
  std::size_t total = 0;
  switch (command) {
    case kNetHello:
      if (dataLength != 256) return Bad("hello without its 256-byte host name");
      total = sizeof(HelloPacket);
      break;
    case kNetReadRequest:
    case kNetFileSizeRequest:
    case kNetCloseRequest:
      if (dataLength != 0) return Bad("file request with data");
      total = sizeof(FileRequest);
      break;
    case kNetWriteRequest:
      if (dataLength < 0 || dataLength > kMaxFileCount) return Bad("write data length out of range");
      total = sizeof(FileRequest) + static_cast<std::size_t>(dataLength);
      break;
    case kNetDebugUpdate:
      if (dataLength < 0 || dataLength > kMaxDebugRecords * int32_t(sizeof(DebugFlagRecord)))
        return Bad("debug update length out of range");
      total = sizeof(NetHeader) + static_cast<std::size_t>(dataLength);
      break;
    default:
      // Other commands (the debug list request among them) carry at most 64 KiB.
      if (dataLength < 0 || dataLength > 65536) return Bad("data length out of range");
      total = sizeof(NetHeader) + static_cast<std::size_t>(dataLength);
      break;
  }
  return size >= total ? Complete(total) : Need(total);
}

std::u16string RequestName(const FileRequest& request) {
  std::u16string name;
  for (char16_t c : request.name) {
    if (c == 0) break;
    name.push_back(c);
  }
  return name;
}

}  // namespace netpkt
