#include "base/SDebugsHolder.h"

#include <cstring>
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

void SDebugsHolder::Unregister(const SDebug* flag) {
  std::lock_guard<std::mutex> hold(m_impl->lock);
  const int32_t at = flag->GetIndex() - 1;
  if (at >= 0 && at < static_cast<int32_t>(m_impl->flags.size()) &&
      m_impl->flags[static_cast<std::size_t>(at)] == flag) {
    m_impl->flags[static_cast<std::size_t>(at)] = nullptr;
    return;
  }
  for (SDebug*& slot : m_impl->flags) {
    if (slot == flag) slot = nullptr;
  }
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
  // Under the lock, so that no flag leaves while it is reset (a reset only stores).
  std::lock_guard<std::mutex> hold(m_impl->lock);
  for (SDebug* flag : m_impl->flags) {
    if (flag != nullptr) flag->ResetToDefault();
  }
}

void SDebugsHolder::DumpToLog() {
  const SDebug& out = *m_impl->dump;
  if (!out.IsOn()) return;
  // The values are copied under the lock and written after it is released: a flag
  // never writes a line while the list is held.
  struct Row {
    char name[32];
    char description[256];
    int32_t level;
    int debugger;
    int hidden;
  };
  std::vector<Row> rows;
  {
    std::lock_guard<std::mutex> hold(m_impl->lock);
    rows.reserve(m_impl->flags.size());
    for (const SDebug* flag : m_impl->flags) {
      if (flag == nullptr) continue;
      Row& row = rows.emplace_back();
      std::memcpy(row.name, flag->GetName(), sizeof row.name);
      std::memcpy(row.description, flag->GetDescription(), sizeof row.description);
      row.level = flag->GetLevel();
      row.debugger = flag->GetDebuggerOutput() ? 1 : 0;
      row.hidden = flag->IsHidden() ? 1 : 0;
    }
  }
  out.Debug("Switcable Debug Types");
  out.Debug("---------------------");
  for (const Row& row : rows) {
    out.Debug("%-32s\t%-64s\t%d\t%d\t%d", row.name, row.description, row.level, row.debugger, row.hidden);
  }
}

SDebug& SDebugsHolder::DumpFlag() { return *m_impl->dump; }
