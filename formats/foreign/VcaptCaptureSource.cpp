/*
 * Adapts a VCAPT engine to the plat::CaptureSource interface. Open builds and configures a fresh
 * engine and registers two static functions with it; these find the object again through the user
 * pointer and pass each sample to the installed callbacks under m_callbackLock. The callbacks live
 * in this object rather than in the engine, so they may be set before Open and they survive Close.
 * InstallVcaptCapture hands the maker of such sources to DSVideoEngine.
 */
#include "formats/foreign/VcaptCaptureSource.h"

#include <cmath>
#include <mutex>

#include "base/Log.h"
#include "engines/DSVideoEngine.h"
#include "formats/foreign/VCAPT.h"
#include "formats/foreign/VCAPT_IMPL.h"
#include "platform/CaptureDevices.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "video/DecklinkPresence.h"

namespace {

// Only the first GUID field is compared. Any other subtype returns that field itself, which holds
// the FourCC in DirectShow subtypes built from one, such as YUY2.
uint32_t FourCCOfSubtype(const GUID& subtype) {
  if (subtype.Data1 == 0xe436eb7d) return plat::FourCC("RGB3");
  if (subtype.Data1 == 0xe436eb7e) return plat::FourCC("RGB4");
  if (subtype.Data1 == 0xe436eb7c) return plat::FourCC("RGB5");
  return subtype.Data1;
}

class VcaptCaptureSource final : public plat::CaptureSource {
 public:
  explicit VcaptCaptureSource(std::u16string device) : m_device(std::move(device)) {}
  // Closes the engine while the lock and the callbacks still exist. Members are destroyed in
  // reverse order, so without this they would be gone before m_engine.
  ~VcaptCaptureSource() override { Close(); }

  bool Open(const plat::CaptureAudioFormat& audio, int32_t rateNumerator, int32_t rateDenominator,
            std::string& error) override {
    Close();
    m_engine = VCAPT::Create(true, ConfigCommandLineHas(u"-10"), HasDecklinkVideoRender(), kVcaptVersion);
    if (!m_engine) {
      error = "no capture engine";
      return false;
    }
    m_engine->ClearControls();
    // 30000 over 1001 gives about 29.97; a zero denominator gives 0.0 instead of a division by
    // zero.
    m_engine->SetFrameRate(rateDenominator != 0 ? double(rateNumerator) / double(rateDenominator) : 0.0);
    const AudioEngineSettings& a = g_audioEngineSettings;
    // A channel count of 0 turns the device index into -1. The record level is passed in
    // hundredths: 0.75 becomes 75.
    int audioParameters[5] = {a.captureNumChannels > 0 ? a.captureDeviceIndex : -1, a.captureDeviceSrc, 0,
                              int(std::lround(a.captureRecordLevel * 100.0)), a.captureAudioOffset};
    m_engine->configaction(1, false, audioParameters, nullptr);
    m_engine->SetAudioFormat(audio.channels, audio.rate, audio.bits);
    const VideoSettings& v = g_videoSettings;
    int device = v.captureDevice;
    const std::vector<std::u16string> names = plat::ListVideoCaptureDevices();
    // The position in this list is the device index handed to the engine. The loop runs to the
    // end, so of two devices with the same name the later one is taken.
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == m_device) device = int(i);
    int videoParameters[5] = {device, v.captureDeviceSrc, v.captureDeviceFormat, v.captureDeviceSize,
                              v.captureDeviceInput};
    char16_t name[kVcaptDeviceNameLength] = {};
    // Both tests must pass: a nonzero answer and an engine that reports itself open. On failure
    // the engine is dropped, so IsOpen answers false and Engine null.
    if (m_engine->configaction(0, false, videoParameters, name) == 0 || !m_engine->IsOpen()) {
      error = "failed to set up the capture card " + plat::Utf16ToUtf8(m_device);
      m_engine.reset();
      return false;
    }
    // Registered only once the setup has succeeded. The engine keeps a plain pointer to this
    // object, which owns it and closes it before going away.
    m_engine->SetAudioCallback(&VcaptCaptureSource::OnAudio, this);
    m_engine->SetVideoCallback(&VcaptCaptureSource::OnVideo, this);
    return true;
  }
  bool IsOpen() const override { return m_engine && m_engine->IsOpen(); }
  void Close() override {
    // Makes repeated calls harmless; Open and the destructor both rely on that.
    if (!m_engine) return;
    m_engine->close();
    m_engine.reset();
  }
  void SetCallbacks(plat::CaptureVideoCallback video, plat::CaptureAudioCallback audio) override {
    // Waits for a callback in progress, so the old one is no longer running when this returns. A
    // callback must not call SetCallbacks itself: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_callbackLock);
    m_video = std::move(video);
    m_audio = std::move(audio);
  }
  bool Run(bool run) override {
    if (!m_engine) return false;
    // Asking for the state the engine is already in succeeds without touching it. Otherwise a
    // negative answer from the engine means failure.
    if (m_engine->IsRunning() == run) return true;
    return m_engine->run(run) >= 0;
  }
  bool IsRunning() const override { return m_engine && m_engine->IsRunning(); }
  plat::CaptureStatistics GetStatistics() const override {
    plat::CaptureStatistics s;
    CaptureStatisticsBlock block;
    // The block carries its own size, which is filled in before the call. Without an engine, or
    // when it answers 0, the default statistics are returned.
    block.size = sizeof block;
    if (m_engine && m_engine->GetStatistics(&block) != 0) {
      s.framesCaptured = block.received;
      s.framesDropped = block.dropped;
    }
    return s;
  }
  plat::CaptureVideoFormat GetVideoFormat() const override {
    plat::CaptureVideoFormat f;
    GUID subtype{};
    CaptureBitmapInfoHeader header;
    if (m_engine && m_engine->GetVideoFormat(&subtype, &header) != 0) {
      f.subtype = FourCCOfSubtype(subtype);
      f.width = header.biWidth;
      f.height = header.biHeight;
      f.bitsPerPixel = header.biBitCount;
    }
    return f;
  }
  // Answers 0 whenever capture is not running, so 0 does not mark a point in time.
  int64_t GetClock() const override { return m_engine && m_engine->IsRunning() ? m_engine->GetDirectSoundClock() : 0; }
  std::string Name() const override { return "capture:" + plat::Utf16ToUtf8(m_device); }

