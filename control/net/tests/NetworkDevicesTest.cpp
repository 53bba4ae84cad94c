// Media-link drives at start-up with "-TCP": every enabled drive whose link file names a
// media server gets that server connected through the program's media server service;
// a disabled drive, a local drive and a run without "-TCP" connect nothing. The video a
// link drive's folder opens is read from the server's copy.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/CheckedPtrCast.h"
#include "base/tests/LogCapture.h"
#include "media/store/MediaFactory.h"
#include "media/store/MediaGuid.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "media/store/WindowsDeviceFolder.h"
#include "runtime/FrameRate.h"
#include "video/ConstantStreamDatasink.h"
#include "control/net/MediaFileServer.h"
#include "control/net/NetMediaFiles.h"
#include "control/net/tests/NetTestSupport.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaServerFiles.h"
#include "media/store/WindowsDevice.h"
#include "media/store/tests/MediaStoreFixture.h"
#include "runtime/RegistryConfig.h"

namespace {

namespace fs = std::filesystem;

class NetworkDevicesTest : public MediaStoreTest {
 protected:
  void SetUp() override {
    MediaStoreTest::SetUp();
    for (const auto& [letter, folder] : {std::pair{'N', &m_n}, std::pair{'P', &m_p}}) {
      plat::DriveTable::Get().SetMapping(letter, folder->Path().string());
    }
    ServerSettings settings;
    settings.listen = NetAddress::Loopback(0);
    settings.acceptWaitMs = 200;
    settings.connectionPauseMs = 0;
    ASSERT_TRUE(m_server.Start(settings));
    ASSERT_TRUE(m_other.Start(settings));
    // A port that nothing listens on any more.
    MediaFileServer gone(m_served.Path(), false);
    ASSERT_TRUE(gone.Start(settings));
    m_deadPort = gone.Port();
    gone.Stop();
    TcpNetClientTimings quick;
    quick.helloMs = quick.replyMs = quick.dataMs = quick.writeReplyMs = 500;
    quick.keepAliveMs = 200;
    m_files.SetTimings(quick);
    MediaServerFiles::Install(&m_files);
  }
  void TearDown() override {
    MediaServerFiles::Install(nullptr);
    SetConfigCommandLine(u"");
    plat::DriveTable::Get().ClearMapping('N');
    plat::DriveTable::Get().ClearMapping('P');
    MediaStoreTest::TearDown();
  }

  /// A formatted media drive at `root` whose link file names `server`, probed as a
  /// network drive when `share`, and taken into use when `online`.
  Ptr<WindowsDevice> LinkDrive(const char16_t* root, const std::string& server, bool share, bool online) {
    Ptr<WindowsDevice> device(new WindowsDevice(root));
    device->ProbeDevice();
    EXPECT_TRUE(device->Format());
    const std::string native = plat::DriveTable::Get().ToNative(std::u16string_view(device->GetRootPath()));
    std::ofstream(fs::path(native) / "TarvexAU" / "qn64.dsm", std::ios::binary) << server << "\r\nZET\r\n";
    Ptr<WindowsDevice> probed(new WindowsDevice(root));
    probed->SetNetworkShare(share);
    probed->ProbeDevice();
    probed->SetOnline(online);
    return probed;
  }
  std::string Address(uint16_t port) const { return "127.0.0.1:" + std::to_string(port); }
  /// A native video file of one 64 x 32 picture of `value` bytes.
  static void WriteLinkVmu(const fs::path& path, const MediaGuid& guid, uint8_t value) {
    fs::create_directories(path.parent_path());
    Ptr<ConstantStreamDatasink> sink(new ConstantStreamDatasink());
    ASSERT_TRUE(sink->OpenFile(NativeToProgramPath(path.string()).c_str(), FrameRate(25, 1), 64, 32, 16, 128, 1, 0,
                               guid, 4096));
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(4096, 64, 32, 128));
    frame->size = 4096;
    std::memset(frame->GetData(), value, 4096);
    ASSERT_TRUE(sink->StoreVideoFrameBuffer(frame, 1, -1));
    ASSERT_TRUE(sink->Close(0));
  }

  ScopedTempFolder m_n{"orvix-link-n"}, m_p{"orvix-link-p"}, m_served{"orvix-served"};
  MediaFileServer m_server{m_served.Path(), false}, m_other{m_served.Path(), false};
  uint16_t m_deadPort = 0;
  NetMediaFiles m_files;
};

