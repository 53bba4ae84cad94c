// BrokerProtocol: the wire format between the mixer-link library and the broker of a
// remote mixing console.
//
// Every message is a frame (base/StreamFrame.h): a 32-bit little-endian payload
// length, then the payload. A payload starts with its kind (int32). Integers are
// little-endian int32, values IEEE doubles (little-endian), texts UTF-8 with a uint32
// byte length in front, message data a 128-byte block.
//
// Opening (client first):
//   kHello      version, the remote interface's identifier (16 bytes), client nonce (32)
//   kChallenge  version, broker nonce (32), token wanted (int32 0/1)
//   kProof      HMAC-SHA256(token, "client" + client nonce + broker nonce), or nothing
//   kWelcome    status (0 accepted), HMAC-SHA256(token, "broker" + ...) or nothing
// so the shared token of a TCP broker never travels, and each side proves it holds it.
//
// Then: kRequest method (the remote interface's slot number), the method's inputs;
// kReply method, result (0, else a negative failure), refused (int32), the outputs.
// The broker may send kEvent at any time: event number, then its arguments (1: one
// int32; 2: component, channel, parameter, subscription handle, value (double);
// 3: five int32).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace broker_protocol {

constexpr int32_t kVersion = 1;
/// Identifiers the remote broker is known by; the interface's opens every session.
constexpr std::array<uint8_t, 16> kBrokerClassId = {0xAB, 0x5A, 0xF5, 0xF3, 0xA0, 0x3D, 0x92, 0x45,
                                                    0xB8, 0xAB, 0x7F, 0x17, 0x89, 0xE8, 0x31, 0x55};
constexpr std::array<uint8_t, 16> kRemoteInterfaceId = {0x77, 0xA2, 0x74, 0x01, 0x68, 0x13, 0xE3, 0x45,
                                                        0x84, 0x38, 0x41, 0x2A, 0x89, 0x36, 0xAB, 0x46};
constexpr std::array<uint8_t, 16> kEventInterfaceId = {0xDF, 0x24, 0xF5, 0xF8, 0x11, 0xC6, 0x8C, 0x41,
                                                       0x9A, 0x6F, 0x3A, 0x80, 0x24, 0xFC, 0xC7, 0x1C};
constexpr std::array<uint8_t, 16> kTypeLibraryId = {0x28, 0x05, 0x4C, 0x45, 0xC4, 0x7F, 0x48, 0x45,
                                                    0xB7, 0x2E, 0xD3, 0x51, 0x5B, 0x4A, 0x55, 0x14};

enum Kind : int32_t { kHello = 1, kChallenge = 2, kProof = 3, kWelcome = 4, kRequest = 5, kReply = 6, kEvent = 7 };

constexpr size_t kNonceBytes = 32;
constexpr size_t kMacBytes = 32;
constexpr size_t kMessageBytes = 128;
/// No frame is longer; a longer length ends the connection before anything is read.
constexpr uint32_t kMaxFrame = 64 * 1024;
constexpr uint32_t kMaxText = 16 * 1024;

/// Results of the library that stand for COM failures: the broker cannot be reached
/// or answered out of turn.
constexpr int32_t kResultUnreachable = static_cast<int32_t>(0x800706BAu);
constexpr int32_t kResultBadReply = static_cast<int32_t>(0x800706F8u);
/// Returned by a wrapper of a broker without a connection.
constexpr int32_t kResultNoRemote = 31;

/// Event numbers.
constexpr int32_t kEventTest = 1;
constexpr int32_t kEventParameter = 2;
constexpr int32_t kEventOther = 3;

using Block = std::array<uint8_t, kMessageBytes>;
using Value = std::variant<int32_t, double, std::string, Block>;

/// One method of the remote interface: slot, name, the inputs and outputs as type
/// letters (l int32, d double, s text, b 128-byte block), and whether its last output
/// is the refusal flag.
struct Method {
  int32_t slot;
  const char* name;
  const char* inputs;
  const char* outputs;
  bool refusal;
};

/// The method of `slot`, or null.
const Method* MethodOf(int32_t slot);
/// The method called `name`, or null.
const Method* MethodNamed(const std::string& name);
const std::vector<Method>& Methods();

/// Builds a payload.
class Writer {
 public:
  explicit Writer(int32_t kind) { Int(kind); }
  void Int(int32_t v);
  void Double(double v);
  void Text(const std::string& text);
  void Bytes(const uint8_t* data, size_t size);
  /// Appends a value of the type letter `type`; false when it does not match.
  bool Put(char type, const Value& value);
  const std::vector<uint8_t>& Data() const { return m_data; }

 private:
  std::vector<uint8_t> m_data;
};

/// Reads a payload; every read is checked against its end, and a failed read leaves
/// the reader failed.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}
  bool Int(int32_t* v);
  bool Double(double* v);
  bool Text(std::string* text);
  bool Bytes(uint8_t* data, size_t size);
  bool Get(char type, Value* value);
  bool AtEnd() const { return m_ok && m_p == m_end; }
  bool Ok() const { return m_ok; }

 private:
  const uint8_t* m_p;
  const uint8_t* m_end;
  bool m_ok = true;
};

/// HMAC-SHA256 of `label`, then the two nonces, keyed by `token`, into `mac`. False
/// (`mac` zeroed, `error` set) when libcrypto cannot be opened or the digest fails.
bool Proof(const std::string& token, const char* label, const uint8_t* clientNonce, const uint8_t* brokerNonce,
           std::array<uint8_t, kMacBytes>* mac, std::string* error);
/// Equal in time that does not depend on where they differ (never without libcrypto).
bool SameProof(const uint8_t* a, const uint8_t* b);
/// Fills `data` from the system's random source; false when it fails.
bool RandomBytes(uint8_t* data, size_t size);
/// Reads a token file: a regular file of at most 4 KiB, of this user and closed to
/// everyone else (mode 0600 or 0400); trailing line ends dropped. False (with `error`,
/// which never holds the token) when it is missing, not such a file or empty.
bool ReadTokenFile(const std::string& path, std::string* token, std::string* error);

}  // namespace broker_protocol
