// A media store for the relink tests, kept in a translation unit of its own: drives
// mapped to fresh folders, a started data source manager and media files on them.
#pragma once

#include <memory>
#include <string>

class RelinkMediaSandbox {
 public:
  RelinkMediaSandbox();
  ~RelinkMediaSandbox();
  RelinkMediaSandbox(const RelinkMediaSandbox&) = delete;
  RelinkMediaSandbox& operator=(const RelinkMediaSandbox&) = delete;

  /// Formats drive M: as a media device.
  void FormatMediaDrive();
  /// A file at `relative` on M: (a mono wave file unless `bytes` are given).
  void Write(const std::string& relative, const std::string& bytes = std::string());
  /// Starts the data source manager (after the devices and files are in place).
  void Start();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
