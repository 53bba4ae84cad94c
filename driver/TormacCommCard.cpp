/*
 * Lets the program use the driver as a card with plain calls and integer results. Open starts the
 * driver if needed and gets a handle; nearly every request then goes through Control, which wraps
 * it in a TmRequest, passes it to the driver and copies the answer back. Memory sharing goes its
 * own way, because its request works on the caller's buffer and is kept so that its end can be
 * awaited. m_lock guards the open flag, the handle and the kept share, and is released before a
 * request enters the driver.
 */
#include "driver/TormacCommCard.h"

#include <cstring>

#include "base/Log.h"
#include "control/card/CommsCardDriver.h"
#include "platform/WinText.h"
#include "runtime/ConfigSection.h"
#include "runtime/TimeDomain.h"

namespace tormac {

int CardResultOfStatus(NTSTATUS status) {
  switch (status) {
    case kStatusSuccess: return plat::kCardDone;
    case kStatusPending: return plat::kCardPending;
    case kStatusInvalidParameter: return plat::kCardInvalidParameter;
    case kStatusNoMemory: return 8;                 // not enough memory
    case kStatusCancelled: return 995;              // the operation was aborted
    case kStatusDeviceRemoved: return 1617;         // the device was removed
    case kStatusInsufficientResources: return 1450; // no resources
    case kStatusDeviceDoesNotExist: return 55;      // the device does not exist
    // A status without a case of its own ends up here, so a caller cannot tell such failures
    // apart.
    default: return plat::kCardGeneralFailure;
  }
}

TormacCommCard::TormacCommCard(TormacDriver::Options options) : m_driver(m_card, options) {}

TormacCommCard::~TormacCommCard() {
  // The handle is closed first and the card stopped last, so the driver, which was built on
  // m_card, still has it running during both driver calls.
  Close();
  if (m_driver.DeviceState() == 1) m_driver.Pnp(2);
  m_card.Stop();
}

bool TormacCommCard::SetChannel(int channel, const std::string& what, std::string* error) {
  if (channel < 0 || channel >= kChannels) {
    if (error) *error = "no channel " + std::to_string(channel);
    return false;
  }
  // An empty name detaches the channel, "pty" opens a pseudo-terminal, and anything else is taken
  // as the name of a terminal line to open.
  if (what.empty()) {
    m_card.AttachChannel(channel, nullptr);
    return true;
  }
  std::unique_ptr<plat::UartBackEnd> line;
  if (what == "pty") {
    line = plat::PtyUartLine::Open(error);
  } else {
    line = plat::TtyUartLine::Open(what, error);
  }
  // A failed open returns before AttachChannel, so whatever the channel had before stays attached.
  if (!line) return false;
  m_card.AttachChannel(channel, std::move(line));
  return true;
}

bool TormacCommCard::SetLoopback(int a, int b) {
  // The two ends need a channel each, hence the refusal of a == b.
  if (a < 0 || a >= kChannels || b < 0 || b >= kChannels || a == b) return false;
  auto [first, second] = plat::MakeLoopbackPair();
  m_card.AttachChannel(a, std::move(first));
  m_card.AttachChannel(b, std::move(second));
  return true;
}

plat::ScriptedUartPeer* TormacCommCard::AttachScripted(int channel) {
  if (channel < 0 || channel >= kChannels) return nullptr;
  auto peer = std::make_unique<plat::ScriptedUartPeer>();
  // Taken before the move, which empties peer. The card owns the object afterwards; the caller
  // only borrows the pointer and must not delete it.
  plat::ScriptedUartPeer* raw = peer.get();
  m_card.AttachChannel(channel, std::move(peer));
  return raw;
}

std::string TormacCommCard::PtyPath(int channel) {
  // The cast also gives null for a channel with no back end, so that case and other kinds of line
  // both return an empty string.
  return dynamic_cast<plat::PtyUartLine*>(m_card.ChannelBackEnd(channel)) != nullptr ? m_card.ChannelPath(channel)
                                                                                      : std::string();
}

// --- Open and close. ---

int TormacCommCard::StartService() {
  // State 1 counts as started, so a repeated call does not load the driver again.
  if (m_driver.DeviceState() == 1) return plat::kCardDone;
  return CardResultOfStatus(m_driver.LoadAndStart());
}

bool TormacCommCard::Open() {
  // Held through the whole start, so two threads cannot both find the card closed and each create
  // a handle.
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_open) return false;  // one program holds the card
  if (m_driver.DeviceState() != 1) {
    const NTSTATUS status = m_driver.LoadAndStart();
    if (status != kStatusSuccess) {
      LogMessage("Tormac: the card did not start (%s)", StatusName(status));
      return false;
    }
  }
  uint64_t handle = 0;
  // When this fails the driver stays started but m_open stays false; a later Open skips the start
  // and tries only for the handle.
  if (m_driver.Create(&handle) != kStatusSuccess) return false;
  m_card.Start();
  m_handle = handle;
  m_open = true;
  return true;
}

