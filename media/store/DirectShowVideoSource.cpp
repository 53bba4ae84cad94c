/*
 * Registers the class under its archive name and archives a single fixed-length name.
 */
#include "media/store/DirectShowVideoSource.h"

#include "base/DynamicNames.h"
#include "base/VArchive.h"

namespace {
const DynamicNames g_registration("DSVideoSource", [] { return Ptr<VObject>(new DirectShowVideoSource()); });
}  // namespace

DirectShowVideoSource::DirectShowVideoSource() = default;

DirectShowVideoSource::~DirectShowVideoSource() = default;

const char* DirectShowVideoSource::GetClassName() const { return "DSVideoSource"; }

void DirectShowVideoSource::Serialize(VArchive& archive) {
  archive.ArchiveChars(m_name, 260);
  // A loaded name may fill all 260 characters, so the last is forced to zero.
  m_name[259] = 0;
}
