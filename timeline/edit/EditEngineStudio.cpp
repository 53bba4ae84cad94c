#include "timeline/edit/EditEngineStudio.h"

#include <atomic>

namespace {
std::atomic<EditEngineStudio*> g_studio{nullptr};
}

EditEngineStudio* EditEngineStudio::Get() { return g_studio.load(std::memory_order_acquire); }
void EditEngineStudio::Install(EditEngineStudio* studio) { g_studio.store(studio, std::memory_order_release); }

int32_t EditEngineStudio::ReadInt(int32_t module, int32_t channel, int32_t parameter) {
  EditEngineStudio* studio = Get();
  if (studio == nullptr) return parameter == kRangeAllowed ? 1 : 0;
  return studio->GetInt(module, channel, parameter);
}

int64_t EditEngineStudio::ReadPtu(int32_t module, int32_t channel, int32_t parameter) {
  EditEngineStudio* studio = Get();
  return studio == nullptr ? 0 : studio->GetPtu(module, channel, parameter);
}

void EditEngineStudio::Write(int32_t module, int32_t channel, int32_t parameter, int32_t value) {
  if (EditEngineStudio* studio = Get()) studio->Publish(module, channel, parameter, value);
}

void EditEngineStudio::WritePtu(int32_t module, int32_t channel, int32_t parameter, int64_t value) {
  if (EditEngineStudio* studio = Get()) studio->PublishPtu(module, channel, parameter, value);
}
