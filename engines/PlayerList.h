// PlayerList: the players registered with the transport control server, in order
// (engines first, then masters, then the rest), and the server's masks over their
// bits. At most 32 players: one bit each. Guarded by its own lock, which the server
// takes before any player's lock and never holds during a wait.
#pragma once

#include <cstdint>
#include <vector>

#include "base/KriticalSection.h"

class VPlayer;

class PlayerList {
 public:
  PlayerList() = default;
  /// Logs "~PlayerList UNCLEAN!" when players are still registered.
  ~PlayerList();
  PlayerList(const PlayerList&) = delete;
  PlayerList& operator=(const PlayerList&) = delete;

  /// The lowest free bit, taken; 0 when all 32 are in use.
  uint32_t TakeBit();
  void FreeBit(uint32_t bit) { freeBits |= bit; }

  std::vector<VPlayer*> players;
  uint32_t acceptPending = 0;
  uint32_t readyPending = 0;
  uint32_t rejected = 0;
  uint32_t online9Pin = 0;
  uint32_t freeBits = 0xFFFFFFFFu;
  KriticalSection lock;
};
