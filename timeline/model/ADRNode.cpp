/*
 * Numbers, fills, archives and orders dialogue cues. Relaxed counting is enough for the ids, since
 * only their uniqueness and order matter.
 */
#include "timeline/model/ADRNode.h"

#include <algorithm>
#include <atomic>

#include "base/DynamicNames.h"
#include "base/VArchive.h"

namespace {
std::atomic<int32_t> g_nextAdrId{0};
const DynamicNames g_adrNodeName("ADRNode", [] { return Ptr<VObject>(new ADRNode()); });
}  // namespace

ADRNode::ADRNode() : m_id(g_nextAdrId.fetch_add(1, std::memory_order_relaxed)) {}
ADRNode::~ADRNode() = default;

void ADRNode::SetText(const char16_t* text) {
  int i = 0;
  if (text != nullptr) {
    for (; i < kTextLength - 1 && text[i] != 0; ++i) m_text[i] = text[i];
  }
  // Clearing the whole tail ends the string and removes leftovers of a longer former text; a null
  // text clears everything.
  std::fill(m_text + i, m_text + kTextLength, char16_t(0));
}

void ADRNode::Serialize(VArchive& archive) {
  archive.Archive(m_start);
  archive.Archive(m_end);
  archive.ArchiveString(m_text, kTextLength);
  // A loaded string may fill all 256 units, leaving no terminator.
  if (!archive.IsStoring()) m_text[kTextLength - 1] = 0;
}

int ADRNode::Compare(const VObject& other) const {
  const auto* o = dynamic_cast<const ADRNode*>(&other);
  if (o == nullptr) return VObject::Compare(other);
  if (m_start.GetPtu() != o->m_start.GetPtu()) return m_start.GetPtu() < o->m_start.GetPtu() ? -1 : 1;
  if (m_id != o->m_id) return m_id < o->m_id ? -1 : 1;
  return 0;
}
