// orvix-guitool machines: the machine-control windows, opened offscreen or on a display
// and driven by the program's own classes.
//
//   orvix-guitool machines plate KIND [--machine SPEC] [--skin FILE] [--area WxH] [--place W]
//                                     [--at MS] [--shot PNG] [--click ID]... [--dropin]
//       a face plate of KIND (NinePin, NinePinMini, NinePin24, NinePin48, Patch, LTCIn,
//       LTCOut, MIDI) for a machine of SPEC (below) in a host of the rack's machine area
//       (WxH, 600x756 by default), placed W wide with its skin's proportions. The
//       options run in order: --at moves the program's clock to MS milliseconds into a
//       second and refreshes the plate as the rack's timer does; --shot saves its
//       picture; --click presses control ID. Prints the widget tree, the messages the
//       plate sends its rack and the machine's state.
//   orvix-guitool machines locate [--mode 0|1|2] [--keys K...] [--history FILE] [--rate R]
//                                 [--initial HH:MM:SS:FF] [--cancel] [--dump]
//       the locate keypad: each key (0..9, 00, back, plus, minus, hN for history button
//       N) is pressed on its button, then OK (or Cancel). Prints the time text after
//       each key, its validity, the history buttons, and the result.
//   orvix-guitool machines rack [FILE.avr] [--channel N=PATH|pty]... [--own] [--shot PNG] [--menu ID]...
//                               [--message N:I]... [--script ANSWERS] [--ticks N]
//       machine control on the host card with the rack window (from the rack file; with
//       --own the program's own machine, a virtual controller, in its first slot),
//       its timer ticking in real time. --menu runs a rack-menu command, --message a
//       face plate's message (N with rack index I); --script runs the steps of a file
//       (see RunRackScript), which drive the rack window and the dialogs it opens;
//       --ticks lets N timer ticks pass. Prints the window, its menu and the rack.
//   orvix-guitool machines dialog NAME [--machine SPEC] [--set ID=V]... [--click ID]... [--ok]
//       a machine-control dialog (MachineConfig, ArmingPresets, MidiArming,
//       SelectSlaveMachine, SelectDBMachine, DeleteMachine, rackName, AboutBox,
//       ConfigureRack, AddMachine, Locate) as it opens: its widget tree; --set fills a
//       control, --click presses one, --ok confirms; then the machine's settings and
//       state.
//
// Without a display (or with --offscreen) the windows open offscreen.
//
// SPEC: a machine class key, type text or one of vc, ninepin, slave, patch, ltc, ltcgen,
// midi-master, midi-slave, followed by ":"-separated flags: armed, dropin, recording,
// playing, master, chase, rehearse, layout=N, name=TEXT, type=HEX.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Log.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/LTCGeneratorMachine.h"
#include "control/machines/LTCMachine.h"
#include "control/machines/MachineClasses.h"
#include "control/machines/MachineControlApi.h"
#include "control/machines/MachineControlGroup.h"
#include "control/machines/MachineDatabase.h"
#include "control/machines/MidiMachine.h"
#include "control/machines/MidiSlaveMachine.h"
#include "control/machines/NinePinMasterMachine.h"
#include "control/machines/NinePinSlaveMachine.h"
#include "control/machines/PatchMachine.h"
#include "control/machines/RackController.h"
#include "control/machines/VirtualController.h"
#include "gui/dialogs/CAddMachineDlg.h"
#include "gui/dialogs/CArmingDialog.h"
#include "gui/dialogs/CConfigureRackDlg.h"
#include "gui/dialogs/CDeleteMachineDlg.h"
#include "gui/dialogs/CHalvanAboutDlg.h"
#include "gui/dialogs/CLTCGeneratorDlg.h"
#include "gui/dialogs/CMachineConfigDlg.h"
#include "gui/dialogs/CMachineRackDlg.h"
#include "gui/dialogs/CMidiArmingDialog.h"
#include "gui/dialogs/CMidiMachineDlg.h"
#include "gui/dialogs/CNinePinMachineDlg.h"
#include "gui/dialogs/CPatchMachineDlg.h"
#include "gui/dialogs/CRackNameDlg.h"
#include "gui/dialogs/CSelectDBMachine.h"
#include "gui/dialogs/CSelectPortDlg.h"
#include "gui/dialogs/CSlaveTypeDlg.h"
#include "gui/dialogs/GuixTextControl.h"
#include "gui/dialogs/HalvanLocator.h"
#include "gui/dialogs/LTCMachineDlg.h"
#include "gui/dialogs/MachineRackWindows.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CCoolButton.h"
#include "gui/draw/DialogTemplate.h"
#include "gui/draw/WidgetTree.h"
#include "platform/DebugOutput.h"
#include "platform/HostCommCard.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "runtime/HeadlessUI.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

