// Doubles of the routing tests: an audio processor and an effects manager that write
// their calls down as text, and a destination whose answers a test chooses.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mixer/AudioDestination.h"
#include "mixer/AudioProcessor.h"
#include "mixer/AudioSource.h"
#include "mixer/EffectEndpoints.h"

// Turns routing calls into lines of text that a test can compare. The processor and effects
// doubles log the calls that make or release connections, while their lookups answer by simple
// arithmetic or from a map and leave no line. A test drives the routing, then takes the lines,
// which also empties the log for the next step. The scripted destination writes to a log it is
// handed, so sharing a double's log shows the order of calls between the two.
inline std::string Join(std::initializer_list<std::string> parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text.append(" ");
    text.append(part);
  }
  return text;
}

inline std::string N(int64_t v) { return std::to_string(v); }

// The lock lets several threads add lines; order is known only within one log, not between two.
class CallLog {
 public:
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(std::move(call));
  }
  // Swaps the list out under the lock, so a call lands either in this result or in the next one,
  // never in both.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::string> calls;
    calls.swap(m_calls);
    return calls;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_calls;
};

/// Element numbers: EQ 10 + channel, dynamics 20 + channel (none where told), matrix
/// input = channel (lives 100 + channel), resource (kind, c) = kind * 100 + c, chain
/// start 1000, physical channel (kind, index) = kind * 1000 + index, insert send 500 + c.
class RecordingProcessor : public AudioProcessor {
 public:
  CallLog calls;
  bool withEq = true;
  bool withDynamics = true;

  // The receiving input stands left of the arrow and the channel feeding it right: input kind 2,
  // index 3, fed by channel 17 reads "input 2.3 <- 17".
  void ConnectInput(int32_t channel, ProcessorInput input) override {
    calls.Add("input " + N(input.kind) + "." + N(input.index) + " <- " + N(channel));
  }
  void DisconnectInput(ProcessorInput input) override { calls.Add("release " + N(input.kind) + "." + N(input.index)); }
  int32_t GetPhysicalChannel(int32_t kind, int32_t index) override { return kind * 1000 + index; }
  void ConnectPhysical(int32_t kind, int32_t index, int32_t physical) override {
    calls.Add("physical " + N(kind) + "." + N(index) + " <- " + N(physical));
  }
  int32_t GetChainStart() override { return 1000; }
  int32_t GetInsertSendChannel(int32_t, int32_t channel) override { return 500 + channel; }
  int32_t GetMatrixChannel(int32_t module, int32_t channel) override {
    return module == 0 ? channel : module == 1 ? 100 + channel : -1;
  }
  int32_t GetResourceIndex(int32_t kind, int32_t channel) override { return kind * 100 + channel; }
  // Keep test channels below 10: EQ element 20 for channel 10 would read the same as the dynamics
  // element of channel 0.
  int32_t GetEqIndex(int32_t module, int32_t channel, int32_t) override {
    return withEq && module <= 1 ? 10 + channel : -1;
  }
  // Supplies the dynamics numbers, despite its general name, and so follows withDynamics.
  int32_t GetChannelIndex(int32_t module, int32_t channel, int32_t) override {
    return withDynamics && module <= 1 ? 20 + channel : -1;
  }
};

class RecordingEffects : public VEffectRouting {
 public:
  // Installs itself as the one shared instance, and the destructor leaves none rather than
  // restoring an earlier one, so keep one alive at a time.
  RecordingEffects() { VEffectRouting::SetInstance(this); }
  ~RecordingEffects() override { VEffectRouting::SetInstance(nullptr); }

  CallLog calls;
  // Filled by the test and not owned; a code without an entry is answered with null.
  std::map<int32_t, Effect*> effects;  // by source code
  // Returned by all three patch calls, which log their line either way, so a refused patch is
  // visible too.
  bool answer = true;

  Effect* FindEffectByCode(int32_t code) override {
    auto it = effects.find(code);
    return it != effects.end() ? it->second : nullptr;
  }
  bool PatchProcessorToEffect(int32_t input, Effect* effect, int32_t channel, bool connect) override {
    calls.Add(Join({"processor-to-effect", N(input), Name(effect), N(channel), connect ? "on" : "off"}));
    return answer;
  }
  bool PatchEffectToProcessor(Effect* effect, int32_t output, ProcessorInput to, int32_t code, bool connect) override {
    calls.Add(Join({"effect-to-processor", Name(effect), N(output), N(to.kind) + "." + N(to.index), N(code),
                    connect ? "on" : "off"}));
    return answer;
  }
  bool PatchEffectToEffect(Effect* effect, int32_t input, int32_t code, bool connect) override {
    calls.Add(Join({"effect-to-effect", Name(effect), N(input), N(code), connect ? "on" : "off"}));
    return answer;
  }

 private:
  // Prints the pointer's value and never follows it, so an effect can be a made-up pointer: one
  // made from 7 reads "fx7".
  static std::string Name(Effect* effect) { return "fx" + N(reinterpret_cast<intptr_t>(effect)); }
};

/// A destination that answers as told and writes its calls down.
class ScriptedDestination : public AudioDestination {
 public:
  // Holds the log by reference, so the log must outlive every holder of this destination.
  ScriptedDestination(int32_t code, CallLog& log) : AudioDestination(code), m_log(log) {}
  int32_t GetKind() const override { return kProcessor; }
  // Reads the source's code before answering, so the source must not be null, on release as well.
  bool ValidateSource(const Ptr<AudioSource>& source, bool connect) override {
    m_log.Add(Join({"validate", connect ? "on" : "off", N(source->GetCode())}));
    return connect ? acceptConnect : acceptRelease;
  }
  // The refused code counts only when connecting and wins over actuateConnect. One source can thus
  // fail while another still connects, and releasing the refused one follows actuateRelease.
  bool ActuateSource(const Ptr<AudioSource>& source, bool connect) override {
    m_log.Add(Join({"actuate", connect ? "on" : "off", N(source->GetCode())}));
    if (connect && refuseCode == source->GetCode()) return false;
    return connect ? actuateConnect : actuateRelease;
  }
  void SourceChanged(int32_t oldSource, int32_t newSource) override {
    m_log.Add(Join({"changed", N(oldSource), N(newSource)}));
  }
  // Four separate answers, so a test can let validation pass and fail the actuation, or accept a
  // connect and refuse the release.
  bool acceptConnect = true;
  bool acceptRelease = true;
  bool actuateConnect = true;
  bool actuateRelease = true;
  int32_t refuseCode = 0;

 private:
  CallLog& m_log;
};
