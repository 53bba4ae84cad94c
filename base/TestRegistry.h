// Built-in self-tests, run by naming their switches on the program's command line.
//
// Each test registers itself through a static TestRegistration object in the
// subsystem it exercises. At start-up, once the log is open, the program lists every
// registered test and runs those whose switch occurs in its command line (a
// case-sensitive substring search, so "-sample64multi" also runs "-sample64").
#pragma once

#include <cstdint>
#include <string>

class TestRegistration {
 public:
  using TestFunction = bool (*)();
  /// Kinds filter the runner: 0, 1, 2, or 3 (matches every kind).
  TestRegistration(TestFunction test, const char* description, const char* switchText, int32_t kind);
  TestRegistration(const TestRegistration&) = delete;
  TestRegistration& operator=(const TestRegistration&) = delete;

  /// The test's result; false when there is no test function.
  bool Run() const { return m_test != nullptr && m_test(); }
  const char* GetDescription() const { return m_description; }
  const char* GetSwitch() const { return m_switch; }
  int32_t GetKind() const { return m_kind; }

 private:
  TestFunction m_test;
  const char* m_description;
  const char* m_switch;
  int32_t m_kind;
};

class TestRegistry {
 public:
  static TestRegistry& Get();

  void Add(TestRegistration* registration);
  int GetCount() const;
  const TestRegistration* GetAt(int index) const;

  /// Logs the list of registered tests.
  void ListTests() const;
  /// Runs the tests of `kind` (3: every kind) whose switch occurs in the process's
  /// command line; false when any of them failed.
  bool RunTests(int32_t kind) const;
  /// The same against a given command line.
  bool RunTests(int32_t kind, const std::string& commandLine) const;

 private:
  TestRegistry();
  struct Impl;
  Impl* m_impl;
};
