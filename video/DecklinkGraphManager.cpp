#include "video/DecklinkGraphManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "platform/VideoOutputDevice.h"
#include "runtime/RegistryConfig.h"
#include "video/DecklinkSourceFilter.h"
#include "video/DecklinkSourceFilterAudioOutputPin.h"

namespace {
std::atomic<int64_t> g_runRequested{0};
std::atomic<int64_t> g_runReturned{0};
}  // namespace

DecklinkGraphManager::DecklinkGraphManager(plat::VideoOutputDevice* card, VAudioEngine* engine)
    : m_card(card), m_engine(engine) {}

DecklinkGraphManager::~DecklinkGraphManager() {
  if (m_card != nullptr) {
    m_card->Stop();
    m_card->SetFeeds(nullptr, nullptr);
  }
}

void DecklinkGraphManager::Sleep(int32_t ms) const {
  if (m_sleep) m_sleep(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t DecklinkGraphManager::RunRequestedMs() { return g_runRequested.load(); }

DecklinkSourceFilterOutputPin* DecklinkGraphManager::GetVideoPin() {
  return m_filter ? m_filter->GetVideoPin() : nullptr;
}

int32_t DecklinkGraphManager::BuildGraph() {
  const bool debug = ConfigCommandLineHas(u"-DSDEBUG");
  if (debug) LogMessage("BuildGraph - dump");
  const int64_t started = GetMillisecondTime();
  if (m_built) return kOk;
  if (m_card == nullptr) {
    LogMessage("Could not find decklinkVideoRenderer");
    return kMissing;
  }
  CreateSourceFilter();
  if (!m_filter) return kMissing;
  // The pins agree their formats with the card: the card takes the picture raster,
  // rate and channel count of the pins; the video pin sizes its pool.
  PushFormatToCard();
  if (!m_filter->GetVideoPin()->Connect()) {
    LogMessage("Serious error - could not connect the video output");
    m_filter.reset();
    return kMissing;
  }
  m_card->SetFeeds(m_filter->GetVideoPin(), m_filter->GetAudioPin());
  m_built = true;
  m_everBuilt = true;
  m_buildTime = GetMillisecondTime();
  if (debug) LogMessage("Build finished took %d", int(m_buildTime - started));
  return kOk;
}

void DecklinkGraphManager::PushFormatToCard() {
  if (m_card == nullptr || !m_filter) return;
  DecklinkSourceFilterOutputPin* pin = m_filter->GetVideoPin();
  plat::VideoOutputFormat format;
  format.width = pin->GetWidth();
  format.height = pin->GetHeight();
  format.bitDepth = pin->GetBitDepth();
  if (std::fabs(m_frameRate - 30000.0 / 1001.0) < 1e-6) format.rateNumerator = 30000, format.rateDenominator = 1001;
  else if (std::fabs(m_frameRate - 24000.0 / 1001.0) < 1e-6) format.rateNumerator = 24000, format.rateDenominator = 1001;
  else if (std::fabs(m_frameRate - 60000.0 / 1001.0) < 1e-6) format.rateNumerator = 60000, format.rateDenominator = 1001;
  else format.rateNumerator = int32_t(std::lround(m_frameRate * 1000.0)), format.rateDenominator = 1000;
  format.audioChannels = m_filter->GetAudioPin()->GetChannels();
  m_card->SetFormat(format);
}

void DecklinkGraphManager::CreateSourceFilter() {
  if (m_card != nullptr) m_card->SetFeeds(nullptr, nullptr);
  m_filter = std::make_unique<DecklinkSourceFilter>(m_engine);
  DecklinkSourceFilterOutputPin* pin = m_filter->GetVideoPin();
  if (m_playBufferCount != -1) pin->SetPlayBufferCount(m_playBufferCount);
  if (!pin->SetBitDepth(bitDepth)) LogMessage("ERROR - unknown bit depth %d", bitDepth);
  if (m_hdMode == 1) {
    pin->SetSize(1280, 720);
  } else if (m_hdMode == 2) {
    pin->SetSize(1920, 1080);
  } else if (m_frameRate != 25.0) {
    pin->SetSize(720, 486);
  } else {
    pin->SetSize(720, 576);
  }
  pin->SetFrameRate(m_hdMode == 0 && m_frameRate != 25.0 ? 30000.0 / 1001.0 : m_frameRate);
  m_filter->GetAudioPin()->SetFrameRate(m_frameRate);
  m_filter->GetAudioPin()->SetChannels(std::clamp(m_audioChannels, 2, 8));
}

void DecklinkGraphManager::ApplyFormat() {
  if (!m_filter) return;
  Stop();
  DecklinkSourceFilterOutputPin* pin = m_filter->GetVideoPin();
  if (!pin->SetBitDepth(bitDepth)) LogMessage("ERROR - unknown bit depth %d", bitDepth);
  pin->SetSize(m_width, m_height);
  pin->SetFrameRate(m_frameRate);
  m_filter->GetAudioPin()->SetFrameRate(m_frameRate);
  m_filter->GetAudioPin()->SetChannels(std::clamp(m_audioChannels, 2, 8));
  Run();
}

void DecklinkGraphManager::SetPal() {
  m_hdMode = 0, m_width = 720, m_height = 576, m_frameRate = 25.0;
  ApplyFormat();
}

void DecklinkGraphManager::SetNtsc() {
  m_hdMode = 0, m_width = 720, m_height = 486, m_frameRate = 30000.0 / 1001.0;
  ApplyFormat();
}

void DecklinkGraphManager::SetHd720(double rate) {
  m_hdMode = 1, m_width = 1280, m_height = 720, m_frameRate = rate;
  ApplyFormat();
}

void DecklinkGraphManager::SetHd1080(double rate) {
  m_hdMode = 2, m_width = 1920, m_height = 1080, m_frameRate = rate;
  ApplyFormat();
}

void DecklinkGraphManager::SetPlayBufferCount(int32_t n) {
  m_playBufferCount = n;
  if (!m_filter) return;
  Stop();
  m_filter->GetVideoPin()->SetPlayBufferCount(n);
  Run();
}

int32_t DecklinkGraphManager::Run() {
  if (!m_built) return kOk;
  m_graphState = 2;
  g_runRequested.store(GetMillisecondTime());
  m_card->Run();
  g_runReturned.store(GetMillisecondTime());
  return kOk;
}

int32_t DecklinkGraphManager::Stop() {
  if (!m_built) return kOk;
  m_graphState = 1;
  m_card->Stop();
  return kOk;
}

int32_t DecklinkGraphManager::Pause() {
  if (!m_built) return kOk;
  m_graphState = 3;
  m_card->Pause();
  return kOk;
}

bool DecklinkGraphManager::IsStopped() const {
  if (!m_built) return false;
  return m_card->GetState() == plat::VideoOutputDevice::State::kStopped;
}

int32_t DecklinkGraphManager::SetStopTime(int64_t t) {
  if (!m_built || !m_filter) return kPointer;
  m_stopTime = t;
  DecklinkSourceFilterOutputPin* video = m_filter->GetVideoPin();
  const int64_t stop = t == -1 ? video->GetSegmentStop() : t;
  video->ChangeStart(0, stop);
  m_filter->GetAudioPin()->ChangeStart(0, stop);
  return kOk;
}

bool DecklinkGraphManager::GetClockTimes(int64_t* videoClockTime, int64_t* graphPosition) const {
  if (!m_built || videoClockTime == nullptr || graphPosition == nullptr) return false;
  *videoClockTime = m_card->ReferenceTime();
  *graphPosition = m_card->StreamTime();
  return true;
}

int32_t DecklinkGraphManager::Shutdown() {
  m_built = false;
  if (!m_everBuilt) return kPointer;
  if (m_card != nullptr) {
    m_card->Stop();
    m_card->SetFeeds(nullptr, nullptr);
  }
  if (m_filter) m_filter->GetVideoPin()->FreeAllMediaSamples();
  else LogMessage("WARNING - could not get outpin to free media samples");
  m_filter.reset();
  LogMessage("DecklinkGraphManager::Shutdown");
  return kOk;
}
