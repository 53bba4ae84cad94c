// orvix-tool cd: audio CD reading over a simulated drive holding a BIN/CUE image.
//
//   cd drives --sim IMAGE.cue [DRIVE OPTIONS] [--options FILE]
//       builds the CD reader and lists the drives it found with their records; with
//       --options, the saved drive options are read from FILE first (when it exists)
//       and the reader's current drive is written back to it afterwards.
//   cd toc --sim IMAGE.cue [DRIVE OPTIONS]
//       the table of contents: one line per track and the lead-out, as
//       "  1: 00:02:00  000000 audio".
//   cd read --sim IMAGE.cue --lba N --count K --out RAW [--raw] [--jitter] [DRIVE OPTIONS]
//       reads K sectors from LBA N through the CD audio file reader into RAW (written
//       whole or not at all); --raw reads with the system's audio read instead of the
//       reader's commands, --jitter asks 20 sectors a request instead of 16.
//   cd rates --sim IMAGE.cue [--row R] [--set RATE] [DRIVE OPTIONS]
//       the drive's read rate, the rates it accepts (the rate is then restored), and
//       with --set a new rate (bytes per second; -1 the maximum).
//
// DRIVE OPTIONS: --letter L (D), --vendor V, --product P, --revision R, --ansi N,
// --type N (INQUIRY device type), --max-transfer BYTES, --rates KBPS,KBPS,...,
// --memory BYTES (the physical memory the reader assumes), --aspi (the drive sits on a
// simulated ASPI bus, target 1), and the faults --refuse-above K, --bad-lba N[-M],
// --fail-speed, --short-read BYTES, --no-disc, --refuse-open ERRNO.
//
// Exit status: 0 done; 1 when the drive or disc failed; 2 usage.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/foreign/CdAudioFile.h"
#include "formats/foreign/CdDriveRecord.h"
#include "formats/foreign/TCdRead.h"
#include "platform/AspiLayer.h"
#include "platform/CdDevice.h"
#include "platform/DriveTable.h"
#include "platform/ReplaceFile.h"
#include "platform/SimulatedCdDrive.h"
#include "platform/WinText.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "tools/ToolCommand.h"

namespace {

const std::vector<std::string> kCdFlags = {"aspi", "raw", "jitter", "fail-speed", "no-disc"};

bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != 0 || v < low || v > high) return false;
  *value = v;
  return true;
}

/// The simulated drive, the bus it may sit on and the reader over them.
struct CdBench {
  std::shared_ptr<plat::SimulatedCdDrive> drive;
  std::unique_ptr<plat::aspi::SimulatedBus> bus;
  std::unique_ptr<TCdRead> reader;
  HeadlessUI ui;
  char letter = 'd';

  ~CdBench() {
    reader.reset();
    SetCdReader(nullptr);
    plat::InstallAspiLayer(nullptr);
    plat::RemoveSimulatedCdDrives();
    for (const std::u16string& line : ui.Transcript()) std::fprintf(stderr, "%s\n", plat::Utf16ToUtf8(line).c_str());
    SetGlobalUI(nullptr);
  }
};

