// Helpers of the studio-model tests: a started store, a private debug log read back as
// text, and subscribers and handlers that record their calls.
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "mixer/IntParameterHandler.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelSubscriber.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"

/// One call a recording subscriber received.
struct StudioCall {
  int32_t module, channel, parameter;
  // Wide enough for the 64-bit values of PtuSubscriber; the int calls widen into it.
  int64_t value;
  // Filled by int calls only; time and text calls leave it 0, and text calls leave value 0 as
  // well.
  int32_t property;
  std::u16string text;
  bool operator==(const StudioCall&) const = default;
};

// Keeps the calls of all three kinds in one list, in the order they took the lock, so a test can
// check the order across kinds.
class RecordingSubscriber : public StudioModelSubscriber {
 public:
  void IntSubscriber(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back({module, channel, parameter, value, property, {}});
  }
  void PtuSubscriber(int32_t module, int32_t channel, int32_t parameter, int64_t value) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back({module, channel, parameter, value, 0, {}});
  }
  void TextSubscriber(int32_t module, int32_t channel, int32_t parameter, const char16_t* text) override {
    std::lock_guard<std::mutex> lock(m_lock);
    // The characters are copied into the record, so they stay readable after the caller's buffer
    // changes. The pointer must not be null.
    m_calls.push_back({module, channel, parameter, 0, 0, text});
  }
  std::vector<StudioCall> Calls() {
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns a copy, so the caller can walk it while further calls arrive.
    return m_calls;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.clear();
  }

 private:
  std::mutex m_lock;
  std::vector<StudioCall> m_calls;
};

/// A handler that records its calls and refuses what it is told to.
class RecordingHandler : public IntParameterHandler {
 public:
  bool ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) override {
    // The call is recorded before the answer is given, so refused changes appear in the list too.
    // These lists have no lock: read them on the calling thread or after joining it.
    validated.push_back({module, channel, parameter, value, 0, {}});
    return acceptValidate;
  }
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override {
    actuated.push_back({module, channel, parameter, value, property, {}});
    return acceptActuate;
  }
  char16_t* ParameterToText(int32_t, int32_t value, char16_t* text) override {
    const std::u16string t = u"v" + plat::Utf8ToUtf16(std::to_string(value));
    // The extra 1 copies the terminating zero. The caller's buffer must have room for it: -1000
    // becomes v-1000, which takes 7 units.
    std::copy(t.c_str(), t.c_str() + t.size() + 1, text);
    return text;
  }
  bool acceptValidate = true;
  bool acceptActuate = true;
  std::vector<StudioCall> validated;
  std::vector<StudioCall> actuated;
};
