// The comm-card driver's fixed numbers: statuses, I/O control codes, request sizes,
// event names, debug-mask bits and the shared buffer's signatures and offsets. The
// buffer layout itself is the one the program shares (platform/CommCardDevice.h);
// the driver reaches it by these offsets, never past the buffer's real length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CommCardDevice.h"

namespace tormac {

using NTSTATUS = uint32_t;

constexpr NTSTATUS kStatusSuccess = 0x00000000;
constexpr NTSTATUS kStatusPending = 0x00000103;
constexpr NTSTATUS kStatusInvalidParameter = 0xC000000D;
constexpr NTSTATUS kStatusNoMemory = 0xC0000017;
constexpr NTSTATUS kStatusInsufficientResources = 0xC000009A;
constexpr NTSTATUS kStatusNotSupported = 0xC00000BB;
constexpr NTSTATUS kStatusDeviceDoesNotExist = 0xC00000C0;
constexpr NTSTATUS kStatusCancelled = 0xC0000120;
constexpr NTSTATUS kStatusMissingResources = 0xC000016E;
constexpr NTSTATUS kStatusDeviceRemoved = 0xC00002B6;

constexpr bool IsError(NTSTATUS s) { return (s & 0xC0000000u) == 0xC0000000u; }

/// The codes: device type 0x22, any access; all buffered but the memory sharing.
constexpr uint32_t ControlCode(uint32_t function, uint32_t method) { return 0x22u << 16 | function << 2 | method; }

constexpr uint32_t IOCTL_TM_REGISTER_READ = ControlCode(0xD00, 0);
constexpr uint32_t IOCTL_TM_REGISTER_WRITE = ControlCode(0xD01, 0);
constexpr uint32_t IOCTL_TM_GET_PCI_DATA = ControlCode(0xD02, 0);
constexpr uint32_t IOCTL_TM_TX = ControlCode(0xD10, 0);
constexpr uint32_t IOCTL_TM_RX = ControlCode(0xD20, 0);
constexpr uint32_t IOCTL_TM_CREATE_EVENT = ControlCode(0xD40, 0);
constexpr uint32_t IOCTL_TM_TEST = ControlCode(0xD50, 0);
constexpr uint32_t IOCTL_TM_DEBUG_ON = ControlCode(0xD53, 0);
constexpr uint32_t IOCTL_TM_DEBUG_OFF = ControlCode(0xD54, 0);
constexpr uint32_t IOCTL_TM_GET_VERSION = ControlCode(0xD55, 0);
constexpr uint32_t IOCTL_TM_SET_READ_NOTIFY = ControlCode(0xD56, 0);
constexpr uint32_t IOCTL_TM_MEMSHARE = ControlCode(0xD57, 2);
constexpr uint32_t IOCTL_TC_READ = ControlCode(0xD60, 0);
constexpr uint32_t IOCTL_TC_WRITE = ControlCode(0xD61, 0);
constexpr uint32_t IOCTL_TC_LTC_READ = ControlCode(0xD70, 0);
constexpr uint32_t IOCTL_TC_LTC_WRITE = ControlCode(0xD71, 0);
constexpr uint32_t IOCTL_VIDEOMODE_XCHG = ControlCode(0xD72, 0);
constexpr uint32_t IOCTL_TM_SET_ECHO = ControlCode(0xD73, 0);
constexpr uint32_t IOCTL_GETSETMIDISYNC = ControlCode(0xD74, 0);
constexpr uint32_t IOCTL_TM_SET_TRILEVEL = ControlCode(0xD75, 0);

static_assert(IOCTL_TM_REGISTER_READ == 0x223400 && IOCTL_TM_GET_PCI_DATA == 0x223408);
static_assert(IOCTL_TM_TX == 0x223440 && IOCTL_TM_RX == 0x223480 && IOCTL_TM_CREATE_EVENT == 0x223500);
static_assert(IOCTL_TM_TEST == 0x223540 && IOCTL_TM_DEBUG_ON == 0x22354C && IOCTL_TM_DEBUG_OFF == 0x223550);
static_assert(IOCTL_TM_GET_VERSION == 0x223554 && IOCTL_TM_SET_READ_NOTIFY == 0x223558);
static_assert(IOCTL_TM_MEMSHARE == 0x22355E && IOCTL_TC_READ == 0x223580 && IOCTL_TC_WRITE == 0x223584);
static_assert(IOCTL_TC_LTC_READ == 0x2235C0 && IOCTL_TC_LTC_WRITE == 0x2235C4 && IOCTL_VIDEOMODE_XCHG == 0x2235C8);
static_assert(IOCTL_TM_SET_ECHO == 0x2235CC && IOCTL_GETSETMIDISYNC == 0x2235D0 && IOCTL_TM_SET_TRILEVEL == 0x2235D4);
// The codes the program's own interface names are these.
static_assert(plat::kCardRegisterRead == IOCTL_TM_REGISTER_READ && plat::kCardMemoryShare == IOCTL_TM_MEMSHARE);
static_assert(plat::kCardTriLevelSync == IOCTL_TM_SET_TRILEVEL && plat::kCardMidiSync == IOCTL_GETSETMIDISYNC);

/// A code's name ("IOCTL_TM_TX"), or null for a code the driver does not know.
const char* ControlCodeName(uint32_t code);
/// The code of a name, or 0.
uint32_t ControlCodeByName(const char* name);

// Request sizes.
constexpr uint32_t kRegisterBlockSize = 8208;  // offset, count, unused, channel, 8192 data bytes
constexpr uint32_t kRegisterBlockData = 16;
constexpr uint32_t kMaxTransfer = 8192;
constexpr uint32_t kLtcRecordSize = 24;
constexpr uint32_t kVideoModeSize = 8;
constexpr uint32_t kEchoBlockSize = 20;
constexpr uint32_t kMidiSyncSize = 16;
constexpr uint32_t kPciDataSize = 264;  // bus, slot, 256 bytes of configuration space
static_assert(kRegisterBlockSize == sizeof(plat::CardTransferBlock));

constexpr int kChannels = 12;
constexpr uint8_t kNoChannel = 12;
constexpr uint32_t kReceiveRingSize = 65536;
constexpr uint16_t kReplyQueueEntries = 1024;
constexpr uint32_t kMaxEchoRing = 65536;  // a larger echo ring is refused
constexpr int kDriverVersion = 183;

// Debug-mask bits.
constexpr uint32_t kTraceControl = 0x1;
constexpr uint32_t kTraceTransmit = 0x2;
constexpr uint32_t kTraceInterrupt = 0x4;
constexpr uint32_t kTraceNotify = 0x8;
constexpr uint32_t kTraceFraming = 0x10;
constexpr uint32_t kTraceRegisterRead = 0x20;
constexpr uint32_t kTraceReplies = 0x40;
constexpr uint32_t kTraceBuffers = 0x80;
constexpr uint32_t kTraceTimeSense = 0x100;
constexpr uint32_t kTraceVsyncStamp = 0x200;
constexpr uint32_t kTraceTimecodePorts = 0x400;
constexpr uint32_t kTraceVsyncCount = 0x800;
constexpr uint32_t kTraceCapture = 0x1000;
constexpr uint32_t kTraceLtcWrite = 0x2000;
constexpr uint32_t kTraceMidi = 0x10000;

// Shared buffer.
constexpr uint32_t kSignatureV1 = 0x5AA55AA5;
constexpr uint32_t kSignatureV2 = 0x5AA55BA6;
constexpr uint32_t kSignatureV3 = 0x5AA55BA7;
constexpr uint32_t kSignatureV4 = 0x5AA55BA8;
static_assert(kSignatureV3 == plat::kSharedSignatureOld && kSignatureV4 == plat::kSharedSignature);
constexpr uint32_t kSharedBufferSize = 7648;
static_assert(kSharedBufferSize == sizeof(plat::CardSharedBlock));
constexpr uint32_t kAnswerRecords = offsetof(plat::CardSharedBlock, reply);  // 8 + 56 x n
constexpr uint32_t kAnswerRecordSize = 56;
constexpr uint32_t kVsyncCounter = offsetof(plat::CardSharedBlock, vsyncCount);
constexpr uint32_t kLastStamp = 688;
constexpr uint32_t kVsyncHistory = offsetof(plat::CardSharedBlock, ring);
constexpr uint32_t kLockedByte = offsetof(plat::CardSharedBlock, fieldAccurate);
constexpr uint32_t kTimerTestByte = offsetof(plat::CardSharedBlock, timerTest);
constexpr uint32_t kIntervalField = offsetof(plat::CardSharedBlock, interruptSpan);
constexpr uint32_t kCaptureRecords = offsetof(plat::CardSharedBlock, portBlock);  // 1560 + 40 x n
constexpr uint32_t kCaptureRecordSize = 40;
constexpr uint32_t kLtcRecord = offsetof(plat::CardSharedBlock, ltcBlock);
constexpr uint32_t kMessageRecords = offsetof(plat::CardSharedBlock, channelData);  // 2080 + 464 x n
constexpr uint32_t kMessageRecordSize = 464;
constexpr uint32_t kFullLayoutSize = 1500;  // the size from which the fields past 680 are used
static_assert(kAnswerRecords == 8 && kVsyncCounter == 680 && kVsyncHistory == 696 && kLockedByte == 1496);
static_assert(kIntervalField == 1504 && kCaptureRecords == 1560 && kLtcRecord == 2040 && kMessageRecords == 2080);
static_assert(kMessageRecords + kChannels * kMessageRecordSize == kSharedBufferSize);

}  // namespace tormac
