// orvix-tool machines: racks of virtual controllers and test machines run on a stepped
// field clock (machines rack), and machine files through the machine database
// (machines mch).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/PerformanceTimer.h"
#include "control/machines/MachineClasses.h"
#include "control/machines/MachineControlGroup.h"
#include "control/machines/MachineDatabase.h"
#include "control/machines/VirtualController.h"
#include "platform/DebugOutput.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "tools/ToolCommand.h"

namespace {

std::string TimeText(const SAMPLE64& t) { return plat::Utf16ToUtf8(t.ToString(true)); }

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(by, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

bool ParseInt(const std::string& text, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == nullptr || *end != 0) return false;
  *value = v;
  return true;
}

bool ParseTimecode(const std::string& text, SAMPLE64* t) {
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() != 4) return false;
  long long v[4];
  for (int i = 0; i < 4; ++i) {
    if (!ParseInt(parts[size_t(i)], &v[i]) || v[i] < 0 || v[i] > 99) return false;
  }
  FRAME f;
  f.SetHMSF(int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3]));
  if (f.IsUndefined()) return false;
  *t = SAMPLE64(f);
  return true;
}

struct RackMachine {
  Ptr<VirtualTestMachine> machine;
  bool master = false;
  bool play = false;
};

bool ParseSpec(const std::string& spec, RackMachine* out, std::string* error) {
  const std::vector<std::string> parts = Split(spec, ':');
  if (parts.size() < 2 || parts[0] != "vc" || (parts[1] != "master" && parts[1] != "chase")) {
    *error = "a machine is vc:master[:...] or vc:chase[:...]";
    return false;
  }
  Ptr<VirtualTestMachine> m(new VirtualTestMachine());
  out->master = parts[1] == "master";
  MachineSettings s = m->GetSettings();
  for (std::size_t i = 2; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    const std::size_t eq = p.find('=');
    const std::string key = p.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : p.substr(eq + 1);
    long long n = 0;
    if (key == "play" && eq == std::string::npos) {
      out->play = true;
    } else if (key == "deaf" && eq == std::string::npos) {
      m->SetDeaf(true);
    } else if (key == "offset" && !value.empty()) {
      const bool frames = value.back() == 'f';
      if (!ParseInt(frames ? value.substr(0, value.size() - 1) : value, &n) || std::llabs(n) > 100000000) {
        *error = "bad offset " + value;
        return false;
      }
      m->SetOffset(frames ? SAMPLE64(FRAME(int32_t(n))) : SAMPLE64(int64_t(n)));
    } else if (key == "mode" && ParseInt(value, &n) && n >= 0 && n <= 3) {
      s.chaseMode = int32_t(n);
    } else if (key == "stop" && ParseInt(value, &n) && n >= 0 && n <= 3) {
      s.stopMode = int32_t(n);
    } else if (key == "gain" && !value.empty()) {
      char* end = nullptr;
      const double g = std::strtod(value.c_str(), &end);
      if (end == nullptr || *end != 0 || !(g > 0 && g < 100)) {
        *error = "bad gain " + value;
        return false;
      }
      s.chaseGain = float(g);
    } else if (key == "servo" && (value == "off" || value == "on")) {
      m->SetServoLocked(value == "on");
    } else if (key == "kick" && ParseInt(value, &n) && n >= 0 && n < 100000) {
      s.kickCount = int32_t(n);
    } else if (key == "delay" && ParseInt(value, &n) && n >= -100 && n <= 100) {
      s.delayFrames = int32_t(n);
    } else if (key == "tol" && ParseInt(value, &n) && n >= 0 && n <= 100) {
      s.lockTolerance = int32_t(n);
      s.lockToleranceAfter15s = int32_t(n);
    } else {
      *error = "unknown machine setting " + p;
      return false;
    }
  }
  m->SetSettings(s);
  out->machine = m;
  return true;
}

