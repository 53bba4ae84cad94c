/*
 * Turns 9-pin messages into table rows and machine values, and back, without keeping state between
 * calls. A receiver takes the first two bytes through FindCommand to a row index and asks
 * RequiredDataCount whether enough data came with them. A sender starts from an action id with
 * FindSendAction and closes the message with Checksum. The time-code pair and the speed pair
 * convert between machine units and message bytes; both lose a little on the way, through halved
 * frames and truncated speed steps.
 */
#include "control/machines/NinePinCommandTable.h"

#include <cmath>
#include <iterator>

#include "base/Log.h"

namespace {

constexpr int kVar = -1;  // variable data count

// After the name come reply kind, receive action, send action and sense. The Play row ends 1, 7,
// 2, 0: a slave answers with an Ack, the receive handler gets action 7, and a sender finds the row
// under kSendPlay = 2. Rows with reply kind 0 are themselves answers (groups 0x10 and 0x70), and
// NinePinMasterMachine uses that to tell a deck's answers from commands. Both searches stop at the
// first match, so the order of rows matters.
const NinePinCommand kCommands[] = {
    {0x61, 0x0C, 1, "Current Time Sense", 3, 0, 5, 1},
    {0x61, 0x20, 1, "Status Sense", 6, 0, 4, 1},
    {0x00, 0x11, 0, "Device Type Request", 2, 0, 8, 1},
    {0x00, 0x0C, 0, "Local Disable", 1, 0, 0, 0},
    {0x00, 0x1D, 0, "Local Enable", 1, 0, 0, 0},
    {0x20, 0x00, 0, "Stop", 1, 6, 1, 0},
    {0x20, 0x01, 0, "Play", 1, 7, 2, 0},
    {0x20, 0x02, 0, "Record", 1, 8, 0, 0},
    {0x20, 0x04, 0, "Standby Off", 1, 0, 0, 0},
    {0x20, 0x05, 0, "Standby On", 1, 0, 0, 0},
    {0x20, 0x0F, 0, "Eject", 1, 9, 14, 0},
    {0x20, 0x10, 0, "Fast Fwd", 1, 11, 15, 0},
    {0x20, 0x11, kVar, "Jog Fwd", 1, 13, 11, 0},
    {0x20, 0x12, kVar, "Var Fwd", 1, 14, 9, 0},
    {0x20, 0x13, kVar, "Shuttle Fwd", 1, 17, 21, 0},
    {0x20, 0x20, 0, "Rewind", 1, 12, 16, 0},
    {0x20, 0x21, kVar, "Jog Rev", 1, 15, 12, 0},
    {0x20, 0x22, kVar, "Var Rev", 1, 16, 10, 0},
    {0x20, 0x23, kVar, "Shuttle Rev", 1, 18, 22, 0},
    {0x20, 0x30, 0, "Preroll", 1, 10, 0, 0},
    {0x24, 0x31, 4, "Cue up with Data", 1, 1, 3, 0},
    {0x20, 0x34, 0, "Sync Play", 1, 0, 0, 0},
    {0x21, 0x38, 1, "Prog Speed Play +", 1, 0, 0, 0},
    {0x21, 0x39, 1, "Prog Speed Play -", 1, 0, 0, 0},
    {0x20, 0x40, 0, "Preview", 1, 0, 0, 0},
    {0x20, 0x41, 0, "Review", 1, 0, 0, 0},
    {0x20, 0x42, 0, "Auto Edit", 1, 0, 0, 0},
    {0x20, 0x43, 0, "Outpoint Preview", 1, 0, 0, 0},
    {0x20, 0x54, kVar, "Anti-Clog Timer Disable", 1, 0, 0, 0},
    {0x20, 0x55, kVar, "Anti-Clog Timer Enable", 1, 0, 0, 0},
    {0x20, 0x60, 0, "Full EE Off", 1, 2, 0, 0},
    {0x20, 0x61, 0, "Full EE On", 1, 3, 18, 0},
    {0x20, 0x63, 0, "Select EE On", 1, 3, 17, 0},
    {0x20, 0x64, 0, "Edit Off", 1, 4, 7, 0},
    {0x20, 0x65, 0, "Edit On", 1, 5, 6, 0},
    {0x20, 0x6A, 0, "Freeze Off", 1, 0, 0, 0},
    {0x20, 0x6B, 0, "Freeze On", 1, 0, 0, 0},
    {0x21, 0x37, 1, "Chase", 1, 0, 19, 0},
    {0x40, 0x10, 0, "In Entry  10 01 Ack", 1, 23, 0, 0},
    {0x40, 0x11, 0, "Out Entry  10 01  Ack", 1, 24, 0, 0},
    {0x40, 0x12, 0, "Audio In Entry  10 01  Ack", 1, 27, 0, 0},
    {0x40, 0x13, 0, "Audio Out Entry  10 01  Ack", 1, 27, 0, 0},
    {0x44, 0x14, 0, "In Data Preset  10 01  Ack", 1, 25, 0, 0},
    {0x44, 0x15, 0, "Out Data Preset  10 01  Ack", 1, 26, 0, 0},
    {0x44, 0x16, 0, "Audio In Data Preset", 1, 27, 0, 0},
    {0x44, 0x17, 0, "Audio Out Data Preset  10 01  Ack", 1, 27, 0, 0},
    {0x40, 0x20, 0, "In Flag Reset", 1, 28, 0, 0},
    {0x40, 0x21, 0, "Out Flag Reset", 1, 29, 0, 0},
    {0x40, 0x30, 0, " Edit Preset  10 01 Ack", 1, 21, 13, 0},
    {0x44, 0x31, 0, " Preroll time preset  10 01  Ack", 1, 22, 0, 0},
    {0x41, 0x32, 0, " Tape/Auto Select  10 01 Ack", 1, 0, 0, 0},
    {0x41, 0x33, 0, " Servo Ref Select  10 01 Ack", 1, 0, 0, 0},
    {0x41, 0x34, 0, " Head Select  10 01  Ack", 1, 0, 0, 0},
    {0x41, 0x35, 0, " Color Frame select  10 01  Ack", 1, 0, 0, 0},
    {0x41, 0x36, 0, " Timer Mode Select  10 01 Ack", 1, 0, 0, 0},
    {0x41, 0x37, 0, " Input Check  10 01 Ack", 1, 0, 0, 0},
    {0x41, 0x3A, 0, " Edit Field Select  10 01  Ack", 1, 0, 0, 0},
    {0x41, 0x3B, 0, " Freeze Mode Select  10 01  Ack", 1, 0, 0, 0},
    {0x41, 0x3E, 0, " Record Inhibit  10 01 Ack", 1, 0, 0, 0},
    {0x40, 0x40, 0, "Auto Mode Off  10 01 Ack", 1, 19, 0, 0},
    {0x40, 0x41, 0, "Auto Mode On  10 01  Ack", 1, 20, 0, 0},
    {0x40, 0x48, 0, "Video Reference Disable off", 1, 0, 0, 0},
    {0x40, 0x49, 0, "Video Reference Disable on", 1, 0, 0, 0},
    {0x60, 0x10, 0, "In Data Sense", 4, 0, 0, 1},
    {0x60, 0x11, 0, "Out Data Sense", 5, 0, 0, 1},
    {0x60, 0x12, 0, "Audio In Data Sense", 1, 0, 0, 0},
    {0x60, 0x13, 0, "Audio Out Data Sense", 1, 0, 0, 0},
    {0x61, 0x21, 1, "Extended VTR Status", 1, 0, 0, 0},
    {0x62, 0x23, 2, "Signal Control Sense", 1, 0, 0, 0},
    {0x60, 0x28, kVar, "Local Key Map Sense", 1, 0, 0, 0},
    {0x61, 0x2A, 1, "Head Meter Sense  ", 1, 0, 0, 0},
    {0x60, 0x2B, 0, "Remaining Time Sense", 1, 0, 0, 0},
    {0x60, 0x2E, 0, "Cmd Speed Sense", 1, 0, 0, 0},
    {0x61, 0x30, 1, "Edit Preset Sense", 9, 0, 20, 1},
    {0x60, 0x31, 0, "Preroll Time Sense", 8, 0, 0, 1},
    {0x60, 0x36, 0, "Timer Mode Sense", 7, 0, 0, 1},
    {0x60, 0x3E, 0, "Record Inhibit Sense", 1, 0, 0, 0},
    {0x60, 0x52, 0, "DA Inp Emph Sense", 1, 0, 0, 0},
    {0x60, 0x53, 0, "DA PB Emph Sense", 1, 0, 0, 0},
    {0x60, 0x58, 0, "DA Samp. Freq. Sense", 1, 0, 0, 0},
    {0x61, 0xAA, 1, "Cross Fade Time Sense", 1, 0, 0, 0},
    {0x70, 0x20, kVar, "Status Reply", 0, 30, 0, 0},
    {0x70, 0x30, kVar, "Edit Preset Data", 0, 33, 0, 0},
    {0x74, 0x00, 4, "Timer-1 Data", 0, 0, 0, 0},
    {0x74, 0x01, 4, "Timer-2 Data", 0, 0, 0, 0},
    {0x74, 0x04, 4, "LTC Time Data", 0, 31, 0, 0},
    {0x74, 0x05, 4, "User Bits (LTC) Data", 0, 0, 0, 0},
    {0x74, 0x06, 4, "VITC Time Data", 0, 31, 0, 0},
    {0x74, 0x07, 4, "User Bits (VITC) Data", 0, 0, 0, 0},
    {0x74, 0x14, 4, "Corrected LTC Time Data", 0, 31, 0, 0},
    {0x74, 0x15, 4, "Hold User Bits (LTC) Data", 0, 0, 0, 0},
    {0x74, 0x16, 4, "Hold VITC Time Data", 0, 0, 0, 0},
    {0x74, 0x17, 4, "Hold User Bits (VITC) Data", 0, 0, 0, 0},
    {0x10, 0x01, 1, "Ack", 0, 0, 0, 0},
    {0x11, 0x12, 1, "Nack", 0, 0, 0, 0},
    {0x12, 0x11, 1, "Device Type Reply", 0, 32, 0, 0},
    {0xC5, 0x80, 5, "ADR point Data Preset  10 01  Ack", 1, 34, 0, 0},
};
// The array takes its size from the initializer while the search loops run to the header's
// constant, so a row added or removed without changing the constant stops the build.
static_assert(std::size(kCommands) == ninepin::kCommandCount);

// Order matters here too: callers can walk the rows by index, and the lookup by id takes the first
// hit. Id 0x202D stands three times with the same name, so the repeats change nothing for that
// lookup.
const NinePinDeviceType kDeviceTypes[] = {
    {0x1000, "Betacam BVU-800"},      {0x2000, "Betacam BVW-10"},      {0x2100, "Betacam BVW-10P"},
    {0x2002, "Betacam BVW-11"},       {0x2102, "Betacam BVW-11P"},     {0x2003, "Betacam BVW-15"},
    {0x2103, "Betacam BVW-15P"},      {0x2010, "Betacam BVW-35"},      {0x2110, "Betacam BVW-35P"},
    {0x2001, "Betacam BVW-40"},       {0x2101, "Betacam BVW-40P"},     {0x2030, "Betacam BVW-50"},
    {0x2130, "Betacam BVW-50P"},      {0x2020, "Betacam BVW-60"},      {0x2120, "Betacam BVW-60P"},
    {0x2021, "Betacam BVW-65"},       {0x2121, "Betacam BVW-65P"},     {0x2022, "Betacam BVW-95"},
    {0x2122, "Betacam BVW-95P"},      {0x2023, "Betacam BVW-96"},      {0x2123, "Betacam BVW-96P"},
    {0x2024, "Betacam BVW-70"},       {0x2124, "Betacam BVW-70P"},     {0x2025, "Betacam BVW-75"},
    {0x2125, "Betacam BVW-75P"},      {0x2046, "Betacam BVW-D75"},     {0x2146, "Betacam BVW-D75P"},
    {0x2047, "Betacam BVW-9000"},     {0x2147, "Betacam BVW-9000P"},   {0x2040, "Betacam PVW-2600"},
    {0x2140, "Betacam PVW-2600P"},    {0x2041, "Betacam PVW-2800"},    {0x2141, "Betacam PVW-2800P"},
    {0x2018, "Betacam BVW-35PM"},     {0x2029, "Betacam BVW-65PM"},    {0x202A, "Betacam BVW-95PM"},
    {0x202D, "Betacam BVW-75PM"},     {0x2126, "Betacam BVW-85P"},     {0x212C, "Betacam BVW-70S"},
    {0x212D, "Betacam BVW-75S"},      {0x202D, "Betacam BVW-75PM"},    {0x202D, "Betacam BVW-75PM"},
    {0x3010, "Sony D1 DVR-2000"},     {0x3110, "Sony D1 DVR-2000P"},   {0x3011, "Sony D1 DVR-2010"},
    {0x3111, "Sony D1 DVR-2010P"},    {0x9099, "Halvan"},              {0x9199, "Halvan PAL"},
    {0xFAA0, "Tarvex KWL3"},          {0xF9A2, "Tarvex JRV PAL"},      {0xF8A2, "Tarvex JRV NTSC"},
    {0xFAA1, "Tarvex Merrow"},        {0xF033, "Panasonic DVC Pro"},   {0xA050, "Doremi V1"},
    {0xF01D, "Tascam DA-88 NTSC"},    {0xF11D, "Tascam DA-88 PAL"},    {0xF21D, "Tascam DA-88 24FPS"},
    {0xF01C, "Tascam DA-60 NTSC"},    {0xF11C, "Tascam DA-60 PAL"},    {0xF21C, "Tascam DA-60 24FPS"},
    {0x1048, "U-Matic VO-9800"},      {0x1148, "U-Matic VO-9800P"},    {0x104C, "U-Matic VO-9850"},
    {0x114C, "U-Matic VO-9850P"},     {0x800C, "Hi-8 S-VHS EVO9850"},  {0x810C, "Hi-8 S-VHS EVO9850P"},
    {0x7000, "Sony DAT PCM-7030"},    {0x7100, "Sony DAT PCM-7030P"},  {0x7200, "Sony DAT PCM-7030F"},
    {0x7001, "Sony DAT PCM-7050"},    {0x7101, "Sony DAT PCM-7050P"},  {0x7201, "Sony DAT PCM-7050F"},
    {0xFAA3, "Pellot (24 FPS)"},      {0xF9A3, "Pellot (PAL)"},        {0xF8A3, "Pellot (NTSC)"},
    {0xFAA4, "Orvix (24 FPS)"},       {0xF9A4, "Orvix (PAL)"},         {0xF8A4, "Orvix (NTSC)"},
};
static_assert(std::size(kDeviceTypes) == ninepin::kDeviceTypeCount);

// Adds 6 for each full ten, which moves the tens digit into the high nibble: 25 becomes 25 + 12 =
// 37 = 0x25. Valid for 0 to 99.
int ToBcd(int v) { return v + 6 * (v / 10); }

// Undoes ToBcd for one byte holding two digits: 0x25 gives 5 + 20 = 25. A nibble above 9, as in
// 0x3A, gives false and leaves *v alone.
bool FromBcdDigit(uint8_t b, int* v) {
  if ((b & 0x0F) > 9 || (b >> 4) > 9) return false;
  *v = (b & 0x0F) + 10 * (b >> 4);
  return true;
}

}  // namespace

