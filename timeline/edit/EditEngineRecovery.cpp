#include "timeline/edit/EditEngineRecovery.h"

#include "base/Log.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VContext.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditProject.h"

bool EditEngineRecovery::Save(const char16_t* path) {
  // The undo form: no claim on the file, no backups beside it.
  return m_engine.Save(path, true);
}

bool EditEngineRecovery::GetProjectFile(std::u16string& path) {
  path = m_engine.GetProjectPath();
  return !path.empty();
}

int EditEngineRecovery::GetProjectSlot() { return m_engine.GetCurrentProjectIndex(); }

int EditEngineRecovery::GetUndoCounter() { return m_engine.GetUndoCount(); }

std::u16string EditEngineRecovery::GetUndoFileName(int number) {
  if (number < 0) return std::u16string();
  return m_engine.GetUndoFileName(number);
}

void EditEngineRecovery::UseRecoveryContext(bool on) {
  EditProject* project = m_engine.GetEditProject(-1);
  if (project == nullptr) return;
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  if (on && !m_swapped) {
    m_ownContext = project->context;
    const Ptr<VContext> backup = m_maker ? m_maker(m_engine) : Ptr<VContext>(new VContext());
    project->context = backup;
    LogMessage("Emergency backup through %s", backup ? backup->GetClassName() : "no context");
    if (store) {
      m_storeContext = store->GetContext();
      store->SetContext(backup);
    }
    m_swapped = true;
  } else if (!on && m_swapped) {
    project->context = m_ownContext;
    if (store) store->SetContext(m_storeContext);
    m_ownContext = Ptr<VContext>();
    m_storeContext = Ptr<VContext>();
    m_swapped = false;
  }
}
