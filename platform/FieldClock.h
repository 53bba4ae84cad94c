// The video reference of the simulated comm card: a field edge at 50 or 59.94 fields a
// second (or any rate given as a ratio), each with its field phase (field one or field
// two), whether video is present, whether the bi-level and the tri-level sync carry it,
// and how far it lies off its ideal time. A phase script sets these field by field; a
// dropout is a field slot without an edge. After the script the fields alternate from
// the last phase, and a seeded jitter may move every edge by up to a given amount.
//
// Edge k (from 0) is ideally due one period after the start plus k periods, counted in
// whole nanoseconds from the exact ratio, so a long run does not drift.
//
// Not thread-safe: its owner calls it under its own lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

/// One field of a phase script.
struct FieldScriptEntry {
  int phase = -1;            // 1 field one, 0 field two, -1 the other of the previous field's
  bool dropout = false;      // no edge in this field's slot
  bool videoAbsent = false;  // the video-present status bit is clear
  bool noBiLevel = false;    // the bi-level (video-line) sync misses this field
  bool noTriLevel = false;   // the tri-level sync misses this field
  int64_t offsetUs = 0;      // late (> 0) or early (< 0) against the ideal edge
};

/// Reads a phase script: one field a line, its first word "1", "0", "next" or "drop",
/// then any of "absent", "nobi", "notri", "late=US", "early=US"; "#" starts a comment and
/// blank lines are skipped. False, with `error` naming the line, for anything else.
bool ParsePhaseScript(const std::string& text, std::vector<FieldScriptEntry>* out, std::string* error);

/// One edge of the clock.
struct FieldEdge {
  uint64_t index = 0;  // the field's slot since the start (dropouts count)
  int64_t idealNs = 0;
  int64_t atNs = 0;    // the ideal time moved by the script's offset and the jitter
  bool fieldOne = true;
  bool videoPresent = true;
  bool biLevel = true;
  bool triLevel = true;
};

class FieldClock {
 public:
  /// Fields a second as a ratio: 50/1 by default, 60000/1001 for 59.94.
  void SetRate(int64_t numerator, int64_t denominator);
  int64_t RateNumerator() const { return m_numerator; }
  int64_t RateDenominator() const { return m_denominator; }
  void SetScript(std::vector<FieldScriptEntry> script) { m_script = std::move(script); }
  /// Every edge moved by a pseudo-random amount in -maxUs..+maxUs (0: none).
  void SetJitter(int64_t maxUs, uint32_t seed);

  /// Starts counting edges from `nowNs`: the first is due one period later.
  void Start(int64_t nowNs);
  void Stop() { m_running = false; }
  bool Running() const { return m_running; }

  /// The time of the next edge (dropouts passed over); INT64_MAX when stopped.
  int64_t NextEdgeNs();
  /// The next edge if it is due at or before `nowNs`: true, with the edge.
  bool Take(int64_t nowNs, FieldEdge* edge);
  /// The ideal length of a field.
  int64_t PeriodNs() const;

 private:
  int64_t IdealNs(uint64_t slot) const;
  void Prepare();  // fills m_next for slot m_slot, passing dropouts

  int64_t m_numerator = 50, m_denominator = 1;
  std::vector<FieldScriptEntry> m_script;
  int64_t m_jitterUs = 0;
  uint32_t m_random = 1;
  bool m_running = false;
  int64_t m_startNs = 0;
  uint64_t m_slot = 0;          // the slot of m_next
  bool m_prepared = false;
  bool m_lastFieldOne = false;  // the first field is field one
  FieldEdge m_next;
};

}  // namespace plat
