// MixerLinkLoader: the main program's mixer-link library, loaded from
// libtarvexkelso.so at run time and called by its exported names. The library is
// looked for at ORVIX_MIXERLINK_LIBRARY, then in "lib" beside the program's folder,
// then beside the program, then by the loader's own search.
#pragma once

#include <functional>
#include <string>

#include "mixer/MixerLinkLibrary.h"

class MixerLinkLoader : public MixerLinkLibrary {
 public:
  /// Answered by every call while the library is not loaded.
  static constexpr int32_t kNotLoaded = 2250;

  MixerLinkLoader() = default;
  ~MixerLinkLoader() override;
  MixerLinkLoader(const MixerLinkLoader&) = delete;
  MixerLinkLoader& operator=(const MixerLinkLoader&) = delete;

  static std::string DefaultPath();
  /// Loads the library; false with `error` when it or one of its names is missing.
  bool Load(const std::string& path, std::string* error);
  bool IsLoaded() const { return m_library != nullptr; }
  /// The file holding the token of a broker on another computer.
  void SetTokenFile(const std::string& path);
  /// Where the library's warnings go (a title and a text without its line end), on
  /// the thread of the call that warns; empty: standard error.
  using WarningSink = std::function<void(const std::string& title, const std::string& text)>;
  void SetWarningSink(WarningSink sink);

  int32_t Connect(const char* host) override;
  int32_t Disconnect() override;
  int32_t Open(uint32_t clientId) override;
  int32_t Close() override;
  int32_t SubscribeParameter(int32_t module, int32_t channel, int32_t parameter, int32_t flags,
                             ParameterCallback callback) override;
  int32_t UnSubscribeParameter(int32_t module, int32_t channel, int32_t parameter) override;
  /// The whole name, terminated, or ERROR_MORE_DATA (234) when it does not fit.
  int32_t GetProjectName(char* buffer, size_t capacity) override;
  int EventFd() override;
  int32_t DispatchEvents() override;

  /// Any export by name (null when absent or not loaded).
  void* Symbol(const char* name) const;

 private:
  void* m_library = nullptr;
};