namespace fs = std::filesystem;

void MachinesPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void MachinesPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

std::string Narrow(const std::u16string& text) { return plat::Utf16ToUtf8(text); }
std::string Narrow(const QString& text) { return text.toStdString(); }

/// Log lines and warnings go to standard output; the questions are answered by the
/// headless service (from --script answers); the skins are the built ones, on a
/// 1920 x 1080 desktop.
class MachinesEnvironment {
 public:
  MachinesEnvironment() {
    plat::SetDebugOutputSink([](std::string_view text) {
      std::string line(text);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      std::size_t start = 0;
      while (start < line.size() && line[start] == '\n') ++start;
      if (start < line.size()) MachinesPrint("log: %s\n", line.c_str() + start);
    });
    SetGlobalUI(&GetHeadlessUI());
    CMFCGuixDialog::SetDesktopRect(QRect(0, 0, 1920, 1080));
    HalvanApiInitialise();
    HalvanApiSetPicturesFolder(NativeToProgramPath((fs::path(BuiltAssetFolder()) / "HalvanPics").string()));
    if (m_machines.isValid()) {
      SetMachineDatabaseFolder(m_machines.path().toStdString());
      LoadMachineDatabase();
    }
  }
  ~MachinesEnvironment() {
    ClearMachineDatabase();
    SetGlobalUI(nullptr);
    plat::SetDebugOutputSink(nullptr);
  }

 private:
  QTemporaryDir m_machines;
};

bool ParseInt(const std::string& text, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (end == nullptr || *end != 0) return false;
  *value = v;
  return true;
}

/// A machine of SPEC, or empty (told on standard error).
Ptr<VMachine> MakeSpecMachine(const std::string& spec, bool* dropIn) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = spec.find(':', start);
    parts.push_back(spec.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  static const std::map<std::string, std::string> kAliases = {
      {"vc", "VirtualController"}, {"ninepin", "9PinSlave"},    {"slave", "9PinMaster"},
      {"patch", "PatchMachine"},   {"ltc", "LTCMachine"},       {"ltcgen", "LTC Generator"},
      {"midi-master", "MIDI Master"}, {"midi-slave", "MIDI Slave"}};
  std::string key = parts[0];
  if (const auto alias = kAliases.find(key); alias != kAliases.end()) key = alias->second;
  if (const MachineClass* c = FindMachineClassByTypeText(key)) key = c->classKey;
  Ptr<VMachine> m;
  if (key == "LTCMachine") m = Ptr<VMachine>(new LTCMachine());
  else if (key == "LTC Generator") m = Ptr<VMachine>(new LTCGeneratorMachine());
  else m = CreateMachineByClassKey(key);
  if (!m) {
    std::fprintf(stderr, "orvix-guitool machines: unknown machine %s\n", parts[0].c_str());
    return m;
  }
  m->Reset();
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string& f = parts[i];
    long long v = 0;
    if (f == "armed") m->ArmPresetTracks(true);
    else if (f == "dropin") *dropIn = true;
    else if (f == "recording") m->Record(SAMPLE64(int64_t(0)));
    else if (f == "playing") m->Play();
    else if (f == "master") m->BecomeTimecodeMaster();
    else if (f == "chase") m->SetChaseEnabled(true);
    else if (f == "rehearse") m->SetRehearse(true);
    else if (f.rfind("name=", 0) == 0) m->SetName(plat::Utf8ToUtf16(f.substr(5)));
    else if (f.rfind("type=", 0) == 0 && ParseInt("0x" + f.substr(5), &v)) m->SetDeviceType(v);
    else if (f.rfind("layout=", 0) == 0 && ParseInt(f.substr(7), &v)) {
      MachineSettings s = m->GetSettings();
      s.trackLayout = int32_t(v);
      m->SetSettings(s);
    } else {
      std::fprintf(stderr, "orvix-guitool machines: unknown machine flag %s\n", f.c_str());
      return Ptr<VMachine>();
    }
  }
  return m;
}