  VCAPT* Engine() { return m_engine.get(); }

 private:
  // Runs the callback with the lock held, so a slow callback also delays audio samples and
  // SetCallbacks. A sample without info gets time 0.
  static void OnVideo(void* user, uint8_t* data, int32_t length, const CaptureSampleInfo* info) {
    auto* self = static_cast<VcaptCaptureSource*>(user);
    std::lock_guard<std::mutex> lock(self->m_callbackLock);
    if (self->m_video) self->m_video(data, length, info != nullptr ? info->streamStart : 0);
  }
  static void OnAudio(void* user, uint8_t* data, int32_t length, const CaptureSampleInfo* info) {
    auto* self = static_cast<VcaptCaptureSource*>(user);
    std::lock_guard<std::mutex> lock(self->m_callbackLock);
    if (self->m_audio) self->m_audio(data, length, info != nullptr ? info->streamStart : 0);
  }

  std::u16string m_device;
  std::unique_ptr<VCAPT> m_engine;
  std::mutex m_callbackLock;
  plat::CaptureVideoCallback m_video;
  plat::CaptureAudioCallback m_audio;
};

}  // namespace

std::unique_ptr<plat::CaptureSource> CreateVcaptCaptureSource(const std::u16string& device) {
  return std::make_unique<VcaptCaptureSource>(device);
}

// The source keeps ownership: the pointer is invalid once the source is closed, reopened or
// destroyed. A null source gives null.
VCAPT* GetVcaptEngine(plat::CaptureSource* source) {
  auto* vcapt = dynamic_cast<VcaptCaptureSource*>(source);
  return vcapt != nullptr ? vcapt->Engine() : nullptr;
}

void InstallVcaptCapture(bool on) {
  DSVideoEngine::SetVideoCaptureFactory(on ? DSVideoEngine::VideoCaptureFactory(CreateVcaptCaptureSource)
                                           : DSVideoEngine::VideoCaptureFactory());
}

void ReleaseCaptureDevices() { VCAPT_IMPL::ReleaseSharedFilters(); }