/// Reads the drive options; false (a usage error, told on stderr) when one is wrong.
bool ReadDriveOptions(const ToolArgs& a, plat::SimulatedCdDrive::Options* o, uint64_t* memory) {
  int64_t v = 0;
  auto number = [&](const char* name, int64_t low, int64_t high, auto apply) {
    if (!a.Has(name)) return true;
    if (!ParseInteger(a.Get(name), low, high, &v)) {
      std::fprintf(stderr, "cd: --%s wants a number from %lld to %lld\n", name, (long long)low, (long long)high);
      return false;
    }
    apply(v);
    return true;
  };
  if (a.Has("vendor")) o->vendor = a.Get("vendor");
  if (a.Has("product")) o->product = a.Get("product");
  if (a.Has("revision")) o->revision = a.Get("revision");
  if (!number("ansi", 0, 15, [&](int64_t n) { o->ansiVersion = int32_t(n); }) ||
      !number("type", 0, 31, [&](int64_t n) { o->deviceType = uint8_t(n); }) ||
      !number("max-transfer", 0, int64_t(1) << 31, [&](int64_t n) { o->maxTransfer = uint32_t(n); }) ||
      !number("refuse-above", 0, 65535, [&](int64_t n) { o->refuseAbove = uint32_t(n); }) ||
      !number("short-read", 0, int64_t(1) << 31, [&](int64_t n) { o->audioReadShortBy = uint32_t(n); }) ||
      !number("refuse-open", 0, 4095, [&](int64_t n) { o->openError = int(n); }) ||
      !number("memory", 1, INT64_MAX, [&](int64_t n) { *memory = uint64_t(n); })) {
    return false;
  }
  o->failSpeedCommands = a.Has("fail-speed");
  o->noDisc = a.Has("no-disc");
  if (a.Has("rates")) {
    o->ratesKbps.clear();
    std::string list = a.Get("rates");
    std::size_t at = 0;
    while (at <= list.size()) {
      const std::size_t comma = std::min(list.find(',', at), list.size());
      if (!ParseInteger(list.substr(at, comma - at), 1, 65534, &v)) {
        std::fprintf(stderr, "cd: --rates wants kB/s figures from 1 to 65534, comma-separated\n");
        return false;
      }
      o->ratesKbps.push_back(int32_t(v));
      at = comma + 1;
    }
  }
  if (a.Has("bad-lba")) {
    const std::string range = a.Get("bad-lba");
    const std::size_t dash = range.find('-');
    int64_t first = 0, last = 0;
    if (!ParseInteger(range.substr(0, dash), 0, 0xFFFFFF, &first) ||
        !ParseInteger(dash == std::string::npos ? range : range.substr(dash + 1), first, 0xFFFFFF, &last)) {
      std::fprintf(stderr, "cd: --bad-lba wants N or N-M\n");
      return false;
    }
    o->badFirstLba = int32_t(first);
    o->badLastLba = int32_t(last);
  }
  return true;
}

/// Sets up the drive and the reader; 0, or the exit status of the failure.
int SetUpBench(const ToolArgs& a, CdBench& bench, const CdDriveRecord* saved) {
  if (!a.Has("sim")) return 2;
  plat::SimulatedCdDrive::Options options;
  uint64_t memory = 0;
  if (!ReadDriveOptions(a, &options, &memory)) return 2;
  const std::string letter = a.Get("letter", "d");
  if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
    std::fprintf(stderr, "cd: --letter wants one letter\n");
    return 2;
  }
  bench.letter = char(std::tolower(static_cast<unsigned char>(letter[0])));
  SetGlobalUI(&bench.ui);
  const std::string image = std::filesystem::absolute(a.Get("sim")).lexically_normal().string();
  std::string error;
  bench.drive = plat::SimulatedCdDrive::FromCue(image, options, &error);
  if (!bench.drive) {
    std::fprintf(stderr, "cd: %s\n", error.c_str());
    return 1;
  }
  // The drive on its letter (the audio file's own handle opens it there), and on a bus
  // when the reader is to walk one.
  plat::InstallSimulatedCdDrive(bench.letter, bench.drive);
  plat::DriveTable::Get().SetMapping(bench.letter, image);
  if (a.Has("aspi")) {
    bench.bus = std::make_unique<plat::aspi::SimulatedBus>();
    bench.bus->AddAdapter("SIMBUS", options.maxTransfer);
    bench.bus->Attach(0, 1, 0, bench.drive);
    plat::InstallAspiLayer(bench.bus.get());
  }
  CdDriveRecord record;
  if (saved != nullptr) record = *saved;
  TCdRead::Environment environment;
  environment.physicalMemory = memory;
  bench.reader = std::make_unique<TCdRead>(record, environment);
  SetCdReader(bench.reader.get());
  return 0;
}

std::string DriveName(const TCdRead& reader, const CdDriveRecord& r) {
  char text[64];
  if (reader.IsPassThrough()) {
    std::snprintf(text, sizeof(text), "%c:", r.drive >= 0 && r.drive < 26 ? char('A' + r.drive) : '-');
  } else {
    std::snprintf(text, sizeof(text), "target %d", r.drive);
  }
  return text;
}

void PrintRecord(const TCdRead& reader, const char* label, const CdDriveRecord& r) {
  std::printf("%s %s lun %d adapter %d row %d \"%s\" read type %d sectors per read %d found by %d vendor \"%s\" "
              "product \"%s\" rate %d list index %d\n",
              label, DriveName(reader, r).c_str(), r.lun, r.adapter, r.vendorRow, r.vendorRow >= 0 && r.vendorRow < TCdRead::kVendorRows ? reader.GetVendorName(r.vendorRow) : "(none)",
              reader.GetReadTypeOfRow(r.vendorRow), r.sectorsPerRead, r.foundBy, r.vendor, r.product, r.readRate,
              r.listIndex);
}

