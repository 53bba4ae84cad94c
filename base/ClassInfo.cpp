#include "base/ClassInfo.h"

#include <cstring>

ClassInfo::ClassInfo(const char* className, ClassFactory factory) : m_factory(factory) {
  std::memset(m_name, 0, sizeof m_name);
  if (className != nullptr) std::strncpy(m_name, className, kNameField - 1);
}

const char* ClassInfo::GetClassName() const { return "ClassInfo"; }

Ptr<VObject> ClassInfo::CreateObject() const { return m_factory != nullptr ? m_factory() : Ptr<VObject>(); }

bool ClassInfo::operator==(const ClassInfo& other) const {
  return std::strncmp(m_name, other.m_name, kNameField) == 0;
}

bool ClassInfo::operator<(const ClassInfo& other) const {
  return std::strncmp(m_name, other.m_name, kNameField) < 0;
}
