// WendalExportPlugin: the export of the open project through a file-format plug-in.
//
// The project is first written as an AES31 decision list into the program's private
// temporary folder ("mervaleTempFFExp.adl"), every source referenced where it lies;
// then the plug-in is given the list and writes its own format, reading each source's
// samples through three callbacks (number of samples, source details, fill buffer),
// which find the source's media by its number in the list's source index.
//
// The plug-in calls the callbacks without a context, so one export at a time is the
// current one. It is current only while SaveAs runs: a callback that comes after
// SaveAs returned (a plug-in that kept the callbacks and called them later) answers 0
// and logs its "no globalWendalPlugin" line, and never reaches a finished export.
#pragma once

#include <cstdint>
#include <map>

#include "formats/project/Aes31Context.h"
#include "media/store/PluginHolder.h"

class VMedia;

class WendalExportPlugin : public Aes31Context {
 public:
  /// The export through `plugin` (an export plug-in of the manager); references every
  /// source in place.
  WendalExportPlugin(const Ptr<PluginHolder>& plugin, void* ownerWindow = nullptr);
  ~WendalExportPlugin() override;

  /// Writes the list and hands it to the plug-in (`path` is not used). True when the
  /// plug-in exported, or declined before anything was written; false with the
  /// plug-in's result told to the user.
  bool SaveAs(const char16_t* path) override;

  /// The temporary list of an export through a plug-in (a program path).
  static std::u16string GetTemporaryListPath();

  // The callbacks handed to the plug-in.
  static int64_t GetNumberOfSamplesCallback(int32_t sourceIndex);
  static int32_t GetSourceDetailsCallback(int32_t sourceIndex, int32_t* bitsPerSample, double* sampleRate,
                                          int32_t* reserved);
  static int64_t FillBufferCallBack(void* buffer, int32_t bufferLength, int32_t is24Bit, int32_t bigEndian,
                                    int32_t sourceIndex, int32_t sourceChannel, int64_t sampleOffset,
                                    int64_t numSamples, int32_t* errorCode);

 private:
  Ptr<VMedia> MediaOfSource(int32_t sourceIndex) const;

  Ptr<PluginHolder> m_plugin;
  void* m_owner;
  std::map<int32_t, Ptr<VMedia>> m_sources;  // by number in the list's source index, from 1
};