void PrintMachine(VMachine& m) {
  const MachineSettings s = m.GetSettings();
  MachinesPrint("machine \"%s\" class %s type \"%s\" device %llX\n", Narrow(m.GetName()).c_str(), m.GetClassName(),
                m.GetTypeName(), (unsigned long long)m.GetDeviceType());
  MachinesPrint("state chase %d master %d armed %d rehearse %d recording %d offset %s preset %d user %d mini %d\n",
                int(m.IsChaseEnabled()), int(m.IsTimecodeMaster()), int(m.AreTracksArmed()), int(m.IsRehearse()),
                int(m.IsRecording()), Narrow(std::u16string(m.GetOffset().ToString(true))).c_str(),
                int(m.GetPresetFlag()), int(m.GetUserValue()), int(m.IsUseMiniFacePlate()));
  std::string record, edit;
  for (int t = 0; t < 48; ++t) record += m.IsRecordPresetTrack(t) ? '1' : '0';
  for (int t = 0; t < 3; ++t) edit += m.IsEditPresetTrack(t) ? '1' : '0';
  MachinesPrint("tracks record %s edit %s\n", record.c_str(), edit.c_str());
  MachinesPrint("settings settingA %d chaseMode %d chaseGain %g lockTolerance %d after15s %d stopMode %d "
                "locateWindow %d locateMode %d prerollSpeed %d delayFrames %d recordMode %d editOffMode %d "
                "recordDelay %d picturesFolder \"%s\" kernelMode %d midiDevice %d timecodeSource %d "
                "maxVarispeed %g reference %d trackLayout %d kickCount %d autoMaster %d playVari %d\n",
                s.settingA, s.chaseMode, double(s.chaseGain), s.lockTolerance, s.lockToleranceAfter15s, s.stopMode,
                s.locateWindow, s.locateMode, s.prerollSpeed, s.delayFrames, s.recordMode, s.editOffMode,
                s.recordDelayFrames, Narrow(std::u16string(s.picturesFolder)).c_str(), s.kernelMode,
                s.midiDeviceKind, s.timecodeSource, double(s.maximumVarispeed), s.ninePinMasterReference,
                s.trackLayout, s.kickCount, s.autoMaster, s.playAndVarispeed);
}

void PrintTree(const QWidget* w) { MachinesPrint("%s", DumpWidgetTree(w).toUtf8().constData()); }

/// Presses control `id` of `dialog` as the user would (a click in its middle).
bool ClickControl(QWidget* dialog, int id) {
  QWidget* control = FindControl(dialog, id);
  if (control == nullptr) {
    MachinesPrint("no control %d\n", id);
    return false;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(control); button != nullptr && !button->isVisible()) {
    button->click();
  } else {
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
  }
  return true;
}

/// Fills control `id` with `value`: an edit's text, a drop list's index, a check, a list row.
bool SetControl(QWidget* dialog, int id, const std::string& value) {
  QWidget* control = FindControl(dialog, id);
  const QString v = QString::fromStdString(value);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(v);
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    combo->setCurrentIndex(v.toInt());
  } else if (auto* button = qobject_cast<QAbstractButton*>(control); button != nullptr && button->isCheckable()) {
    button->setChecked(v != QLatin1String("0"));
  } else if (auto* list = qobject_cast<QListWidget*>(control)) {
    list->setCurrentRow(v.toInt());
  } else {
    MachinesPrint("no control %d to set\n", id);
    return false;
  }
  return true;
}

