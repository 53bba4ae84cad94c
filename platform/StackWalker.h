// The stack-walking component: frames of the calling thread, the modules that hold
// them, and their names, files and lines.
//
// Two levels:
// - Functions that are safe inside a signal handler (once PrimeStackCapture has run):
//   frame capture through the unwinder, /proc/self/maps read into a caller's buffer,
//   the module, load base and ELF section of an address. They allocate nothing.
// - Resolution, which allocates and may start `addr2line`: names with displacements
//   from the module's symbol table, source files and lines from its debug information
//   (the module's own or a separate file named by its debug link).
//
// StackWalker is the base class of the program's walkers. Its virtual operations, in
// slot order, are the destructor, ReportSymbolSetup, ReportModule, ReportStackEntry,
// ReportWalkError, WriteText and RecordFrame; the default ones format a line and hand
// it to WriteText (RecordFrame writes "NEXT PC = ...").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

/// One frame: the program counter and the canonical frame address (the caller's stack
/// pointer at the call). `exact` is true when `pc` is the faulting instruction itself
/// (a signal frame), false when it is a return address.
struct StackFrame {
  uint64_t pc = 0;
  uint64_t frame = 0;
  bool exact = false;
};

/// Loads the unwinder, so later captures allocate nothing (call once at start-up).
void PrimeStackCapture();
/// Records up to `max` frames of the calling thread, innermost first, after skipping
/// `skip` of them (the capturing function itself is always skipped). Gives the count.
/// With `tail` > 0, a deeper stack keeps its outermost `tail` frames in the last
/// places (a runaway recursion still shows where it started); `leftOut`, when given,
/// receives the number of frames between the two parts.
int CaptureFrames(StackFrame* frames, int max, int skip, int tail = 0, int* leftOut = nullptr);

/// Reads /proc/self/maps into `buffer` (terminated); false when it cannot be read.
/// A text that does not fit is cut at a line end.
bool ReadSelfMaps(char* buffer, std::size_t capacity);

/// Where an address lies: the module's file, its load base, the address as the module's
/// own (link-time) address, and the ELF section that holds it (number from 1).
struct AddressLocation {
  char module[512] = {};
  uint64_t base = 0;
  uint64_t moduleAddress = 0;
  int section = 0;           // 0: no section found
  uint64_t sectionOffset = 0;
};
/// Finds the module of `address` in a maps text; false when no file maps it.
/// Safe in a signal handler (reads the module's ELF headers with pread).
bool LocateAddress(uint64_t address, const char* mapsText, AddressLocation& where);

/// A resolved frame.
struct ResolvedFrame {
  uint64_t pc = 0;
  uint64_t frame = 0;
  std::string module;       // empty when no module maps the address
  uint64_t moduleBase = 0;
  int section = 0;
  uint64_t sectionOffset = 0;
  std::string function;     // demangled, empty when unknown
  uint64_t displacement = 0;
  bool hasDisplacement = false;
  std::string sourceFile;   // empty when unknown
  unsigned line = 0;
};
/// Resolves frames: names from the symbol tables, files and lines through addr2line
/// when it is installed (one run per module). Allocates.
std::vector<ResolvedFrame> ResolveFrames(const StackFrame* frames, std::size_t count);

/// One module of the process, as /proc/self/maps lists it.
struct ModuleInfo {
  std::string path;
  std::string name;   // file name without folders
  uint64_t base = 0;
  uint64_t size = 0;  // from the lowest to the highest mapped byte
  std::string debugFile;  // where addr2line finds the debug information ("" when none)
};
std::vector<ModuleInfo> ListModules();

class StackWalker {
 public:
  /// Option bits (retrieve everything: 63).
  enum Options : int {
    kRetrieveSymbol = 1,
    kRetrieveLine = 2,
    kRetrieveModuleInfo = 4,
    kRetrieveFileVersion = 8,
    kSymBuildPath = 16,
    kSymUseSymSrv = 32,
    kRetrieveVerbose = 63,
  };

  /// `symbolPath`: extra folders for debug files (may be null); the process id and
  /// handle are those of the calling process on this system and are kept for the
  /// setup line only.
  StackWalker(int options, const char* symbolPath, uint32_t processId, void* processHandle);
  virtual ~StackWalker();

  /// Writes the setup line and one line per module (ReportSymbolSetup, ReportModule).
  bool LoadModules();
  /// Walks the calling thread and reports every frame (ReportStackEntry). `skip`
  /// frames of the caller are left out. False when no frame could be taken.
  bool ShowCallstack(int skip = 0);
  /// Captures the calling thread's program counters and hands each to RecordFrame,
  /// without names.
  bool QuickWalk(int skip = 0);
  /// Resolves recorded program counters and reports them as ShowCallstack does.
  void ShowFrames(const uint64_t* pcs, std::size_t count);

 protected:
  struct Entry {
    uint64_t offset = 0;         // the program counter
    std::string name;            // function, empty when unknown
    std::string undecoratedName; // same as name (already demangled)
    uint64_t displacement = 0;
    unsigned lineNumber = 0;
    std::string lineFileName;
    std::string moduleName;
    std::string loadedImageName;
  };

  virtual void ReportSymbolSetup(const char* searchPath, int options, const char* userName);
  virtual void ReportModule(const ModuleInfo& module, int result);
  virtual void ReportStackEntry(const Entry& entry);
  virtual void ReportWalkError(const char* what, int error, uint64_t address);
  virtual void WriteText(const char* text);
  virtual void RecordFrame(uint64_t pc);

  int m_options;
  std::string m_symbolPath;
  uint32_t m_processId;
  void* m_processHandle;

 private:
  void Report(const std::vector<ResolvedFrame>& frames);
};

}  // namespace plat
