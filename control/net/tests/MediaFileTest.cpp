#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "control/net/MediaFileServer.h"
#include "control/net/QuillonTcpTransportServer.h"
#include "control/net/NetFile.h"
#include "control/net/NetMediaFiles.h"
#include "control/net/ServerTcpSocket.h"
#include "control/net/TcpNetClient.h"
#include "control/net/tests/NetTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "media/store/MediaGuid.h"
#include "media/store/VVideoFrameBuffer.h"
#include "video/ConstantSizeVideoSource.h"
#include "video/ConstantStreamDatasink.h"
#include "platform/tests/StreamBytes.h"

namespace fs = std::filesystem;
using namespace netpkt;
using nettest::BytesOf;
using nettest::operator+;
using nettest::WaitUntil;

namespace {

ServerSettings QuickSettings() {
  ServerSettings settings;
  settings.listen = NetAddress::Loopback(0);
  settings.acceptWaitMs = 200;
  settings.connectionPauseMs = 0;
  return settings;
}

std::vector<uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(in);
}

TcpNetClientTimings Quick() {
  TcpNetClientTimings t;
  t.helloMs = t.replyMs = t.dataMs = t.writeReplyMs = 500;
  t.closeMs = 200;
  t.keepAliveMs = 100;
  return t;
}

class MediaFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = folder.Path() / "root";
    fs::create_directories(root / "sub");
    data = RandomBytes(3 * 1024 * 1024 + 77, 1);
    WriteFile(root / "sub" / "clip.dv", data);
  }
  std::shared_ptr<TcpNetClient> Connect(const Server& server) {
    auto client = std::make_shared<TcpNetClient>();
    client->SetTimings(Quick());
    client->SetServer("127.0.0.1", server.Port());
    EXPECT_TRUE(client->Start(true));
    EXPECT_TRUE(WaitUntil([&] { return client->IsConnected(); }));
    return client;
  }
  ScopedTempFolder folder{"orvix-media-net"};
  fs::path root;
  std::vector<uint8_t> data;
};

TEST_F(MediaFileTest, ReadsSizesAndClosesThroughTheClient) {
  MediaFileServer server(root, false, 512);
  ASSERT_TRUE(server.Start(QuickSettings(), 2));
  auto client = Connect(server);
  int32_t status = -1;
  EXPECT_EQ(static_cast<int64_t>(data.size()), client->GetFileSize(u"sub\\clip.dv", &status));
  EXPECT_EQ(0, status);
  // An offset off the sector grid, a count that runs past the end.
  std::vector<uint8_t> buffer(1 << 20);
  const int64_t offset = data.size() - 1000;
  const int32_t got = client->ReadFile(u"SUB\\Clip.dv", offset, buffer.data(), 4000, &status);
  EXPECT_EQ(0, status);
  ASSERT_EQ(1000, got);
  EXPECT_EQ(0, std::memcmp(buffer.data(), data.data() + offset, 1000));
  EXPECT_EQ(1000, client->ReadFile(u"sub/clip.dv", 333, buffer.data(), 1000, &status));
  EXPECT_EQ(0, std::memcmp(buffer.data(), data.data() + 333, 1000));
  EXPECT_EQ(0, client->ReadFile(u"sub\\clip.dv", 0, buffer.data(), 0, &status));
  EXPECT_EQ(0, status);
  EXPECT_GE(server.Cache().OpenFiles(), 1u);
  client->CloseFile(u"sub\\clip.dv");
  EXPECT_EQ(0, client->LastReplyStatus());
  client->CloseFile(u"never\\opened.dv");
  EXPECT_EQ(1, client->LastReplyStatus());
  // Reads too large are refused with status 2.
  std::vector<uint8_t> big(13 * 1024 * 1024);
  EXPECT_EQ(0, client->ReadFile(u"sub\\clip.dv", 0, big.data(), static_cast<int32_t>(big.size()), &status));
  EXPECT_EQ(TcpNetClient::kBadReply, status);
  EXPECT_EQ(2, client->LastReplyStatus());
  EXPECT_TRUE(client->IsConnected());
}