bool ParseSize(const std::string& text, QSize* size) {
  int w = 0, h = 0;
  if (std::sscanf(text.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || w > 8192 || h > 8192) return false;
  *size = QSize(w, h);
  return true;
}

/// What the face plate's rack is to the command: it prints the messages.
class PlateHostObject : public QObject, public FacePlateHost {
 public:
  void FacePlateMessage(int message, int rackIndex) override {
    MachinesPrint("message %d index %d\n", message, rackIndex);
  }
};

// --- plate ---

CMachineDialog* MakePlate(const std::string& kind, std::u16string* skin) {
  if (kind == "NinePin" || kind == "NinePinMini" || kind == "NinePin24" || kind == "NinePin48") {
    *skin = kind == "NinePinMini" ? u"NinePinMiniMachine.gix"
            : kind == "NinePin24" ? u"NinePinMachine24tracks.gix"
            : kind == "NinePin48" ? u"NinePinMachine48tracks.gix"
                                  : u"NinePinMachine.gix";
    return new CNinePinMachineDlg();
  }
  if (kind == "Patch") return *skin = u"PatchMachine.gix", new CPatchMachineDlg();
  if (kind == "LTCIn") return *skin = u"LTCIn.gix", new LTCMachineDlg();
  if (kind == "LTCOut") return *skin = u"LTCOut.gix", new CLTCGeneratorDlg();
  if (kind == "MIDI") return *skin = u"MIDIMachine.gix", new CMidiMachineDlg();
  return nullptr;
}

int RunPlate(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  MachinesEnvironment environment;
  ScopedManualClock clock;
  QWidget host;  // the rack's machine area: it outlives the plate it holds
  std::u16string skin;
  std::unique_ptr<CMachineDialog> plate(MakePlate(args[1], &skin));
  if (!plate) {
    std::fprintf(stderr, "orvix-guitool machines plate: unknown kind %s\n", args[1].c_str());
    return 2;
  }
  std::string spec = "vc";
  QSize area(600, 756);
  int place = -1;
  for (std::size_t i = 2; i + 1 < args.size(); ++i) {
    if (args[i] == "--machine") spec = args[++i];
    else if (args[i] == "--skin") skin = NativeToProgramPath(fs::absolute(args[++i]).string());
    else if (args[i] == "--area" && !ParseSize(args[++i], &area)) return 2;
    else if (args[i] == "--place") place = std::atoi(args[++i].c_str());
  }
  bool dropIn = false;
  const Ptr<VMachine> machine = MakeSpecMachine(spec, &dropIn);
  if (!machine) return 2;
  host.resize(area);
  PlateHostObject rack;
  plate->SetMachine(machine);
  plate->SetSkinFile(skin);
  plate->SetHost(&rack, &rack);
  plate->SetKeepAspect(true);
  plate->SetPlacementRect(QRect(0, 0, place > 0 ? place : area.width(), area.height()));
  if (!plate->CreateDynamicDialog(&host, true)) {
    std::fprintf(stderr, "orvix-guitool machines plate: the skin cannot be loaded\n");
    return 1;
  }
  host.show();
  plate->RefreshTexts();
  plate->RefreshStatus(dropIn);
  int status = 0;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if ((a == "--machine" || a == "--skin" || a == "--area" || a == "--place") && more) {
      ++i;
    } else if (a == "--dropin") {
      dropIn = true;
      plate->RefreshStatus(dropIn);
    } else if (a == "--at" && more) {
      long long ms = 0;
      if (!ParseInt(args[++i], &ms) || ms < 0 || ms > 999) return 2;
      // The clock to MS into its next second; the plate refreshes as on a rack tick.
      const int64_t now = CurrentClock().TickCount();
      clock->AdvanceMilliseconds((ms - now % 1000 + 1000) % 1000);
      plate->RefreshStatus(dropIn);
      QCoreApplication::processEvents();
      MachinesPrint("at %lld ms\n", (long long)(CurrentClock().TickCount() % 1000));
    } else if (a == "--shot" && more) {
      const std::string out = args[++i];
      QCoreApplication::processEvents();
      if (!plate->grab().toImage().save(QString::fromStdString(out))) {
        std::fprintf(stderr, "orvix-guitool machines plate: cannot write %s\n", out.c_str());
        status = 1;
      } else {
        MachinesPrint("shot %s\n", out.c_str());
      }
    } else if (a == "--click" && more) {
      long long id = 0;
      if (!ParseInt(args[++i], &id)) return 2;
      ClickControl(plate.get(), int(id));
      QCoreApplication::processEvents();
      plate->RefreshStatus(dropIn);
    } else {
      return 2;
    }
  }
  QCoreApplication::processEvents();
  PrintTree(plate.get());
  PrintMachine(*machine);
  return status;
}

// --- locate ---

int RunLocate(const std::vector<std::string>& args) {
  MachinesEnvironment environment;
  HalvanLocator locator;
  std::vector<std::string> keys;
  bool cancel = false, dump = false;
  int rate = 25;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    long long v = 0;
    if (a == "--mode" && more && ParseInt(args[i + 1], &v) && v >= 0 && v <= 2) {
      locator.SetMode(int(v));
      ++i;
    } else if (a == "--history" && more) {
      locator.SetHistoryFile(NativeToProgramPath(fs::absolute(args[++i]).string()));
    } else if (a == "--rate" && more && ParseInt(args[i + 1], &v) && v > 0 && v <= 120) {
      rate = int(v);
      ++i;
    } else if (a == "--initial" && more) {
      int h, m, s, f;
      if (std::sscanf(args[++i].c_str(), "%d:%d:%d:%d", &h, &m, &s, &f) != 4) return 2;
      SAMPLE64 t;
      t.SetHMSF(h, m, s, f, 0, 0);
      locator.SetInitialTime(t);
    } else if (a == "--keys") {
      while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) keys.push_back(args[++i]);
    } else if (a == "--cancel") {
      cancel = true;
    } else if (a == "--dump") {
      dump = true;
    } else {
      return 2;
    }
  }
  SetSystemFrameRate(FrameRate(rate, 1, false));
  locator.SetFrameRate(rate, false);
  if (!locator.PrepareDynamicDialog(nullptr)) return 1;
  locator.show();
  auto report = [&locator] {
    MachinesPrint("text %s%s valid %d\n", Narrow(locator.SignText()).c_str(), Narrow(locator.TimeText()).c_str(),
                  int(locator.IsValid()));
  };
  for (int n = 0; n < HalvanLocator::kHistory; ++n) {
    if (auto* b = qobject_cast<QAbstractButton*>(locator.GetControl(HalvanLocator::kFirstHistoryButton + n))) {
      MachinesPrint("history %d %s\n", n, Narrow(b->text()).c_str());
    }
  }
  report();
  static const std::map<std::string, int> kKeyIds = {
      {"0", 1009}, {"1", 1006}, {"2", 1004}, {"3", 1007}, {"4", 1053}, {"5", 1008}, {"6", 1005},
      {"7", 1054}, {"8", 1055}, {"9", 1056}, {"00", 1010}, {"back", 1011}, {"plus", 1076}, {"minus", 1077}};
  for (const std::string& key : keys) {
    int id = 0;
    if (const auto found = kKeyIds.find(key); found != kKeyIds.end()) {
      id = found->second;
    } else if (key.size() > 1 && key[0] == 'h') {
      id = HalvanLocator::kFirstHistoryButton + std::atoi(key.c_str() + 1);
    } else {
      std::fprintf(stderr, "orvix-guitool machines locate: unknown key %s\n", key.c_str());
      return 2;
    }
    ClickControl(&locator, id);
    if (!locator.isVisible()) break;  // a history button closed it
    report();
  }
  if (dump) PrintTree(&locator);
  if (locator.isVisible()) ClickControl(&locator, cancel ? CMFCGuixDialog::kIdCancel : CMFCGuixDialog::kIdOk);
  if (locator.isVisible()) {
    MachinesPrint("result open\n");
    return 0;
  }
  const bool ok = locator.result() == CMFCGuixDialog::kIdOk;
  if (!ok) {
    MachinesPrint("result cancel\n");
    return 0;
  }
  const SAMPLE64 t = locator.GetSelectedTime();
  MachinesPrint("result ok time %s signed %s relative %d\n", Narrow(std::u16string(t.ToString(true))).c_str(),
                Narrow(std::u16string(t.ToSignedString())).c_str(), int(locator.IsSelectedRelative()));
  return 0;
}

