#include "base/SDebugsHolder.h"

#include <mutex>
#include <vector>

#include "base/Log.h"
#include "base/SDebug.h"

struct SDebugsHolder::Impl {
  std::mutex lock;  // registrations of function-local flags may come from any thread
  std::vector<SDebug*> flags;
  VApplicationProfile* application = nullptr;
  SDebug* dump = nullptr;
};

SDebugsHolder& SDebugsHolder::Get() {
  static SDebugsHolder* holder = new SDebugsHolder;  // never destroyed: flags outlive main
  return *holder;
}

SDebugsHolder::SDebugsHolder() : m_impl(new Impl) {
  m_impl->flags.reserve(10);
  m_impl->dump = new SDebug("Debug dump of SDebugs",
                            "Debugs out all the switchable debugs when DebugOutArray is called",
                            SDebug::Unregistered{});
  m_impl->flags.push_back(m_impl->dump);
  m_impl->dump->SetIndex(1);
}

int32_t SDebugsHolder::Register(SDebug* flag) {
  std::lock_guard<std::mutex> hold(m_impl->lock);
  m_impl->flags.push_back(flag);
  return static_cast<int32_t>(m_impl->flags.size());
}

SDebug* SDebugsHolder::GetDebug(int position) const {
  std::lock_guard<std::mutex> hold(m_impl->lock);
  if (position < 0 || position >= static_cast<int>(m_impl->flags.size())) {
    LogMessage("SDebugsHolder::GetDebug - Invalid index passed");
    return nullptr;
  }
  return m_impl->flags[static_cast<std::size_t>(position)];
}

int SDebugsHolder::GetCount() const {
  std::lock_guard<std::mutex> hold(m_impl->lock);
  return static_cast<int>(m_impl->flags.size());
}

void SDebugsHolder::SetWinApp(VApplicationProfile* application) { m_impl->application = application; }

bool SDebugsHolder::LoadSettingsToRegistry(bool all) {
  if (m_impl->application == nullptr) {
    LogMessage("SDebugsHolder::LoadSettingsToRegistry - SetWinApp must be called first");
    return false;
  }
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    SDebug* flag = GetDebug(i);
    if (flag == nullptr) {
      LogMessage("Not loaded");
      continue;
    }
    const int32_t persistence = flag->GetPersistence();
    if (persistence == SDebug::kAlwaysLoaded || (all && persistence == SDebug::kLoadedOnRequest)) {
      flag->LoadSetting(*m_impl->application);
    }
  }
  return true;
}

bool SDebugsHolder::SaveSettingsToRegistry() {
  if (m_impl->application == nullptr) {
    LogMessage("SDebugsHolder::SaveSettingsToRegistry - SetWinApp must be called first");
    return false;
  }
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    if (SDebug* flag = GetDebug(i)) flag->SaveSetting(*m_impl->application);
  }
  return true;
}

void SDebugsHolder::ResetAllToDefaults() {
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    if (SDebug* flag = GetDebug(i)) flag->ResetToDefault();
  }
}

void SDebugsHolder::DumpToLog() {
  const SDebug& out = *m_impl->dump;
  out.Debug("Switcable Debug Types");
  out.Debug("---------------------");
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    if (const SDebug* flag = GetDebug(i)) {
      out.Debug("%-32s\t%-64s\t%d\t%d\t%d", flag->GetName(), flag->GetDescription(), flag->GetLevel(),
                flag->GetDebuggerOutput() ? 1 : 0, flag->IsHidden() ? 1 : 0);
    }
  }
}

SDebug& SDebugsHolder::DumpFlag() { return *m_impl->dump; }
