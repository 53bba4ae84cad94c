#include "video/GenericVideoDatasink.h"

#include <cerrno>

#include "base/DFile.h"
#include "base/Log.h"
#include "media/store/DataSourceDevices.h"

GenericVideoDatasink::GenericVideoDatasink() = default;

GenericVideoDatasink::GenericVideoDatasink(const char16_t* folder) { SetFolder(folder); }

GenericVideoDatasink::~GenericVideoDatasink() = default;

void GenericVideoDatasink::SetSource(const Ptr<VDataSourceDevice>& device) { m_device = device; }

Ptr<VDataSourceDevice> GenericVideoDatasink::GetSource() { return m_device; }

int64_t GenericVideoDatasink::SpaceAvailable() {
  errno = 0;
  const int64_t space = DFile::SpaceAvailableInFolder(m_folder.c_str());
  if (space < 0)
    LogMessage("GenericVideoDatasink::SpaceAvailable - Could not retrieve free drive space. Error = %d", errno);
  return space < 0 ? -1 : space;
}

void GenericVideoDatasink::SetFolder(const char16_t* folder) {
  m_folder = folder != nullptr ? folder : u"";
  while (!m_folder.empty() && (m_folder.back() == u'\\' || m_folder.back() == u'/')) m_folder.pop_back();
}