// --- dialog ---

int RunDialog(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  MachinesEnvironment environment;
  const std::string name = args[1];
  std::string spec = "vc";
  for (std::size_t i = 2; i + 1 < args.size(); ++i) {
    if (args[i] == "--machine") spec = args[i + 1];
  }
  bool dropIn = false;
  const Ptr<VMachine> machine = MakeSpecMachine(spec, &dropIn);
  if (!machine) return 2;
  RackController rack(nullptr);
  std::unique_ptr<CMachineDialog> dialog;
  if (name == "MachineConfig") dialog = std::make_unique<CMachineConfigDlg>();
  else if (name == "ArmingPresets") dialog = std::make_unique<CArmingDialog>();
  else if (name == "MidiArming") dialog = std::make_unique<CMidiArmingDialog>();
  else if (name == "SelectSlaveMachine") dialog = std::make_unique<CSlaveTypeDlg>();
  else if (name == "SelectDBMachine") dialog = std::make_unique<CSelectDBMachine>();
  else if (name == "AboutBox") dialog = std::make_unique<CHalvanAboutDlg>();
  else if (name == "Locate") dialog = std::make_unique<HalvanLocator>();
  else if (name == "rackName") {
    auto prompt = std::make_unique<CRackNameDlg>();
    prompt->SetName(rack.Rack()->GetName());
    dialog = std::move(prompt);
  } else if (name == "DeleteMachine") {
    rack.AddMachineToRack(machine);
    auto remove = std::make_unique<CDeleteMachineDlg>();
    remove->SetRack(rack.Rack());
    dialog = std::move(remove);
  } else if (name == "ConfigureRack") {
    auto configure = std::make_unique<CConfigureRackDlg>();
    configure->SetRack(rack.Rack());
    dialog = std::move(configure);
  } else if (name == "AddMachine") {
    auto add = std::make_unique<CAddMachineDlg>();
    add->SetRack(&rack);
    dialog = std::move(add);
  } else {
    std::fprintf(stderr, "orvix-guitool machines dialog: unknown dialog %s\n", name.c_str());
    return 2;
  }
  const bool usesMachine = name != "rackName" && name != "DeleteMachine" && name != "ConfigureRack" &&
                           name != "AddMachine" && name != "SelectDBMachine" && name != "AboutBox" &&
                           name != "Locate";
  if (usesMachine) dialog->SetMachine(machine);
  if (!dialog->PrepareDynamicDialog(nullptr)) return 1;
  dialog->show();
  bool ok = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--machine" && more) {
      ++i;
    } else if (a == "--set" && more) {
      const std::string v = args[++i];
      const std::size_t eq = v.find('=');
      long long id = 0;
      if (eq == std::string::npos || !ParseInt(v.substr(0, eq), &id)) return 2;
      SetControl(dialog.get(), int(id), v.substr(eq + 1));
    } else if (a == "--click" && more) {
      long long id = 0;
      if (!ParseInt(args[++i], &id)) return 2;
      ClickControl(dialog.get(), int(id));
    } else if (a == "--ok") {
      ok = true;
    } else {
      return 2;
    }
  }
  QCoreApplication::processEvents();
  PrintTree(dialog.get());
  if (ok && dialog->isVisible()) ClickControl(dialog.get(), CMFCGuixDialog::kIdOk);
  MachinesPrint("result %s\n", dialog->isVisible() ? "open" : dialog->result() == CMFCGuixDialog::kIdOk ? "ok" : "cancel");
  PrintMachine(*machine);
  if (name == "ConfigureRack" || name == "rackName" || name == "DeleteMachine" || name == "AddMachine") {
    int32_t n = 0, d = 1;
    bool drop = false;
    rack.Rack()->GetFrameRate(&n, &d, &drop);
    MachinesPrint("rack \"%s\" machines %d rate %d/%d drop %d mode %d\n", Narrow(rack.Rack()->GetName()).c_str(),
                  rack.Rack()->GetMachineCount(), n, d, int(drop), int(rack.Rack()->GetMasterMode()));
  }
  if (auto* remove = dynamic_cast<CDeleteMachineDlg*>(dialog.get())) {
    for (const int slot : remove->ChosenSlots()) MachinesPrint("chosen slot %d\n", slot);
  }
  int count = 0;
  for (Ptr<VMachine> m = GetFirstDatabaseMachine(); m; m = GetNextDatabaseMachine()) ++count;
  MachinesPrint("database %d profiles\n", count);
  return 0;
}

