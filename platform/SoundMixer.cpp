/*
 * One process-wide list of devices and a table of handles, each naming a device by its index,
 * stand behind one lock that every public call takes. A line has no stored id: calls that need one
 * walk the device's line tree afresh and count. Ids therefore hold until InstallDevices replaces
 * the devices, which also drops all open handles.
 */
#include "platform/SoundMixer.h"

#include <map>
#include <mutex>

namespace plat::mixer {
namespace {

// Line ids and control ids are the line's place in a walk of its device, from 1; a
// control id is its line's id.
struct State {
  // Guards everything below. The Line pointers from a walk point into `devices` and may be used
  // only while it is held.
  std::mutex lock;
  std::vector<Device> devices;
  uint32_t generation = 1;
  std::map<Handle, uint32_t> handles;  // handle -> device
  Handle next = 1;
};

State& Get() {
  static State state;
  return state;
}

void Walk(std::vector<Line>& lines, std::vector<Line*>* out) {
  for (Line& line : lines) {
    out->push_back(&line);
    Walk(line.sources, out);
  }
}

/// Every line of the handle's device in walk order; null when the handle is not open.
std::vector<Line*>* LinesOf(State& s, Handle handle, std::vector<Line*>* lines) {
  auto it = s.handles.find(handle);
  if (it == s.handles.end() || it->second >= s.devices.size()) return nullptr;
  Walk(s.devices[it->second].lines, lines);
  return lines;
}

LineInfo InfoOf(const std::vector<Line*>& lines, size_t at) {
  LineInfo info;
  info.lineId = static_cast<uint32_t>(at + 1);
  info.component = lines[at]->component;
  info.connections = static_cast<uint32_t>(lines[at]->sources.size());
  info.name = lines[at]->name;
  return info;
}

}  // namespace

void InstallDevices(std::vector<Device> devices) {
  State& s = Get();
  std::lock_guard<std::mutex> hold(s.lock);
  s.devices = std::move(devices);
  // Numbering goes on from `next` rather than starting again, so a handle from before cannot match
  // a new one.
  s.handles.clear();
  ++s.generation;
}

bool PeekVolume(uint32_t device, const std::u16string& name, uint32_t* value) {
  State& s = Get();
  std::lock_guard<std::mutex> hold(s.lock);
  if (device >= s.devices.size()) return false;
  std::vector<Line*> lines;
  Walk(s.devices[device].lines, &lines);
  for (Line* line : lines) {
    // A line of that name without a volume is passed over and the search goes on.
    if (line->name == name && line->hasVolume) {
      *value = line->value;
      return true;
    }
  }
  return false;
}

uint32_t GetDeviceCount() {
  State& s = Get();
  std::lock_guard<std::mutex> hold(s.lock);
  return static_cast<uint32_t>(s.devices.size());
}

uint32_t Open(uint32_t device, Handle* handle) {
  State& s = Get();
  std::lock_guard<std::mutex> hold(s.lock);
  if (handle == nullptr) return kInvalidParameter;
  *handle = 0;
  // A failed open leaves 0 in the caller's handle, a value that is not given out since numbering
  // starts at 1.
  if (device >= s.devices.size()) return kBadDeviceId;
  *handle = s.next++;
  s.handles[*handle] = device;
  return kOk;
}

uint32_t Close(Handle handle) {
  State& s = Get();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.handles.find(handle);
  if (it == s.handles.end()) return kInvalidHandle;
  // The refused handle stays open and usable.
  if (it->second < s.devices.size() && s.devices[it->second].refuseClose) return kNotSupported;
  s.handles.erase(it);
  return kOk;
}

uint32_t GetCaps(Handle handle, Caps* caps) {
  State& s = Get();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.handles.find(handle);
  if (it == s.handles.end() || caps == nullptr) return kInvalidHandle;
  // The index needs no check here: Open tested it, and InstallDevices clears the handles when the
  // list changes.
  const Device& device = s.devices[it->second];
  caps->name = device.name;
  caps->destinations = static_cast<uint32_t>(device.lines.size());
  return kOk;
}

uint32_t GetLineByComponent(Handle handle, Component component, LineInfo* info) {
  State& s = Get();
  std::lock_guard<std::mutex> hold(s.lock);
  std::vector<Line*> lines;
  if (LinesOf(s, handle, &lines) == nullptr || info == nullptr) return kInvalidHandle;
  // The first match in walk order wins: a destination's sources are tried before the next
  // destination.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i]->component == component) {
      *info = InfoOf(lines, i);
      return kOk;
    }
  }
  return kInvalidLine;
}

uint32_t GetLineBySource(Handle handle, uint32_t lineId, uint32_t index, LineInfo* info) {
  State& s = Get();
  std::lock_guard<std::mutex> hold(s.lock);
  std::vector<Line*> lines;
  if (LinesOf(s, handle, &lines) == nullptr || info == nullptr) return kInvalidHandle;
  if (lineId == 0 || lineId > lines.size()) return kInvalidLine;
  const Line* parent = lines[lineId - 1];
  if (index >= parent->sources.size()) return kInvalidLine;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Compared by address, as two sources may share a name and component; the position in the walk
    // gives the id.
    if (lines[i] == &parent->sources[index]) {
      *info = InfoOf(lines, i);
      return kOk;
    }
  }
  return kInvalidLine;
}

uint32_t GetVolumeControl(Handle handle, uint32_t lineId, VolumeControl* control) {
  State& s = Get();
  std::lock_guard<std::mutex> hold(s.lock);
  std::vector<Line*> lines;
  if (LinesOf(s, handle, &lines) == nullptr || control == nullptr) return kInvalidHandle;
  if (lineId == 0 || lineId > lines.size()) return kInvalidLine;
  const Line* line = lines[lineId - 1];
  if (!line->hasVolume) return kInvalidControl;
  control->controlId = lineId;
  control->minimum = line->minimum;
  control->maximum = line->maximum;
  return kOk;
}

uint32_t GetControlValue(Handle handle, uint32_t controlId, uint32_t* value) {
  State& s = Get();
  std::lock_guard<std::mutex> hold(s.lock);
  std::vector<Line*> lines;
  if (LinesOf(s, handle, &lines) == nullptr || value == nullptr) return kInvalidHandle;
  if (controlId == 0 || controlId > lines.size() || !lines[controlId - 1]->hasVolume) return kInvalidControl;
  *value = lines[controlId - 1]->value;
  return kOk;
}

uint32_t SetControlValue(Handle handle, uint32_t controlId, uint32_t value) {
  State& s = Get();
  std::lock_guard<std::mutex> hold(s.lock);
  std::vector<Line*> lines;
  if (LinesOf(s, handle, &lines) == nullptr) return kInvalidHandle;
  if (controlId == 0 || controlId > lines.size() || !lines[controlId - 1]->hasVolume) return kInvalidControl;
  // Written through the pointer into the installed device, so PeekVolume and other handles on the
  // device see it at once.
  lines[controlId - 1]->value = value;
  return kOk;
}

}  // namespace plat::mixer
