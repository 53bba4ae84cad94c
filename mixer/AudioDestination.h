// AudioDestination: a patch input of the console as the patch router sees it. Its
// identity is the parameter code of the patch-input parameter it stands for.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "mixer/AudioProcessor.h"

class AudioSource;

class AudioDestination : public VObject {
 public:
  /// Endpoint kinds.
  static constexpr int32_t kProcessor = 1;
  static constexpr int32_t kEffect = 2;

  explicit AudioDestination(int32_t code) : m_code(code) {}
  const char* GetClassName() const override;

  /// 1 a processor input, 2 an effect input.
  virtual int32_t GetKind() const = 0;
  virtual int32_t GetCode() const { return m_code; }
  /// Whether `source` may be connected (connect true) or released (connect false).
  virtual bool ValidateSource(const Ptr<AudioSource>& source, bool connect) = 0;
  /// Connects or releases `source`; true on success.
  virtual bool ActuateSource(const Ptr<AudioSource>& source, bool connect) = 0;
  /// Told after the previously patched source was released.
  virtual void SourceChanged(int32_t oldSource, int32_t newSource);

 private:
  int32_t m_code;
};

/// An input of the audio processor: (kind, index) of the current processor. A
/// destination with code -1 is a temporary connector that is never registered.
class AudioProcessorDestination : public AudioDestination {
 public:
  AudioProcessorDestination(int32_t code, int32_t kind, int32_t index) : AudioDestination(code), m_input{kind, index} {}
  const char* GetClassName() const override;
  int32_t GetKind() const override { return kProcessor; }
  bool ValidateSource(const Ptr<AudioSource>& source, bool connect) override;
  bool ActuateSource(const Ptr<AudioSource>& source, bool connect) override;
  ProcessorInput GetInput() const { return m_input; }

 private:
  ProcessorInput m_input;
};
