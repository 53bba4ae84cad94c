/*
 * Works out the choices for an audio driver set-up and stores the ones taken. Choose opens a
 * device briefly, reads its channel counts, buffer sizes, rates and latency into the object, and
 * closes it again; the list helpers do the filtering and pick the selected entry. Apply does not
 * depend on Choose: it checks the size text by itself, then writes the shared
 * g_audioEngineSettings and saves them.
 */
#include "engines/AsioSetupValues.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/Log.h"
#include "base/VException.h"
#include "platform/WinText.h"
#include "runtime/RegistryConfig.h"

std::vector<int32_t> AsioSetupValues::ListBufferSizes(const plat::CallbackBufferSizes& s) {
  std::vector<int32_t> out;
  // Granularity 0 means one fixed size, so minimum and maximum are not looked at.
  if (s.granularity == 0) {
    if (s.preferred > 0) out.push_back(s.preferred);
    return out;
  }
  if (s.minimum <= 0 || s.maximum < s.minimum) return out;
  if (s.granularity == -1) {
    // Sizes double from the minimum: 48 to 200 gives 48, 96, 192. The 64-bit counter can pass a
    // maximum near the int32_t limit without overflowing.
    for (int64_t v = s.minimum; v <= s.maximum && out.size() < kMaxSizes; v *= 2) out.push_back(int32_t(v));
  } else if (s.granularity > 0) {
    for (int64_t v = s.minimum; v <= s.maximum && out.size() < kMaxSizes; v += s.granularity) {
      out.push_back(int32_t(v));
    }
  }
  return out;
}

std::vector<std::string> AsioSetupValues::DriverNames(const std::u16string& stored, int32_t* selected) {
  std::vector<std::string> names = {"default"};
  std::string name = plat::Utf16ToUtf8(stored.substr(0, std::min(stored.size(), kMaxDriverName)));
  // Index 0 is "default", which also stands for an empty stored name.
  if (selected != nullptr) *selected = 0;
  if (!name.empty() && name != "default") {
    names.push_back(name);
    if (selected != nullptr) *selected = 1;
  }
  return names;
}

// The stored size wins over the preferred one, and -1 means neither is offered. With sizes 64,
// 128, 256, stored 100 and preferred 128, the result is index 1.
int32_t AsioSetupValues::ChooseBufferSize(const std::vector<int32_t>& sizes, int32_t stored, int32_t preferred) {
  for (int32_t wanted : {stored, preferred}) {
    const auto it = std::find(sizes.begin(), sizes.end(), wanted);
    if (it != sizes.end()) return int32_t(it - sizes.begin());
  }
  return -1;
}

std::vector<double> AsioSetupValues::ListSampleRates(const plat::CallbackAudio& device, double current) {
  std::vector<double> out;
  for (double rate : {current, 32000.0, 44100.0, 48000.0, 96000.0}) {
    // The current rate comes first, so this drops its second appearance among the fixed rates.
    if (rate <= 0.0 || std::find(out.begin(), out.end(), rate) != out.end()) continue;
    if (device.CanSampleRate(rate)) out.push_back(rate);
  }
  return out;
}

std::string AsioSetupValues::SizeText(int32_t size) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(size));
  return text;
}

std::string AsioSetupValues::RateText(double rate) {
  char text[64];
  std::snprintf(text, sizeof text, "%lf", rate);
  return text;
}

// Returns true or throws, never false. When opening fails, the earlier values stay as they were.
bool AsioSetupValues::Choose(const std::string& driver, const DeviceFactory& factory) {
  const std::string server = driver == "default" ? std::string() : driver;
  std::unique_ptr<plat::CallbackAudio> device = factory ? factory(server) : plat::CreateJackCallbackAudio(server);
  std::string error;
  if (!device || !device->Open("orvixzet-setup", 2, 2, error)) {
    LogMessage("AsioSetupValues - %s", error.c_str());
    throw NonFatalException(__LINE__, __FILE__, u"ERROR", u"ASIO Driver could not be initialised");
  }
  inputs = int32_t(device->InputCount());
  outputs = int32_t(device->OutputCount());
  if (inputs + outputs == 0) {
    throw NonFatalException(__LINE__, __FILE__, u"ERROR", u"Selected Driver has no inputs or outputs.");
  }
  const plat::CallbackBufferSizes offered = device->BufferSizes();
  sizes = ListBufferSizes(offered);
  selectedSize = ChooseBufferSize(sizes, g_audioEngineSettings.bufferSize, offered.preferred);
  const double rate = double(device->SampleRate());
  rates = ListSampleRates(*device, rate);
  // A period of 1024 frames plus 1024 of output latency at 48000 gives 42.67, rounded to 43 ms.
  latencyMs = rate > 0.0 ? int32_t(std::lround(double(device->PeriodFrames() + device->Latencies().output) * 1000.0 / rate))
                         : 0;
  device->Close();
  return true;
}

bool AsioSetupValues::Apply(const std::u16string& driver, const std::string& bufferSizeText) {
  errno = 0;
  char* end = nullptr;
  const long size = std::strtol(bufferSizeText.c_str(), &end, 10);
  // The whole text must be a number from 1 to 2^24, so "256x" is refused before any setting
  // changes.
  if (bufferSizeText.empty() || end == nullptr || *end != '\0' || errno != 0 || size < 1 || size > (1L << 24)) {
    return false;
  }
  g_audioEngineSettings.bufferSize = int32_t(size);
  auto& field = g_audioEngineSettings.driverName;
  // Clearing first keeps the tail of a longer old name from surviving, as the copy adds no
  // terminator.
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy_n(driver.begin(), std::min(driver.size(), kMaxDriverName), field);
  SaveAudioEngineConfig();
  return true;
}
