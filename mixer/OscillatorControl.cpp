/*
 * Registers one handler for the oscillator's three parameters; an actuated change of one makes
 * that handler call SendState, which reads all three from the model and passes them to the
 * processor.
 */
#include "mixer/OscillatorControl.h"

#include "mixer/AudioProcessor.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/WinFormat.h"

using namespace studio;

namespace {
constexpr int32_t kParameters[] = {OSC_ON, OSC_FREQ, OSC_LEVEL};
}

char16_t* OscParHandler::ParameterToText(int32_t, int32_t value, char16_t* text) {
  plat::FormatW(text, kTextUnits, u"%d", value);
  return text;
}

bool OscParHandler::ActuateChange(int32_t, int32_t, int32_t, int32_t, int32_t) {
  // The arguments are not needed, because SendState takes frequency, level and switch from the
  // model.
  m_control->SendState();
  return true;
}

OscillatorControl::OscillatorControl(AudioProcessor* owner)
    : m_owner(owner), m_model(&owner->Model()), m_handler(std::make_unique<OscParHandler>(this)) {
  for (int32_t p : kParameters) m_model->RegisterIntParameterHandler(p, m_handler.get());
  m_handler->UpdateParameterValue(MT_OSC, 0, OSC_FREQ, 1000);
}

OscillatorControl::~OscillatorControl() {
  // Runs before m_handler is destroyed, so the model is not left with a pointer to a freed
  // handler.
  for (int32_t p : kParameters) m_model->UnregisterIntParameterHandler(p, m_handler.get());
}

void OscillatorControl::SendState() {
  const int32_t level = m_model->GetIntParameter(MT_OSC, 0, OSC_LEVEL);
  const int32_t on = m_model->GetIntParameter(MT_OSC, 0, OSC_ON);
  const int32_t frequency = m_model->GetIntParameter(MT_OSC, 0, OSC_FREQ);
  // With the switch at 0, a stored level of -200 goes out as -1000, while the model keeps -200.
  m_owner->SetOscillator(frequency, on != 0 ? level : -1000);
}
