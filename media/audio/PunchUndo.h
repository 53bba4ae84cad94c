// PunchUndo: keeps aside what a destructive punch-in overwrites in an existing take, so
// that an aborted punch puts the take back as it was, byte for byte.
//
// Before the take is reopened for writing, its length and first bytes (the header the
// writer rewrites) are noted; once it is open, the bytes after its samples (the chunks
// a take that grew rewrites at its close); then, before each block is written, the old
// bytes the block is about to cover, appended to a hidden side file beside the take
// (".NAME.PID.N.punch"). Restore writes them all back and cuts the take to its old
// length; Discard drops the side file once the punch is kept.
//
// A kept punch stays undoable while its owner (the edit engine's history) holds the
// object: Exchange puts the old bytes back and hands out a new object holding the
// punched ones, so that exchanging again brings the punch back.
//
// Used by one thread at a time (the sink's writer thread, or its caller while the
// writer is paused).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/DFile.h"

class PunchUndo {
 public:
  PunchUndo() = default;
  /// Discards the side file.
  ~PunchUndo();
  PunchUndo(const PunchUndo&) = delete;
  PunchUndo& operator=(const PunchUndo&) = delete;

  /// Notes the take `path` (a program path) as it is, before it is opened for writing.
  bool Begin(const std::u16string& path);
  /// The take is open: its samples end at `samplesEnd` (byte offset) and the punch
  /// writes from `punchStart` on.
  bool Anchor(int64_t punchStart, int64_t samplesEnd);
  /// Keeps the old bytes of [position, position + bytes) that are not kept yet. False
  /// (logged once) when they could not be kept: the punch can then not be undone.
  bool KeepAside(int64_t position, int64_t bytes);
  /// Writes every kept byte back and gives the take its old length; the side file goes.
  /// The take must be closed by its writer first.
  bool Restore();
  /// The punch is kept: the side file goes.
  void Discard();
  /// The take (closed) goes back to the bytes kept here, and what it holds now from the
  /// punch point on is kept in the object returned, whose own Exchange brings it back.
  /// Null when either could not be done (logged); the take is then as it was when the
  /// new image could not be kept, or as far as the restore got.
  std::unique_ptr<PunchUndo> Exchange();
  const std::u16string& GetTake() const { return m_take; }
  bool IsActive() const { return m_active; }
  const std::u16string& GetSideFile() const { return m_sidePath; }

 private:
  bool CopyFromTake(int64_t from, int64_t to);

  bool m_active = false;
  bool m_broken = false;
  std::u16string m_take;
  std::u16string m_sidePath;
  int64_t m_length = 0;
  std::vector<uint8_t> m_head;
  int64_t m_samplesEnd = 0;
  std::vector<uint8_t> m_tail;
  int64_t m_punchStart = 0;
  int64_t m_keptEnd = 0;
  DFile m_reader;
  DFile m_side;
};
