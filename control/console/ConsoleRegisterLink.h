// ConsoleRegisterLink: the framed register protocol of the revision 9 console.
//
// A frame is a count byte (3 to 41: the bytes that follow), a type byte, the register
// address (one byte when the type's low five bits are 11001b, else two, high first),
// the data (at most 36 bytes) and a check byte that makes the type, address, data and
// check bytes add up to FFh. Types 0 and 32 carry register values, 64 bit events (one
// bit per data byte: bit number in bits 0 to 2, state in bit 4), 128 a read request
// (the first data byte counts the registers).
//
// The parser skips bytes until a valid count byte, abandons a frame still incomplete
// 400 ms after it started (and scans again from the byte after its count byte), and
// drops, with a log line, a frame whose sum is wrong, whose count leaves no room for
// its address or that holds more than 36 data bytes.
//
// The register nodes (id, first register, bytes per element, elements):
//   0 FF00h 2 x 1 revision report; 1 100h 1 x 14 key switch banks; 2 160h 1 x 1 wheel;
//   3 120h 1 x 35 LEDs 0-34; 4 115h 1 x 3 LEDs 36-59 (bits); 5 110h 1 x 5 LEDs 60-99
//   (bits); 6 150h 1 x 3 (no handler).
// Register values go to the data handler of each node they cover (element by element,
// bytes joined high first); bit events to the bit handler of the node that holds the
// address; read requests to its read handler, whose values make a type-32 reply.
//
// Threads: the parser runs on the link's reader thread; BuildFrame may be called on any.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class ConsoleRegisterLink {
 public:
  static constexpr int kMaxData = 36;
  static constexpr int kMinCount = 3;
  static constexpr int kMaxCount = 41;
  static constexpr std::size_t kRingSize = 8192;
  static constexpr int64_t kFrameTimeoutMs = 400;

  enum FrameType : uint8_t { kData = 0, kDataReply = 32, kBitEvents = 64, kReadRequest = 128 };
  enum Node { kRevisionNode = 0, kKeyNode = 1, kWheelNode = 2, kLedColourNode = 3, kLedBitsLowNode = 4,
              kLedBitsHighNode = 5, kSpareNode = 6, kNodeCount = 7 };

  struct NodeInfo {
    int id;
    uint16_t first;
    int elementSize;
    int elements;
  };
  static const NodeInfo kNodes[kNodeCount];

  /// What the nodes do with what a frame carries.
  class Handlers {
   public:
    virtual ~Handlers() = default;
    virtual void OnData(int node, int element, uint32_t value) = 0;
    virtual void OnBit(int node, int element, int bit, bool state) = 0;
    /// The value of one register for a read request; false when the register has none.
    virtual bool OnRead(int node, uint16_t address, uint8_t* value) = 0;
    /// A reply frame ready to send (after a read request).
    virtual void OnReply(const std::vector<uint8_t>& frame) = 0;
  };

  explicit ConsoleRegisterLink(Handlers& handlers) : m_handlers(handlers) {}

  /// One received byte at `nowMs` (the millisecond tick base).
  void Receive(uint8_t byte, int64_t nowMs);
  /// Frames dropped so far (bad sum, format, length or time-out).
  int GetDroppedFrames() const { return m_dropped; }

  /// A whole frame with a two-byte address: count, type, address high and low, the
  /// data and the check byte. Empty (with "YP_XMT setedit ill count: %d" logged) for a
  /// data count outside 1 to 36.
  static std::vector<uint8_t> BuildFrame(uint8_t type, uint16_t address, const uint8_t* data, int count);

 private:
  void Parse(int64_t nowMs);
  void Frame(const std::vector<uint8_t>& frame);

  Handlers& m_handlers;
  std::deque<uint8_t> m_ring;
  int64_t m_frameStartMs = 0;
  bool m_frameTimed = false;  // m_frameStartMs belongs to the count byte at the front
  int m_dropped = 0;
};
