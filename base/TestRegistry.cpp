/*
 * Collects test registrations and runs those that a command line names. Constructing a
 * registration adds its own address to one process-wide list; the runner walks that list in
 * registration order, filtering by kind and then by switch. A mutex guards each access to the list
 * but is not held while a test runs.
 */
#include "base/TestRegistry.h"

#include <mutex>
#include <vector>

#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "platform/ProcessInfo.h"

namespace {
constexpr const char* kRule = "-----------------------------------------------------------";  // 59
}

TestRegistration::TestRegistration(TestFunction test, const char* description, const char* switchText, int32_t kind)
    : m_test(test), m_description(description), m_switch(switchText), m_kind(kind) {
  TestRegistry::Get().Add(this);
}

struct TestRegistry::Impl {
  mutable std::mutex lock;
  std::vector<TestRegistration*> tests;
};

TestRegistry& TestRegistry::Get() {
  // Built on first use, so registrations made during static initialization find it ready whatever
  // the order of the source files.
  static TestRegistry* registry = new TestRegistry;  // never destroyed
  return *registry;
}

TestRegistry::TestRegistry() : m_impl(new Impl) { m_impl->tests.reserve(10); }

void TestRegistry::Add(TestRegistration* registration) {
  std::lock_guard<std::mutex> hold(m_impl->lock);
  // Only the pointer is kept, so a registration must outlive every later use of the registry.
  m_impl->tests.push_back(registration);
}

int TestRegistry::GetCount() const {
  std::lock_guard<std::mutex> hold(m_impl->lock);
  return static_cast<int>(m_impl->tests.size());
}

const TestRegistration* TestRegistry::GetAt(int index) const {
  std::lock_guard<std::mutex> hold(m_impl->lock);
  if (index < 0 || index >= static_cast<int>(m_impl->tests.size())) return nullptr;
  return m_impl->tests[static_cast<std::size_t>(index)];
}

void TestRegistry::ListTests() const {
  const int count = GetCount();
  LogMessage("");
  LogMessage("");
  LogMessage("%s", kRule);
  LogMessage("The following %d automated tests are available", count);
  LogMessage("");
  for (int i = 0; i < count; ++i) {
    const TestRegistration* t = GetAt(i);
    LogMessage("Test: # %d is \"%s\"      -  \"%s\"", i, t->GetDescription(), t->GetSwitch());
  }
  LogMessage("");
}

bool TestRegistry::RunTests(int32_t kind) const { return RunTests(kind, plat::GetProcessCommandLine()); }

bool TestRegistry::RunTests(int32_t kind, const std::string& commandLine) const {
  bool result = true;
  // Entries are never removed, so an index below this count stays valid although the lock is
  // dropped between calls.
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    const TestRegistration* t = GetAt(i);
    // Kind 3 is a wildcard on either side: asking for 1 runs kinds 1 and 3.
    if (!(kind == t->GetKind() || kind == 3 || t->GetKind() == 3)) continue;
    if (t->GetSwitch() == nullptr || commandLine.find(t->GetSwitch()) == std::string::npos) continue;
    PerformanceTimer timer;
    LogMessage("%s", kRule);
    LogMessage("Running Test: \"%s\"", t->GetDescription());
    const bool passed = t->Run();
    LogMessage("Test: \"%s\" return value: %d. Took %f seconds", t->GetDescription(), passed ? 1 : 0,
               static_cast<double>(timer.ElapsedMilliseconds()) / 1000.0);
    LogMessage("%s", kRule);
    // A failure does not stop the later tests; when no test matches, the result stays true.
    if (!passed) result = false;
  }
  return result;
}
