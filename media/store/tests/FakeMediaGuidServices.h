// A media-guid services double: counter values in memory, failures on request.
#pragma once

#include <optional>
#include <string>

#include "media/store/MediaGuid.h"
#include "media/store/MediaGuidServices.h"

// Stands in as the process's media-guid services for as long as it lives. Construction and
// destruction both reset the guid state, so no count is carried from one test to the next, and an
// accepted write lands in the same counter that later reads return.
class FakeMediaGuidServices : public MediaGuidServices {
 public:
  FakeMediaGuidServices() {
    mediaguiddetail::ResetForTest();
    SetMediaGuidServices(this);
  }
  ~FakeMediaGuidServices() override {
    SetMediaGuidServices(nullptr);
    mediaguiddetail::ResetForTest();
  }

  ReadResult ReadCounter(uint32_t& value, int& error, int& size) override {
    // Checked before the counter, so it wins even when a value is set.
    if (unreadable) {
      error = 13;
      size = 2;
      return ReadResult::kUnreadable;
    }
    if (!counter) return ReadResult::kNoKey;
    value = *counter;
    return ReadResult::kRead;
  }
  bool WriteCounter(uint32_t value) override {
    // Counts refused writes too.
    ++writes;
    if (failWrites) return false;
    counter = value;
    return true;
  }
  bool ReadConfiguredMachineNumber(uint32_t& number) override {
    if (!machineNumber) return false;
    number = *machineNumber;
    return true;
  }

  std::optional<uint32_t> counter;
  std::optional<uint32_t> machineNumber;
  bool unreadable = false;
  bool failWrites = false;
  int writes = 0;
};