// --- rack ---

int64_t MachinesClockUs() { return CurrentClock().Counter() / 1000; }

void PrintRackState(CMachineRackDlg& window) {
  const Ptr<MachineControlGroup>& rack = window.Rack();
  int32_t n = 0, d = 1;
  bool drop = false;
  rack->GetFrameRate(&n, &d, &drop);
  MachinesPrint("rack \"%s\" title \"%s\" machines %d rate %d/%d drop %d changed %d visible %d file \"%s\"\n",
                Narrow(rack->GetName()).c_str(), Narrow(window.windowTitle()).c_str(), rack->GetMachineCount(), n, d,
                int(drop), int(rack->IsChanged()), int(window.isVisible()),
                Narrow(window.Controller().GetRackFile()).c_str());
  for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) {
    const Ptr<VMachine> m = rack->GetMachine(slot);
    if (!m) continue;
    int port = -1, second = -1;
    window.Controller().GetPorts(m.get(), &port, &second);
    CMachineDialog* plate = window.FacePlate(slot);
    MachinesPrint("slot %d %s \"%s\" port %d plate %s %d,%d %dx%d%s\n", slot, m->GetTypeName(),
                  Narrow(m->GetName()).c_str(), port, plate != nullptr ? plate->metaObject()->className() : "none",
                  plate != nullptr ? plate->x() : 0, plate != nullptr ? plate->y() : 0,
                  plate != nullptr ? plate->width() : 0, plate != nullptr ? plate->height() : 0,
                  plate != nullptr && !plate->isVisible() ? " hidden" : "");
  }
}

/// The window a script step works on: the modal dialog in front, else the rack window.
QWidget* ScriptTarget(CMachineRackDlg& window) {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return &window;
}

QListWidget* ScriptList(QWidget* target) {
  const QList<QListWidget*> lists = target->findChildren<QListWidget*>();
  return lists.isEmpty() ? nullptr : lists.front();
}

/// The steps of a rack script, run one after the other from the event loop, so a step
/// that opens a modal dialog lets the next steps drive that dialog:
///   wait-stdin           waits for a line on standard input (a peer is ready)
///   click ID             presses control ID of the window in front
///   set ID=V             fills control ID of the window in front
///   wait TEXT [S]        waits (at most S seconds, 10 by default) for a list row holding TEXT
///   select TEXT          selects the first list row holding TEXT
///   ok | cancel          the window in front's OK or Cancel
///   answer TEXT          the next question's answer (message boxes: the button's index)
///   menu ID              a rack-menu command
///   message N:I          a face plate's message
///   close                closes the rack window as its close box does
///   ticks N              lets N timer ticks pass
///   dump | rows | print  the window in front's widget tree, its list rows, the rack
///   quit                 ends the run
class RackScript : public QObject {
 public:
  RackScript(CMachineRackDlg& window, std::vector<std::string> steps) : m_window(window), m_steps(std::move(steps)) {}
  void Start() { QTimer::singleShot(0, this, [this] { Next(); }); }
  bool Failed() const { return m_failed; }
  bool Done() const { return m_done; }

 private:
  void Later(int ms) { QTimer::singleShot(ms, this, [this] { Next(); }); }
  void Fail(const std::string& why) {
    MachinesPrint("script failed: %s\n", why.c_str());
    m_failed = true;
    m_done = true;
    QCoreApplication::exit(1);
  }

