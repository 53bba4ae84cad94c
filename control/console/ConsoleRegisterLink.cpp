/*
 * Cuts a byte stream into checked register frames and hands their contents to the handlers.
 * Receive appends one byte to m_ring and runs Parse, which takes out whole frames and passes each
 * to Frame for checking and dispatch. Time enters only through Receive, so a stalled frame is
 * given up when a later byte arrives, not by a timer. BuildFrame makes the outgoing frames,
 * including the reply Frame gives to a read request, and uses no member state.
 */
#include "control/console/ConsoleRegisterLink.h"

#include "base/Log.h"

// RegisterNodeOf takes the first match, so the register ranges must not overlap.
const ConsoleRegisterLink::NodeInfo ConsoleRegisterLink::kNodes[kNodeCount] = {
    {kRevisionNode, 0xFF00, 2, 1}, {kKeyNode, 0x100, 1, 14},        {kWheelNode, 0x160, 1, 1},
    {kLedColourNode, 0x120, 1, 35}, {kLedBitsLowNode, 0x115, 1, 3}, {kLedBitsHighNode, 0x110, 1, 5},
    {kSpareNode, 0x150, 1, 3},
};

namespace {

// A count of 41 passes here, yet Frame drops it, as it leaves at least 37 data bytes.
bool ValidFrameCount(uint8_t count) {
  return count >= ConsoleRegisterLink::kMinCount && count <= ConsoleRegisterLink::kMaxCount;
}

/// The node whose registers hold `address`, or null.
const ConsoleRegisterLink::NodeInfo* RegisterNodeOf(uint32_t address) {
  for (const auto& node : ConsoleRegisterLink::kNodes) {
    if (address >= node.first && address < uint32_t(node.first) + uint32_t(node.elementSize * node.elements)) {
      return &node;
    }
  }
  return nullptr;
}

}  // namespace

void ConsoleRegisterLink::Receive(uint8_t byte, int64_t nowMs) {
  if (m_ring.size() >= kRingSize) {
    LogMessage("YP RX buffer ovf");
    return;
  }
  m_ring.push_back(byte);
  Parse(nowMs);
}

void ConsoleRegisterLink::Parse(int64_t nowMs) {
  for (;;) {
    while (!m_ring.empty() && !ValidFrameCount(m_ring.front())) {
      m_ring.pop_front();
      m_frameTimed = false;
    }
    if (m_ring.empty()) return;
    if (!m_frameTimed) {
      m_frameStartMs = nowMs;
      m_frameTimed = true;
    }
    // A frame begun at 1000 ms still accepts a byte at 1400; at 1401 only its count byte goes,
    // since the bytes behind it may hold a real frame.
    if (nowMs - m_frameStartMs > kFrameTimeoutMs) {
      // A frame left incomplete: scan again from the byte after its count byte.
      m_ring.pop_front();
      m_frameTimed = false;
      ++m_dropped;
      continue;
    }
    const std::size_t total = std::size_t(m_ring.front()) + 1;
    if (m_ring.size() < total) return;
    std::vector<uint8_t> frame(m_ring.begin(), m_ring.begin() + std::ptrdiff_t(total));
    // Taken out before the checks, so a frame that fails them is gone whole and its bytes are not
    // scanned again.
    m_ring.erase(m_ring.begin(), m_ring.begin() + std::ptrdiff_t(total));
    m_frameTimed = false;
    Frame(frame);
  }
}