namespace ninepin {

// The command queue's purge uses this set to decide what a newer motion command may replace. Stop,
// Play, Chase and Eject are outside it, so a purge halts at them.
bool IsMotionAction(int32_t a) {
  return a == kSendCueUp || a == kSendVarFwd || a == kSendVarRev || a == kSendJogFwd || a == kSendJogRev ||
         a == kSendFastFwd || a == kSendRewind || a == kSendShuttleFwd || a == kSendShuttleRev;
}

const NinePinCommand* Commands() { return kCommands; }

int FindCommand(uint8_t byte0, uint8_t byte1) {
  for (int i = 0; i < kCommandCount; ++i) {
    // The low nibble is masked out on both sides because it carries the data count of this
    // particular message. A sense command therefore finds its row even when it comes with another
    // count than the table's.
    if ((kCommands[i].byte0 & 0xF0) == (byte0 & 0xF0) && kCommands[i].byte1 == byte1) return i;
  }
  return -1;
}

int FindSendAction(int32_t action) {
  // Zero marks a row that cannot be sent by id. Without this test, action 0 would match the first
  // such row, Local Disable.
  if (action <= 0) return -1;
  for (int i = 0; i < kCommandCount; ++i) {
    if (kCommands[i].sendAction == action) return i;
  }
  return -1;
}

int RequiredDataCount(int index) {
  if (index < 0 || index >= kCommandCount) return 0;
  // Variable rows hold -1, which becomes 0 here so that the caller's "fewer than required"
  // comparison lets them through.
  return kCommands[index].dataCount > 0 ? kCommands[index].dataCount : 0;
}

const NinePinDeviceType* DeviceTypes() { return kDeviceTypes; }

// On false the caller's entry is left unchanged.
bool GetDeviceTypeEntry(int index, NinePinDeviceType* entry) {
  if (index < 0 || index >= kDeviceTypeCount || entry == nullptr) return false;
  *entry = kDeviceTypes[index];
  return true;
}

const char* DeviceTypeName(int64_t id) {
  for (const NinePinDeviceType& d : kDeviceTypes) {
    if (d.id == id) return d.name;
  }
  return nullptr;
}

uint8_t Checksum(const uint8_t* bytes, int count) {
  unsigned sum = 0;
  for (int i = 0; i < count; ++i) sum += bytes[i];
  return uint8_t(sum);
}

// Works on plain frame counts and wraps at 24 hours; negative frames become 00:00:00:00. At 60
// fps, frame 121 is halved to 60 and labelled two seconds, so the odd frame of a pair is lost.
void FrameToBcd(int64_t frame, int32_t fps, bool drop, uint8_t out[4]) {
  if (fps <= 0) fps = 25;
  if (fps > 30) {
    frame /= 2;
    fps /= 2;
  }
  if (frame < 0) frame = 0;
  if (drop && fps == 30) {
    // Drop-frame labels skip frames 0 and 1 of every minute but each tenth.
    const int64_t tenMinutes = frame / 17982, rest = frame % 17982;
    // Ten minutes of drop-frame hold 18000 - 18 = 17982 frames, and a minute that skips labels
    // holds 1798. Frame 1800: rest is 1800, (1800 - 2) / 1798 = 1, so 2 is added and 1802 reads as
    // 00:01:00 frame 02. Frame 17982 gains 18 and reads as 00:10:00 frame 00.
    frame += 18 * tenMinutes + (rest < 2 ? 0 : 2 * ((rest - 2) / 1798));
  }
  const int64_t perHour = int64_t(3600) * fps;
  const int hours = int((frame / perHour) % 24);
  int64_t left = frame % perHour;
  const int minutes = int(left / (60 * fps));
  left %= 60 * fps;
  const int seconds = int(left / fps);
  const int frames = int(left % fps);
  out[0] = uint8_t(ToBcd(frames) | (drop ? 0x40 : 0));
  out[1] = uint8_t(ToBcd(seconds));
  out[2] = uint8_t(ToBcd(minutes));
  out[3] = uint8_t(ToBcd(hours));
}

// Checks the digits but not their ranges, so a seconds byte of 0x75 counts as 75 seconds. *frame
// is written on success alone.
bool BcdToFrame(const uint8_t in[4], int32_t fps, bool drop, int64_t* frame) {
  if (fps <= 0) fps = 25;
  const bool doubled = fps > 30;
  if (doubled) fps /= 2;
  int f, s, m, h;
  // The masks remove flag bits before the digit check. In the frames byte bits 6 and 7 go, bit 6
  // being the drop-frame mark that FrameToBcd sets; in the others bit 7 goes.
  if (!FromBcdDigit(in[0] & 0x3F, &f) || !FromBcdDigit(in[1] & 0x7F, &s) || !FromBcdDigit(in[2] & 0x7F, &m) ||
      !FromBcdDigit(in[3] & 0x7F, &h)) {
    return false;
  }
  int64_t t = int64_t(fps) * (s + 60 * m + 3600 * h) + f;
  if (drop && fps == 30) {
    const int64_t minutes = 60 * h + m;
    // Takes back two labels for each minute that is not a tenth one. 00:01:00 frame 02 is 1802,
    // less 2 * (1 - 0), which gives 1800 and matches the example in FrameToBcd.
    t -= 2 * (minutes - minutes / 10);
  }
  *frame = doubled ? 2 * t : t;
  return true;
}

// The result is a factor of play speed without a sign; the direction lies in the command itself. N
// = 64 gives 1.0 and N = 32 gives 0.1.
double GetJogVarSpeed(const uint8_t* data, int count) {
  if (count < 0 || count > 2) {
    LogMessage("NinePinMasterMachine::GetJogVarSpeed error incorrect byte count %d", count);
    return 0;
  }
  // Zero data means standing still. The power law alone would turn N = 0 into 0.01 of play, a slow
  // creep.
  if (count == 0 || (data[0] == 0 && (count == 1 || data[1] == 0))) return 0;
  const double low = std::pow(10.0, data[0] / 32.0 - 2.0);
  if (count == 1) return low;
  const double high = std::pow(10.0, (data[0] + 1) / 32.0 - 2.0);
  // With N = 64 and M = 128 the ends are 1.0 and about 1.075, so the result is about 1.037.
  return low + (high - low) * (data[1] / 256.0);
}

// Drops the sign, so callers must choose the forward or reverse command themselves.
uint8_t EncodeSpeedByte(int32_t speed) {
  if (speed == 0) return 0;
  // The inverse of the one-byte law: 10000 gives (0 + 2) * 32 = 64, and 5000 gives 54.4, cut to
  // 54, which reads back as about 0.487 of play. Converting to double before fabs keeps the most
  // negative int32 from overflowing.
  const double n = (std::log10(std::fabs(double(speed)) / 10000.0) + 2.0) * 32.0;
  // Magnitudes of 100 or less, a hundredth of play, come out at or below zero and are sent as
  // standstill.
  if (n <= 0) return 0;
  return n >= 255 ? 255 : uint8_t(int(n));
}

}  // namespace ninepin
