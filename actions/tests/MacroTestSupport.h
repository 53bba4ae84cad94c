// Fixtures shared by the macro tests: a private base folder (so the macros folder is
// a fresh one), a private settings folder, the headless user interface with a script,
// the debug log written into the test's folder, and file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/Log.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/tests/ConfigTestSupport.h"

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

/// UTF-16 little-endian bytes of an ASCII text.
inline std::string Utf16Bytes(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

inline std::u16string ProgramPath(const std::filesystem::path& native) { return NativeToProgramPath(native.string()); }

class MacroFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    logdetail::ResetForTest();
    OpenDebugLog(ProgramPath(m_logFolder / "Debugs.log").c_str(), 0);
    SetBaseDirectory(ProgramPath(m_base.Path()).c_str());
    SetGlobalUI(&ui);
  }
  void TearDown() override {
    SetGlobalUI(nullptr);
    SetBaseDirectory(u"");
    logdetail::ResetForTest();
  }

  std::filesystem::path MacrosFolder() const { return m_base / "Macros"; }
  std::filesystem::path MacroFile(const std::string& name) const { return MacrosFolder() / (name + ".mcr"); }
  /// Writes a macro file into the macros folder as single-byte text.
  void WriteMacro(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(MacrosFolder());
    WriteBytes(MacroFile(name), text);
  }
  std::string LogText() const { return ReadBytes(m_logFolder / "Debugs.log"); }
  bool Logged(const std::string& line) const { return LogText().find(line) != std::string::npos; }
  /// The warnings the user was shown, in order.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> out;
    for (const std::u16string& t : ui.Transcript()) {
      const std::string s = plat::Utf16ToUtf8(t);
      if (s.rfind("warning: ", 0) == 0) out.push_back(s.substr(9));
    }
    return out;
  }

  ScopedConfigFolder m_config;
  ScopedTempFolder m_base{"orvix-macros"};
  ScopedTempFolder m_logFolder{"orvix-macros-log"};
  HeadlessUI ui;
};
