// The computer's own sound mixer as the multimedia mixer interface presents it: mixer
// devices, each with destination lines (speakers, the recording inputs) whose sources
// are the lines connected to them, and a volume control on a line.
//
// This system has no such interface of its own; the devices here are a software model
// that a sound-system backend (or a test) installs. With none installed there is no
// mixer device, and every open fails as on a computer without one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::mixer {

/// Results: 0 done, else why not.
constexpr uint32_t kOk = 0;
constexpr uint32_t kBadDeviceId = 2;
constexpr uint32_t kInvalidHandle = 5;
constexpr uint32_t kNotSupported = 8;
constexpr uint32_t kInvalidParameter = 11;
constexpr uint32_t kInvalidLine = 1024;
constexpr uint32_t kInvalidControl = 1025;

enum class Component : uint32_t {
  kDstSpeakers,
  kDstWaveIn,  ///< the recording inputs
  kSrcLine,    ///< line in
  kSrcMicrophone,
  kSrcCompactDisc,
  kSrcWaveOut,
};

/// A line of a device and its volume control (a line without one has hasVolume false).
struct Line {
  std::u16string name;
  Component component = Component::kSrcLine;
  bool hasVolume = true;
  uint32_t minimum = 0;
  uint32_t maximum = 65535;
  uint32_t value = 0;
  /// The lines connected to this one (sources of a destination).
  std::vector<Line> sources;
};

struct Device {
  std::u16string name;
  std::vector<Line> lines;  ///< destinations, or any line searched by component
  bool refuseClose = false;
};

struct Caps {
  std::u16string name;
  uint32_t destinations = 0;
};

struct LineInfo {
  uint32_t lineId = 0;
  Component component = Component::kSrcLine;
  uint32_t connections = 0;
  std::u16string name;
};

struct VolumeControl {
  uint32_t controlId = 0;
  uint32_t minimum = 0;
  uint32_t maximum = 0;
};

using Handle = uintptr_t;

/// Replaces the mixer devices (a backend or a test); open handles become invalid.
void InstallDevices(std::vector<Device> devices);
/// The value of the volume of device `device`'s line named `name` at any depth (for
/// checks); false when there is none.
bool PeekVolume(uint32_t device, const std::u16string& name, uint32_t* value);

uint32_t GetDeviceCount();
uint32_t Open(uint32_t device, Handle* handle);
uint32_t Close(Handle handle);
uint32_t GetCaps(Handle handle, Caps* caps);
/// The first line (at any depth) of the component.
uint32_t GetLineByComponent(Handle handle, Component component, LineInfo* info);
/// Source `index` of the line `lineId`.
uint32_t GetLineBySource(Handle handle, uint32_t lineId, uint32_t index, LineInfo* info);
/// The line's one volume control.
uint32_t GetVolumeControl(Handle handle, uint32_t lineId, VolumeControl* control);
/// The control's value, one channel (all channels uniform).
uint32_t GetControlValue(Handle handle, uint32_t controlId, uint32_t* value);
uint32_t SetControlValue(Handle handle, uint32_t controlId, uint32_t value);

}  // namespace plat::mixer
