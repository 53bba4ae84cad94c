#include "control/machines/MachineControlApi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/MachineControlGroup.h"
#include "control/machines/RackController.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/VUI.h"

namespace {

using HalvanGroupList = std::vector<Ptr<MachineControlGroup>>;

struct HalvanState {
  bool cardMissing = false;
  Ptr<VMachine> ownMachine;
  std::string ownName;
  int32_t sampleNumerator = 48000, sampleDenominator = 1;
  int32_t frameNumerator = 25, frameDenominator = 1;
  bool frameDrop = false;
  bool running = false;
  MultiPortCommProcessor* processor = nullptr;
  std::unique_ptr<RackController> rack;
  // Read by the vsync callback. The lock is held only to copy or swap the pointer (the
  // library's atomic shared pointer hides its own lock from the thread sanitizer).
  std::mutex groupsLock;
  std::shared_ptr<const HalvanGroupList> groups{std::make_shared<const HalvanGroupList>()};
  std::atomic<HalvanVsyncChain> chain{nullptr};
  std::atomic<void*> chainData{nullptr};
  std::atomic<HalvanFrameQuery> frameQuery{nullptr};
  std::atomic<void*> frameQueryData{nullptr};
  std::atomic<int> ticksInFlight{0};
  std::atomic<bool> pause{false};
  std::mutex pauseLock;
  std::condition_variable pauseEvent;
  bool pauseSignalled = false;
  std::u16string picturesFolder;
  std::u16string machinesFolder;
  HalvanRackWindowHost* windowHost = nullptr;
};

HalvanState& HalvanModule() {
  static HalvanState state;
  return state;
}

/// Swaps the active list; a tick that took the old one has ended on return.
void SetHalvanGroups(HalvanGroupList list) {
  HalvanState& s = HalvanModule();
  auto next = std::make_shared<const HalvanGroupList>(std::move(list));
  {
    std::lock_guard<std::mutex> hold(s.groupsLock);
    s.groups.swap(next);
  }
  next.reset();  // the old list, released outside the lock
  while (s.ticksInFlight.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

MachineControlGroup* HalvanOpenGroup() {
  HalvanState& s = HalvanModule();
  return s.rack ? s.rack->Rack().get() : nullptr;
}

bool HalvanIsClass(const Ptr<VMachine>& m, const char* key) { return m && std::strcmp(m->GetClassName(), key) == 0; }

/// The folder in double quotes after `key` on the lower-cased command line; the key
/// must not stand at the very start.
bool HalvanFolderAfterKey(const std::u16string& lower, const std::u16string& original, const std::u16string& key,
                    std::u16string* folder) {
  const std::size_t at = lower.find(key);
  if (at == std::u16string::npos || at == 0) return false;
  const std::size_t open = at + key.size();
  if (open >= original.size() || original[open] != u'"') return false;
  const std::size_t close = original.find(u'"', open + 1);
  if (close == std::u16string::npos) return false;
  *folder = original.substr(open + 1, close - open - 1);
  return true;
}

/// "folder\name"; no folder (no base folder set) names nothing, never "\name".
std::u16string HalvanJoinFolder(const std::u16string& folder, const char16_t* name) {
  if (folder.empty()) return {};
  return name != nullptr && *name != 0 ? folder + u"\\" + name : folder;
}

}  // namespace

void HalvanApiInitialise(const std::u16string& commandLine) {
  HalvanState& s = HalvanModule();
  s.cardMissing = false;
  s.ownMachine = Ptr<VMachine>();
  s.ownName.clear();
  s.sampleNumerator = 48000;
  s.sampleDenominator = 1;
  s.frameNumerator = 25;
  s.frameDenominator = 1;
  s.frameDrop = false;
  s.chain.store(nullptr);
  s.chainData.store(nullptr);
  s.frameQuery.store(nullptr);
  s.frameQueryData.store(nullptr);
  s.picturesFolder.clear();
  s.machinesFolder.clear();
  std::u16string lower = commandLine;
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  std::u16string folder;
  if (HalvanFolderAfterKey(lower, commandLine, u"halvandir = ", &folder)) {
    s.picturesFolder = folder + u"\\HalvanPics";
    s.machinesFolder = folder + u"\\Machines";
  }
  if (HalvanFolderAfterKey(lower, commandLine, u"halvanpics = ", &folder)) s.picturesFolder = folder;
  if (HalvanFolderAfterKey(lower, commandLine, u"halvanmachines = ", &folder)) s.machinesFolder = folder;
}

void HalvanApiExit() { HalvanApiShutdown(); }

bool HalvanApiStart(bool triLevel) {
  HalvanState& s = HalvanModule();
  if (s.processor == nullptr) {
    MultiPortCommProcessor& processor = PciCommsCard();
    if (!processor.Initialise(triLevel)) {
      UserWarning(u"Could not find PCI Comms card.  Sony 9 Pin will be unavailble");
      TheCommsCardDriver().CloseDevice();
      s.cardMissing = true;
      return false;
    }
    s.processor = &processor;
    processor.SetVsyncCallback(&HalvanVSyncCallback, nullptr);
    s.cardMissing = false;
  }
  s.running = true;
  return true;
}

bool HalvanApiIsRunning() {
  const HalvanState& s = HalvanModule();
  return s.running && s.processor != nullptr;
}

void HalvanApiShutdown() {
  HalvanState& s = HalvanModule();
  s.running = false;
  s.ownMachine = Ptr<VMachine>();
  SetHalvanGroups({});
  if (s.rack) HalvanApiCloseRackWindow(s.rack.get());
  if (s.processor != nullptr) {
    // Once the processor is down its vsync thread has ended: no tick runs any more.
    s.processor->SetVsyncCallback(nullptr, nullptr);
    LogMessage("DISABLED VSyncCallback");
    s.processor->Shutdown();
    TheCommsCardDriver().CloseDevice();
    s.processor = nullptr;
  }
}

void HalvanApiSetLtcOnPause(bool on) {
  if (MultiPortCommProcessor* p = HalvanModule().processor) p->SetLtcOnPause(on);
}

bool HalvanApiGetLtcOnPause() {
  const MultiPortCommProcessor* p = HalvanModule().processor;
  return p != nullptr && p->GetLtcOnPause();
}

int HalvanApiGetDriverVersion() {
  const MultiPortCommProcessor* p = HalvanModule().processor;
  return p != nullptr ? p->GetDriverVersion() : 0;
}

int HalvanApiGetCardRevision() {
  const MultiPortCommProcessor* p = HalvanModule().processor;
  return p != nullptr ? p->GetBoardRevision() : 0;
}

HalvanRackHandle HalvanApiOpenRackWindow(const std::u16string& path) {
  HalvanState& s = HalvanModule();
  BeginLongOperation();
  if (s.rack) HalvanApiCloseRackWindow(s.rack.get());
  auto rack = std::make_unique<RackController>(s.processor);
  if (s.windowHost != nullptr) s.windowHost->RackOpened(rack.get());
  rack->Rack()->SetFrameRate(s.frameNumerator, s.frameDenominator, s.frameDrop);
  rack->Rack()->SetSampleRate(s.sampleNumerator, s.sampleDenominator);
  if (s.ownMachine) rack->SetSingleMachine(s.ownMachine, plat::Utf8ToUtf16(s.ownName));
  SetHalvanGroups({rack->Rack()});
  s.rack = std::move(rack);
  if (!path.empty()) {
    s.rack->ReadRackFile(path);
    s.rack->SetTitle(path);
  }
  EndLongOperation();
  return s.rack.get();
}

bool HalvanApiCloseRackWindow(HalvanRackHandle rack) {
  HalvanState& s = HalvanModule();
  if (rack == nullptr || rack != s.rack.get()) return false;
  // Off the active list first: the tick in progress keeps its own snapshot.
  SetHalvanGroups({});
  std::unique_ptr<RackController> closing = std::move(s.rack);
  if (s.windowHost != nullptr) s.windowHost->RackClosing(closing.get());
  closing->Close();
  closing.reset();
  return true;
}

void HalvanApiSetRackWindowHost(HalvanRackWindowHost* host) { HalvanModule().windowHost = host; }

bool HalvanApiShowRackWindow(bool toggle) {
  HalvanState& s = HalvanModule();
  return s.rack && s.windowHost != nullptr && s.windowHost->ShowRack(s.rack.get(), toggle);
}

HalvanRackHandle HalvanApiGetRackWindow() { return HalvanModule().rack.get(); }

void HalvanApiSetRackTitle(const std::u16string& title) {
  HalvanState& s = HalvanModule();
  if (!s.rack) return;
  s.rack->SetTitle(title);
  s.rack->Rack()->SetChanged(true);
}

void HalvanApiSetOwnMachine(const Ptr<VMachine>& machine, const char* name) {
  HalvanState& s = HalvanModule();
  s.ownMachine = machine;
  if (name != nullptr) s.ownName.assign(name, strnlen(name, 256));
}

Ptr<VMachine> HalvanApiGetOwnMachine() { return HalvanModule().ownMachine; }

void HalvanApiSetVsyncChain(HalvanVsyncChain callback, void* data) {
  HalvanState& s = HalvanModule();
  s.chainData.store(data);
  s.chain.store(callback);
}

void HalvanApiSetFrameQuery(HalvanFrameQuery query, void* data) {
  HalvanState& s = HalvanModule();
  s.frameQueryData.store(data);
  s.frameQuery.store(query);
}

void HalvanApiSetSampleRate(int32_t numerator, int32_t denominator) {
  HalvanState& s = HalvanModule();
  if (numerator <= 0 || denominator <= 0) return;
  s.sampleNumerator = numerator;
  s.sampleDenominator = denominator;
  if (MachineControlGroup* g = HalvanOpenGroup()) g->SetSampleRate(numerator, denominator);
}

void HalvanApiSetFrameRate(int32_t numerator, int32_t denominator, bool drop) {
  HalvanState& s = HalvanModule();
  if (numerator <= 0 || denominator <= 0) return;
  s.frameNumerator = numerator;
  s.frameDenominator = denominator;
  s.frameDrop = drop;
  if (s.processor != nullptr) s.processor->SetVideoRate(numerator, denominator);
  if (MachineControlGroup* g = HalvanOpenGroup()) g->SetFrameRate(numerator, denominator, drop);
}

bool HalvanApiIsRackLocked() {
  MachineControlGroup* g = HalvanOpenGroup();
  return g != nullptr && g->IsLocked();
}

bool HalvanApiIsReferenceValid() {
  MachineControlGroup* g = HalvanOpenGroup();
  return g != nullptr && g->IsReferenceValid();
}

void HalvanApiGetReferenceRate(int32_t* numerator, int32_t* denominator, bool* drop) {
  *numerator = 0;
  *denominator = 0;
  *drop = false;
  if (MachineControlGroup* g = HalvanOpenGroup()) g->GetReferenceRate(numerator, denominator, drop, nullptr);
}

int HalvanApiGetRackModeCode() {
  MachineControlGroup* g = HalvanOpenGroup();
  if (g == nullptr || g->GetMachineCount() == 0) return 5;
  bool a = false, b = false, c = false, d = false;
  for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) {
    const Ptr<VMachine> m = g->GetMachine(slot);
    if (!m) continue;
    a = a || (HalvanIsClass(m, "9PinMaster") && m->IsChaseEnabled());
    b = b || (HalvanIsClass(m, "9PinSlave") && m->IsChaseEnabled());
    c = c || (HalvanIsClass(m, "LTCMachine") && m->IsTimecodeMaster());
    d = d || HalvanIsClass(m, "MIDI Slave");
  }
  if (d) return 4;
  if (b && a) return 3;
  if (b) return 0;
  if (a) return 1;
  if (c) return 2;
  return 5;
}

const char* HalvanApiRackModeText(int code) {
  static const char* const kTexts[] = {"Master", "Slave", "Ltc chase", "M/S", "MIDI", ""};
  return code >= 0 && code <= 5 ? kTexts[code] : "";
}

Ptr<VMachine> HalvanApiGetFirstMachine() {
  MachineControlGroup* g = HalvanOpenGroup();
  return g != nullptr ? g->GetMachine(0) : Ptr<VMachine>();
}

int HalvanApiGetMachineCount(HalvanRackHandle rack) { return rack != nullptr ? rack->Rack()->GetMachineCount() : 0; }

bool HalvanApiSetTimecodeMaster(HalvanRackHandle rack, int slot) {
  return rack != nullptr && rack->Rack()->SetTimecodeMaster(slot);
}

void HalvanApiArmDropIn(bool on) {
  if (MachineControlGroup* g = HalvanOpenGroup()) g->ArmDropIn(on);
}

void HalvanApiRecordPreroll() {
  if (MachineControlGroup* g = HalvanOpenGroup()) g->StartRecordPreroll(true);
}

void HalvanApiPreroll() {
  if (MachineControlGroup* g = HalvanOpenGroup()) g->StartRecordPreroll(false);
}

void HalvanApiSetRecordInTime(const SAMPLE64& t) {
  if (MachineControlGroup* g = HalvanOpenGroup()) {
    g->SetRecordIn(t);
    g->SetChanged(true);
  }
}

void HalvanApiSetRecordOutTime(const SAMPLE64& t) {
  if (MachineControlGroup* g = HalvanOpenGroup()) {
    g->SetRecordOut(t);
    g->SetChanged(true);
  }
}

SAMPLE64 HalvanApiGetRecordInTime() {
  MachineControlGroup* g = HalvanOpenGroup();
  return g != nullptr ? VMachine::WholeFrames(g->GetRecordIn()) : SAMPLE64(int64_t(0));
}

SAMPLE64 HalvanApiGetRecordOutTime() {
  MachineControlGroup* g = HalvanOpenGroup();
  return g != nullptr ? VMachine::WholeFrames(g->GetRecordOut()) : SAMPLE64(int64_t(0));
}

void HalvanApiSetPrerollTime(const SAMPLE64& t) {
  if (MachineControlGroup* g = HalvanOpenGroup()) g->SetPrerollTime(t);
}

void HalvanApiSetPostroll(float seconds) {
  if (MachineControlGroup* g = HalvanOpenGroup()) g->SetPostroll(seconds);
}

float HalvanApiGetPostroll() {
  MachineControlGroup* g = HalvanOpenGroup();
  return g != nullptr ? g->GetPostroll() : 0.0f;
}

void HalvanApiSetAdrArmed(bool on) {
  if (MachineControlGroup* g = HalvanOpenGroup()) g->SetAdrArmed(on);
}

bool HalvanApiIsAdrArmed() {
  MachineControlGroup* g = HalvanOpenGroup();
  return g != nullptr && g->IsAdrArmed();
}

void HalvanApiRecordFromInPoint() { HalvanApiRecordPreroll(); }

void HalvanApiRehearseFromInPoint() { HalvanApiPreroll(); }

SAMPLE64 HalvanApiGetPrerollTime() {
  MachineControlGroup* g = HalvanOpenGroup();
  return g != nullptr ? SAMPLE64(g->GetPrerollTime().ToNearestFrame()) : SAMPLE64(int64_t(0));
}

void HalvanApiSetPlayDelay(float seconds) {
  if (MachineControlGroup* g = HalvanOpenGroup()) g->SetPlayDelay(seconds);
}

int HalvanApiGetMasterMode() {
  MachineControlGroup* g = HalvanOpenGroup();
  return g != nullptr ? g->GetMasterMode() : 0;
}

void HalvanApiSetMasterMode(int mode) {
  if (MachineControlGroup* g = HalvanOpenGroup()) {
    g->SetMasterMode(mode);
    g->SetChanged(true);
  }
}

int HalvanApiReturnZero() { return 0; }

void HalvanApiInjectVsync(int32_t fieldAccurate, uint32_t fieldOne, int32_t numerator, int32_t denominator,
                          int32_t flag, uint32_t perFrame, uint32_t stampLow, uint32_t stampHigh, uint32_t count) {
  if (HalvanModule().processor == nullptr) {
    LogMessage("HalvanAPI not yet initialised");
    return;
  }
  HalvanVSyncCallback(nullptr, fieldAccurate, fieldOne, numerator, denominator, flag, perFrame, stampLow, stampHigh,
                      count);
}

void HalvanApiEnableVsync(bool on) {
  MultiPortCommProcessor* p = HalvanModule().processor;
  if (p == nullptr) {
    LogMessage("HalvanAPI not yet initialised");
    return;
  }
  p->SetVsyncCallback(on ? &HalvanVSyncCallback : nullptr, nullptr);
}

void HalvanApiBeginPauseWait() {
  HalvanState& s = HalvanModule();
  {
    std::lock_guard<std::mutex> lock(s.pauseLock);
    s.pauseSignalled = false;
  }
  s.pause.store(true);
  if (s.rack) {
    s.rack->ResetPauseEvent();
    s.rack->SetPaused(true);
  }
}

bool HalvanApiWaitForPause() {
  HalvanState& s = HalvanModule();
  std::unique_lock<std::mutex> lock(s.pauseLock);
  const bool ticked = s.pauseEvent.wait_for(lock, std::chrono::milliseconds(1000), [&s] { return s.pauseSignalled; });
  return ticked && (!s.rack || s.rack->IsPauseSignalled());
}

void HalvanApiEndPauseWait() {
  HalvanState& s = HalvanModule();
  s.pause.store(false);
  if (s.rack) s.rack->SetPaused(false);
}

void HalvanApiSetPicturesFolder(const std::u16string& folder) { HalvanModule().picturesFolder = folder; }

std::u16string HalvanApiGetPicturesPath(const char16_t* name) {
  const HalvanState& s = HalvanModule();
  if (!s.picturesFolder.empty()) return HalvanJoinFolder(s.picturesFolder, name);
  return HalvanJoinFolder(GetAssetFolder(u"HalvanPics"), name);
}

void HalvanApiSetMachinesFolder(const std::u16string& folder) { HalvanModule().machinesFolder = folder; }

std::u16string HalvanApiGetMachinesPath(const char16_t* name) {
  const HalvanState& s = HalvanModule();
  if (!s.machinesFolder.empty()) return HalvanJoinFolder(s.machinesFolder, name);
  const std::u16string base = GetBaseFolder();
  if (base.empty()) return {};
  return HalvanJoinFolder(base + u"\\Machines", name);
}

void HalvanVSyncCallback(void* data, int32_t fieldAccurate, uint32_t fieldOne, int32_t numerator, int32_t denominator,
                         int32_t flag, uint32_t perFrame, uint32_t stampLow, uint32_t stampHigh, uint32_t count) {
  HalvanState& s = HalvanModule();
  if (s.pause.load()) {
    {
      std::lock_guard<std::mutex> lock(s.pauseLock);
      s.pauseSignalled = true;
    }
    s.pauseEvent.notify_all();
    return;
  }
  const int64_t ms = int64_t(uint64_t(stampLow) | uint64_t(stampHigh) << 32);
  s.ticksInFlight.fetch_add(1);
  std::shared_ptr<const HalvanGroupList> groups;
  {
    std::lock_guard<std::mutex> hold(s.groupsLock);
    groups = s.groups;
  }
  const HalvanFrameQuery query = s.frameQuery.load();
  void* const queryData = s.frameQueryData.load();
  for (const Ptr<MachineControlGroup>& group : *groups) {
    group->SetFrameQuery(query, queryData);
    group->ProcessTick(true, fieldOne != 0, numerator, denominator, false, uint8_t(flag), ms, int32_t(count));
  }
  s.ticksInFlight.fetch_sub(1);
  if (const HalvanVsyncChain chain = s.chain.load()) {
    chain(s.chainData.load(), fieldAccurate, fieldOne, numerator, denominator, flag, perFrame, stampLow, stampHigh,
          count);
  }
  (void)data;
}