TEST_F(MediaFileTest, NamesOutsideTheRootAreRefused) {
  fs::create_directories(folder.Path() / "outside");
  WriteFile(folder.Path() / "outside" / "secret.txt", {1, 2, 3});
  fs::create_symlink(folder.Path() / "outside" / "secret.txt", root / "link.txt");
  fs::create_directory_symlink(folder.Path() / "outside", root / "linkdir");
  fs::create_symlink(root / "sub" / "clip.dv", root / "inside.dv");
  MediaFileCache cache(root, true, 512);
  fs::path path;
  for (const char16_t* refused : {u"..\\outside\\secret.txt", u"sub/../../outside/secret.txt", u"/etc/passwd",
                                  u"\\etc\\passwd", u"C:\\Windows\\win.ini", u"c:secret.txt", u"link.txt",
                                  u"linkdir\\secret.txt", u"", u"sub"}) {
    EXPECT_FALSE(cache.ResolveName(refused, false, &path)) << plat::Utf16ToUtf8(refused);
    EXPECT_FALSE(cache.ResolveName(refused, true, &path)) << plat::Utf16ToUtf8(refused);
  }
  EXPECT_TRUE(cache.ResolveName(u"sub\\clip.dv", false, &path));
  EXPECT_TRUE(cache.ResolveName(u"inside.dv", false, &path));
  EXPECT_FALSE(cache.ResolveName(u"sub\\new.dv", false, &path));
  EXPECT_TRUE(cache.ResolveName(u"sub\\new.dv", true, &path));
  int64_t size = 0;
  EXPECT_FALSE(cache.GetSize(u"link.txt", &size));
}

TEST_F(MediaFileTest, WritesOnlyWhenWritableAndWhenTheDataMatchTheCount) {
  const std::vector<uint8_t> chunk = RandomBytes(200000, 2);
  {
    MediaFileServer readOnly(root, false);
    ASSERT_TRUE(readOnly.Start(QuickSettings()));
    auto client = Connect(readOnly);
    int32_t status = -1;
    EXPECT_FALSE(client->WriteFile(u"sub\\out.dv", 0, chunk.data(), static_cast<int32_t>(chunk.size()), &status));
    EXPECT_EQ(1, client->LastReplyStatus());
    EXPECT_FALSE(fs::exists(root / "sub" / "out.dv"));
  }
  MediaFileServer server(root, true);
  ASSERT_TRUE(server.Start(QuickSettings()));
  auto client = Connect(server);
  int32_t status = -1;
  ASSERT_TRUE(client->WriteFile(u"sub\\out.dv", 0, chunk.data(), static_cast<int32_t>(chunk.size()), &status));
  ASSERT_TRUE(client->WriteFile(u"sub\\out.dv", 200000, chunk.data(), 1000, &status));
  client->CloseFile(u"sub\\out.dv");
  std::vector<uint8_t> want = chunk;
  want.insert(want.end(), chunk.begin(), chunk.begin() + 1000);
  EXPECT_EQ(want, ReadAll(root / "sub" / "out.dv"));
  client->Stop();  // the server's one thread serves one connection at a time
  // A write whose data length is not its count is refused.
  nettest::Client raw(server.Port());
  FileRequest request = MakeFileRequest(kNetWriteRequest, u"sub\\odd.dv", 0, 100);
  request.header.dataLength = 10;
  ASSERT_TRUE(raw.Send(BytesOf(request) + std::vector<uint8_t>(10, 7)));
  const std::vector<uint8_t> reply = raw.Read(56);
  ASSERT_EQ(56u, reply.size());
  NetHeader header;
  std::memcpy(&header, reply.data(), 56);
  EXPECT_EQ(kNetWriteReply, header.command);
  EXPECT_EQ(1, header.status);
  EXPECT_FALSE(fs::exists(root / "sub" / "odd.dv"));
}

/// A server that answers every request with the header it is given, then `extra` bytes.
class HostileServer {
 public:
  HostileServer(NetHeader reply, std::size_t extra) : m_reply(reply), m_extra(extra) {
    m_socket.SetAddress(NetAddress::Loopback(0));
    EXPECT_TRUE(m_socket.Open());
    m_thread = std::thread([this] {
      NetAddress peer;
      const int fd = m_socket.Accept(&peer, 10000);
      if (fd < 0) return;
      TcpSocket connection(fd, peer);
      std::vector<uint8_t> request(sizeof(FileRequest));
      while (connection.ReceiveExactly(request.data(), request.size(), 5000)) {
        std::vector<uint8_t> bytes = BytesOf(m_reply);
        bytes.resize(bytes.size() + m_extra, 0xAB);
        if (!connection.Send(bytes.data(), bytes.size())) break;
      }
    });
  }
  ~HostileServer() {
    m_socket.Close();
    m_thread.join();
  }
  uint16_t Port() const { return m_socket.BoundPort(); }

 private:
  NetHeader m_reply;
  std::size_t m_extra;
  ServerTcpSocket m_socket;
  std::thread m_thread;
};

