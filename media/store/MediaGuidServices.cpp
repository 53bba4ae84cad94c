/*
 * Gives identity allocation its stored counter and configured machine number, by default from the
 * registry's machine hive. GetMediaGuidServices hands out the installed implementation, or the
 * registry one when none is installed. The base class can reserve counter values with just
 * ReadCounter and WriteCounter, in two calls; the registry class overrides this with one update of
 * the value.
 */
#include "media/store/MediaGuidServices.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "platform/RegistryStore.h"

namespace {

// System error codes of a value that cannot be read.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorInvalidData = 13;

// The size in bytes that a stored value would occupy.
int StoredSize(const plat::reg::Value& v) {
  switch (v.kind) {
    case plat::reg::ValueKind::Dword:
      return 4;
    case plat::reg::ValueKind::String:
      // Counts the terminator and two bytes per UTF-16 unit: "abc" gives 8.
      return static_cast<int>((v.text.size() + 1) * 2);
    case plat::reg::ValueKind::Binary:
      return static_cast<int>(v.bytes.size());
  }
  return 0;
}

class RegistryMediaGuidServices : public MediaGuidServices {
 public:
  ReadResult ReadCounter(uint32_t& value, int& error, int& size) override {
    plat::reg::Store& machine = plat::reg::Store::Get(plat::reg::Hive::Machine);
    // A missing key is a result of its own, apart from a key whose value is missing or of another
    // type; only the latter two fill `error` and `size`.
    if (!machine.KeyExists(kMediaGuidCounterKey)) return ReadResult::kNoKey;
    const std::optional<plat::reg::Value> stored = machine.GetValue(kMediaGuidCounterKey, kMediaGuidCounterValue);
    if (!stored) {
      error = kErrorFileNotFound;
      size = 0;
      return ReadResult::kUnreadable;
    }
    if (stored->kind != plat::reg::ValueKind::Dword) {
      error = kErrorInvalidData;
      size = StoredSize(*stored);
      return ReadResult::kUnreadable;
    }
    value = stored->dword;
    return ReadResult::kRead;
  }

  bool WriteCounter(uint32_t value) override {
    return plat::reg::Store::Get(plat::reg::Hive::Machine).SetDword(kMediaGuidCounterKey, kMediaGuidCounterValue, value);
  }

  bool ReserveCounter(uint32_t floor, uint32_t count, uint32_t& start) override {
    // Gives the caller a defined start even if the update never reaches the callback.
    start = floor;
    uint32_t stored = 0;
    const bool saved = plat::reg::Store::Get(plat::reg::Hive::Machine)
                           .UpdateDword(kMediaGuidCounterKey, kMediaGuidCounterValue,
                                        [&](std::optional<uint32_t> value) {
                                          // The start is chosen from the very value being
                                          // replaced. Stored 100, floor 120 and count 10 give
                                          // start 120 and store 130; with 200 stored, start is 200
                                          // and 210 is stored. An absent value counts as 0.
                                          start = std::max(value.value_or(0), floor);
                                          return start + count;
                                        },
                                        &stored);
    return saved;
  }

  bool ReadConfiguredMachineNumber(uint32_t& number) override {
    const std::optional<uint32_t> stored =
        plat::reg::Store::Get(plat::reg::Hive::Machine).GetDword(kMachineNumberKey, kMachineNumberValue);
    // Without a configured number, `number` stays untouched.
    if (!stored) return false;
    number = *stored;
    return true;
  }
};

std::atomic<MediaGuidServices*> g_installed{nullptr};

}  // namespace

bool MediaGuidServices::ReserveCounter(uint32_t floor, uint32_t count, uint32_t& start) {
  start = floor;
  uint32_t value = 0;
  int error = 0;
  int size = 0;
  // A missing key or unreadable value is no error here: the reservation then starts at the floor,
  // and the write decides the result.
  if (ReadCounter(value, error, size) == ReadResult::kRead) start = std::max(value, floor);
  return WriteCounter(start + count);
}

namespace {

}  // namespace

MediaGuidServices& GetMediaGuidServices() {
  // It is never deleted, so code that runs during static destruction can still use it.
  static RegistryMediaGuidServices* own = new RegistryMediaGuidServices;  // lives to the end of the process
  MediaGuidServices* installed = g_installed.load();
  return installed != nullptr ? *installed : *own;
}

// Only the pointer is kept: the caller still owns the object and must keep it alive while it is
// installed or in use. Null brings back the registry implementation.
void SetMediaGuidServices(MediaGuidServices* services) { g_installed.store(services); }
