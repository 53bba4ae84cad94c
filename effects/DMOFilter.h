// DMOFilter: the track filter over one LADSPA plug-in, found by label among the
// plug-ins of the LADSPA folders.
//
// It runs at the sample rate it is given (the project's) on float samples: 16-bit
// blocks are converted to float, processed and converted back (clipped); float blocks
// are processed as they are. The first audio input and output of the plug-in carry the
// track. At most 32 control inputs become the filter's parameters on the 0..1 scale:
// integer ports take whole values, toggled ports 0 or 1 (above 0.5), the others the
// straight line between their bounds. Nothing is allocated per block: blocks are run
// in pieces of the work buffer's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/LadspaPlugins.h"
#include "effects/VFilter.h"

class DMOFilter : public VFilter {
 public:
  static constexpr int32_t kMaxParameters = 32;
  static constexpr int32_t kWorkSamples = 4096;
  enum ParameterType : int32_t { kInteger = 0, kFloat = 1, kBoolean = 2 };

  explicit DMOFilter(LadspaCatalog* catalog = nullptr);
  ~DMOFilter() override;
  const char* GetClassName() const override { return "DMOFilter"; }

  /// The next plug-in label of the LADSPA folders and its unique id; false after the
  /// last one, and the call after that starts again.
  static bool NextDmoName(std::string& name, unsigned long& id, LadspaCatalog* catalog = nullptr);
  static void EndDmoEnumeration();

  /// Finds the plug-in by label and makes it at the filter's rate; false when there is
  /// none of that name or it cannot be made.
  bool Load(const std::string& name);
  /// The project's rate; a loaded plug-in is made again at the new rate, keeping its
  /// parameter values.
  bool SetSampleRate(double rate);
  double GetSampleRate() const { return m_rate; }

  bool Process(void* input, void* output, const SAMPLE64& start, int32_t count, int32_t bytesPerSample) override;
  int32_t GetNumParameters() override { return m_parameterCount; }
  std::u16string GetParameterName(int32_t index) override;
  float GetParameterValue(int32_t index) override;
  bool SetParameter(int32_t index, float value) override;
  std::u16string GetDisplayName() override;
  int32_t GetLatency() override;
  /// The generic parameter window.
  void ShowEditor() override { OpenGenericEditor(*this); }
  /// The value the plug-in's port holds for parameter `index`, in its own units.
  float GetPortValue(int32_t index) const;
  /// The parameter's type (kInteger, kFloat, kBoolean), -1 outside.
  int32_t GetParameterType(int32_t index) const;

 private:
  bool Create();

  LadspaCatalog* m_catalog;
  std::string m_label;
  std::string m_displayName;
  double m_rate = 48000.0;
  std::unique_ptr<LadspaInstance> m_instance;
  int32_t m_parameterCount = 0;
  float m_minimum[kMaxParameters] = {};
  float m_maximum[kMaxParameters] = {};
  int32_t m_type[kMaxParameters] = {};
  std::vector<float> m_work;
};
