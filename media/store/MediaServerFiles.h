// MediaServerFiles: the files of a media device that another workstation serves, read
// through that workstation's media server. The networking layer installs the service;
// the native video readers reach it through VMedia::OpenRemote. Without a service a
// media is read from its local path only.
#pragma once

#include <memory>
#include <string>

#include "base/Ptr.h"

class DFile;
class VDataSourceDevice;
template <class T>
class VList;

class MediaServerFiles {
 public:
  virtual ~MediaServerFiles() = default;

  /// `localPath` opened with `flags` (as DFile::Open takes them) as a file whose reads
  /// and length go through the media server at `host` ("name" or "name:port"), where
  /// the file is `remoteFolder`\name.ext, and fall back to the local file whenever the
  /// server cannot answer. Null when the local file cannot be opened.
  virtual std::unique_ptr<DFile> Open(const std::u16string& host, const std::u16string& remoteFolder,
                                      const char16_t* localPath, uint32_t flags) = 0;

  /// Connects to the media server at `host` now (its client is made once and kept for
  /// the files opened through it). False when the host names no server or the server
  /// does not answer; the client goes on trying.
  virtual bool Connect(const std::u16string& host) = 0;

  /// The installed service, or null.
  static MediaServerFiles* Get();
  static void Install(MediaServerFiles* files);
};

/// The media server a media-link device reads through: its media link address with any
/// leading backslashes dropped ("\\host" serves as "host"), empty when it has none.
std::u16string MediaServerHostOf(const VDataSourceDevice& device);

/// At start-up with "-TCP": connects the media server of every enabled device that has
/// a network client (a media-link drive), through the installed service, on port 36865
/// unless the address names a port. A server shared by several devices is connected
/// once. The number of devices whose server answered.
int ConnectNetworkDevices(const Ptr<VList<Ptr<VDataSourceDevice>>>& devices);
