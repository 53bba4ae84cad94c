#include "base/SDebug.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string>

#include "base/ApplicationProfile.h"
#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/SDebugsHolder.h"
#include "platform/DebugOutput.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"

namespace {

constexpr std::size_t kLineBytes = 1024;
constexpr std::size_t kPrefixBytes = 64;
constexpr std::size_t kTooLong = 1023;
constexpr const char16_t* kSection = u"Settings";

void CopyCut(char* dst, std::size_t capacity, const char* src) {
  std::size_t n = src != nullptr ? std::strlen(src) : 0;
  if (n > capacity - 1) n = capacity - 1;
  if (n > 0) std::memcpy(dst, src, n);
  std::memset(dst + n, 0, capacity - n);
}

void TooLong(const char* format) {
  AutoLockCS hold(logdetail::LogLock());
  plat::DebugOutput("-----------  THE FOLLOWING DEBUG STRING is TOO LONG - NOT EXPANDED");
  plat::DebugOutput(format);
  plat::DebugOutput("\r\n");
}

void TooLongW(const char16_t* format) {
  AutoLockCS hold(logdetail::LogLock());
  plat::DebugOutput("-----------  THE FOLLOWING DEBUG STRING is TOO LONG - NOT EXPANDED");
  plat::DebugOutputW(format);
  plat::DebugOutput("\r\n");
}

std::u16string SettingName(const char* name, const char* description) {
  return plat::NarrowToUtf16(name) + u"_" + plat::NarrowToUtf16(description);
}

}  // namespace

SDebug::SDebug(const char* name, const char* description, int32_t level, bool debuggerOutput, bool hidden,
               int32_t category, int32_t persistence)
    : m_level(level),
      m_debuggerOutput(debuggerOutput ? 1 : 0),
      m_hidden(hidden ? 1 : 0),
      m_reserved1{},
      m_defaultLevel(level),
      m_defaultDebuggerOutput(debuggerOutput ? 1 : 0),
      m_reserved2{},
      m_index(0),
      m_category(category),
      m_persistence(persistence) {
  CopyCut(m_name, sizeof m_name, name);
  CopyCut(m_description, sizeof m_description, description);
  m_index = SDebugsHolder::Get().Register(this);
}

SDebug::~SDebug() {
  if (m_index > 0) SDebugsHolder::Get().Unregister(this);
}

SDebug::SDebug(const char* name, const char* description, Unregistered)
    : m_level(0),
      m_debuggerOutput(0),
      m_hidden(0),
      m_reserved1{},
      m_defaultLevel(0),
      m_defaultDebuggerOutput(0),
      m_reserved2{},
      m_index(0),
      m_category(kDefault),
      m_persistence(kSavedOnly) {
  CopyCut(m_name, sizeof m_name, name);
  CopyCut(m_description, sizeof m_description, description);
}

int32_t SDebug::GetLevel() const {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(m_level)).load(std::memory_order_relaxed);
}

void SDebug::SetLevel(int32_t level) { std::atomic_ref<int32_t>(m_level).store(level, std::memory_order_relaxed); }

bool SDebug::GetDebuggerOutput() const {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(m_debuggerOutput)).load(std::memory_order_relaxed) != 0;
}

void SDebug::SetDebuggerOutput(bool on) {
  std::atomic_ref<uint8_t>(m_debuggerOutput).store(on ? 1 : 0, std::memory_order_relaxed);
}

bool SDebug::IsHidden() const {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(m_hidden)).load(std::memory_order_relaxed) != 0;
}

void SDebug::SetHidden(bool on) { std::atomic_ref<uint8_t>(m_hidden).store(on ? 1 : 0, std::memory_order_relaxed); }

bool SDebug::IsOn() const { return GetLevel() >= 1 || GetDebuggerOutput(); }

