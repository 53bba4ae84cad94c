#include "control/machines/RackController.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/card/SinglePortConnection.h"
#include "control/machines/MachineClasses.h"
#include "control/machines/MachineDatabase.h"
#include "control/machines/PatchMachine.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"

namespace {

NinePinSlaveTargetSetter g_slaveTargetSetter = nullptr;

bool RackIsClass(const Ptr<VMachine>& m, const char* key) { return m && std::strcmp(m->GetClassName(), key) == 0; }

std::u16string RackTimeText(const SAMPLE64& t) { return t.ToString(true); }

// A patch machine listens on its second port while it is in the rack; the rack takes
// the port back before it closes it.
void RackTakeBackSecondPort(const Ptr<VMachine>& machine) {
  if (auto* patch = dynamic_cast<PatchMachine*>(machine.get())) patch->ReleaseSecondConnection();
}

// The type texts of rack files and the class each re-creates.
struct RackTypeRow {
  const char* typeText;
  const char* classKey;
};
const RackTypeRow kRackTypeRows[] = {
    {"Virtual Controller", "VirtualController"}, {"Sony 9-Pin Slave", "9PinSlave"},
    {"Sony 9-Pin Master", "9PinMaster"},         {"LTC Generator", "LTC Generator"},
    {"LTC Timecode", "LTCMachine"},              {"Patch", "PatchMachine"},
    {"MIDI Slave", "MIDI Slave"},                {"MIDI Master", "MIDI Master"},
};

}  // namespace

const char* RackTypeTextClassKey(const std::string& typeText) {
  for (const RackTypeRow& row : kRackTypeRows) {
    if (typeText == row.typeText) return row.classKey;
  }
  return nullptr;
}

void SetNinePinSlaveTargetSetter(NinePinSlaveTargetSetter setter) { g_slaveTargetSetter = setter; }

// --- Headless answers of the window's additions. ---

std::unique_ptr<MachineFacePlate> RackControllerUi::MakeFacePlate(const Ptr<VMachine>&, const std::u16string&) {
  return nullptr;
}

int RackControllerUi::PickPort(int kind, bool probe) {
  (void)probe;
  int port = kind == 2 ? 6 : 0;
  if (!GetUserInteger(kind == 2 ? u"Select a MIDI port (6 or 7)" : u"Select a 9-pin port (0..11)", port, 0, 11)) {
    return -1;
  }
  return port;
}

int RackControllerUi::AskSaveRack(const std::u16string& question) {
  Ptr<VMultichoiceMessageBox> box;
  VUI* ui = GetGlobalUI();
  if (ui != nullptr) {
    ui->CreateMultiChoiceBox(box);
  } else {
    GetHeadlessUI().CreateMultiChoiceBox(box);
  }
  if (!box) return 2;
  box->SetMessage(question.c_str());
  box->SetButtonText(0, u"Yes");
  box->SetButtonText(1, u"No");
  box->SetButtonText(2, u"Cancel");
  box->SetDefaultButton(0);
  const int answer = box->DoModal();
  return answer >= 0 && answer <= 2 ? answer : 2;
}

bool RackControllerUi::AskSavePath(const std::u16string& proposed, std::u16string* path) {
  char16_t buffer[260] = {};
  plat::WideCopy(buffer, 260, proposed.c_str());
  if (!UserFileDialog(u"Save Rack", buffer, u"avr", u"Halvan Rack Files(*.avr)|*.avr|All Files|*.*||", false)) {
    return false;
  }
  *path = buffer;
  return !path->empty();
}

// --- The controller. ---

RackController::RackController(MultiPortCommProcessor* card)
    : m_card(card), m_rack(new MachineControlGroup()), m_title(m_rack->GetName()) {}

