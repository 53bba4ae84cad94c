/*
 * Copies the selection of track channels into their solo state through the studio model. A write
 * to the switch parameter reaches ActuateChange, which hands it to SetEnabled; selection changes
 * reach IntSubscriber, which ignores them while the switch is off. Both paths meet only in the
 * atomic m_enabled.
 */
#include "timeline/model/SoloFollowsSelect.h"

#include "timeline/model/TrackStudioModel.h"

SoloFollowsSelect::SoloFollowsSelect() = default;
SoloFollowsSelect::~SoloFollowsSelect() = default;

// Does nothing until a model is installed. Channel -1 covers every track channel with one
// subscription.
void SoloFollowsSelect::Register() {
  TrackStudioModel* model = TrackStudioModel::Get();
  if (model == nullptr) return;
  model->RegisterIntParameterHandler(TrackStudioModel::kSoloFollowsSelect, this);
  model->SubscribeIntParameter(Ptr<TrackStudioSubscriber>(this), TrackStudioModel::kTrackComponent, -1,
                               TrackStudioModel::kModuleIsSelected, 0);
}

void SoloFollowsSelect::Unregister() {
  TrackStudioModel* model = TrackStudioModel::Get();
  if (model == nullptr) return;
  model->UnregisterIntParameterHandler(TrackStudioModel::kSoloFollowsSelect, this);
  // The arguments repeat those of the subscription in Register.
  model->UnsubscribeIntParameter(Ptr<TrackStudioSubscriber>(this), TrackStudioModel::kTrackComponent, -1,
                                 TrackStudioModel::kModuleIsSelected, 0);
}

void SoloFollowsSelect::SetEnabled(bool on) {
  // Exchange tests and sets in one step, so repeating the current state does not copy the
  // selection again over solos changed since. The flag is already set when the loop starts, so
  // selection changes arriving meanwhile are followed too.
  if (m_enabled.exchange(on, std::memory_order_acq_rel) == on) return;
  // Switching off leaves the solo states as they are.
  if (!on) return;
  TrackStudioModel* model = TrackStudioModel::Get();
  if (model == nullptr) return;
  const int32_t channels = model->GetChannelCount(TrackStudioModel::kTrackComponent);
  for (int32_t i = 0; i < channels; ++i) {
    const int32_t selected =
        TrackStudioModel::Read(TrackStudioModel::kTrackComponent, i, TrackStudioModel::kModuleIsSelected);
    TrackStudioModel::Write(TrackStudioModel::kTrackComponent, i, TrackStudioModel::kSolo, selected);
  }
}

void SoloFollowsSelect::IntSubscriber(int32_t module, int32_t channel, int32_t parameter, int32_t value,
                                      int32_t property) {
  if (property != 0 || parameter != TrackStudioModel::kModuleIsSelected || !IsEnabled()) return;
  TrackStudioModel::Write(module, channel, TrackStudioModel::kSolo, value != 0 ? 1 : 0);
}

bool SoloFollowsSelect::ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t) {
  return module == TrackStudioModel::kGlobalComponent && channel == 0 &&
         parameter == TrackStudioModel::kSoloFollowsSelect;
}

bool SoloFollowsSelect::ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) {
  if (!ValidateChange(module, channel, parameter, value)) return false;
  SetEnabled(value != 0);
  return true;
}
