// PluginHolder: a loaded file-format plug-in as the media store sees it.
//
// A file-format plug-in describes the audio streams of the media it reads (format,
// length, start) and delivers their samples; a PluginHolder keeps one plug-in
// interface with the lock that serialises every call into it and the scratch buffer
// its readers share. The plug-in loader of the formats subsystem fills it.
#pragma once

#include <cstdint>
#include <memory>

#include "base/DynamicBuffer.h"
#include "base/KriticalSection.h"
#include "base/VObject.h"

/// What a plug-in reports of one stream.
struct PluginStreamFormat {
  int32_t channels = 1;
  int32_t bitsPerSample = 16;
  double sampleRate = 48000.0;
  int32_t byteOrder = 0;  ///< non-zero: samples come byte-swapped
  int64_t numSamples = 0;
  int64_t startSample = 0;
};

/// The interface of a loaded file-format plug-in.
class FileFormatPlugin {
 public:
  virtual ~FileFormatPlugin() = default;
  /// The format of stream `streamIndex` of media `mediaIndex`; false when unknown.
  virtual bool GetStreamFormat(int32_t mediaIndex, int32_t streamIndex, PluginStreamFormat& format) = 0;
  /// Reads `count` samples of `channel` from `startSample` into `buffer` (`bytes`
  /// long); 0 on success, else the plug-in's error code.
  virtual int32_t ReadSamples(void* buffer, int64_t bytes, int32_t mediaIndex, int32_t streamIndex, int32_t channel,
                              int64_t startSample, int32_t count) = 0;
  /// The two names the plug-in gives its media (in the ANSI code page).
  virtual const char* GetFirstName() = 0;
  virtual const char* GetSecondName() = 0;
};

class PluginHolder : public VObject {
 public:
  explicit PluginHolder(std::unique_ptr<FileFormatPlugin> plugin);
  ~PluginHolder() override;

  const char* GetClassName() const override { return "PluginHolder"; }

  FileFormatPlugin* GetPlugin() const { return m_plugin.get(); }
  KriticalSection& GetLock() { return m_lock; }
  /// Shared by the holder's readers; use it only with the lock held.
  DynamicBuffer& GetScratch() { return m_scratch; }

 private:
  std::unique_ptr<FileFormatPlugin> m_plugin;
  KriticalSection m_lock;
  DynamicBuffer m_scratch;
};
