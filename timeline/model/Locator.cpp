/*
 * Keeps a mark's fixed-size name zero-terminated whether it is set or loaded, and defines its
 * archive order and its sort order.
 */
#include "timeline/model/Locator.h"

#include <algorithm>

#include "base/DynamicNames.h"
#include "base/VArchive.h"

namespace {
const DynamicNames g_locatorName("Locator", [] { return Ptr<VObject>(new Locator()); });
}

Locator::Locator() = default;
Locator::~Locator() = default;

void Locator::SetName(const char16_t* name) {
  int i = 0;
  if (name != nullptr) {
    for (; i < kNameLength - 1 && name[i] != 0; ++i) m_name[i] = name[i];
  }
  // Clears the whole tail, so a shorter name leaves nothing of the old one; null empties the name.
  std::fill(m_name + i, m_name + kNameLength, char16_t(0));
}

void Locator::Serialize(VArchive& archive) {
  archive.Archive(m_time);
  archive.ArchiveString(m_name, kNameLength);
  if (!archive.IsStoring()) m_name[kNameLength - 1] = 0;
  // Older archives leave both fields as constructed: number -1, kind 0, or 1 for a video locator.
  if (archive.GetVersion() >= 70) {
    archive.Archive(m_number);
    archive.Archive(m_kind);
  }
}

int Locator::Compare(const VObject& other) const {
  const auto* o = dynamic_cast<const Locator*>(&other);
  if (o == nullptr) return VObject::Compare(other);
  if (m_time.GetPtu() != o->m_time.GetPtu()) return m_time.GetPtu() < o->m_time.GetPtu() ? -1 : 1;
  for (int i = 0; i < kNameLength; ++i) {
    if (m_name[i] != o->m_name[i]) return m_name[i] < o->m_name[i] ? -1 : 1;
    if (m_name[i] == 0) break;
  }
  // Number, kind and slot don't count: a plain and a video locator with equal time and name
  // compare equal.
  return 0;
}

VideoLocator::VideoLocator() { m_kind = 1; }
VideoLocator::~VideoLocator() = default;

void VideoLocator::Serialize(VArchive& archive) {
  Locator::Serialize(archive);
  archive.Archive(m_slot);
}
