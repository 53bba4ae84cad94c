// A sandbox for the media store's device and folder layer: drive M: mapped to a fresh
// folder, a scripted headless UI, media identities from memory and a media store
// double that records what the devices and folders ask of it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "media/store/DeviceFolder.h"
#include "media/store/MediaStoreServices.h"
#include "media/store/VMedia.h"
#include "media/store/tests/FakeMediaGuidServices.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"

/// A media object made by the double.
class FakeMedia : public VMedia {
 public:
  explicit FakeMedia(std::u16string path) : path(std::move(path)) {}
  std::u16string path;
};

class FakeMediaStoreServices : public MediaStoreServices {
 public:
  Ptr<VMedia> CreateMedia(const char16_t* path, const MediaGuid& guid, const SoundFileInfo*) override {
    ++creations;
    createdFor = guid;
    if (!std::filesystem::exists(plat::DriveTable::Get().ToNative(std::u16string_view(path)))) return Ptr<VMedia>();
    return Ptr<VMedia>(new FakeMedia(path));
  }
  bool AddMediaFolder(const Ptr<DeviceFolder>& folder, bool refuse, bool scan, bool load) override {
    added.push_back(folder);
    return MediaStoreServices::AddMediaFolder(folder, refuse, scan, load);
  }
  /// Native containers: files whose native path is a key.
  bool ReadNativeContainer(const char16_t* path, bool, MediaGuid& guid, int& entries) override {
    const auto it = containers.find(plat::DriveTable::Get().ToNative(std::u16string_view(path)));
    if (it == containers.end()) return false;
    guid = it->second.first;
    entries = it->second.second;
    return true;
  }

  int creations = 0;
  MediaGuid createdFor;  // the identity of the last CreateMedia
  std::vector<Ptr<DeviceFolder>> added;
  std::map<std::string, std::pair<MediaGuid, int>> containers;
};

class MediaStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCompanyName();
    plat::DriveTable::Get().SetMapping('M', drive.Path().string());
    SetGlobalUI(&ui);
    SetMediaStoreServices(&store);
    guids.machineNumber = 7;
    SetWorkstationMachineNumber(7);
  }
  void TearDown() override {
    SetMediaStoreServices(nullptr);
    SetGlobalUI(nullptr);
    plat::DriveTable::Get().ClearMapping('M');
  }

  std::filesystem::path Native(const std::string& relative) const { return drive.Path() / relative; }
  void Touch(const std::string& relative, const std::string& bytes = "x") const {
    std::filesystem::create_directories(Native(relative).parent_path());
    std::ofstream(Native(relative), std::ios::binary) << bytes;
  }
  int Questions() const {
    int n = 0;
    for (const auto& line : ui.Transcript()) n += line.rfind(u"question:", 0) == 0 ? 1 : 0;
    return n;
  }
  bool Shown(const std::u16string& text) const {
    for (const auto& line : ui.Transcript()) {
      if (line.find(text) != std::u16string::npos) return true;
    }
    return false;
  }

  ScopedTempFolder drive{"orvix-media-drive"};
  FakeMediaGuidServices guids;
  FakeMediaStoreServices store;
  HeadlessUI ui;
};
