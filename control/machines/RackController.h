// RackController: the rack window's logic without the window. It owns one rack group
// and what the window knows of it (the device type last seen per slot, the master
// index, the rack file, save on close, the paused flag), adds machines by kind on the
// card's ports, identifies them against the machine database, aligns offsets to the
// master, clears the rack, runs the drop-in record's arm/cancel, asks to save a
// changed rack, and reads and writes rack files (".avr", RackFile.cpp).
//
// The GUI's rack window is a view over it: it installs a RackControllerUi for face
// plates, the port picker and the save questions. Without one (headless) the port
// picker asks the user-interaction service for a number and the questions go through
// it too, so a script answers them.
//
// Threads: every operation runs on the GUI thread (the program's main thread when
// headless). The rack group guards itself against the field tick.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "control/machines/MachineControlGroup.h"

class MultiPortCommProcessor;
class SinglePortConnection;

/// What the rack window adds to the controller. Every answer has a headless default.
class RackControllerUi {
 public:
  virtual ~RackControllerUi() = default;
  /// A face plate for the machine with its skin (null: none).
  virtual std::unique_ptr<MachineFacePlate> MakeFacePlate(const Ptr<VMachine>& machine, const std::u16string& skin);
  /// The port picker: a port 0..11 of `kind` (1 9-pin, 2 MIDI), or -1 when cancelled.
  virtual int PickPort(int kind, bool probe);
  /// The save question: 0 yes, 1 no, 2 cancel.
  virtual int AskSaveRack(const std::u16string& question);
  /// The save dialog: true with the chosen path.
  virtual bool AskSavePath(const std::u16string& proposed, std::u16string* path);
  /// The rack changed its machines, master or title (the window lays out again).
  virtual void RackChanged() {}
};

/// Installs how a new 9-pin slave (a controller drives the program) takes the machine it
/// drives: the 9-pin slave machine's room installs it. Without one the slave is added
/// without a target and the log says so.
using NinePinSlaveTargetSetter = void (*)(const Ptr<VMachine>& slave, const Ptr<VMachine>& target);
void SetNinePinSlaveTargetSetter(NinePinSlaveTargetSetter setter);

class RackController {
 public:
  static constexpr int kAskPort = 12;  ///< a port above 11: the user picks one
  static constexpr int32_t kRackFileVersion = 4;

  /// `card` null: no comm card (hardware adds warn and stop).
  explicit RackController(MultiPortCommProcessor* card);
  ~RackController();
  RackController(const RackController&) = delete;
  RackController& operator=(const RackController&) = delete;

  /// The window's additions (null: headless answers). Not owned.
  void SetUi(RackControllerUi* ui) { m_ui = ui; }
  const Ptr<MachineControlGroup>& Rack() const { return m_rack; }
  MultiPortCommProcessor* Card() const { return m_card; }

  // --- Adding machines: the slot, or -1 with the reason told to the user. ---
  int AddVirtualController();
  int AddNinePinMachine(int port);
  int AddNinePinSlave(int port);
  int AddPatchMachine(int port1, int port2);
  int AddLtcReader();
  int AddLtcGenerator();
  int AddMidiMaster(int port);
  int AddMidiSlave(int port);
  /// Puts a made machine into the rack (profile from the database, face plate).
  int AddMachineToRack(const Ptr<VMachine>& machine);
  /// The connection of a port of `kind` (1 9-pin, 2 MIDI); a port above 11 asks the
  /// user. Null, with the warning, when there is no card or the port is taken.
  SinglePortConnection* GetConnectionForPort(int port, int kind, bool probe);

  // --- The rack. ---
  void IdentifyMachine(int slot);
  void AlignToMaster(int slot);
  /// The master's name, or "No Master".
  std::u16string ShowMasterName();
  void ClearRack();
  /// Removes the machine in `slot` (the own machine stays) and releases its ports.
  void RemoveMachine(int slot);
  /// Moves a machine of the rack to another port of its kind (its second port, for a
  /// patch machine, with `second`): the new port is taken, the machine (and a patch's
  /// echo) moves over, and the old port goes back to the card. False, with the warning,
  /// when the port cannot be taken; the machine then stays where it was.
  bool MoveMachineToPort(const Ptr<VMachine>& machine, int port, bool second);
  void SetSingleMachine(const Ptr<VMachine>& machine, const std::u16string& skin = {});
  /// Makes the machine at the master index timecode master.
  void MakeMasterIndexMaster();
  void SetMasterIndex(int index) { m_masterIndex = index; }
  int GetMasterIndex() const { return m_masterIndex; }
  void ToggleDropIn();
  void CancelDropIn();
  /// True when the rack may close (saved, or the user said so).
  bool AskToSaveRack();
  /// The rack-name text of the window title.
  std::u16string GetTitle() const { return m_title; }
  void SetTitle(const std::u16string& title) { m_title = title; }

  // --- Rack files. ---
  bool WriteRackFile(const std::u16string& path);
  bool ReadRackFile(const std::u16string& path);
  const std::u16string& GetRackFile() const { return m_rackFile; }
  void SetSaveOnClose(bool on, const std::u16string& path);
  /// Saves when asked to on close (the window's destruction); false when that failed.
  bool Close();

  /// The window's 40 ms tick: title, drop-in end, device-type changes, ports of
  /// machines the rack dropped by itself.
  void Tick();

  /// The facade's pause: while set the tick does nothing; the pause event is
  /// signalled at once (the tick runs on this thread, so it is not running now).
  void SetPaused(bool on);
  bool IsPaused() const { return m_paused; }
  bool IsPauseSignalled();
  void ResetPauseEvent();

  /// The device type the controller knows for a slot.
  int64_t GetKnownDeviceType(int slot) const;

 private:
  struct OwnedPort {
    Ptr<VMachine> machine;
    int channel = -1;
    SinglePortConnection* connection = nullptr;
    int secondChannel = -1;
    SinglePortConnection* secondConnection = nullptr;
  };
  /// A new machine of the class key, or empty with the user told why.
  Ptr<VMachine> MakeMachine(const char* classKey);
  bool RequireCard(const char16_t* what);
  int FinishAdd(const Ptr<VMachine>& machine, SinglePortConnection* connection, int channel,
                SinglePortConnection* second = nullptr, int secondChannel = -1);
  void ReleasePort(SinglePortConnection* connection, int channel);
  void ReleaseDroppedMachines();
  Ptr<VMachine> ProfileFor(const Ptr<VMachine>& machine);
  void Changed();

 public:
  /// The port numbers the controller connected a machine on (-1 for none).
  void GetPorts(const VMachine* machine, int* port, int* secondPort) const;

 private:
  MultiPortCommProcessor* m_card;
  RackControllerUi* m_ui = nullptr;
  Ptr<MachineControlGroup> m_rack;
  std::array<int64_t, MachineControlGroup::kSlots> m_knownDeviceTypes{};
  std::vector<OwnedPort> m_ports;
  Ptr<VMachine> m_generator;  ///< the card's LTC generator while this rack holds it
  int m_masterIndex = 0;
  std::u16string m_rackFile;
  std::u16string m_title;
  bool m_saveOnClose = false;
  std::u16string m_saveOnClosePath;
  bool m_paused = false;
  std::mutex m_pauseLock;
  bool m_pauseSignalled = false;
  bool m_lastSyncAbort = false;
  bool m_lastDropInArmed = false;
  bool m_executeShown = false;
};

/// The class key of the machine the add table re-creates for a rack-file type text,
/// or null when the type text is unknown.
const char* RackTypeTextClassKey(const std::string& typeText);