bool ParseRate(const std::string& text, FrameRate* rate) {
  std::string t = text;
  bool drop = false;
  if (t.size() > 2 && t.compare(t.size() - 2, 2, "df") == 0) {
    drop = true;
    t.resize(t.size() - 2);
  }
  if (t == "25") *rate = FrameRate(25, 1, false);
  else if (t == "24") *rate = FrameRate(24, 1, false);
  else if (t == "30000/1001") *rate = FrameRate(30000, 1001, drop);
  else return false;
  return !drop || t == "30000/1001";
}

const char* kInteresting[] = {"Recording at", "Issuing stop", "Prerolled", "Changed states", "Stop infinite",
                              "KICKING", "Out of sync", "No in point"};

int RunRack(const std::vector<std::string>& args) {
  std::vector<RackMachine> machines;
  long long fields = 0;
  long long masterSlot = -1;
  long long recordDelay = -1;
  long long mode = 0;
  bool trace = false;
  FrameRate rate(25, 1, false);
  std::string dropIn;
  std::string error;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--trace") {
      trace = true;
    } else if (a == "--machine" && hasValue) {
      RackMachine m;
      if (!ParseSpec(args[++i], &m, &error)) {
        std::fprintf(stderr, "machines rack: %s\n", error.c_str());
        return 2;
      }
      machines.push_back(m);
    } else if (a == "--fields" && hasValue && ParseInt(args[i + 1], &fields) && fields > 0 && fields <= 10000000) {
      ++i;
    } else if (a == "--rate" && hasValue && ParseRate(args[i + 1], &rate)) {
      ++i;
    } else if (a == "--master" && hasValue && ParseInt(args[i + 1], &masterSlot) && masterSlot >= 0 && masterSlot < 32) {
      ++i;
    } else if (a == "--dropin" && hasValue) {
      dropIn = args[++i];
    } else if (a == "--record-delay" && hasValue && ParseInt(args[i + 1], &recordDelay) && recordDelay >= 0 &&
               recordDelay <= 100) {
      ++i;
    } else if (a == "--mode" && hasValue && ParseInt(args[i + 1], &mode) && mode >= 0 && mode <= 2) {
      ++i;
    } else {
      return ToolUsage("machines rack");
    }
  }
  if (machines.empty() || machines.size() > 32 || fields <= 0) return ToolUsage("machines rack");

  ScopedManualClock clock;
  PerformanceTimer startClock;  // makes the millisecond clock run
  SetSystemSampleRate(48000, 1);
  MachineControlGroup group;
  group.SetFrameRate(rate.GetNumerator(), rate.GetDenominator(), rate.IsDropFrame());
  group.SetSampleRate(48000, 1);
  group.SetMasterMode(int32_t(mode));
  std::string pending;
  plat::SetDebugOutputSink([&](std::string_view text) {
    pending.append(text);
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      bool shown = trace;
      std::size_t from = 0;
      for (const char* key : kInteresting) {
        const std::size_t at = line.find(key);
        if (at != std::string::npos) {
          shown = true;
          from = at;
          break;
        }
      }
      if (shown) std::printf("%s\n", line.substr(trace ? 0 : from).c_str());
    }
  });

  int firstMaster = -1;
  for (std::size_t i = 0; i < machines.size(); ++i) {
    const int slot = group.AddMachine(Ptr<VMachine>(machines[i].machine));
    if (machines[i].master && firstMaster < 0) firstMaster = slot;
    if (!machines[i].master) machines[i].machine->SetChaseEnabled(true);
    if (recordDelay >= 0) machines[i].machine->SetRecordDelayFrames(int32_t(recordDelay));
  }
  const int master = masterSlot >= 0 ? int(masterSlot) : (firstMaster >= 0 ? firstMaster : 0);
  if (master >= int(machines.size()) || !group.SetTimecodeMaster(master)) {
    std::fprintf(stderr, "machines rack: no machine %d to be master\n", master);
    plat::SetDebugOutputSink(nullptr);
    return 2;
  }
  for (std::size_t i = 0; i < machines.size(); ++i) {
    if (machines[i].play) machines[i].machine->Play();
  }
  if (!dropIn.empty()) {
    const std::vector<std::string> range = Split(dropIn, '-');
    SAMPLE64 in, out;
    if (range.size() != 2 || !ParseTimecode(range[0], &in) || !ParseTimecode(range[1], &out)) {
      std::fprintf(stderr, "machines rack: --dropin HH:MM:SS:FF-HH:MM:SS:FF\n");
      plat::SetDebugOutputSink(nullptr);
      return 2;
    }
    group.SetRecordIn(in);
    group.SetRecordOut(out);
    for (auto& m : machines) {
      if (!m.master) m.machine->ArmPresetTracks(true);
    }
    group.ArmDropIn(true);
    group.StartRecordPreroll(true);
  }

  const double fieldUs = 1e6 * double(rate.GetDenominator()) / (2.0 * double(rate.GetNumerator()));
  const double spf = VMachine::SamplesPerFrame();
  double owedUs = 0;
  long long lockedAt = -1;
  for (long long field = 1; field <= fields; ++field) {
    owedUs += fieldUs;
    const int64_t step = int64_t(owedUs);
    owedUs -= double(step);
    clock->AdvanceMicroseconds(step);
    const bool processing = (field & 1) == 0;
    group.ProcessTick(true, !processing, rate.GetNumerator(), rate.GetDenominator(), rate.IsDropFrame(), 0,
                      GetMillisecondTime(), int32_t(field));
    if (!processing) continue;
    std::printf("field %lld master %s", field, TimeText(group.GetLastMasterTime()).c_str());
    for (std::size_t i = 0; i < machines.size(); ++i) {
      VirtualTestMachine& m = *machines[i].machine;
      std::printf(" | m%zu %s err %lld speed %d locked %u", i, TimeText(m.GetCurrentTime()).c_str(),
                  static_cast<long long>(std::llround(double(m.GetLastChaseError()) / spf)), m.GetSpeed(),
                  m.GetLockCounter());
    }
    std::printf(" | group %d ticks %d\n", group.GetState(), group.GetLockedTicks());
    if (lockedAt < 0 && group.IsLocked()) {
      lockedAt = field;
      std::printf("locked at field %lld\n", field);
    }
  }
  if (lockedAt < 0) std::printf("not locked\n");
  for (std::size_t i = 0; i < machines.size(); ++i) {
    if (machines[i].master) continue;
    std::printf("final m%zu frame error %lld commands %d\n", i,
                static_cast<long long>(std::llround(double(machines[i].machine->GetLastChaseError()) / spf)),
                machines[i].machine->GetCommandCount());
  }
  std::fflush(stdout);
  plat::SetDebugOutputSink(nullptr);
  return 0;
}

