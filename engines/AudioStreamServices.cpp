#include "engines/AudioStreamServices.h"

#include <filesystem>
#include <mutex>

#include "base/Clock.h"
#include "base/Log.h"
#include "media/audio/waveFileWriter.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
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

namespace {

int64_t ClockNanoseconds() {
  ClockSource& clock = CurrentClock();
  const int64_t f = clock.CounterFrequency();
  return f > 0 ? int64_t((__int128)clock.Counter() * 1000000000 / f) : clock.TickCount() * 1000000;
}

/// The simulated device, keeping what it plays in a WAV file (32-bit float, the
/// device's channels): written beside FILE under its partial name while open and put in
/// place of FILE when the device closes, so a file that is there is always whole.
class PlayoutFileRing : public plat::RingOutput {
 public:
  explicit PlayoutFileRing(std::string path) : m_path(std::move(path)), m_partial(plat::PartialFileFor(m_path)) {
    m_device = plat::CreateSimRingOutput(ClockNanoseconds, [this](const float* samples, uint32_t frames) {
      std::lock_guard<std::mutex> lock(m_writerLock);
      if (m_writer && !m_writer->WriteSamples(const_cast<float*>(samples), frames, 4)) m_failed = true;
    });
  }
  ~PlayoutFileRing() override { Close(); }

  bool Open(uint32_t rate, uint32_t channels, uint32_t frames, std::string& error) override {
    {
      std::lock_guard<std::mutex> lock(m_writerLock);
      m_writer = std::make_unique<waveFileWriter>();
      m_failed = false;
      if (!m_writer->Create(waveFileWriter::kPlain, plat::Utf8ToUtf16(m_partial).c_str(), rate, 4,
                            int32_t(channels))) {
        m_writer.reset();
        error = "cannot write the play-out file " + m_path;
        return false;
      }
    }
    return m_device->Open(rate, channels, frames, error);
  }
  void Close() override {
    m_device->Close();
    std::lock_guard<std::mutex> lock(m_writerLock);
    if (!m_writer) return;
    const bool closed = m_writer->Close();
    m_writer.reset();
    bool placed = false;
    if (closed && !m_failed) {
      placed = plat::ReplaceWithFile(m_partial, m_path);
    } else {
      std::error_code ec;
      std::filesystem::remove(m_partial, ec);
    }
    if (!placed) LogMessage("The play-out file %s could not be written", m_path.c_str());
  }
  bool IsOpen() const override { return m_device->IsOpen(); }
  uint32_t BufferFrames() const override { return m_device->BufferFrames(); }
  uint32_t Channels() const override { return m_device->Channels(); }
  bool Start() override { return m_device->Start(); }
  bool Stop() override { return m_device->Stop(); }
  bool IsRunning() const override { return m_device->IsRunning(); }
  bool GetStatus(plat::RingStatus& status) override { return m_device->GetStatus(status); }
  int64_t Write(const float* interleaved, uint32_t frames) override { return m_device->Write(interleaved, frames); }
  std::string Name() const override { return "sim:" + m_path; }

 private:
  std::string m_path;
  std::string m_partial;  // the file while it is written
  std::unique_ptr<plat::RingOutput> m_device;
  std::mutex m_writerLock;
  std::unique_ptr<waveFileWriter> m_writer;
  bool m_failed = false;
};

}  // namespace

std::unique_ptr<plat::RingOutput> AudioStreamServices::CreateDefaultDevice() {
  if (ConfigCommandLineHas(u"-NSD")) {
    const std::u16string file = ConfigProfile().GetProfileString(u"Audio Engine", u"SimulatedOutputFile", u"");
    if (!file.empty()) return std::make_unique<PlayoutFileRing>(plat::ToNativePath(std::u16string_view(file)));
    return plat::CreateSimRingOutput(ClockNanoseconds, {});
  }
  const std::u16string name = ConfigProfile().GetProfileString(u"Audio Engine", u"AlsaDevice", u"default");
  return plat::CreateAlsaRingOutput(plat::Utf16ToUtf8(name));
}
