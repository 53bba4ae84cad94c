// AudioSource: an output point of the console that the patch router can connect to
// patch inputs. Its identity is the parameter code of the patch-source parameter it
// stands for (the value that parameter holds).
#pragma once

#include <cstdint>

#include "base/VObject.h"

class AudioSource : public VObject {
 public:
  /// Endpoint kinds.
  static constexpr int32_t kProcessor = 0;
  static constexpr int32_t kEffect = 2;

  explicit AudioSource(int32_t code) : m_code(code) {}
  const char* GetClassName() const override;

  /// 0 a processor output, 2 an effect output.
  virtual int32_t GetKind() const = 0;
  virtual int32_t GetCode() const { return m_code; }

 private:
  int32_t m_code;
};

/// An output channel of the audio processor.
class AudioProcessorSource : public AudioSource {
 public:
  AudioProcessorSource(int32_t code, int32_t processorChannel) : AudioSource(code), m_channel(processorChannel) {}
  const char* GetClassName() const override;
  int32_t GetKind() const override { return kProcessor; }
  virtual int32_t GetProcessorChannel() const { return m_channel; }

 private:
  int32_t m_channel;
};

/// A track's insert send: its processor channel is asked of the current audio processor
/// each time, as the processing chain in front of it may have been rebuilt (or the
/// processor replaced) since it was made.
class AudioProcessorInsSend : public AudioProcessorSource {
 public:
  explicit AudioProcessorInsSend(int32_t code) : AudioProcessorSource(code, -1) {}
  const char* GetClassName() const override;
  int32_t GetProcessorChannel() const override;
};
