// AudioRouter: the one object that knows the console's routing endpoints and handles
// every patch-input parameter.
//
// A patch input's value is the parameter code of the source patched into it (0: none).
// Setting it through the studio model validates the new patch here, then releases the
// source patched before and connects the new one; a refused connection puts the
// previous source back, so the audio always matches the stored value.
//
// Locks: the router lock guards the two endpoint maps and the record of what each
// destination is connected to, and is held only for lookups and changes of them. No
// endpoint, studio-model or log call is made under it, and the studio model's patch
// lock is never taken while it is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "base/KriticalSection.h"
#include "base/Ptr.h"
#include "mixer/AudioDestination.h"
#include "mixer/AudioSource.h"
#include "mixer/IntParameterHandler.h"

class StudioModel;

class AudioRouter : public IntParameterHandler {
 public:
  static AudioRouter& GetInstance();

  /// The studio model whose patch inputs the router handles (its StartUp attaches it).
  void Attach(StudioModel* model);
  StudioModel& Model() const;

  /// A code already present keeps its first source.
  void RegisterSource(const Ptr<AudioSource>& source);
  void UnregisterSource(int32_t code);
  /// A code already present keeps its first destination. With `registerHandler` the
  /// router becomes the handler of the code's parameter id.
  void RegisterDestination(const Ptr<AudioDestination>& destination, bool registerHandler);
  void UnregisterDestination(int32_t code);
  Ptr<AudioSource> FindSource(int32_t code);
  Ptr<AudioDestination> FindDestination(int32_t code);
  /// Empties both maps.
  void Clear();
  int CountSources();
  int CountDestinations();

  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;

 private:
  AudioRouter();
  ~AudioRouter() override;

  /// The reason a patch cannot be made, or none.
  const char16_t* ValidatePatch(int32_t destinationCode, int32_t sourceCode);
  void LogPatch(const char16_t* what, int32_t destinationCode, int32_t sourceCode, const char16_t* reason);
  void Lookup(int32_t destinationCode, int32_t sourceCode, Ptr<AudioDestination>& destination,
              Ptr<AudioSource>& source);
  /// The source the destination was last connected to through a patch (0: none).
  int32_t ConnectedSource(int32_t destinationCode);
  void SetConnectedSource(int32_t destinationCode, int32_t sourceCode);

  KriticalSection m_lock;
  std::map<int32_t, Ptr<AudioSource>> m_sources;
  std::map<int32_t, Ptr<AudioDestination>> m_destinations;
  std::map<int32_t, int32_t> m_connected;  // destination code -> source code
  std::atomic<StudioModel*> m_model{nullptr};
};