void TormacCommCard::Close() {
  uint64_t handle;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_open) return;
    // Flag and handle are cleared together under the lock, so of two concurrent calls only one
    // passes the handle to the driver.
    m_open = false;
    handle = m_handle;
    m_handle = 0;
  }
  m_driver.Close(handle);
}

bool TormacCommCard::IsOpen() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_open;
}

// --- Requests. ---

int TormacCommCard::Control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                            uint32_t* returned) {
  // Zeroed first because the closed and pending returns below leave without setting it.
  if (returned) *returned = 0;
  uint64_t handle;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_open) return plat::kCardInvalidHandle;
    handle = m_handle;
  }
  // A null pointer forces its length to 0. The input is copied into the request here, so in and
  // out may be the same buffer, as VideoModeExchange, SetEcho and MidiSync rely on.
  const RequestPtr request =
      TmRequest::Control(handle, code, static_cast<const uint8_t*>(in), in ? inSize : 0, out ? outSize : 0);
  const NTSTATUS status = m_driver.TmControl(request);
  // There is no wait for a pending request: out stays untouched and the byte count stays 0.
  if (status == kStatusPending) return plat::kCardPending;
  if (returned) *returned = request->Information();
  if (out != nullptr) {
    // Output() never exceeds outSize, so the copy fits. It is made whatever the status, so a
    // failed request that reports bytes still changes out.
    const std::vector<uint8_t> bytes = request->Output();
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  }
  return CardResultOfStatus(status);
}

int TormacCommCard::RegisterRead(const plat::CardTransferBlock& in, uint8_t* out, uint32_t outSize,
                                 uint32_t* returned) {
  return Control(IOCTL_TM_REGISTER_READ, &in, sizeof in, out, outSize, returned);
}

int TormacCommCard::RegisterWrite(const plat::CardTransferBlock& in) {
  return Control(IOCTL_TM_REGISTER_WRITE, &in, sizeof in, nullptr, 0, nullptr);
}

int TormacCommCard::Transmit(const plat::CardTransferBlock& in, uint32_t inSize) {
  return Control(IOCTL_TM_TX, &in, inSize, nullptr, 0, nullptr);
}

int TormacCommCard::Receive(const uint8_t* in, uint8_t* out, uint32_t outSize, uint32_t* returned) {
  // The input length is fixed, so the caller must supply 16 readable bytes.
  return Control(IOCTL_TM_RX, in, 16, out, outSize, returned);
}

int TormacCommCard::CreateEvents() { return Control(IOCTL_TM_CREATE_EVENT, nullptr, 0, nullptr, 0, nullptr); }

int TormacCommCard::SetDebug(bool on, uint32_t mask) {
  if (!on) return Control(IOCTL_TM_DEBUG_OFF, nullptr, 0, nullptr, 0, nullptr);
  return Control(IOCTL_TM_DEBUG_ON, &mask, 4, nullptr, 0, nullptr);
}

int TormacCommCard::GetVersion(uint8_t* out, uint32_t outSize, uint32_t* returned) {
  return Control(IOCTL_TM_GET_VERSION, nullptr, 0, out, outSize, returned);
}

int TormacCommCard::SetReadNotify(int32_t channel, int32_t mode) {
  // Sent as 8 bytes, the channel in the first four and the mode in the next four.
  const int32_t in[2] = {channel, mode};
  return Control(IOCTL_TM_SET_READ_NOTIFY, in, sizeof in, nullptr, 0, nullptr);
}

