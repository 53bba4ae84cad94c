/*
 * Holds the process-wide pointer to the studio model and forwards static calls to it. Callers need
 * no null check: without a model, Read gives a default, Write does nothing and Update returns
 * false.
 */
#include "timeline/model/TrackStudioModel.h"

#include <atomic>

namespace {
std::atomic<TrackStudioModel*> g_model{nullptr};
}

TrackStudioModel* TrackStudioModel::Get() { return g_model.load(std::memory_order_acquire); }
// Release pairs with the acquire in Get: a thread that sees the pointer also sees what was written
// to the model before. The previous model is not deleted.
void TrackStudioModel::Install(TrackStudioModel* model) { g_model.store(model, std::memory_order_release); }

int32_t TrackStudioModel::Read(int32_t component, int32_t channel, int32_t parameter) {
  TrackStudioModel* model = Get();
  if (model == nullptr) return parameter == kRangeAllowed ? 1 : 0;
  return model->GetIntParameter(component, channel, parameter);
}

void TrackStudioModel::Write(int32_t component, int32_t channel, int32_t parameter, int32_t value,
                             const Ptr<VObject>& originator) {
  TrackStudioModel* model = Get();
  if (model != nullptr) model->SetIntParameter(component, channel, parameter, value, originator);
}

bool TrackStudioModel::Update(int32_t component, int32_t channel, int32_t parameter, int32_t value) {
  TrackStudioModel* model = Get();
  return model != nullptr && model->UpdateParameterValue(component, channel, parameter, value);
}
