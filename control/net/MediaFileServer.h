// MediaFileServer: a reference server of the network media file protocol, for tests
// and developers (the program itself is only a client, TcpNetClient).
//
// It serves the files below one root folder: a name that is absolute, holds a drive
// letter or a ".." component, or leads through a symbolic link out of the root is
// refused (status 4). It is read-only unless made writable; reads and writes move
// 0..12 MiB from an offset of 0 or more, and a write whose data length differs from its
// byte count is refused. Datagram replies go only to the TCP peer's own address. Open
// files stay open for 30 s after their last use (the housekeeping of an idle thread
// closes older ones).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "control/net/Server.h"

class MediaFileCache {
 public:
  MediaFileCache(std::filesystem::path root, bool writable, int32_t sectorSize);
  ~MediaFileCache();

  /// The path below the root a request's name stands for; false when it is refused.
  bool ResolveName(const std::u16string& name, bool forWrite, std::filesystem::path* path) const;

  /// Reads `count` bytes at `offset` into `buffer` (room for count plus two sectors)
  /// from a sector-aligned offset; the data start at `*offsetToValid`.
  bool Read(const std::u16string& name, int64_t offset, int32_t count, uint8_t* buffer, std::size_t bufferSize,
            int32_t* bytesRead, int32_t* offsetToValid);
  bool GetSize(const std::u16string& name, int64_t* size);
  bool Write(const std::u16string& name, int64_t offset, const uint8_t* data, int32_t count);
  bool Close(const std::u16string& name);
  /// Closes the files not used for `idleMs`; answers how many.
  int HouseKeeping(int64_t idleMs = 30000);

  int32_t SectorSize() const { return m_sector; }
  bool IsWritable() const { return m_writable; }
  std::size_t OpenFiles();

 private:
  struct Entry;
  std::shared_ptr<Entry> Find(const std::u16string& name, bool forWrite);

  const std::filesystem::path m_root;
  const bool m_writable;
  const int32_t m_sector;
  std::mutex m_lock;  // guards m_files
  std::map<std::string, std::shared_ptr<Entry>> m_files;
};

class MediaFileServer : public Server {
 public:
  MediaFileServer(std::filesystem::path root, bool writable, int32_t sectorSize = 512);
  ~MediaFileServer() override { Stop(); }

  std::unique_ptr<ServerThread> CreateThread() override;
  const char* ServiceName() const override { return "The media file server"; }
  /// One framed request; replies on `connection` (may be null).
  void HandleRequest(const uint8_t* packet, std::size_t length, const NetAddress& peer, TcpSocket* connection);
  MediaFileCache& Cache() { return m_cache; }

 private:
  MediaFileCache m_cache;
};