int TormacCommCard::ShareMemory(plat::CardSharedBlock* block, uint32_t size) {
  uint64_t handle;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_open) return plat::kCardInvalidHandle;
    handle = m_handle;
  }
  // The request keeps only the pointer, not a copy, so the block must outlive the request.
  const RequestPtr request = TmRequest::Direct(handle, IOCTL_TM_MEMSHARE, reinterpret_cast<uint8_t*>(block), size);
  const NTSTATUS status = m_driver.TmControl(request);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Kept even if the request has already completed, in which case WaitMemoryShareEnded returns
    // true at once. A later share replaces it.
    m_share = request;
  }
  return CardResultOfStatus(status);
}

void TormacCommCard::CancelMemoryShare() {
  uint64_t handle;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Close sets the handle to 0, so after it nothing is cancelled here.
    handle = m_handle;
  }
  // The program stops sharing by cancelling its I/O on the handle.
  if (handle != 0) m_driver.CancelHandle(handle);
}

bool TormacCommCard::WaitMemoryShareEnded(uint32_t ms) {
  RequestPtr share;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The copy keeps the request alive and lets the wait run without m_lock, which
    // CancelMemoryShare needs in order to end the share.
    share = m_share;
  }
  return !share || share->WaitCompleted(ms);
}

int TormacCommCard::TimecodeRead(uint8_t port, uint8_t* value) {
  // The value is written only if the driver reports a byte, so check the result before using it.
  return Control(IOCTL_TC_READ, &port, 1, value, 1, nullptr);
}

int TormacCommCard::TimecodeWrite(const plat::CardTransferBlock& in, uint32_t* returned) {
  return Control(IOCTL_TC_WRITE, &in, sizeof in, nullptr, 0, returned);
}

int TormacCommCard::LtcWrite(const uint8_t* digits, uint32_t* returned) {
  return Control(IOCTL_TC_LTC_WRITE, digits, kLtcRecordSize, nullptr, 0, returned);
}

int TormacCommCard::VideoModeExchange(uint8_t* io) {
  return Control(IOCTL_VIDEOMODE_XCHG, io, kVideoModeSize, io, kVideoModeSize, nullptr);
}

int TormacCommCard::SetEcho(uint8_t* io) { return Control(IOCTL_TM_SET_ECHO, io, kEchoBlockSize, io, kEchoBlockSize, nullptr); }

int TormacCommCard::MidiSync(uint8_t* io) { return Control(IOCTL_GETSETMIDISYNC, io, kMidiSyncSize, io, kMidiSyncSize, nullptr); }

int TormacCommCard::SetTriLevelSync(uint32_t word) {
  return Control(IOCTL_TM_SET_TRILEVEL, &word, 4, nullptr, 0, nullptr);
}

std::shared_ptr<plat::CardEvent> TormacCommCard::OpenEvent(const std::string& name) {
  return m_driver.OpenEvent(name);
}

// --- The program's card. ---

void RegisterTormacCard() {
  CommsCardDriver::RegisterCard("tormac", [] {
    // Settings and frame rate are read when this function runs, not at registration.
    auto card = std::make_unique<TormacCommCard>();
    ConfigSection section(u"Machine Control");
    for (int i = 0; i < kChannels; ++i) {
      const std::u16string key = u"Channel " + plat::Utf8ToUtf16(std::to_string(i));
      const std::string what = plat::Utf16ToUtf8(section.String(key.c_str(), u""));
      std::string error;
      // A line that cannot be opened is only logged; the remaining channels are still set up and
      // the card is still returned.
      if (!card->SetChannel(i, what, &error)) LogMessage("Tormac: channel %d: %s", i, error.c_str());
    }
    // The video reference: two fields a frame of the program's rate, in real time.
    const FrameRate rate = CurrentTimeDomain().GetFrameRate();
    card->Card().SetFieldClock(plat::SimTormacCard::FieldClockMode::kRealTime);
    // Doubling the numerator turns frames into fields: 30000/1001 frames a second becomes
    // 60000/1001, about 59.94 fields.
    card->Card().SetFieldRate(2 * int64_t(rate.GetNumerator()), rate.GetDenominator());
    return std::unique_ptr<plat::CommCardDevice>(std::move(card));
  });
}

}  // namespace tormac
