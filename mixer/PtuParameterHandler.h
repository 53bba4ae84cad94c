// PtuParameterHandler: the handler of a 64-bit studio-model parameter type (time
// positions and other 64-bit quantities). See IntParameterHandler.
#pragma once

#include <atomic>
#include <cstdint>

class StudioModel;

class PtuParameterHandler {
 public:
  PtuParameterHandler() = default;
  PtuParameterHandler(const PtuParameterHandler&) = delete;
  PtuParameterHandler& operator=(const PtuParameterHandler&) = delete;
  virtual ~PtuParameterHandler();

  /// Whether `value` is acceptable; the base accepts.
  virtual bool ValidatePtuChange(int32_t module, int32_t channel, int32_t parameter, int64_t value);
  /// Applies a stored value; false puts the old value back. The base accepts.
  virtual bool ActuatePtuChange(int32_t module, int32_t channel, int32_t parameter, int64_t value);

  /// Stores a value that changed on the handler's side: the store's updater form of
  /// SetPtuParameter (an unchanged value gives false and tells nobody).
  bool UpdateParameterValue(int32_t module, int32_t channel, int32_t parameter, int64_t value);

  StudioModel* GetStudioModel() const { return m_model.load(std::memory_order_acquire); }
  void SetStudioModel(StudioModel* model) { m_model.store(model, std::memory_order_release); }

  /// The base instance, installed wherever no other handler is.
  static PtuParameterHandler& DefaultInstance();

 private:
  std::atomic<StudioModel*> m_model{nullptr};
};