  void Next() {
    if (m_done) return;
    if (m_index >= m_steps.size()) {
      m_done = true;
      QCoreApplication::exit(0);
      return;
    }
    const std::string step = m_steps[m_index];
    std::string word = step.substr(0, step.find(' '));
    std::string rest = step.size() > word.size() ? step.substr(word.size() + 1) : std::string();
    if (rest.size() >= 2 && rest.front() == '"') {
      const std::size_t close = rest.find('"', 1);
      if (close != std::string::npos) {
        m_waitSeconds = std::atoi(rest.c_str() + close + 1);
        rest = rest.substr(1, close - 1);
      }
    }
    QWidget* target = ScriptTarget(m_window);
    if (word == "wait") {
      // Waits on the list without blocking the loop: this step comes round again.
      const int limit = (m_waitSeconds > 0 ? m_waitSeconds : 10) * 1000;
      QListWidget* list = ScriptList(target);
      bool found = false;
      for (int i = 0; list != nullptr && i < list->count(); ++i) found = found || list->item(i)->text().contains(QString::fromStdString(rest));
      if (found) {
        m_waited = 0;
        m_waitSeconds = 0;
        ++m_index;
        Later(10);
      } else if (m_waited >= limit) {
        Fail("no row \"" + rest + "\"");
      } else {
        m_waited += 20;
        Later(20);
      }
      return;
    }
    if (word == "ticks") {
      if (m_ticksLeft < 0) m_ticksLeft = std::atoi(rest.c_str());
      if (m_ticksLeft-- > 0) {
        Later(CMachineRackDlg::kTickMs);
        return;
      }
      m_ticksLeft = -1;
      ++m_index;
      Later(10);
      return;
    }
    ++m_index;
    // The next step is due before this one runs: a modal dialog this step opens runs
    // the loop that takes it.
    Later(40);
    MachinesPrint("step %s\n", step.c_str());
    long long v = 0;
    if (word == "wait-stdin") {
      std::string line;
      std::getline(std::cin, line);
    } else if (word == "click" && ParseInt(rest, &v)) {
      ClickControl(target, int(v));
    } else if (word == "set") {
      const std::size_t eq = rest.find('=');
      if (eq == std::string::npos || !ParseInt(rest.substr(0, eq), &v)) return Fail(step);
      SetControl(target, int(v), rest.substr(eq + 1));
    } else if (word == "select") {
      QListWidget* list = ScriptList(target);
      for (int i = 0; list != nullptr && i < list->count(); ++i) {
        if (list->item(i)->text().contains(QString::fromStdString(rest))) {
          list->setCurrentRow(i);
          break;
        }
      }
    } else if (word == "ok" || word == "cancel") {
      if (auto* dialog = qobject_cast<CMFCGuixDialog*>(target)) {
        word == "ok" ? dialog->OnOK() : dialog->OnCancel();
      }
    } else if (word == "answer") {
      GetHeadlessUI().PushAnswer(plat::Utf8ToUtf16(rest));
    } else if (word == "menu" && ParseInt(rest, &v)) {
      m_window.OnMenuCommand(int(v));
    } else if (word == "message") {
      int n = 0, index = 0;
      if (std::sscanf(rest.c_str(), "%d:%d", &n, &index) != 2) return Fail(step);
      m_window.FacePlateMessage(n, index);
    } else if (word == "close") {
      m_window.close();
    } else if (word == "dump") {
      PrintTree(target);
    } else if (word == "rows") {
      QListWidget* list = ScriptList(target);
      for (int i = 0; list != nullptr && i < list->count(); ++i) MachinesPrint("row %d %s\n", i, Narrow(list->item(i)->text()).c_str());
    } else if (word == "print") {
      PrintRackState(m_window);
    } else if (word == "quit") {
      m_done = true;
      QCoreApplication::exit(0);
    } else {
      Fail("unknown step " + step);
    }
  }

  CMachineRackDlg& m_window;
  std::vector<std::string> m_steps;
  std::size_t m_index = 0;
  int m_waited = 0;
  int m_waitSeconds = 0;
  int m_ticksLeft = -1;
  bool m_failed = false;
  bool m_done = false;
};

