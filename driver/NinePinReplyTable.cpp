#include "driver/NinePinReplyTable.h"

namespace tormac {

NinePinReplyTable::NinePinReplyTable() {
  m_notify.fill(1);
  struct Row {
    uint16_t key;
    AnswerKind kind;
    bool notify;
  };
  static constexpr Row kSenses[] = {
      {0x60C, AnswerKind::kCurrentTime, true}, {0x620, AnswerKind::kStatus, true},
      {0x011, AnswerKind::kDeviceType, false}, {0x610, AnswerKind::kInPoint, false},
      {0x611, AnswerKind::kOutPoint, false},   {0x630, AnswerKind::kEditPreset, false},
      {0x631, AnswerKind::kPreroll, false},    {0x636, AnswerKind::kTimerMode, false},
  };
  // Commands acknowledged on the card, the program woken for each.
  static constexpr uint16_t kAckNotify[] = {0x200, 0x201, 0x202, 0x20F, 0x210, 0x211, 0x212, 0x213, 0x220,
                                            0x221, 0x222, 0x223, 0x230, 0x231, 0x260, 0x261, 0x263, 0x264,
                                            0x265, 0x410, 0x411, 0x412, 0x413, 0x414, 0x415, 0x416, 0x417,
                                            0x420, 0x421, 0x430, 0x431, 0x440, 0x441};
  // Commands acknowledged on the card alone.
  static constexpr uint16_t kAckQuiet[] = {0x00C, 0x01D, 0x204, 0x205, 0x234, 0x238, 0x239, 0x240, 0x241, 0x242,
                                           0x243, 0x254, 0x255, 0x26A, 0x26B, 0x432, 0x433, 0x434, 0x435, 0x436,
                                           0x437, 0x43A, 0x43B, 0x43E, 0x448, 0x449, 0x612, 0x613, 0x621, 0x623,
                                           0x628, 0x62A, 0x62B, 0x62E, 0x63E, 0x652, 0x653, 0x658, 0x6AA};
  static_assert(sizeof kSenses / sizeof kSenses[0] + sizeof kAckNotify / sizeof kAckNotify[0] +
                    sizeof kAckQuiet / sizeof kAckQuiet[0] == 80);
  for (const Row& r : kSenses) {
    m_kind[r.key] = r.kind;
    m_notify[r.key] = r.notify ? 1 : 0;
  }
  for (uint16_t key : kAckNotify) m_kind[key] = AnswerKind::kAcknowledge;
  for (uint16_t key : kAckQuiet) {
    m_kind[key] = AnswerKind::kAcknowledge;
    m_notify[key] = 0;
  }
}

int NinePinReplyTable::Rows() const {
  int n = 0;
  for (AnswerKind k : m_kind) n += k != AnswerKind::kNone ? 1 : 0;
  return n;
}

}  // namespace tormac
