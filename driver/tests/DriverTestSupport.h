// A driver over a simulated card in stepping mode, on a manual clock, with its trace
// captured: the fixture of the driver's tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Clock.h"
#include "driver/SerialChannelEngine.h"
#include "driver/TmRequest.h"
#include "driver/TormacDriver.h"
#include "platform/SimTormacCard.h"

namespace drvtest {

using Bytes = std::vector<uint8_t>;

// Supplies packet builders and a fixture that runs the driver over a simulated card, with time
// moved by the test itself. Start loads the driver and opens the handle that Ioctl falls back on;
// peers attached to the card feed bytes in and collect what the driver sends. Fed bytes are served
// when the driver is stepped, as Settle and Advance do, so a test feeds first, steps, then looks
// at the result.
inline Bytes WithSum(Bytes b) {
  unsigned sum = 0;
  for (uint8_t x : b) sum += x;
  // The sum keeps its low eight bits: 0x61 + 0x20 + 0xE4 is 0x165, so 0x65 is appended.
  b.push_back(uint8_t(sum));
  return b;
}

/// An 8208-byte register block.
inline Bytes RegisterBlock(uint32_t offset, uint32_t count, uint32_t channel, const Bytes& data = {}) {
  Bytes b(tormac::kRegisterBlockSize, 0);
  std::memcpy(b.data(), &offset, 4);
  std::memcpy(b.data() + 4, &count, 4);
  std::memcpy(b.data() + 12, &channel, 4);
  // Data starts at byte 16, behind the header, and the caller keeps it to 8192 bytes, as the copy
  // does not grow the block.
  std::copy(data.begin(), data.end(), b.begin() + 16);
  return b;
}

class DriverTest : public ::testing::Test {
 protected:
  /// Loads and starts the driver (stepping) and opens a handle.
  void Start(tormac::NTSTATUS expected = tormac::kStatusSuccess) {
    tormac::TormacDriver::Options options;
    options.stepping = true;
    options.calibrationRounds = 1000;
    options.eventLogLevel = eventLogLevel;
    driver = std::make_unique<tormac::TormacDriver>(card, options);
    driver->SetTraceSink([this](const char* line) {
      std::lock_guard<std::mutex> lock(m_traceLock);
      m_trace.emplace_back(line);
    });
    // The sink is already in place, so lines traced while loading are captured too.
    ASSERT_EQ(driver->LoadAndStart(), expected);
    if (expected == tormac::kStatusSuccess) {
      ASSERT_EQ(driver->Create(&handle), tormac::kStatusSuccess);
    }
  }

  void TearDown() override {
    if (driver && driver->DeviceState() == 1) driver->Pnp(2);
    // Destroyed here because m_trace and m_traceLock are declared after driver and would otherwise
    // go first, leaving the sink to write to dead members.
    driver.reset();
  }

  plat::ScriptedUartPeer* Peer(int channel) {
    auto peer = std::make_unique<plat::ScriptedUartPeer>();
    plat::ScriptedUartPeer* raw = peer.get();
    card.AttachChannel(channel, std::move(peer));
    // The card now owns the peer, so the pointer is good only as long as the card keeps it.
    return raw;
  }

  /// One request; the request back (its status and output).
  tormac::RequestPtr Ioctl(uint32_t code, const Bytes& in, uint32_t outSize = 0, uint64_t on = 0) {
    auto r = tormac::TmRequest::Control(on ? on : handle, code, in.empty() ? nullptr : in.data(),
                                        uint32_t(in.size()), outSize);
    driver->TmControl(r);
    return r;
  }
  tormac::NTSTATUS Status(uint32_t code, const Bytes& in, uint32_t outSize = 0) {
    auto r = Ioctl(code, in, outSize);
    return r->IsCompleted() ? r->Status() : tormac::kStatusPending;
  }
  void SetMode(int32_t channel, uint32_t mode, uint64_t on = 0) {
    Bytes in(8);
    std::memcpy(in.data(), &channel, 4);
    std::memcpy(in.data() + 4, &mode, 4);
    ASSERT_EQ(Ioctl(tormac::IOCTL_TM_SET_READ_NOTIFY, in, 0, on)->Status(), tormac::kStatusSuccess);
  }
  void SetDebugMask(uint32_t mask) {
    Bytes in(4);
    std::memcpy(in.data(), &mask, 4);
    Ioctl(tormac::IOCTL_TM_DEBUG_ON, in);
  }
  /// Moves the clock on in 1 ms steps, serving the card at each.
  void Advance(int ms) {
    for (int i = 0; i < ms; ++i) {
      // One step per millisecond, so work due partway through a long wait happens at its own time.
      clock->AdvanceMilliseconds(1);
      driver->Step();
    }
  }
  void Settle() { driver->Step(); }

  std::vector<std::string> Trace() {
    // The copy is taken under the lock, so callers can walk it while the sink appends.
    std::lock_guard<std::mutex> lock(m_traceLock);
    return m_trace;
  }
  void ClearTrace() {
    std::lock_guard<std::mutex> lock(m_traceLock);
    m_trace.clear();
  }
  bool Traced(const std::string& line) {
    const auto t = Trace();
    return std::find(t.begin(), t.end(), line) != t.end();
  }
  std::vector<std::string> TraceStarting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : Trace()) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }

  ScopedManualClock clock;
  plat::SimTormacCard card;
  std::unique_ptr<tormac::TormacDriver> driver;
  uint64_t handle = 0;
  int eventLogLevel = 0;

 private:
  std::mutex m_traceLock;
  std::vector<std::string> m_trace;
};

}  // namespace drvtest
