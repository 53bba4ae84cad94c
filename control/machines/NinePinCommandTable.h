// The Sony 9-pin protocol as the machines of the 9-pin family speak it: the command
// table (what every message is, what a slave answers, what it makes the machine do
// and under which id the machine sends it), the device-type table, time code in
// messages and the speed law of the jog, varispeed and shuttle bytes.
//
// A message is byte 0 (group in the high nibble, data count in the low nibble), byte 1
// (the command), the data and a checksum (the sum of all other bytes modulo 256); a
// message is identified by (byte 0 & 0xF0, byte 1), first match in table order.
#pragma once

#include <cstdint>

struct NinePinCommand {
  uint8_t byte0;
  uint8_t byte1;
  int32_t dataCount;  ///< -1: variable
  const char* name;
  int32_t replyKind;      ///< what a slave answers: 0 nothing, 1 Ack, 2 device type, 3 time...
  int32_t receiveAction;  ///< what a received message makes the machine do
  int32_t sendAction;     ///< the id under which SendCommand finds the entry
  int32_t sense;          ///< a request for data
};

struct NinePinDeviceType {
  int32_t id;
  const char* name;
};

namespace ninepin {

constexpr int kMaxMessage = 35;  ///< bytes of the longest message kept
constexpr int kCommandCount = 97;
constexpr int kDeviceTypeCount = 78;

// Send actions.
enum SendAction : int32_t {
  kSendStop = 1, kSendPlay = 2, kSendCueUp = 3, kSendStatusSense = 4, kSendTimeSense = 5, kSendEditOn = 6,
  kSendEditOff = 7, kSendDeviceType = 8, kSendVarFwd = 9, kSendVarRev = 10, kSendJogFwd = 11, kSendJogRev = 12,
  kSendEditPreset = 13, kSendEject = 14, kSendFastFwd = 15, kSendRewind = 16, kSendSelectEEOn = 17,
  kSendFullEEOn = 18, kSendChase = 19, kSendEditPresetSense = 20, kSendShuttleFwd = 21, kSendShuttleRev = 22,
};
/// Cue-up, varispeed, jog, wind and shuttle: the commands that move the tape.
bool IsMotionAction(int32_t action);

/// The 97 entries in table order.
const NinePinCommand* Commands();
/// The entry index of a message's first two bytes, or -1.
int FindCommand(uint8_t byte0, uint8_t byte1);
/// The entry index of a send action, or -1.
int FindSendAction(int32_t action);
/// The data bytes a received message must carry before its data is read: the table's
/// fixed count, 0 for variable entries (the handlers check what they read).
int RequiredDataCount(int index);

const NinePinDeviceType* DeviceTypes();
/// Copies entry `index` (0..77); false outside.
bool GetDeviceTypeEntry(int index, NinePinDeviceType* entry);
/// The model name of the first entry with `id`, or null.
const char* DeviceTypeName(int64_t id);

uint8_t Checksum(const uint8_t* bytes, int count);

/// A frame count at `fps` (integer frames per second) as four BCD bytes: frames (bit 6
/// drop frame), seconds, minutes, hours. Above 30 fps the frame is halved first.
void FrameToBcd(int64_t frame, int32_t fps, bool drop, uint8_t out[4]);
/// The inverse; false when a digit is not BCD.
bool BcdToFrame(const uint8_t in[4], int32_t fps, bool drop, int64_t* frame);

/// The speed of jog, varispeed and shuttle data: one byte N is 10^(N/32 - 2) times
/// play; a second byte M interpolates toward N + 1 by M/256. Logs a count outside 0..2.
double GetJogVarSpeed(const uint8_t* data, int count);
/// A machine speed (10000 = play) as one speed byte.
uint8_t EncodeSpeedByte(int32_t speed);

}  // namespace ninepin