void SDebug::Emit(bool toFile, const char* format, va_list args) const {
  const bool toDebugger = GetDebuggerOutput();
  if (!toFile && !toDebugger) return;
  try {
    if (format == nullptr) return;
    if (std::strlen(format) >= kTooLong) {
      TooLong(format);
      return;
    }
    char text[kLineBytes];
    plat::FormatV(text, sizeof text, format, args);
    char prefix[kPrefixBytes] = {};
    if (GetLogTimestamps()) logdetail::BuildTimePrefix(prefix, sizeof prefix, text);

    const int mode = toFile && toDebugger ? 1 : (toDebugger ? 2 : 3);
    char line[kPrefixBytes + kLineBytes + 2];
    const std::size_t pl = std::strlen(prefix);
    const std::size_t tl = std::strlen(text);
    std::memcpy(line, prefix, pl);
    std::memcpy(line + pl, text, tl);
    line[pl + tl] = '\r';
    line[pl + tl + 1] = '\n';
    if (logdetail::WriteToRing(mode, m_index, line, pl + tl + 2)) return;

    AutoLockCS hold(logdetail::LogLock());
    if (toDebugger) {
      if (prefix[0] != 0) plat::DebugOutput(prefix);
      plat::DebugOutput(text);
      plat::DebugOutput("\r\n");
    }
    if (toFile) logdetail::WriteDebugLogLineLocked(prefix, text);
  } catch (...) {
    plat::DebugOutput("SDebug::Debug - Caught an exception");
  }
}

void SDebug::EmitW(bool toFile, const char16_t* format, va_list args) const {
  if (!toFile && !GetDebuggerOutput()) return;
  try {
    if (format == nullptr) return;
    if (plat::WideLength(format) >= kTooLong) {
      TooLongW(format);
      return;
    }
    char16_t wide[kLineBytes];
    plat::FormatWV(wide, kLineBytes, format, args);
    char narrow[kLineBytes * 3];
    plat::WideToNarrow(wide, narrow, sizeof narrow);
    // Pass the converted text as the argument of "%s", so per cent signs stay.
    auto forward = [&](const char* fmt, ...) {
      va_list a;
      va_start(a, fmt);
      Emit(toFile, fmt, a);
      va_end(a);
    };
    forward("%s", narrow);
  } catch (...) {
    plat::DebugOutput("SDebug::Debug - Caught an exception");
  }
}

void SDebug::Debug(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  Emit(GetLevel() >= 1, format, args);
  va_end(args);
}

void SDebug::Debug(int minimumLevel, const char* format, ...) const {
  va_list args;
  va_start(args, format);
  Emit(GetLevel() >= minimumLevel, format, args);
  va_end(args);
}

void SDebug::Debug(Mask mask, const char* format, ...) const {
  va_list args;
  va_start(args, format);
  Emit((static_cast<uint32_t>(GetLevel()) & mask.bits) != 0, format, args);
  va_end(args);
}

void SDebug::DebugW(const char16_t* format, ...) const {
  va_list args;
  va_start(args, format);
  EmitW(GetLevel() >= 1, format, args);
  va_end(args);
}

void SDebug::DebugW(int minimumLevel, const char16_t* format, ...) const {
  va_list args;
  va_start(args, format);
  EmitW(GetLevel() >= minimumLevel, format, args);
  va_end(args);
}

const char16_t* SDebug::GetCategoryName() const {
  switch (m_category) {
    case kDefault: return u"default";
    case kDr: return u"dr";
    case kAd: return u"ad";
    case kAudioCache: return u"AudioCache";
    case kOmf: return u"omf";
    case kFunctionTimers: return u"functionTimers";
    default: return u"unknown";
  }
}

bool SDebug::LoadSetting(VApplicationProfile& application) {
  const std::u16string name = SettingName(m_name, m_description);
  const int fallback = (static_cast<int>(m_defaultDebuggerOutput) << 16) + m_defaultLevel;
  const int value = application.GetProfileInt(kSection, name.c_str(), fallback);
  SetLevel(static_cast<int16_t>(value & 0xFFFF));
  SetDebuggerOutput((static_cast<uint32_t>(value) >> 16) != 0);
  return true;
}

bool SDebug::SaveSetting(VApplicationProfile& application) const {
  const std::u16string name = SettingName(m_name, m_description);
  const int value = (static_cast<int>(GetDebuggerOutput() ? 1 : 0) << 16) + GetLevel();
  if (!application.WriteProfileInt(kSection, name.c_str(), value)) {
    LogMessage("SDebug::SaveSetting - could not store %s", plat::Utf16ToUtf8(name).c_str());
  }
  return true;
}

void SDebug::ResetToDefault() {
  SetLevel(m_defaultLevel);
  SetDebuggerOutput(m_defaultDebuggerOutput != 0);
}

void SDebug::CopyRecord(unsigned char (&record)[316]) const {
  std::memcpy(record, this, sizeof record);
  // The live values are written by other threads through atomic views: read them so.
  const int32_t level = GetLevel();
  std::memcpy(record + 288, &level, 4);
  record[292] = GetDebuggerOutput() ? 1 : 0;
  record[293] = IsHidden() ? 1 : 0;
}