TEST_F(NetworkDevicesTest, EnabledLinkDrivesConnectTheirServersOnceAndTheOthersNothing) {
  SetConfigCommandLine(u"orvixzet -TCP");
  // M: and N: are enabled and share one server (written as a network path); P: names
  // another server but is not in use; a local drive names the dead port.
  const Ptr<WindowsDevice> m = LinkDrive(u"M:\\", "\\\\" + Address(m_server.Port()), true, true);
  const Ptr<WindowsDevice> n = LinkDrive(u"N:\\", Address(m_server.Port()), true, true);
  const Ptr<WindowsDevice> p = LinkDrive(u"P:\\", Address(m_other.Port()), true, false);
  ASSERT_TRUE(m->HasNetworkClient());
  ASSERT_TRUE(p->HasNetworkClient());
  EXPECT_EQ(MediaServerHostOf(*m), plat::Utf8ToUtf16(Address(m_server.Port())));
  EXPECT_EQ(MediaServerHostOf(*n), MediaServerHostOf(*m));

  Ptr<DataSourceDeviceList> devices(new DataSourceDeviceList());
  for (const Ptr<WindowsDevice>& device : {m, n, p}) devices->AddTail(Ptr<VDataSourceDevice>(device));
  LogCapture log;
  EXPECT_EQ(ConnectNetworkDevices(devices), 2);
  const std::shared_ptr<TcpNetClient> client = m_files.ClientFor(MediaServerHostOf(*m));
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->IsConnected());
  // Both drives hold the one client, which the server served once.
  EXPECT_TRUE(nettest::WaitUntil([&] { return m_server.Connections() >= 1; }, 30000));
  EXPECT_EQ(m_server.Connections(), 1u);
  EXPECT_TRUE(log.Contains("Media server " + Address(m_server.Port()) + " of drive M:\\: connected"));
  EXPECT_TRUE(log.Contains("Media server " + Address(m_server.Port()) + " of drive N:\\: connected"));
  EXPECT_FALSE(log.Contains("of drive P:"));
  EXPECT_EQ(m_other.Connections(), 0u);

  // A server that does not answer is said so; the client goes on trying.
  Ptr<DataSourceDeviceList> dead(new DataSourceDeviceList());
  dead->AddTail(Ptr<VDataSourceDevice>(LinkDrive(u"P:\\", Address(m_deadPort), true, true)));
  EXPECT_EQ(ConnectNetworkDevices(dead), 0);
  EXPECT_TRUE(log.Contains("Media server " + Address(m_deadPort) + " of drive P:\\: not connected"));
}

TEST_F(NetworkDevicesTest, WithoutTheSwitchOrOnALocalDriveNoClientIsMade) {
  struct Case {
    const char* what;
    const char16_t* commandLine;
    bool share;
  };
  const Case cases[] = {{"no -TCP", u"orvixzet", true}, {"a local drive", u"orvixzet -TCP", false}};
  for (const Case& c : cases) {
    SetConfigCommandLine(c.commandLine);
    const Ptr<WindowsDevice> drive = LinkDrive(u"M:\\", Address(m_other.Port()), c.share, true);
    EXPECT_FALSE(drive->HasNetworkClient()) << c.what;
    Ptr<DataSourceDeviceList> devices(new DataSourceDeviceList());
    devices->AddTail(Ptr<VDataSourceDevice>(drive));
    EXPECT_EQ(ConnectNetworkDevices(devices), 0) << c.what;
  }
  EXPECT_EQ(m_other.Connections(), 0u);
}

/// The media store's own media factory, as the running program's store has it.
class LinkMediaServices : public FakeMediaStoreServices {
 public:
  Ptr<VMedia> CreateMedia(const char16_t* path, const MediaGuid& guid, const SoundFileInfo* hint) override {
    return ::CreateMedia(nullptr, path, nullptr, guid, hint);
  }
};

TEST_F(NetworkDevicesTest, AFolderOfALinkDriveReadsItsVideoThroughTheServer) {
  SetConfigCommandLine(u"orvixzet -TCP");
  LinkMediaServices services;
  SetMediaStoreServices(&services);
  const Ptr<WindowsDevice> m = LinkDrive(u"M:\\", Address(m_server.Port()), true, true);
  ASSERT_TRUE(m->HasNetworkClient());
  auto* folder = dynamic_cast<WindowsDeviceFolder*>(m->GetFolder(0).get());
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->GetNetworkName(), u"ZET\\TarvexAU\\Media");
  // The local copy and the served one differ in their pixels only.
  MediaGuid guid;
  guid.Set(1, 2, 3, 4);
  const std::string name = plat::Utf16ToUtf8(guid.MakeVmuFileName());
  WriteLinkVmu(drive.Path() / "TarvexAU" / "Media" / name, guid, 0x10);
  WriteLinkVmu(m_served.Path() / "ZET" / "TarvexAU" / "Media" / name, guid, 0x60);
  ASSERT_TRUE(folder->ScanFolder(false, false, true));
  const Ptr<VVideoSource> video = CheckedPtrCast<VVideoSource>(folder->GetMediaFromGuid(guid, nullptr));
  ASSERT_TRUE(video);
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(4096, 64, 32, 128));
  ASSERT_TRUE(video->FillVideoFrameBuffer(frame, FRAME(0), false));
  EXPECT_EQ(frame->GetData()[0], 0x60);
  EXPECT_EQ(frame->GetData()[4095], 0x60);
  SetMediaStoreServices(&store);
}

}  // namespace