TEST_F(MediaFileTest, ClientRefusesRepliesLargerThanAskedAndNegativeSizes) {
  struct Case {
    const char* what;
    NetHeader reply;
    std::size_t extra;
  };
  const Case cases[] = {
      {"more data than asked", MakeNetHeader(kNetReadReply, 100000), 100000},
      {"negative data length", MakeNetHeader(kNetReadReply, -5), 0},
  };
  for (const Case& c : cases) {
    HostileServer hostile(c.reply, c.extra);
    auto client = std::make_shared<TcpNetClient>();
    client->SetTimings(Quick());
    client->SetServer("127.0.0.1", hostile.Port());
    ASSERT_TRUE(client->Start(false));
    ASSERT_TRUE(WaitUntil([&] { return client->IsConnected(); }));
    std::vector<uint8_t> buffer(64, 0);
    int32_t status = -1;
    EXPECT_EQ(0, client->ReadFile(u"a.dv", 0, buffer.data(), 64, &status)) << c.what;
    EXPECT_EQ(TcpNetClient::kBadReply, status) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(64, 0), buffer) << c.what;
    client->Stop();
  }
  HostileServer negative(MakeNetHeader(kNetFileSizeReply, 0, 0, -1), 0);
  auto client = std::make_shared<TcpNetClient>();
  client->SetTimings(Quick());
  client->SetServer("127.0.0.1", negative.Port());
  ASSERT_TRUE(client->Start(false));
  ASSERT_TRUE(WaitUntil([&] { return client->IsConnected(); }));
  int32_t status = -1;
  EXPECT_EQ(0, client->GetFileSize(u"a.dv", &status));
  EXPECT_EQ(TcpNetClient::kBadReply, status);
  client->Stop();
}

TEST_F(MediaFileTest, NetFileFallsBackToItsLocalCopy) {
  // The local copy differs from the server's, so that each read shows where it came from.
  const std::vector<uint8_t> localData = RandomBytes(data.size(), 3);
  const fs::path local = folder.Path() / "local" / "clip.dv";
  fs::create_directories(local.parent_path());
  WriteFile(local, localData);
  MediaFileServer server(root, false);
  ASSERT_TRUE(server.Start(QuickSettings()));
  auto client = Connect(server);
  NetFile file;
  ASSERT_TRUE(file.Open(client, u"sub", NativeToProgramPath(local.string()).c_str(), 1));
  EXPECT_EQ(u"sub\\clip.dv", file.RemoteName());
  std::vector<uint8_t> buffer(4096);
  ASSERT_TRUE(file.Seek(-100, kFileEnd));
  EXPECT_EQ(static_cast<int64_t>(data.size()) - 100, file.GetPosition());
  EXPECT_EQ(100u, file.Read(buffer.data(), 4096));
  EXPECT_FALSE(file.LastWasLocal());
  EXPECT_EQ(0, std::memcmp(buffer.data(), data.data() + data.size() - 100, 100));
  // The network client switched off: the local copy.
  SetNetworkClientOff(true);
  ASSERT_TRUE(file.Seek(0));
  EXPECT_EQ(4096u, file.Read(buffer.data(), 4096));
  EXPECT_TRUE(file.LastWasLocal());
  EXPECT_EQ(0, std::memcmp(buffer.data(), localData.data(), 4096));
  SetNetworkClientOff(false);
  // A read the server refuses (13 MiB) comes from the local copy.
  std::vector<uint8_t> big(13 * 1024 * 1024);
  ASSERT_TRUE(file.Seek(0));
  EXPECT_EQ(static_cast<uint32_t>(localData.size()), file.Read(big.data(), static_cast<uint32_t>(big.size())));
  EXPECT_TRUE(file.LastWasLocal());
  EXPECT_EQ(0, std::memcmp(big.data(), localData.data(), localData.size()));
  file.Close();

  // Remote-write mode keeps the local copy open: a write the server refuses lands in it.
  NetFile writer;
  const fs::path localOut = folder.Path() / "local" / "out.dv";
  ASSERT_TRUE(writer.Open(client, u"sub", NativeToProgramPath(localOut.string()).c_str(), 3));
  EXPECT_TRUE(writer.IsRemoteWrite());
  const std::vector<uint8_t> chunk = RandomBytes(5000, 4);
  EXPECT_TRUE(writer.Write(chunk.data(), static_cast<uint32_t>(chunk.size())));
  EXPECT_TRUE(writer.LastWasLocal());
  writer.Close();
  EXPECT_EQ(chunk, ReadAll(localOut));
}