void ConsoleRegisterLink::Frame(const std::vector<uint8_t>& f) {
  const int count = f[0];
  const uint8_t type = f[1];
  const int addressBytes = (type & 0x1F) == 0x19 ? 1 : 2;
  const int dataCount = count - 2 - addressBytes;
  // Must precede the address reads: a count of 3 with a two-byte address gives -1 here.
  if (dataCount < 0) {
    LogMessage("YP_RCV %2.2x, %2.2x,.. fmt error", count, type);
    ++m_dropped;
    return;
  }
  const uint8_t high = addressBytes == 2 ? f[2] : 0;
  const uint8_t low = addressBytes == 2 ? f[3] : f[2];
  const uint16_t address = uint16_t(high << 8 | low);
  if (dataCount > kMaxData) {
    LogMessage("YP_RCV%x [%x] %2.2x, %2.2x,.. too long %d", count, type, high, low, dataCount);
    ++m_dropped;
    return;
  }
  unsigned sum = 0;
  // Type 40h, address 0101h and data 10h sum to 52h, so the check byte must be ADh.
  for (int i = 1; i < count; ++i) sum += f[std::size_t(i)];
  const uint8_t expected = uint8_t(0xFF - (sum & 0xFF));
  const uint8_t check = f[std::size_t(count)];
  if (check != expected) {
    LogMessage("YP_RCV%x[%x]%2.2x,%2.2x,cs:%2.2x[%2.2x]", count, type, high, low, check, expected);
    if (count == 5) {
      LogMessage(" %2.2x %2.2x  %2.2x %2.2x  %2.2x %2.2x   %2.2x", f[0], f[1], f[2], f[3], f[4], f[5], expected);
    }
    ++m_dropped;
    return;
  }
  const uint8_t* data = f.data() + 2 + addressBytes;
  switch (type & 0xE0) {
    case kData:
    case kDataReply:
      for (const NodeInfo& node : kNodes) {
        for (int e = 0; e < node.elements; ++e) {
          const uint32_t start = uint32_t(node.first) + uint32_t(e * node.elementSize);
          // Elements covered only in part are skipped. One frame may reach two nodes: eight bytes
          // from 110h fill nodes 4 and 5, with node 4 called first as kNodes lists it earlier.
          if (start < address || start + uint32_t(node.elementSize) > uint32_t(address) + uint32_t(dataCount)) {
            continue;
          }
          uint32_t value = 0;
          for (int b = 0; b < node.elementSize; ++b) value = value << 8 | data[start - address + uint32_t(b)];
          m_handlers.OnData(node.id, e, value);
        }
      }
      return;
    case kBitEvents: {
      const NodeInfo* node = RegisterNodeOf(address);
      if (node == nullptr) {
        LogMessage("YP_RCV bit events for %04X: no such register", address);
        return;
      }
      const int element = (address - node->first) / node->elementSize;
      for (int i = 0; i < dataCount; ++i) {
        // Data 10h at register 101h reports element 1, bit 8, with the state on.
        m_handlers.OnBit(node->id, element, element * 8 + (data[i] & 7), (data[i] & 0x10) != 0);
      }
      return;
    }
    case kReadRequest: {
      const int registers = dataCount >= 1 ? data[0] : 0;
      if (registers < 1 || registers > kMaxData) {
        LogMessage("YP_RCV read of %d registers at %04X refused", registers, address);
        return;
      }
      std::vector<uint8_t> values(std::size_t(registers), 0);
      for (int i = 0; i < registers; ++i) {
        const uint32_t r = uint32_t(address) + uint32_t(i);
        // The bound stops a read that runs past FFFFh from wrapping to register 0; one register
        // without a value cancels the whole reply.
        const NodeInfo* node = r <= 0xFFFF ? RegisterNodeOf(r) : nullptr;
        if (node == nullptr || !m_handlers.OnRead(node->id, uint16_t(r), &values[std::size_t(i)])) {
          LogMessage("YP_RCV read of %04X: no such register", unsigned(r));
          return;
        }
      }
      const std::vector<uint8_t> reply = BuildFrame(kDataReply, address, values.data(), registers);
      if (!reply.empty()) m_handlers.OnReply(reply);
      return;
    }
    default:
      LogMessage("YP_RCV type %2.2x not known", type);
      return;
  }
}

// A type whose low five bits are 19h must not be passed, since Frame would read it as having a
// one-byte address.
std::vector<uint8_t> ConsoleRegisterLink::BuildFrame(uint8_t type, uint16_t address, const uint8_t* data, int count) {
  if (count < 1 || count > kMaxData) {
    LogMessage("YP_XMT setedit ill count: %d", count);
    return {};
  }
  std::vector<uint8_t> frame;
  frame.reserve(std::size_t(count) + 5);
  frame.push_back(uint8_t(count + 4));
  frame.push_back(type);
  frame.push_back(uint8_t(address >> 8));
  frame.push_back(uint8_t(address & 0xFF));
  unsigned sum = type + (address >> 8) + (address & 0xFF);
  for (int i = 0; i < count; ++i) {
    frame.push_back(data[i]);
    sum += data[i];
  }
  frame.push_back(uint8_t(~sum & 0xFF));
  return frame;
}