RackController::~RackController() {
  // The machines leave the rack first, then their ports close (nothing ticks a
  // controller that is going: the facade took its group off the active list).
  std::vector<OwnedPort> ports;
  ports.swap(m_ports);
  m_rack = Ptr<MachineControlGroup>();
  if (m_generator && m_card != nullptr) m_card->DetachLtcGenerator();
  for (OwnedPort& p : ports) {
    if (p.machine) p.machine->SetConnection(nullptr);
    if (p.secondConnection != nullptr) {
      RackTakeBackSecondPort(p.machine);
      if (m_card != nullptr) m_card->UnpatchPorts(p.channel, p.secondChannel);
    }
    ReleasePort(p.secondConnection, p.secondChannel);
    ReleasePort(p.connection, p.channel);
  }
}

void RackController::Changed() {
  if (m_ui != nullptr) m_ui->RackChanged();
}

Ptr<VMachine> RackController::MakeMachine(const char* classKey) {
  Ptr<VMachine> machine = CreateMachineByClassKey(classKey);
  if (!machine || dynamic_cast<MachineRecord*>(machine.get()) != nullptr) {
    const MachineClass* c = FindMachineClassByKey(classKey);
    UserWarning(u"The machine type %hs is not part of this program yet.  Ignoring machine.",
                c != nullptr ? c->typeText : classKey);
    return Ptr<VMachine>();
  }
  machine->Reset();
  return machine;
}

bool RackController::RequireCard(const char16_t* what) {
  if (m_card != nullptr) return true;
  UserWarning(u"%s", what);
  return false;
}

SinglePortConnection* RackController::GetConnectionForPort(int port, int kind, bool probe) {
  if (m_card == nullptr) {
    UserWarning(u"Comms Card not found.  Cannot add Machine");
    return nullptr;
  }
  if (port < 0 || port > 11) {
    port = m_ui != nullptr ? m_ui->PickPort(kind, probe) : RackControllerUi().PickPort(kind, probe);
    if (port < 0 || port > 11) return nullptr;
  }
  SinglePortConnection* connection =
      MultiPortCommProcessor::GetPortKind(port) == kind ? m_card->ConnectPort(port) : nullptr;
  if (connection == nullptr) UserWarning(u"WARNING: The port %d is already in use.\nIgnoring machine.", port);
  return connection;
}

void RackController::ReleasePort(SinglePortConnection* connection, int channel) {
  if (connection == nullptr) return;
  if (m_card != nullptr) m_card->DisconnectPort(channel);
  delete connection;
}

int RackController::FinishAdd(const Ptr<VMachine>& machine, SinglePortConnection* connection, int channel,
                              SinglePortConnection* second, int secondChannel) {
  if (connection != nullptr || second != nullptr) {
    m_ports.push_back(OwnedPort{machine, channel, connection, secondChannel, second});
  }
  const int slot = AddMachineToRack(machine);
  if (slot < 0 && (connection != nullptr || second != nullptr)) {
    machine->SetConnection(nullptr);
    m_ports.pop_back();
    if (second != nullptr) RackTakeBackSecondPort(machine);
    if (second != nullptr && m_card != nullptr) m_card->UnpatchPorts(channel, secondChannel);
    ReleasePort(second, secondChannel);
    ReleasePort(connection, channel);
  }
  return slot;
}

int RackController::AddVirtualController() {
  const Ptr<VMachine> machine = MakeMachine("VirtualController");
  return machine ? FinishAdd(machine, nullptr, -1) : -1;
}