int RunDrives(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv, kCdFlags);
  CdDriveRecord saved;
  int32_t commandReads = 1;
  const std::string optionsFile = a.Get("options");
  const bool loaded = !optionsFile.empty() && LoadCdOptions(optionsFile, &commandReads, &saved);
  CdBench bench;
  if (const int status = SetUpBench(a, bench, loaded ? &saved : nullptr)) {
    return status == 2 ? ToolUsage("cd drives") : status;
  }
  TCdRead& reader = *bench.reader;
  std::printf("mode %s adapters %d\n", reader.IsPassThrough() ? "pass-through" : "aspi", reader.GetAdapterCount());
  std::printf("drives %d\n", reader.GetDriveCount());
  for (int32_t i = 0; i < reader.GetDriveCount(); ++i) {
    const CdDriveRecord& r = reader.GetDrive(i);
    char label[32];
    std::snprintf(label, sizeof(label), "drive %d:", i);
    PrintRecord(reader, label, r);
    std::printf("  max transfer %u\n", reader.GetMaxTransferOf(r.adapter));
  }
  PrintRecord(reader, "current", reader.GetCurrentDrive());
  std::printf("command reads %d handle %s\n", GetCdCommandReads(), reader.GetDriveHandle() != nullptr ? "open" : "none");
  if (!optionsFile.empty()) {
    std::string error;
    if (!SaveCdOptions(optionsFile, GetCdCommandReads(), reader.GetCurrentDrive(), &error)) {
      std::fprintf(stderr, "cd drives: %s\n", error.c_str());
      return 1;
    }
    std::printf("saved %s\n", optionsFile.c_str());
  }
  return 0;
}

int RunToc(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv, kCdFlags);
  CdBench bench;
  if (const int status = SetUpBench(a, bench, nullptr)) return status == 2 ? ToolUsage("cd toc") : status;
  uint8_t toc[plat::kCdTocBytes] = {};
  if (!bench.reader->GetCdToc(toc)) {
    std::fprintf(stderr, "cd toc: the drive gave no table of contents\n");
    return 1;
  }
  const int first = toc[2];
  const int last = toc[3];
  std::printf("tracks %d - %d\n", first, last);
  for (int i = 0; i <= last - first + 1 && i < 100; ++i) {
    const uint8_t* e = toc + 4 + 8 * i;
    const int lsn = (e[5] * 60 + e[6]) * 75 + e[7] - 150;
    const bool leadOut = e[2] == 0xAA;
    std::printf("%3d: %02d:%02d:%02d  %06d %s\n", leadOut ? 170 : e[2], e[5], e[6], e[7], lsn,
                leadOut ? "leadout" : (e[1] & 0x04) != 0 ? "data" : "audio");
  }
  return 0;
}

int RunRead(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv, kCdFlags);
  int64_t lba = 0, count = 0;
  if (!ParseInteger(a.Get("lba"), 0, 0xFFFFFF, &lba) || !ParseInteger(a.Get("count"), 1, 0xFFFFFF, &count) ||
      a.Get("out").empty()) {
    return ToolUsage("cd read");
  }
  CdBench bench;
  if (const int status = SetUpBench(a, bench, nullptr)) return status == 2 ? ToolUsage("cd read") : status;
  SetCdCommandReads(a.Has("raw") ? 0 : 1);
  CdAudioFile file;
  file.SetJitterCorrection(a.Has("jitter"));
  if (!file.OpenSectors(bench.letter, int32_t(lba), int32_t(count))) {
    std::fprintf(stderr, "cd read: the drive cannot be opened\n");
    return 1;
  }
  bench.drive->ClearLog();
  const std::string out = a.Get("out");
  const std::string written = (out == "-" ? std::string("cd-read") : out) + ".reading." + std::to_string(::getpid());
  FILE* f = std::fopen(written.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "cd read: %s: %s\n", written.c_str(), std::strerror(errno));
    return 1;
  }
  const uint64_t total = uint64_t(count) * CdAudioFile::kSectorBytes;
  std::vector<uint8_t> chunk(1024 * CdAudioFile::kSectorBytes);
  uint64_t done = 0;
  bool wrote = true;
  while (done < total) {
    const uint32_t want = uint32_t(std::min<uint64_t>(chunk.size(), total - done));
    const uint32_t got = file.ReadCdSectors(chunk.data(), want);
    if (got > 0 && std::fwrite(chunk.data(), 1, got, f) != got) wrote = false;
    done += got;
    if (got < want || !wrote) break;
  }
  wrote = std::fclose(f) == 0 && wrote;
  if (done < total || !wrote) {
    std::remove(written.c_str());
    if (!wrote) {
      std::fprintf(stderr, "cd read: %s cannot be written\n", out.c_str());
    } else {
      std::fprintf(stderr, "cd read: the drive failed at sector %lld (LBA %lld)\n",
                   (long long)(done / CdAudioFile::kSectorBytes), (long long)(lba + int64_t(done / CdAudioFile::kSectorBytes)));
    }
    return 1;
  }
  std::string error;
  if (!plat::ReplaceWithFile(written, out, &error)) {
    std::fprintf(stderr, "cd read: %s\n", error.c_str());
    return 1;
  }
  std::printf("read %lld sectors in %llu requests, %llu commands, %llu audio reads\n", (long long)count,
              (unsigned long long)file.GetRequestCount(), (unsigned long long)bench.drive->GetCommandCount(),
              (unsigned long long)bench.drive->GetAudioReadCount());
  return 0;
}

