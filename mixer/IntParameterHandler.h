// IntParameterHandler: the object that gives an int studio-model parameter type its
// meaning.
//
// One handler is installed per parameter type and serves every module and channel
// that carries it. The store asks it to validate a proposed value and to apply an
// accepted one; the handler feeds values that change on its own side back with
// UpdateParameterValue, which stores and notifies without calling it again.
// Handlers run on whatever thread sets the value.
#pragma once

#include <atomic>
#include <cstdint>

class StudioModel;

class IntParameterHandler {
 public:
  /// Text buffers handed to ParameterToText hold this many characters.
  static constexpr int kTextUnits = 32;

  IntParameterHandler() = default;
  IntParameterHandler(const IntParameterHandler&) = delete;
  IntParameterHandler& operator=(const IntParameterHandler&) = delete;
  virtual ~IntParameterHandler();

  /// The text of the stored value (property 0) of the address.
  virtual char16_t* GetParameterText(int32_t module, int32_t channel, int32_t parameter, char16_t* text);
  /// The text of `value`; the base writes "Undefined".
  virtual char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text);
  /// Whether `value` is acceptable; the base accepts.
  virtual bool ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value);
  /// Applies a stored value; false puts the old value back. The base accepts.
  virtual bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property);

  /// Stores a value that changed on the handler's side and tells the subscribers of
  /// property 0; ActuateChange is not called. True when stored or already equal;
  /// false when not bound, the address is invalid or this is not the installed handler.
  bool UpdateParameterValue(int32_t module, int32_t channel, int32_t parameter, int32_t value);
  /// Changes the parameter type's minimum (property 3) or maximum (property 4).
  void UpdateParameterProperty(int32_t parameter, int32_t property, int32_t value);

  /// The model this handler is registered with (none while not registered).
  StudioModel* GetStudioModel() const { return m_model.load(std::memory_order_acquire); }
  void SetStudioModel(StudioModel* model) { m_model.store(model, std::memory_order_release); }

 private:
  std::atomic<StudioModel*> m_model{nullptr};
};

/// Names everything "Undefined", accepts every value and applies nothing. The one
/// instance is installed wherever no other handler is.
class DefaultIntParameterHandler : public IntParameterHandler {
 public:
  ~DefaultIntParameterHandler() override;
  static DefaultIntParameterHandler& Instance();
};