int RunRack(const std::vector<std::string>& args) {
  std::string file, shot, script;
  std::map<int, std::string> channels;
  std::vector<int> menus;
  std::vector<std::pair<int, int>> messages;
  long long ticks = 0;
  bool own = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    long long v = 0;
    if (a == "--channel" && more) {
      const std::string c = args[++i];
      const std::size_t eq = c.find('=');
      if (eq == std::string::npos || !ParseInt(c.substr(0, eq), &v) || v < 0 || v > 11) return 2;
      channels[int(v)] = c.substr(eq + 1);
    } else if (a == "--shot" && more) {
      shot = args[++i];
    } else if (a == "--menu" && more && ParseInt(args[i + 1], &v)) {
      menus.push_back(int(v));
      ++i;
    } else if (a == "--message" && more) {
      int n = 0, index = 0;
      if (std::sscanf(args[++i].c_str(), "%d:%d", &n, &index) != 2) return 2;
      messages.emplace_back(n, index);
    } else if (a == "--script" && more) {
      script = args[++i];
    } else if (a == "--own") {
      own = true;
    } else if (a == "--ticks" && more && ParseInt(args[i + 1], &v) && v >= 0 && v < 100000) {
      ticks = v;
      ++i;
    } else if (file.empty() && !a.empty() && a[0] != '-') {
      file = a;
    } else {
      return 2;
    }
  }
  std::vector<std::string> steps;
  if (!script.empty()) {
    std::ifstream in(script);
    if (!in) {
      std::fprintf(stderr, "orvix-guitool machines rack: cannot read %s\n", script.c_str());
      return 1;
    }
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (!line.empty() && line[0] != '#') steps.push_back(line);
    }
  }
  MachinesEnvironment environment;
  const FrameRate rate(25, 1, false);
  SetSystemFrameRate(rate);
  auto card = std::make_unique<plat::HostCommCard>(&MachinesClockUs, [](const char* text) { plat::DebugOutput(text); });
  plat::HostCommCard* host = card.get();
  for (const auto& [channel, path] : channels) card->SetChannelPath(channel, path);
  card->SetFieldClock(plat::HostCommCard::FieldClock::kRealTime);
  card->SetFieldRate(rate.GetNumerator(), rate.GetDenominator());
  TheCommsCardDriver().InstallDevice(std::move(card));
  HalvanApiSetFrameRate(rate.GetNumerator(), rate.GetDenominator(), rate.IsDropFrame());
  if (own) HalvanApiSetOwnMachine(Ptr<VMachine>(new VirtualController()), nullptr);
  const bool running = HalvanApiStart(false);
  if (running) {
    for (const auto& [channel, path] : channels) {
      if (path == "pty") MachinesPrint("channel %d %s\n", channel, host->GetPtyPath(channel).c_str());
    }
  }
  MachineRackWindows windows;
  windows.Install();
  std::u16string path;
  if (!file.empty()) path = NativeToProgramPath(fs::absolute(file).string());
  HalvanRackHandle handle = HalvanApiOpenRackWindow(path);
  CMachineRackDlg* window = windows.Window();
  int status = 0;
  if (handle == nullptr || window == nullptr) {
    std::fprintf(stderr, "orvix-guitool machines rack: no rack window\n");
    status = 1;
  } else {
    HalvanApiShowRackWindow(false);
    CMachineRackDlg::SetPortPickerWatch([](CSelectPortDlg& picker) {
      picker.SetRowsChanged([](const QStringList& rows) {
        MachinesPrint("ports %s\n", rows.join(QStringLiteral(" | ")).toUtf8().constData());
      });
    });
    for (const int id : menus) MachinesPrint("menu %d %s\n", id, window->OnMenuCommand(id) ? "done" : "refused");
    for (const auto& [n, index] : messages) window->FacePlateMessage(n, index);
    if (ticks > 0) {
      QTimer::singleShot(int(ticks * CMachineRackDlg::kTickMs), qApp, [] { QCoreApplication::exit(0); });
      QCoreApplication::exec();
    }
    if (!steps.empty()) {
      RackScript run(*window, steps);
      run.Start();
      QCoreApplication::exec();
      if (run.Failed()) status = 1;
    }
    QCoreApplication::processEvents();
    if (QPointer<CMachineRackDlg> alive = windows.Window()) {
      MachinesPrint("menu:\n");
      for (const QString& item : alive->MenuItems()) MachinesPrint("  %s\n", item.toUtf8().constData());
      PrintTree(alive.data());
      PrintRackState(*alive);
      if (!shot.empty()) {
        if (alive->grab().toImage().save(QString::fromStdString(shot))) {
          MachinesPrint("shot %s\n", shot.c_str());
        } else {
          status = 1;
        }
      }
    }
    CMachineRackDlg::SetPortPickerWatch(nullptr);
  }
  HalvanApiShutdown();
  windows.Uninstall();
  return status;
}

}  // namespace

int MachineWindowCommand(QApplication&, const std::vector<std::string>& given) {
  // --offscreen chose the platform before the command ran.
  std::vector<std::string> args;
  for (const std::string& a : given) {
    if (a != "--offscreen") args.push_back(a);
  }
  if (args.empty()) return 2;
  if (args[0] == "plate") return RunPlate(args);
  if (args[0] == "locate") return RunLocate(args);
  if (args[0] == "rack") return RunRack(args);
  if (args[0] == "dialog") return RunDialog(args);
  return 2;
}