std::string RateText(int32_t rate) {
  if (rate == -1) return "maximum";
  if (rate == -2) return "reserved";
  return std::to_string(rate);
}

int RunRates(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv, kCdFlags);
  int64_t row = -1, set = 0;
  if ((a.Has("row") && !ParseInteger(a.Get("row"), 0, TCdRead::kVendorRows, &row)) ||
      (a.Has("set") && !ParseInteger(a.Get("set"), -2, INT32_MAX, &set))) {
    return ToolUsage("cd rates");
  }
  CdBench bench;
  if (const int status = SetUpBench(a, bench, nullptr)) return status == 2 ? ToolUsage("cd rates") : status;
  TCdRead& reader = *bench.reader;
  if (row >= 0) {
    // As the drive settings page does when the user picks a vendor row.
    CdDriveRecord current = reader.GetCurrentDrive();
    current.vendorRow = int32_t(row);
    reader.SetCurrentDrive(current);
  }
  std::printf("row %d \"%s\" read type %d\n", reader.GetCurrentDrive().vendorRow,
              reader.GetVendorName(reader.GetCurrentDrive().vendorRow), reader.GetReadType());
  const int32_t now = reader.GetCdRate();
  std::printf("rate %s error %d\n", RateText(now).c_str(), reader.TakeError());
  reader.ListCdRates();
  std::printf("rates");
  for (int32_t i = 0; i < reader.GetRateCount(); ++i) std::printf(" %s", RateText(reader.GetRate(i)).c_str());
  std::printf("\n");
  std::printf("after the list: rate %s drive %d kB/s\n", RateText(reader.GetCdRate()).c_str(),
              bench.drive->GetCurrentRateKbps());
  reader.TakeError();
  if (a.Has("set")) {
    reader.SetCdRate(int32_t(set));
    const int32_t error = reader.TakeError();
    const int32_t after = reader.GetCdRate();
    std::printf("set %s error %d rate %s drive %d kB/s\n", RateText(int32_t(set)).c_str(), error, RateText(after).c_str(),
                bench.drive->GetCurrentRateKbps());
    if (error != 0) return 1;
  }
  return 0;
}

const char kDriveOptions[] =
    "[--letter L] [--vendor V] [--product P] [--revision R] [--ansi N] [--type N] [--max-transfer BYTES] "
    "[--rates KBPS,...] [--memory BYTES] [--aspi] [--refuse-above K] [--bad-lba N[-M]] [--fail-speed] "
    "[--short-read BYTES] [--no-disc] [--refuse-open ERRNO]";

const std::string kDrivesUsage = std::string("--sim IMAGE.cue [--options FILE] ") + kDriveOptions;
const std::string kTocUsage = std::string("--sim IMAGE.cue ") + kDriveOptions;
const std::string kReadUsage =
    std::string("--sim IMAGE.cue --lba N --count K --out RAW [--raw] [--jitter] ") + kDriveOptions;
const std::string kRatesUsage = std::string("--sim IMAGE.cue [--row R] [--set RATE] ") + kDriveOptions;

const ToolCommand g_cdDrives("cd drives", kDrivesUsage.c_str(),
                             "lists the CD drives the CD reader finds, with their drive records", RunDrives);
const ToolCommand g_cdToc("cd toc", kTocUsage.c_str(), "prints the table of contents of the disc", RunToc);
const ToolCommand g_cdRead("cd read", kReadUsage.c_str(),
                           "reads raw CD-DA sectors through the CD audio file reader into a file", RunRead);
const ToolCommand g_cdRates("cd rates", kRatesUsage.c_str(),
                            "queries, lists and sets the drive's read rate", RunRates);

}  // namespace
