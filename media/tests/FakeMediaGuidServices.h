// A media-guid services double: counter values in memory, failures on request.
#pragma once

#include <map>
#include <string>

#include "media/MediaGuid.h"
#include "media/MediaGuidServices.h"

// Constructing one installs it as the media-guid services and destroying it installs nullptr, so a
// single instance has to outlive the code under test.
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

  // The unreadable flag wins over stored values and reports fixed error and size figures. A
  // missing name leaves value, error and size as the caller set them.
  ReadResult ReadCounterValue(const char16_t* valueName, uint32_t& value, int& error, int& size) override {
    if (unreadable) {
      error = 13;
      size = 2;
      return ReadResult::kUnreadable;
    }
    const auto it = values.find(valueName);
    if (it == values.end()) return ReadResult::kNoKey;
    value = it->second;
    return ReadResult::kRead;
  }
  bool WriteCounterValue(const char16_t* valueName, uint32_t value) override {
    // Counted before the failure check, so refused attempts count too.
    ++writes;
    if (failWrites) return false;
    values[valueName] = value;
    return true;
  }
  std::u16string GetBaseFolder() override { return u"D:\\Base"; }

  std::map<std::u16string, uint32_t> values;
  bool unreadable = false;
  bool failWrites = false;
  int writes = 0;
};
