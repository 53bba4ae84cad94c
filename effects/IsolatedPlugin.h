// IsolatedPlugin: a plug-in of the plug-in factory that runs in a child process of its
// own, for processing that is not real-time (offline processes): a third-party plug-in
// that faults or never returns fails the job, with the reason, instead of taking the
// program with it.
//
// The child is a fork of this process made when the plug-in is asked for: it makes the
// plug-in through the factory and serves it over a socket (parameters, block size,
// latency, blocks). Every answer is awaited with a time limit (30 s, or the milliseconds
// of ORVIX_PLUGIN_HOST_LIMIT_MS); a child that dies or does not answer in time is ended,
// and from then on Process answers false and GetFailure says why. Parameters are kept
// here too, so GetParameter never waits on the child.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "effects/AudioPlugin.h"

class IsolatedAudioPlugin : public AudioPlugin {
 public:
  /// The plug-in `name` made by `factory` at `rate` in a child; null with the reason in
  /// `error` when the child could not make it (or died making it).
  static IsolatedAudioPlugin* Create(AudioPluginFactory& factory, const std::u16string& name, int32_t rate,
                                     int32_t blockSize, std::string* error);
  ~IsolatedAudioPlugin() override;
  IsolatedAudioPlugin(const IsolatedAudioPlugin&) = delete;
  IsolatedAudioPlugin& operator=(const IsolatedAudioPlugin&) = delete;

  bool Process(float* const* inputs, float* const* outputs) override;
  std::u16string GetName() override { return m_name; }
  std::u16string GetCategory() override { return u"ISOLATED"; }
  int32_t GetNumInputs() override { return m_inputs; }
  int32_t GetNumOutputs() override { return m_outputs; }
  bool SetBlockSize(int32_t samples) override;
  int32_t GetBlockSize() override { return m_blockSize; }
  bool HasEditor() override { return false; }
  int32_t GetLatency() override;
  int32_t GetNumParameters() override { return int32_t(m_parameterNames.size()); }
  std::u16string GetParameterName(int32_t index) override;
  bool SetParameter(int32_t index, float value) override;
  float GetParameter(int32_t index) override;

  /// Empty while the child serves; else what became of it ("it faulted (signal 11 ...").
  const std::string& GetFailure() const { return m_failure; }

 private:
  IsolatedAudioPlugin() = default;
  bool Send(const void* data, size_t size);
  bool Receive(void* data, size_t size);
  void Fail(const std::string& during);

  std::u16string m_name;
  pid_t m_child = -1;
  int m_socket = -1;
  int32_t m_inputs = 0;
  int32_t m_outputs = 0;
  int32_t m_blockSize = 0;
  int64_t m_limitMs = 30000;
  std::vector<std::u16string> m_parameterNames;
  std::vector<float> m_parameters;
  std::vector<float> m_buffer;
  std::string m_failure;
};
