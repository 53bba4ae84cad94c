/*
 * Hands out the installed services, or an in-memory fallback when none are installed. The fallback
 * guards its values with a mutex, while the installed pointer is atomic and swapped without it.
 */
#include "media/MediaGuidServices.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

// Keeps the values for the life of the process only.
class ProcessMediaGuidServices : public MediaGuidServices {
 public:
  ReadResult ReadCounterValue(const char16_t* valueName, uint32_t& value, int& error, int& size) override {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_values.find(valueName);
    // A name never written reports kNoKey and leaves the three output arguments untouched.
    if (it == m_values.end()) return ReadResult::kNoKey;
    value = it->second;
    error = 0;
    size = 4;
    return ReadResult::kRead;
  }
  bool WriteCounterValue(const char16_t* valueName, uint32_t value) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_values[valueName] = value;
    return true;
  }
  std::u16string GetBaseFolder() override { return u"C:\\Quillon"; }

 private:
  std::mutex m_lock;
  std::map<std::u16string, uint32_t> m_values;
};

std::atomic<MediaGuidServices*> g_installed{nullptr};

}  // namespace

MediaGuidServices& GetMediaGuidServices() {
  // Created on the first call and never deleted, so references to it stay valid through shutdown.
  static ProcessMediaGuidServices* own = new ProcessMediaGuidServices;
  // Loaded once, so the null test and the dereference see the same pointer.
  MediaGuidServices* installed = g_installed.load();
  return installed != nullptr ? *installed : *own;
}

void SetMediaGuidServices(MediaGuidServices* services) { g_installed.store(services); }
