// ADRNode: one ADR cue, a line of dialogue to be re-recorded between a start and an
// end time.
//
// Every node takes an id from a process-wide counter when it is made (the id is never
// stored: nodes read back get fresh ids in reading order). The project's cue tree
// orders nodes by start time, then by id; two nodes are the same entry when both are
// equal, so several cues may share a start time. Start times are ordered by their raw
// counts (the day's circular order is no ordering for a sorted tree).
//
// Archive: start, end (times), the text as a string of 256.
#pragma once

#include <cstdint>

#include "base/VObject.h"
#include "runtime/Sample64.h"

class ADRNode : public VObject {
 public:
  static constexpr int kTextLength = 256;

  ADRNode();
  ~ADRNode() override;

  const char* GetClassName() const override { return "ADRNode"; }
  void Serialize(VArchive& archive) override;
  /// By start time, then by id.
  int Compare(const VObject& other) const override;
  bool operator<(const ADRNode& other) const { return Compare(other) < 0; }
  bool operator==(const ADRNode& other) const { return Compare(other) == 0; }

  int32_t GetId() const { return m_id; }
  SAMPLE64 GetStart() const { return m_start; }
  void SetStart(const SAMPLE64& start) { m_start = start; }
  SAMPLE64 GetEnd() const { return m_end; }
  void SetEnd(const SAMPLE64& end) { m_end = end; }
  const char16_t* GetText() const { return m_text; }
  /// Keeps at most 255 characters; the last unit is always 0.
  void SetText(const char16_t* text);

 private:
  int32_t m_id;
  SAMPLE64 m_start;
  SAMPLE64 m_end;
  char16_t m_text[kTextLength] = {};
};
