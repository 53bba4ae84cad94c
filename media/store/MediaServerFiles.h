// MediaServerFiles: the files of a media device that another workstation serves, read
// through that workstation's media server. The networking layer installs the service;
// the native video readers reach it through VMedia::OpenRemote. Without a service a
// media is read from its local path only.
#pragma once

#include <memory>
#include <string>

class DFile;

class MediaServerFiles {
 public:
  virtual ~MediaServerFiles() = default;

  /// `localPath` opened with `flags` (as DFile::Open takes them) as a file whose reads
  /// and length go through the media server at `host` ("name" or "name:port"), where
  /// the file is `remoteFolder`\name.ext, and fall back to the local file whenever the
  /// server cannot answer. Null when the local file cannot be opened.
  virtual std::unique_ptr<DFile> Open(const std::u16string& host, const std::u16string& remoteFolder,
                                      const char16_t* localPath, uint32_t flags) = 0;

  /// The installed service, or null.
  static MediaServerFiles* Get();
  static void Install(MediaServerFiles* files);
};