int RunMch(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("machines mch");
  std::string folder = ".";
  std::vector<std::string> rest;
  std::vector<std::string> sets;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dir" && i + 1 < args.size()) {
      folder = args[++i];
    } else if (args[i] == "--set" && i + 1 < args.size()) {
      sets.push_back(args[++i]);
    } else {
      rest.push_back(args[i]);
    }
  }
  SetMachineDatabaseFolder(folder);
  plat::SetDebugOutputSink([](std::string_view text) {
    // User warnings reach the log; show them.
    const std::string line(text);
    if (line.find("User Warning") != std::string::npos) std::printf("%s\n", line.c_str());
  });
  int status = 0;
  if (rest[0] == "write" && rest.size() == 3) {
    const Ptr<VMachine> machine = CreateMachineByClassKey(rest[2]);
    if (!machine) {
      std::fprintf(stderr, "machines mch: unknown class key %s\n", rest[2].c_str());
      status = 2;
    } else {
      machine->SetName(plat::Utf8ToUtf16(rest[1]));
      MachineSettings s = machine->GetSettings();
      for (const std::string& set : sets) {
        const std::size_t eq = set.find('=');
        long long n = 0;
        const std::string key = set.substr(0, eq);
        if (eq == std::string::npos || !ParseInt(set.substr(eq + 1), &n)) {
          std::fprintf(stderr, "machines mch: --set KEY=NUMBER\n");
          status = 2;
        } else if (key == "devicetype") {
          machine->SetDeviceType(n);
        } else if (key == "chasemode" && n >= 0 && n <= 3) {
          s.chaseMode = int32_t(n);
        } else if (key == "recorddelay" && n >= 0 && n <= 100) {
          s.recordDelayFrames = int32_t(n);
        } else if (key == "automaster" && (n == 0 || n == 1)) {
          s.autoMaster = int32_t(n);
        } else if (key == "midikind" && (n == 0 || n == 1)) {
          s.midiDeviceKind = int32_t(n);
        } else {
          std::fprintf(stderr, "machines mch: unknown setting %s\n", set.c_str());
          status = 2;
        }
      }
      machine->SetSettings(s);
      if (status == 0) {
        LoadMachineDatabase();
        status = SaveMachineToDatabase(machine) ? 0 : 1;
        if (status == 0) {
          std::printf("wrote %s\n", MachineFileName(machine->GetName(), machine->GetDeviceType()).c_str());
        }
      }
    }
  } else if (rest[0] == "read" && rest.size() == 2) {
    std::string error;
    const Ptr<VMachine> m = ReadMachineFile(rest[1], &error);
    if (!m) {
      std::fprintf(stderr, "machines mch: cannot read %s: %s\n", rest[1].c_str(), error.c_str());
      status = 1;
    } else {
      const MachineSettings s = m->GetSettings();
      std::printf("class %s\ntype %s\nname %s\ndevicetype %lld\nchasemode %d\ngain %.2f\nstopmode %d\n"
                  "recorddelay %d\nkick %d\nautomaster %d\nmidikind %d\nmaxvari %.2f\ntolerance15s %d\n",
                  m->GetClassName(), m->GetTypeName(), plat::Utf16ToUtf8(m->GetName()).c_str(),
                  static_cast<long long>(m->GetDeviceType()), s.chaseMode, double(s.chaseGain), s.stopMode,
                  s.recordDelayFrames, s.kickCount, s.autoMaster, s.midiDeviceKind, double(s.maximumVarispeed),
                  s.lockToleranceAfter15s);
    }
  } else if (rest[0] == "list" && rest.size() == 1) {
    LoadMachineDatabase();
    for (Ptr<VMachine> m = GetFirstDatabaseMachine(); m; m = GetNextDatabaseMachine()) {
      std::printf("%lld %s\n", static_cast<long long>(m->GetDeviceType()), plat::Utf16ToUtf8(m->GetName()).c_str());
    }
  } else {
    status = ToolUsage("machines mch");
  }
  std::fflush(stdout);
  plat::SetDebugOutputSink(nullptr);
  ClearMachineDatabase();
  return status;
}

ToolCommand rackCommand("machines rack",
                        "--machine SPEC... --fields N [--rate 25|24|30000/1001[df]] [--master I] [--dropin IN-OUT] "
                        "[--record-delay F] [--mode 0|1|2] [--trace]",
                        "runs a rack of virtual controllers (SPEC vc:master|chase[:play][:deaf][:offset=37f]"
                        "[:mode=N][:gain=G][:servo=off][:kick=N]) on a stepped field clock, one line per field",
                        RunRack);
ToolCommand mchCommand("machines mch",
                       "write NAME TYPE [--set KEY=V]... [--dir D] | read FILE | list [--dir D]",
                       "writes, reads and lists machine files through the machine database", RunMch);

}  // namespace
