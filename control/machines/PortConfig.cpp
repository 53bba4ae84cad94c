#include "control/machines/PortConfig.h"

#include <algorithm>
#include <string>

#include "base/DynamicNames.h"
#include "control/card/MultiPortCommProcessor.h"
#include "base/VArchive.h"

namespace {

constexpr int32_t kNameLength = 8;
constexpr int32_t kDescriptionLength = 64;

// Rack files create the port configuration by its class key.
const DynamicNames g_portConfig("PortConfig", [] { return Ptr<VObject>(new PortConfig()); });

void CopyInto(const char16_t* text, char16_t* out, int32_t length) {
  std::fill_n(out, length, u'\0');
  if (text == nullptr) return;
  for (int32_t i = 0; i < length - 1 && text[i] != 0; ++i) out[i] = text[i];
}

}  // namespace

PortConfig::PortConfig(MultiPortCommProcessor* processor)
    : m_processor(processor != nullptr ? processor : &PciCommsCard()) {}

void PortConfig::Serialize(VArchive& archive) {
  const bool storing = archive.IsStoring();
  for (int channel = 0; channel < plat::kCardChannels; ++channel) {
    char16_t name[kNameLength] = {}, description[kDescriptionLength] = {};
    if (storing) {
      CopyInto(m_processor->GetPortName(channel), name, kNameLength);
      CopyInto(m_processor->GetPortDescription(channel), description, kDescriptionLength);
    }
    archive.ArchiveString(name, kNameLength);
    archive.ArchiveString(description, kDescriptionLength);
    if (!storing) {
      name[kNameLength - 1] = 0;
      description[kDescriptionLength - 1] = 0;
      m_processor->SetPortName(channel, name);
      m_processor->SetPortDescription(channel, description);
    }
  }
}
