/*
 * Gives 64-bit studio-model parameters a base handler that accepts changes, and forwards values
 * that changed on the handler's side to the attached model, passing itself along.
 */
#include "mixer/PtuParameterHandler.h"

#include "mixer/StudioModel.h"

PtuParameterHandler::~PtuParameterHandler() = default;

bool PtuParameterHandler::ValidatePtuChange(int32_t, int32_t, int32_t, int64_t) { return true; }

bool PtuParameterHandler::ActuatePtuChange(int32_t, int32_t, int32_t, int64_t) { return true; }

bool PtuParameterHandler::UpdateParameterValue(int32_t module, int32_t channel, int32_t parameter, int64_t value) {
  // Loaded once, so the null test and the call use the same pointer.
  StudioModel* model = GetStudioModel();
  if (model == nullptr) return false;
  return model->SetPtuParameter(module, channel, parameter, value, this);
}

PtuParameterHandler& PtuParameterHandler::DefaultInstance() {
  static PtuParameterHandler* handler = new PtuParameterHandler();  // lives as long as the program
  return *handler;
}