int RackController::AddNinePinMachine(int port) {
  if (!RequireCard(u"Comms Card not found.  Cannot add 9-pin machine")) return -1;
  const Ptr<VMachine> machine = MakeMachine("9PinSlave");
  if (!machine) return -1;
  if (port < 0 || port > 11) port = kAskPort;
  SinglePortConnection* connection = GetConnectionForPort(port, 1, true);
  if (connection == nullptr) return -1;
  machine->SetConnection(connection);
  machine->RequestDeviceType();
  // One service now sends the request; the second, a little later, takes the answer.
  machine->ProcessVsync(GetMillisecondTime(), 0, SAMPLE64(int64_t(0)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  machine->ProcessVsync(GetMillisecondTime(), 0, SAMPLE64(int64_t(0)));
  return FinishAdd(machine, connection, connection->GetChannel());
}

int RackController::AddNinePinSlave(int port) {
  if (!RequireCard(u"Comms Card not found.  Cannot add 9-pin machine")) return -1;
  const Ptr<VMachine> machine = MakeMachine("9PinMaster");
  if (!machine) return -1;
  const Ptr<VMachine> target = m_rack->GetMachine(0);
  if (g_slaveTargetSetter != nullptr) {
    g_slaveTargetSetter(machine, target);
  } else {
    LogMessage("The 9-pin slave has no machine to drive");
  }
  SinglePortConnection* connection = GetConnectionForPort(port, 1, false);
  if (connection == nullptr) return -1;
  machine->SetConnection(connection);
  return FinishAdd(machine, connection, connection->GetChannel());
}

int RackController::AddPatchMachine(int port1, int port2) {
  if (!RequireCard(u"Comms Card not found.  Cannot add Direct Patch machine")) return -1;
  const Ptr<VMachine> machine = MakeMachine("PatchMachine");
  if (!machine) return -1;
  SinglePortConnection* first = GetConnectionForPort(port1, 1, false);
  if (first == nullptr) return -1;
  SinglePortConnection* second = GetConnectionForPort(port2, 1, false);
  if (second == nullptr) {
    ReleasePort(first, first->GetChannel());
    return -1;
  }
  machine->SetConnection(first);
  if (auto* patch = dynamic_cast<PatchMachine*>(machine.get())) patch->SetSecondConnection(second);
  m_card->PatchPorts(first->GetChannel(), second->GetChannel());
  return FinishAdd(machine, first, first->GetChannel(), second, second->GetChannel());
}

int RackController::AddLtcReader() {
  if (!RequireCard(u"Comms Card not found.  Cannot add LTC")) return -1;
  const Ptr<VMachine> machine = m_card->GetLtcMachine();
  if (!machine || m_rack->FindSlot(machine.get()) >= 0) {
    UserWarning(u"The LTC Reader is already in use.");
    return -1;
  }
  machine->Reset();
  return FinishAdd(machine, nullptr, -1);
}

int RackController::AddLtcGenerator() {
  if (!RequireCard(u"Comms Card not found.  Cannot add LTC")) return -1;
  if (m_card->IsLtcGeneratorInUse()) {
    UserWarning(u"The LTC Generator is already in use.");
    return -1;
  }
  m_card->SetLtcGenerator(true, m_card->GetLtcOnPause(), float(CurrentTimeDomain().GetFrameRate().AsDouble()));
  const Ptr<VMachine> machine = m_card->GetLtcGeneratorMachine();
  if (!machine) return -1;
  machine->Reset();
  const int slot = FinishAdd(machine, nullptr, -1);
  if (slot < 0) m_card->DetachLtcGenerator();
  else m_generator = machine;
  return slot;
}

int RackController::AddMidiMaster(int port) {
  const Ptr<VMachine> machine = MakeMachine("MIDI Master");
  if (!machine) return -1;
  SinglePortConnection* connection = GetConnectionForPort(port, 2, false);
  if (connection == nullptr) return -1;
  machine->SetConnection(connection);
  return FinishAdd(machine, connection, connection->GetChannel());
}

int RackController::AddMidiSlave(int port) {
  const Ptr<VMachine> machine = MakeMachine("MIDI Slave");
  if (!machine) return -1;
  SinglePortConnection* connection = GetConnectionForPort(port, 2, false);
  if (connection == nullptr) return -1;
  machine->SetConnection(connection);
  return FinishAdd(machine, connection, connection->GetChannel());
}

Ptr<VMachine> RackController::ProfileFor(const Ptr<VMachine>& machine) {
  Ptr<VMachine> profile = LookupMachine(machine);
  if (profile) return profile;
  // A device the database does not know takes the settings of a new 9-pin machine.
  profile = CreateMachineByClassKey("9PinSlave");
  if (!profile) profile = Ptr<VMachine>(new VMachine());
  profile->SetName(std::strcmp(machine->GetTypeName(), "Sony 9-Pin Slave") == 0 ? u"New Device" : machine->GetName());
  return profile;
}

int RackController::AddMachineToRack(const Ptr<VMachine>& machine) {
  if (!machine) return -1;
  BeginLongOperation();
  static const char* const kProfiled[] = {"9PinSlave", "9PinMaster", "VirtualController", "MIDI Master",
                                          "MIDI Slave"};
  for (const char* key : kProfiled) {
    if (!RackIsClass(machine, key)) continue;
    const Ptr<VMachine> profile = ProfileFor(machine);
    UserMessage(u"Adding new machine : %s.", profile->GetName().c_str());
    machine->CopySettingsFrom(*profile);
    break;
  }
  std::unique_ptr<MachineFacePlate> plate;
  if (m_ui != nullptr) plate = m_ui->MakeFacePlate(machine, machine->GetFacePlateFile());
  const int slot = m_rack->AddMachine(machine, std::move(plate));
  EndLongOperation();
  if (slot >= 0) Changed();
  return slot;
}

int64_t RackController::GetKnownDeviceType(int slot) const {
  return slot >= 0 && slot < MachineControlGroup::kSlots ? m_knownDeviceTypes[size_t(slot)] : 0;
}

void RackController::GetPorts(const VMachine* machine, int* port, int* secondPort) const {
  *port = -1;
  *secondPort = -1;
  for (const OwnedPort& p : m_ports) {
    if (p.machine.get() != machine) continue;
    *port = p.connection != nullptr ? p.channel : -1;
    *secondPort = p.secondConnection != nullptr ? p.secondChannel : -1;
    return;
  }
}

void RackController::IdentifyMachine(int slot) {
  const Ptr<VMachine> machine = m_rack->GetMachine(slot);
  if (!machine) return;
  if (RackIsClass(machine, "PatchMachine")) {
    if (const Ptr<VMachine> profile = LookupMachine(machine)) machine->CopyName(*profile);
  } else if (!RackIsClass(machine, "LTCMachine") && machine.get() != m_rack->GetOwnMachine().get()) {
    const Ptr<VMachine> profile = ProfileFor(machine);
    UserMessage(u"Found new machine : %s.", profile->GetName().c_str());
    machine->CopySettingsFrom(*profile);
  }
  Changed();
  ShowMasterName();
}

void RackController::AlignToMaster(int slot) {
  const Ptr<VMachine> machine = m_rack->GetMachine(slot);
  const Ptr<VMachine> master = m_rack->GetMaster();
  if (!machine || !master) return;
  machine->SetOffset(machine->GetReportedTime() - master->GetCurrentTime());
  m_rack->SetChanged(true);
}

std::u16string RackController::ShowMasterName() {
  const Ptr<VMachine> master = m_rack->GetMaster();
  return master ? master->GetName() : u"No Master";
}

void RackController::RemoveMachine(int slot) {
  const Ptr<VMachine> machine = m_rack->GetMachine(slot);
  if (!machine) return;
  m_rack->RemoveMachine(slot);
  if (m_rack->FindSlot(machine.get()) >= 0) return;  // the own machine stays
  // The slots above moved down by one.
  for (int i = slot; i + 1 < MachineControlGroup::kSlots; ++i) {
    m_knownDeviceTypes[size_t(i)] = m_knownDeviceTypes[size_t(i + 1)];
  }
  m_knownDeviceTypes[MachineControlGroup::kSlots - 1] = 0;
  ReleaseDroppedMachines();
  Changed();
}

bool RackController::MoveMachineToPort(const Ptr<VMachine>& machine, int port, bool second) {
  if (!machine || m_card == nullptr || m_rack->FindSlot(machine.get()) < 0) return false;
  auto* patch = dynamic_cast<PatchMachine*>(machine.get());
  if (second && patch == nullptr) return false;
  OwnedPort* owned = nullptr;
  for (OwnedPort& p : m_ports) {
    if (p.machine.get() == machine.get()) owned = &p;
  }
  const int kind = MultiPortCommProcessor::GetPortKind(owned != nullptr && owned->channel >= 0 ? owned->channel : port);
  SinglePortConnection* connection = GetConnectionForPort(port, kind, false);
  if (connection == nullptr) return false;
  if (owned == nullptr) {
    m_ports.push_back(OwnedPort{machine, -1, nullptr, -1, nullptr});
    owned = &m_ports.back();
  }
  SinglePortConnection*& oldConnection = second ? owned->secondConnection : owned->connection;
  int& oldChannel = second ? owned->secondChannel : owned->channel;
  const int otherChannel = second ? owned->channel : owned->secondChannel;
  const bool patched = patch != nullptr && owned->connection != nullptr && owned->secondConnection != nullptr;
  // The echo between the old port and the other end stops before the old port goes.
  if (patched) m_card->UnpatchPorts(owned->channel, owned->secondChannel);
  if (second) {
    patch->ReleaseSecondConnection();
    patch->SetSecondConnection(connection);
  } else {
    machine->SetConnection(connection);
  }
  ReleasePort(oldConnection, oldChannel);
  oldConnection = connection;
  oldChannel = connection->GetChannel();
  if (patch != nullptr && otherChannel >= 0) m_card->PatchPorts(owned->channel, owned->secondChannel);
  m_rack->SetChanged(true);
  Changed();
  return true;
}

void RackController::ReleaseDroppedMachines() {
  // The card's generator left the rack: generation off, free for another rack.
  if (m_generator && m_rack->FindSlot(m_generator.get()) < 0) {
    if (m_card != nullptr) m_card->DetachLtcGenerator();
    m_generator = Ptr<VMachine>();
  }
  for (std::size_t i = 0; i < m_ports.size();) {
    OwnedPort& p = m_ports[i];
    if (p.machine && m_rack->FindSlot(p.machine.get()) >= 0) {
      ++i;
      continue;
    }
    OwnedPort gone = p;
    m_ports.erase(m_ports.begin() + std::ptrdiff_t(i));
    if (gone.machine) gone.machine->SetConnection(nullptr);
    if (gone.secondConnection != nullptr) RackTakeBackSecondPort(gone.machine);
    if (gone.secondConnection != nullptr && m_card != nullptr) m_card->UnpatchPorts(gone.channel, gone.secondChannel);
    ReleasePort(gone.secondConnection, gone.secondChannel);
    ReleasePort(gone.connection, gone.channel);
  }
}

void RackController::ClearRack() {
  m_rack->ResetMasterReferences();
  const Ptr<VMachine> own = m_rack->GetOwnMachine();
  for (int slot = MachineControlGroup::kSlots - 1; slot >= 0; --slot) {
    const Ptr<VMachine> machine = m_rack->GetMachine(slot);
    if (machine && machine.get() != own.get()) m_rack->RemoveMachine(slot);
    m_knownDeviceTypes[size_t(slot)] = 0;
  }
  ReleaseDroppedMachines();
  Changed();
}

void RackController::SetSingleMachine(const Ptr<VMachine>& machine, const std::u16string& skin) {
  if (!machine) return;
  machine->Reset();
  std::unique_ptr<MachineFacePlate> plate;
  if (m_ui != nullptr) plate = m_ui->MakeFacePlate(machine, skin.empty() ? machine->GetFacePlateFile() : skin);
  const int slot = m_rack->AddMachine(machine, std::move(plate));
  if (slot < 0) return;
  m_rack->SetOwnMachine(machine);
  std::u16string name = plat::Utf8ToUtf16(machine->GetTypeName()).substr(0, 64) + u" machine control";
  m_rack->SetName(name);
  m_title = m_rack->GetName();
  Changed();
}

void RackController::MakeMasterIndexMaster() {
  m_rack->SetTimecodeMaster(m_masterIndex);
  ShowMasterName();
  Changed();
}

void RackController::ToggleDropIn() {
  m_rack->ArmDropIn(!m_rack->IsDropInArmed());
  m_executeShown = m_rack->IsDropInArmed();
}

void RackController::CancelDropIn() {
  if (m_rack->GetState() != MachineControlGroup::kNormal) {
    LogMessage("Pending autoexecute cancelled");
    m_rack->SetState(MachineControlGroup::kNormal);
  }
  m_rack->ArmDropIn(false);
  for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) {
    if (const Ptr<VMachine> machine = m_rack->GetMachine(slot)) machine->CancelPreroll();
  }
  m_executeShown = false;
}

bool RackController::AskToSaveRack() {
  if (m_saveOnClose) {
    if (!WriteRackFile(m_saveOnClosePath)) UserWarning(u"Error occured saving file.");
    return true;
  }
  if (!m_rack->IsChanged()) return true;
  const std::u16string name = m_rack->GetName();
  std::u16string question = u"The rack " + name +
                            u" has changed since it was last saved.  \nWould you like to save it now?";
  const int answer = m_ui != nullptr ? m_ui->AskSaveRack(question) : RackControllerUi().AskSaveRack(question);
  if (answer == 1) return true;
  if (answer != 0) return false;
  if (!m_rackFile.empty()) {
    if (WriteRackFile(m_rackFile)) return true;
    UserWarning(u"Error occurred saving file.");
    return false;
  }
  std::u16string path;
  const std::u16string proposed = name + u".avr";
  const bool chosen = m_ui != nullptr ? m_ui->AskSavePath(proposed, &path) : RackControllerUi().AskSavePath(proposed, &path);
  if (!chosen) return false;
  // The rack takes the chosen file's title; a failed write gives the old name back.
  std::u16string title = path.substr(path.find_last_of(u"\\/") == std::u16string::npos ? 0 : path.find_last_of(u"\\/") + 1);
  if (const std::size_t dot = title.rfind(u'.'); dot != std::u16string::npos) title.resize(dot);
  m_rack->SetName(title);
  if (WriteRackFile(path)) {
    m_title = m_rack->GetName();
    return true;
  }
  UserWarning(u"Error occured saving file.");
  m_rack->SetName(name);
  return false;
}

void RackController::SetSaveOnClose(bool on, const std::u16string& path) {
  m_saveOnClose = on;
  m_saveOnClosePath = path;
}

bool RackController::Close() {
  if (!m_saveOnClose) return true;
  if (WriteRackFile(m_saveOnClosePath)) return true;
  UserWarning(u"Error occured saving file.");
  return false;
}

void RackController::Tick() {
  // The title: the sync abort, else the drop-in points while armed, else the rack name.
  const bool syncAbort = m_rack->IsSyncAborted();
  const bool armed = m_rack->IsDropInArmed();
  if (syncAbort && syncAbort != m_lastSyncAbort) {
    m_title = u"Not All machines are syncronised - Cant perform record drop in";
  } else if (!syncAbort && armed != m_lastDropInArmed) {
    m_title = armed ? u"Halvan : Drop in Record in: " + RackTimeText(m_rack->GetRecordIn()) +
                          u" out: " + RackTimeText(m_rack->GetRecordOut())
                    : m_rack->GetName();
  }
  m_lastSyncAbort = syncAbort;
  m_lastDropInArmed = armed;
  if (m_rack->IsStoppedAfterRecord()) {
    if (m_rack->IsDropInArmed()) ToggleDropIn();
    m_rack->ClearStoppedAfterRecord();
  }
  if (m_paused) return;
  // Machines the rack let go by itself give their ports back.
  if (!m_ports.empty() || m_generator) ReleaseDroppedMachines();
  for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) {
    const Ptr<VMachine> machine = m_rack->GetMachine(slot);
    if (!machine) {
      m_knownDeviceTypes[size_t(slot)] = 0;
      continue;
    }
    const int64_t type = machine->GetDeviceType();
    if (type != m_knownDeviceTypes[size_t(slot)]) {
      m_knownDeviceTypes[size_t(slot)] = type;
      IdentifyMachine(slot);
    }
  }
  if (!armed && m_executeShown) {
    LogMessage("Hiding the execute button");
    m_executeShown = false;
  }
}

void RackController::SetPaused(bool on) {
  m_paused = on;
  std::lock_guard<std::mutex> lock(m_pauseLock);
  m_pauseSignalled = on;
}

bool RackController::IsPauseSignalled() {
  std::lock_guard<std::mutex> lock(m_pauseLock);
  return m_pauseSignalled;
}

void RackController::ResetPauseEvent() {
  std::lock_guard<std::mutex> lock(m_pauseLock);
  m_pauseSignalled = false;
}
