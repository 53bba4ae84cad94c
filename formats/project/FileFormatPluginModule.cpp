/*
 * Wraps the function table a plug-in library exports, so that other code can call it with C++
 * types. Each forwarding method first checks the table and the entry it needs, and falls back to a
 * fixed answer or does nothing when one is null, so a plug-in may leave entries out. Nothing is
 * locked here: callers hold the lock of the PluginHolder around a call. The import order matters
 * to the plug-in, with mode and paths set before ImportEDL.
 */
#include "formats/project/FileFormatPluginModule.h"

#include <cmath>

#include "base/Log.h"
#include "base/SafeLibrary.h"

namespace {

// Needed because building a std::string from a null pointer is undefined.
const char* PluginTextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

// The table is an address inside the library, so m_library must be held for as long as m_table is
// used.
FileFormatPluginModule::FileFormatPluginModule(std::shared_ptr<pluginlib::Library> library,
                                               const FileFormatPluginTable* table)
    : m_library(std::move(library)), m_table(table) {}

FileFormatPluginModule::~FileFormatPluginModule() = default;

// Gives null for an empty holder and for one with another kind of plug-in. The pointer is
// borrowed, so the caller must keep the holder while using it.
FileFormatPluginModule* FileFormatPluginModule::Of(const Ptr<PluginHolder>& holder) {
  return holder ? dynamic_cast<FileFormatPluginModule*>(holder->GetPlugin()) : nullptr;
}

// The static string gives the returned reference something lasting to refer to when there is no
// library.
const std::string& FileFormatPluginModule::GetPath() const {
  static const std::string none;
  return m_library ? m_library->GetPath() : none;
}

bool FileFormatPluginModule::GetStreamFormat(int32_t mediaIndex, int32_t streamIndex, PluginStreamFormat& format) {
  if (m_table == nullptr || m_table->GetSourceDetails == nullptr) return false;
  int32_t channels = 0, bits = 0, byteOrder = 0;
  double rate = 0;
  int64_t length = 0, start = 0;
  // The values start at zero, so an entry that writes nothing fails the channel test. The rate
  // needs its isfinite test because a NaN compares false with both limits and would otherwise
  // pass.
  m_table->GetSourceDetails(mediaIndex, streamIndex, &channels, &bits, &rate, &byteOrder, &length, &start);
  // The details become a sound's format: what no sound can have is refused here, and
  // the sound keeps its defaults.
  if (channels < 1 || channels > 1024 || bits < 8 || bits > 32 || !std::isfinite(rate) || rate < 1.0 ||
      rate > 1.0e6 || length < 0 || start < 0) {
    LogMessage("FileFormatPluginModule::GetStreamFormat - %s gave unusable details for source %d index %d: "
               "%d channels, %d bits, rate %f, length %lld, start %lld",
               GetPath().c_str(), int(mediaIndex), int(streamIndex), int(channels), int(bits), rate,
               static_cast<long long>(length), static_cast<long long>(start));
    return false;
  }
  // Written only after all the checks, so a false answer leaves the caller's format untouched. The
  // byte order is copied as the plug-in gave it.
  format.channels = channels;
  format.bitsPerSample = bits;
  format.sampleRate = rate;
  format.byteOrder = byteOrder;
  format.numSamples = length;
  format.startSample = start;
  return true;
}

// Returns the plug-in's error value, which stays 0 if the plug-in does not set it. Without the
// entry the answer is -1 and the buffer is left as it was.
int32_t FileFormatPluginModule::ReadSamples(void* buffer, int64_t bytes, int32_t mediaIndex, int32_t streamIndex,
                                            int32_t channel, int64_t startSample, int32_t count) {
  if (m_table == nullptr || m_table->ReadSamples == nullptr) return -1;
  int32_t error = 0;
  m_table->ReadSamples(buffer, bytes, mediaIndex, streamIndex, channel, startSample, count, 0, &error);
  return error;
}

// The pointer is the plug-in's own text. GetName copies it into a std::string, which stays usable
// after the holder's lock is released.
const char* FileFormatPluginModule::GetFirstName() {
  return m_table != nullptr && m_table->GetName != nullptr ? PluginTextOrEmpty(m_table->GetName()) : "";
}

const char* FileFormatPluginModule::GetSecondName() {
  return m_table != nullptr && m_table->GetDescription != nullptr ? PluginTextOrEmpty(m_table->GetDescription()) : "";
}

// The fallback 0 differs from the version the manager demands, so a table without this entry is
// not accepted.
int32_t FileFormatPluginModule::GetInterfaceVersion() {
  return m_table != nullptr && m_table->GetInterfaceVersion != nullptr ? m_table->GetInterfaceVersion() : 0;
}

std::string FileFormatPluginModule::GetName() { return GetFirstName(); }

std::string FileFormatPluginModule::GetDescription() { return GetSecondName(); }

// Any nonzero answer counts as yes and a missing entry as no, which keeps the plug-in off the
// import list.
bool FileFormatPluginModule::CanImport() {
  return m_table != nullptr && m_table->CanImport != nullptr && m_table->CanImport() != 0;
}

bool FileFormatPluginModule::CanExport() {
  return m_table != nullptr && m_table->CanExport != nullptr && m_table->CanExport() != 0;
}

// For a plug-in without this entry the answer is false, so an interactive import shows the
// program's own file dialog.
bool FileFormatPluginModule::SelectsOwnFile() {
  return m_table != nullptr && m_table->SelectsOwnFile != nullptr && m_table->SelectsOwnFile() != 0;
}

// The settings belong to the plug-in, and null comes back when it has no such entry or returns
// null itself. Callers must test the pointer before reading it.
const FileFormatPluginExportSettings* FileFormatPluginModule::BeginExport(void* ownerWindow,
                                                                          const std::string& projectName) {
  if (m_table == nullptr || m_table->BeginExport == nullptr) return nullptr;
  return m_table->BeginExport(ownerWindow, projectName.c_str());
}

// The plug-in receives a pointer into the caller's string, not a copy. The import keeps its path
// strings alive until after ImportEDL, which covers a plug-in that only stores the pointer.
void FileFormatPluginModule::SetFilePath(const std::string& path) {
  if (m_table != nullptr && m_table->SetFilePath != nullptr) m_table->SetFilePath(path.c_str());
}

void FileFormatPluginModule::SetOutputPath(const std::string& path) {
  if (m_table != nullptr && m_table->SetOutputPath != nullptr) m_table->SetOutputPath(path.c_str());
}

// Without the entry sourceIdentifier is not written, and the import tells the user that conversion
// is not supported. Exceptions pass through, so the caller has to catch them.
int32_t FileFormatPluginModule::ImportEDL(void* ownerWindow, int32_t* sourceIdentifier) {
  if (m_table == nullptr || m_table->ImportEDL == nullptr) return FILE_FORMAT_PLUGIN_NOT_SUPPORTED;
  return m_table->ImportEDL(ownerWindow, sourceIdentifier);
}

// Uses the same result codes as ImportEDL, with a missing entry again reported as not supported.
int32_t FileFormatPluginModule::ExportEDLAndAudio(void* ownerWindow) {
  if (m_table == nullptr || m_table->ExportEDLAndAudio == nullptr) return FILE_FORMAT_PLUGIN_NOT_SUPPORTED;
  return m_table->ExportEDLAndAudio(ownerWindow);
}

// As with the other callback setters, a plug-in without the entry is skipped silently and the
// caller is not told.
void FileFormatPluginModule::SetPrefixCallback(FileFormatPluginTextCallback callback) {
  if (m_table != nullptr && m_table->SetPrefixCallback != nullptr) m_table->SetPrefixCallback(callback);
}

void FileFormatPluginModule::SetHostNameCallback(FileFormatPluginTextCallback callback) {
  if (m_table != nullptr && m_table->SetHostNameCallback != nullptr) m_table->SetHostNameCallback(callback);
}

void FileFormatPluginModule::SetLogCallback(FileFormatPluginLogCallback callback) {
  if (m_table != nullptr && m_table->SetLogCallback != nullptr) m_table->SetLogCallback(callback);
}

void FileFormatPluginModule::SetFillBufferCallback(FileFormatPluginFillBufferCallback callback) {
  if (m_table != nullptr && m_table->SetFillBufferCallback != nullptr) m_table->SetFillBufferCallback(callback);
}

void FileFormatPluginModule::SetNumberOfSamplesCallback(FileFormatPluginNumberOfSamplesCallback callback) {
  if (m_table != nullptr && m_table->SetNumberOfSamplesCallback != nullptr) {
    m_table->SetNumberOfSamplesCallback(callback);
  }
}

void FileFormatPluginModule::SetSourceDetailsCallback(FileFormatPluginSourceDetailsCallback callback) {
  if (m_table != nullptr && m_table->SetSourceDetailsCallback != nullptr) m_table->SetSourceDetailsCallback(callback);
}

// False covers both a refusal and a missing entry; the caller cannot tell them apart.
bool FileFormatPluginModule::SetImportMode(int32_t mode) {
  return m_table != nullptr && m_table->SetImportMode != nullptr && m_table->SetImportMode(mode) != 0;
}

// Unlike SetImportMode this gives no answer, so a caller cannot learn whether the mode was taken.
void FileFormatPluginModule::SetExportMode(int32_t mode) {
  if (m_table != nullptr && m_table->SetExportMode != nullptr) m_table->SetExportMode(mode);
}
