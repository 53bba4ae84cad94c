#include "control/card/SinglePortConnection.h"

#include "base/Log.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "platform/DebugOutput.h"
#include "runtime/TimeDomain.h"

SinglePortConnection::SinglePortConnection(MultiPortCommProcessor* processor, int channel)
    : m_processor(processor), m_channel(channel) {}

SinglePortConnection::~SinglePortConnection() = default;

bool SinglePortConnection::SendByte(uint8_t byte) {
  return m_processor != nullptr && m_processor->SendOneByte(byte, m_channel);
}

bool SinglePortConnection::Send(const uint8_t* bytes, int count) {
  return m_processor != nullptr && m_processor->SendBytes(m_channel, count, bytes);
}

int SinglePortConnection::GetPendingOutput() {
  // The card keeps no count of bytes waiting that the program can ask for.
  return 0;
}

int SinglePortConnection::Read(uint8_t* buffer, int size) {
  if (m_processor == nullptr) return 0;
  return TheCommsCardDriver().RxRead(size, m_channel, buffer);
}

int SinglePortConnection::Peak() {
  plat::DebugOutput("WARNING - UNIMPLEMENTED");
  return 0;
}

void SinglePortConnection::SetReceiveCallback(ReceiveCallback callback, void* data) {
  if (m_processor != nullptr) {
    m_processor->SetReceiveCallback(m_channel, callback, data, this);
  } else {
    m_callback = callback;
    m_callbackData = data;
  }
}

bool SinglePortConnection::Close() {
  if (m_processor != nullptr) m_processor->DisconnectPort(m_channel);
  return true;
}

std::u16string SinglePortConnection::GetPortName() {
  const char16_t* name = m_processor != nullptr ? m_processor->GetPortName(m_channel) : nullptr;
  return name != nullptr ? name : u"";
}

std::u16string SinglePortConnection::GetPortDescription() {
  const char16_t* name = m_processor != nullptr ? m_processor->GetPortDescription(m_channel) : nullptr;
  return name != nullptr ? name : u"";
}

bool SinglePortConnection::SetKernelReply(bool slaveReply, int arg) {
  if (m_processor == nullptr) return false;
  CommsCardDriver& driver = TheCommsCardDriver();
  if (slaveReply) {
    driver.SetReadNotify(m_channel, arg == 1 ? plat::kModeSonyReply : plat::kModeSonyCatch);
    return false;
  }
  driver.SetReadNotify(m_channel, plat::kModeSonyCatch);
  const FrameRate rate = CurrentTimeDomain().GetFrameRate();
  plat::CardTimecodeBlock* block = GetKernelPortBlock();
  if (block != nullptr) {
    block->fps = uint8_t(rate.GetRoundedRate());
    block->drop = rate.IsDropFrame() ? 1 : 0;
  }
  return rate.IsDropFrame();
}

void SinglePortConnection::WritePortSettings(const plat::CardReplyBlock& reply) {
  plat::CardReplyBlock* slot = m_processor != nullptr ? m_processor->GetReplyBlock(m_channel) : nullptr;
  if (slot != nullptr) *slot = reply;
}

plat::CardTimecodeBlock* SinglePortConnection::GetKernelPortBlock() {
  return m_processor != nullptr ? m_processor->GetKernelPortBlock(m_channel) : nullptr;
}

plat::CardChannelData* SinglePortConnection::GetKernelChannelData() {
  return m_processor != nullptr ? m_processor->GetKernelChannelData(m_channel) : nullptr;
}

bool SinglePortConnection::SetMidiSyncLocate(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return m_processor != nullptr && TheCommsCardDriver().SetMidiSyncLocate(d, c, m_channel, b, a);
}

void SinglePortConnection::AttachMidiMachine(TimecodeHandler handler, void* data) {
  if (m_processor != nullptr) m_processor->SetTimecodeHandler(m_channel, handler, data);
}

void SinglePortConnection::DetachMidiMachine() {
  if (m_processor != nullptr) m_processor->ClearTimecodeHandler(m_channel);
}

bool SinglePortConnection::EnableMidiSyncMode() {
  return m_processor != nullptr && TheCommsCardDriver().SetMidiSyncMode(m_channel, true);
}