TEST(NetFile, OpenWithoutAServerIsTheLocalFile) {
  ScopedTempFolder folder("orvix-netfile");
  const fs::path local = folder.Path() / "a.dv";
  WriteFile(local, {1, 2, 3, 4, 5});
  NetFile file;
  ASSERT_TRUE(file.Open(nullptr, u"x", NativeToProgramPath(local.string()).c_str(), 1));
  EXPECT_EQ(5, file.GetLength());
  ASSERT_TRUE(file.Seek(-2, kFileEnd));
  uint8_t two[2] = {};
  EXPECT_EQ(2u, file.Read(two, 2));
  EXPECT_EQ(4, two[0]);
  EXPECT_FALSE(file.Open(nullptr, u"x", NativeToProgramPath((folder.Path() / "missing").string()).c_str(), 1));
}

/// A 64 × 32 UYVY picture file of `frames` (whole frames of 4,096 bytes), written
/// through the program's own writer with 512-byte sectors.
void WriteVmu(const fs::path& path, const std::vector<uint8_t>& frames) {
  Ptr<ConstantStreamDatasink> sink(new ConstantStreamDatasink());
  MediaGuid guid;
  guid.Set(0x11, 0x22, 0x33, 0x44);
  ASSERT_TRUE(sink->OpenFile(NativeToProgramPath(path.string()).c_str(), FrameRate(25, 1), 64, 32, 16, 128, 1, 0,
                             guid, 512));
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(4096, 64, 32, 128));
  frame->size = 4096;
  for (std::size_t at = 0; at < frames.size(); at += 4096) {
    std::memcpy(frame->GetData(), frames.data() + at, 4096);
    ASSERT_TRUE(sink->StoreVideoFrameBuffer(frame, 1, -1));
  }
  ASSERT_TRUE(sink->Close(0));
}

// The native video reader reads a served file through the media server and falls back
// to its local copy when the server goes away. The two copies differ in their pictures
// only, so every frame tells where it was read from; the served pictures are made by
// ffmpeg.
TEST_F(MediaFileTest, VideoReaderReadsServedFilesThroughTheServer) {
  const fs::path raw = folder.Path() / "bars.uyvy";
  const std::string make = "ffmpeg -v error -f lavfi -i testsrc=size=64x32:rate=25 -frames:v 3 -pix_fmt uyvy422 "
                           "-f rawvideo -y '" + raw.string() + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const std::vector<uint8_t> served = ReadAll(raw);
  ASSERT_EQ(3u * 4096u, served.size());
  fs::create_directories(root / "reel");
  WriteVmu(root / "reel" / "take.vmu", served);
  const fs::path local = folder.Path() / "share" / "take.vmu";
  fs::create_directories(local.parent_path());
  WriteVmu(local, std::vector<uint8_t>(served.size(), 0x10));

  NetMediaFiles files;
  files.SetTimings(Quick());
  MediaServerFiles::Install(&files);
  auto server = std::make_unique<MediaFileServer>(root, false, 512);
  ASSERT_TRUE(server->Start(QuickSettings(), 2));
  const std::u16string host = plat::Utf8ToUtf16("127.0.0.1:" + std::to_string(server->Port()));

  Ptr<ConstantSizeVideoSource> source(new ConstantSizeVideoSource());
  ASSERT_TRUE(source->SetFilename(NativeToProgramPath(local.string()).c_str()));
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(4096, 64, 32, 128));
  auto read = [&](int f) {
    std::memset(frame->GetData(), 0xEE, 4096);
    EXPECT_TRUE(source->FillVideoFrameBuffer(frame, FRAME(f), false)) << f;
    return std::vector<uint8_t>(frame->GetData(), frame->GetData() + 4096);
  };
  EXPECT_EQ(std::vector<uint8_t>(4096, 0x10), read(1));  // the local copy until the server is named
  ASSERT_TRUE(source->OpenRemote(Ptr<VObject>(), host.c_str(), u"reel"));
  EXPECT_EQ(source->GetNumFrames().GetValue(), 3);
  for (int f : {2, 0, 1}) {
    EXPECT_EQ(std::vector<uint8_t>(served.begin() + f * 4096, served.begin() + (f + 1) * 4096), read(f)) << f;
  }
  // The server goes away: the same reader carries on from the local copy.
  server.reset();
  EXPECT_EQ(std::vector<uint8_t>(4096, 0x10), read(2));
  MediaServerFiles::Install(nullptr);

  // Without the service there is no remote reading at all.
  Ptr<ConstantSizeVideoSource> plain(new ConstantSizeVideoSource());
  ASSERT_TRUE(plain->SetFilename(NativeToProgramPath(local.string()).c_str()));
  EXPECT_FALSE(plain->OpenRemote(Ptr<VObject>(), host.c_str(), u"reel"));
  // A host text that names no port is read locally.
  EXPECT_EQ(nullptr, files.ClientFor(u"127.0.0.1:http"));
}

}  // namespace
