// NetFile: a DFile whose reads, writes and length go through a media server's client
// (TcpNetClient) and fall back to the local file, so that the video readers and the
// data sinks use remote files without knowing it.
//
// The local file stays open in every mode: a remote read, length or write that fails
// is done on the local copy instead. A seek from the end adds its distance, as DFile's.
#pragma once

#include <memory>
#include <string>

#include "base/DFile.h"
#include "control/net/NetPackets.h"
#include "control/net/TcpNetClient.h"

/// Reads below 256 KiB stay local while this is on (the diagnostics dialog's switch).
bool IsSmallReadsLocal();
void SetSmallReadsLocal(bool on);

class NetFile : public DFile {
 public:
  /// Opens the local file (`flags` as DFile's) and attaches the client (started
  /// without hello when it is not started); the remote name is the folder, "\", the
  /// file name and its extension. True when the local file is open.
  bool Open(std::shared_ptr<TcpNetClient> client, const std::u16string& remoteFolder, const char16_t* localPath,
            uint32_t flags);
  void Close() override;

  uint32_t Read(void* buffer, uint32_t count) override;
  bool Write(const void* buffer, uint32_t count) override;
  int64_t GetLength() override;
  bool Seek(int64_t distance, int method = kFileBegin) override;
  int64_t GetPosition() override { return m_position; }

  const std::u16string& RemoteName() const { return m_remoteName; }
  bool IsRemoteWrite() const { return m_remoteWrite; }
  /// The status of the last remote request (0 when none failed).
  int32_t LastRemoteStatus() const { return m_lastStatus; }
  /// Whether the last read or write went to the local copy.
  bool LastWasLocal() const { return m_lastLocal; }

 private:
  uint32_t LocalRead(void* buffer, uint32_t count);
  bool LocalWrite(const void* buffer, uint32_t count);

  std::shared_ptr<TcpNetClient> m_client;
  std::u16string m_remoteName;
  int64_t m_position = 0;
  bool m_remoteWrite = false;
  int32_t m_lastStatus = 0;
  bool m_lastLocal = false;
};
