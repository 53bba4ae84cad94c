// The parameter handlers of the mixer matrix, and the subscriber that dims the monitor
// while jogging.
//
// Each handler stores an accepted value in the matrix field of the input its address
// maps to and recomputes exactly the bus kinds that field feeds. The monitoring
// handler drives the processor's monitor outputs directly.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mixer/IntParameterHandler.h"
#include "mixer/StudioModelSubscriber.h"

class AudioProcessorMatrix;

class MatrixParHandler : public IntParameterHandler {
 public:
  /// What an input change recomputes.
  enum Recompute : unsigned {
    kLevels = 1,
    kPan = 2,
    kMain = 4,
    kSub = 8,
    kAux = 16,
    kMultitrack = 32,
    kSolo = 64,
    kDirect = 128,
    kEverything = 255 & ~2u,
  };

  explicit MatrixParHandler(AudioProcessorMatrix* matrix) : m_matrix(matrix) {}
  /// The parameter ids the handler serves.
  virtual std::vector<int32_t> Parameters() const = 0;

 protected:
  /// The matrix input of an address, -1 when it has none.
  int32_t InputOf(int32_t module, int32_t channel) const;
  void Recalculate(int32_t input, unsigned what, int32_t module, int32_t channel) const;
  AudioProcessorMatrix& Matrix() const { return *m_matrix; }

 private:
  AudioProcessorMatrix* m_matrix;
};

/// The feedback of SOLO_IS_ON: stores and notifies, the matrix does nothing with it.
class SoloOnHandler : public MatrixParHandler {
 public:
  using MatrixParHandler::MatrixParHandler;
  std::vector<int32_t> Parameters() const override;
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};

class MonitoringHandler : public MatrixParHandler {
 public:
  using MatrixParHandler::MatrixParHandler;
  std::vector<int32_t> Parameters() const override;
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;

 private:
  struct Monitor {
    bool dimOn = false, fixedOn = false, muted = false;
    int32_t level = -1000, dimLevel = -150, fixedLevel = -500;
    bool phase[8] = {};
    int32_t trim[8] = {};
  };
  Monitor m_monitors[2];
};

/// Makes every handler of the matrix, in registration order.
std::vector<std::unique_ptr<MatrixParHandler>> MakeMatrixHandlers(AudioProcessorMatrix* matrix);

/// Dims monitor 0 while the transport jogs, when the jog-dim link asks for it.
class TransportModeSubscriber : public StudioModelSubscriber {
 public:
  explicit TransportModeSubscriber(StudioModel* model) : m_model(model) {}
  void IntSubscriber(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
  /// Subscribes to the transport mode, the jog-dim link and the jog style.
  void Start();
  void Stop();

 private:
  StudioModel* m_model;
  int32_t m_mode = 0, m_link = 0, m_style = 0;
  bool m_dimmed = false;
};
