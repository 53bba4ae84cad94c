#include "engines/AudioStreamServices.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "platform/WinText.h"
#include "runtime/RegistryConfig.h"
#include "runtime/ConfigSection.h"
#include "runtime/RegistryProfile.h"

AudioStreamServices::AudioStreamServices(Factory factory) : m_factory(std::move(factory)) {
  LogMessage("AudioStreamServices::AudioStreamServices\r\n");
}

AudioStreamServices::~AudioStreamServices() {
  LogMessage("AudioStreamServices::~AudioStreamServices\n\r");
  if (m_device) m_device->Close();
}

bool AudioStreamServices::Initialize(uint32_t rate, uint32_t frames) {
  LogMessage("AudioStreamServices::Initialize\r\n");
  if (m_device && m_device->IsOpen()) return true;
  m_device = m_factory ? m_factory() : CreateDefaultDevice();
  if (!m_device) {
    LogMessage("ERROR: Unable to create the output device\n\r");
    return false;
  }
  std::string error;
  if (!m_device->Open(rate, 2, frames, error)) {
    LogMessage("ERROR: Unable to open %s: %s\n\r", m_device->Name().c_str(), error.c_str());
    m_device.reset();
    return false;
  }
  return true;
}

std::unique_ptr<plat::RingOutput> AudioStreamServices::CreateDefaultDevice() {
  if (ConfigCommandLineHas(u"-NSD")) {
    return plat::CreateSimRingOutput(
        [] {
          ClockSource& clock = CurrentClock();
          const int64_t f = clock.CounterFrequency();
          return f > 0 ? int64_t((__int128)clock.Counter() * 1000000000 / f) : clock.TickCount() * 1000000;
        },
        {});
  }
  const std::u16string name = ConfigProfile().GetProfileString(u"Audio Engine", u"AlsaDevice", u"default");
  return plat::CreateAlsaRingOutput(plat::Utf16ToUtf8(name));
}
