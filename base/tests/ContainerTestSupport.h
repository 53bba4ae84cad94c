// Shared pieces of the container tests: an element class with an integer key, a log
// capture, and a check of the exception record a container raises.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "base/VArchive.h"
#include "base/VException.h"
#include "base/VObject.h"
#include "platform/DebugOutput.h"
#include "platform/WinText.h"

namespace testing_support {

/// An element ordered by its key; registered as "TestKey" so archives can create it.
class Key : public VObject {
 public:
  Key() = default;
  explicit Key(int value) : value(value) {}
  const char* GetClassName() const override { return "TestKey"; }
  void Serialize(VArchive& archive) override { archive.Archive(value); }
  int Compare(const VObject& other) const override {
    const int theirs = static_cast<const Key&>(other).value;
    return value < theirs ? -1 : (value > theirs ? 1 : 0);
  }
  bool operator<(const Key& other) const { return value < other.value; }
  bool operator==(const Key& other) const { return value == other.value; }
  Ptr<Key> Clone() const { return Ptr<Key>(new Key(value)); }
  /// For buckets of a hash table: the key itself, as unsigned.
  uint32_t GetHashValue() const { return static_cast<uint32_t>(value); }

  int32_t value = 0;
};

inline Ptr<Key> K(int value) { return Ptr<Key>(new Key(value)); }

/// Collects the lines written to the debugger channel while it lives.
class LogCapture {
 public:
  LogCapture() {
    plat::SetDebugOutputSink([this](std::string_view text) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_text.append(text);
    });
  }
  ~LogCapture() { plat::SetDebugOutputSink({}); }
  std::string Text() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
  }
  bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::string m_text;
};

/// Runs `action` and checks that it raises the container error (source, line, text).
inline void ExpectContainerError(const std::function<void()>& action, const char* source, int line,
                                 const std::u16string& message) {
  try {
    action();
    ADD_FAILURE() << "expected error " << source << " " << line;
  } catch (const NonFatalException& e) {
    EXPECT_EQ(plat::Utf16ToUtf8(plat::WideView(e.GetSourceFile())), source);
    EXPECT_EQ(e.GetLine(), line);
    EXPECT_EQ(plat::Utf16ToUtf8(plat::WideView(e.GetMessage())), plat::Utf16ToUtf8(message));
    EXPECT_EQ(plat::Utf16ToUtf8(plat::WideView(e.GetKind())), "ERROR");
  }
}

}  // namespace testing_support
