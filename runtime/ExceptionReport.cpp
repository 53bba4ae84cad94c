#include "runtime/ExceptionReport.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/VException.h"
#include "platform/NativePath.h"
#include "platform/SignalStack.h"
#include "platform/StackWalker.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSection.h"
#include "runtime/StackWalkers.h"
#include "runtime/VUI.h"

namespace {

constexpr int kRingSize = 24;
constexpr std::size_t kPathCapacity = 1024;
constexpr int kMaxFrames = 128;
constexpr int kTailFrames = 24;  // outermost frames kept from a runaway recursion
constexpr std::size_t kTrailCapacity = 4096;
constexpr unsigned kWatchdogSeconds = 15;
constexpr long kDebuggerLimitMs = 30000;  // gdb's run for the variables
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT, SIGSYS};

// Everything the handler touches lives in static storage: nothing is allocated
// before phase 2.
struct ReporterState {
  std::atomic<bool> installed{false};
  std::atomic<bool> forced{false};
  std::atomic<ExceptionReport::FatalCallback> fatal{nullptr};
  std::atomic<ExceptionReport::TextCallback> text{nullptr};
  std::atomic<bool> reportVariables{false};
  std::atomic<int> handlingThread{0};
  std::atomic<bool> explicitPath{false};  // SetReportFileName named the next report
  char folder[kPathCapacity] = {};
  char path[kPathCapacity] = {};
  struct sigaction previous[NSIG] = {};
  bool hasPrevious[NSIG] = {};
  std::terminate_handler previousTerminate = nullptr;
  long utcOffsetSeconds = 0;
};
ReporterState g_state;

char g_maps[256 * 1024];
char16_t g_trail[kTrailCapacity];
plat::StackFrame g_frames[kMaxFrames];
plat::StackFrame g_scratch[kMaxFrames + 16];
int g_leftOut = 0;  // frames of a deep stack not written
int g_gapAt = -1;   // the index of g_frames before which they were left out

int CurrentTid() { return static_cast<int>(::syscall(SYS_gettid)); }

// ---------------------------------------------------------------------------
// Text without allocation

std::size_t Length(const char* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

/// Copies `src` after `dst`'s text; never writes beyond `capacity`.
void Append(char* dst, std::size_t capacity, const char* src) {
  std::size_t used = Length(dst);
  while (*src != 0 && used + 1 < capacity) dst[used++] = *src++;
  dst[used] = 0;
}

void WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

/// Formats the report in UTF-16 LE through a 32 KiB area.
class ReportWriter {
 public:
  void Begin(int fd) {
    m_fd = fd;
    m_used = 0;
  }
  void Flush() {
    if (m_fd >= 0 && m_used > 0) WriteAll(m_fd, m_area, m_used * sizeof(char16_t));
    m_used = 0;
  }
  void Unit(char16_t u) {
    if (m_used == kUnits) Flush();
    m_area[m_used++] = u;
  }
  /// UTF-8 text; a byte that is not valid UTF-8 is taken as Latin-1.
  void Text(const char* s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p != 0) {
      uint32_t c = *p;
      int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      if (c >= 0x80 && c < 0xC0) extra = 0;
      bool ok = true;
      for (int i = 1; i <= extra; ++i)
        if ((p[i] & 0xC0) != 0x80) ok = false;
      if (extra > 0 && ok) {
        c &= 0x3Fu >> extra;
        for (int i = 1; i <= extra; ++i) c = (c << 6) | (p[i] & 0x3Fu);
        p += extra + 1;
      } else {
        ++p;
      }
      if (c >= 0x10000) {
        c -= 0x10000;
        Unit(static_cast<char16_t>(0xD800 + (c >> 10)));
        Unit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      } else {
        Unit(static_cast<char16_t>(c));
      }
    }
  }
  void Wide(const char16_t* s) {
    while (*s != 0) Unit(*s++);
  }
  void Hex(uint64_t v, int width) {
    char digits[17];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[v & 0xF];
      v >>= 4;
    } while (v != 0 && n < 16);
    for (int i = n; i < width; ++i) Unit(u'0');
    while (n > 0) Unit(static_cast<char16_t>(digits[--n]));
  }
  void Dec(int64_t v, int width = 0) {
    char digits[24];
    int n = 0;
    const bool negative = v < 0;
    uint64_t u = negative ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (negative) Unit(u'-');
    for (int i = n; i < width; ++i) Unit(u'0');
    while (n > 0) Unit(static_cast<char16_t>(digits[--n]));
  }

 private:
  static constexpr std::size_t kUnits = 16 * 1024;
  int m_fd = -1;
  char16_t m_area[kUnits];
  std::size_t m_used = 0;
};
ReportWriter g_writer;

// ---------------------------------------------------------------------------
// Exception codes

struct CodeName {
  uint32_t code;
  const char* name;
};
const CodeName kCodeNames[] = {
    {0x80000001, "GUARD_PAGE"},           {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},           {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},     {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},       {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"}, {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"}, {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},   {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"}, {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},      {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},   {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},     {0xC00000FD, "STACK_OVERFLOW"},
};

// Codes outside the table that this system raises, with the system's own text.
constexpr uint32_t kFatalAppExit = 0x40000015;   // abort
constexpr uint32_t kNotImplemented = 0xC0000002; // a refused system call
const CodeName kSystemTexts[] = {
    {kFatalAppExit, "{Fatal Application Exit} The program called abort"},
    {kNotImplemented, "{Not Implemented} The requested operation is not implemented (a refused system call)"},
};

uint64_t StackPointer(const ucontext_t* uc) {
#if defined(__x86_64__)
  return static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return uc->uc_mcontext.sp;
#else
  (void)uc;
  return 0;
#endif
}

uint64_t ProgramCounter(const ucontext_t* uc) {
#if defined(__x86_64__)
  return static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return uc->uc_mcontext.pc;
#else
  (void)uc;
  return 0;
#endif
}

uint64_t FramePointer(const ucontext_t* uc) {
#if defined(__x86_64__)
  return static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
  return uc->uc_mcontext.regs[29];
#else
  (void)uc;
  return 0;
#endif
}

/// The exception code of a signal.
uint32_t CodeForSignal(int sig, const siginfo_t* info, const ucontext_t* uc) {
  switch (sig) {
    case SIGSEGV: {
      // A fault next to the stack pointer is the stack running out.
      const uint64_t address = reinterpret_cast<uint64_t>(info->si_addr);
      const uint64_t sp = uc != nullptr ? StackPointer(uc) : 0;
      const uint64_t distance = address > sp ? address - sp : sp - address;
      if (sp != 0 && address != 0 && distance < 64 * 1024) return 0xC00000FD;
      return 0xC0000005;
    }
    case SIGBUS:
      return info->si_code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGILL:
      return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTINV: return 0xC0000090;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000090;
      }
    case SIGTRAP:
      return info->si_code == TRAP_TRACE ? 0x80000004 : 0x80000003;
    case SIGSYS:
      return kNotImplemented;
    default:
      return kFatalAppExit;
  }
}

const char* CodeText(uint32_t code) {
  if (const char* name = ExceptionReport::ExceptionCodeName(code)) return name;
  for (const CodeName& c : kSystemTexts)
    if (c.code == code) return c.name;
  return "";
}

// ---------------------------------------------------------------------------
// The ring

void RingPath(char* out, int number) {
  out[0] = 0;
  Append(out, kPathCapacity, g_state.folder);
  Append(out, kPathCapacity, "/ExceptionDumpFile");
  char digits[3] = {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10), 0};
  Append(out, kPathCapacity, digits);
  Append(out, kPathCapacity, ".txt");
}

bool MakeFolders(const char* folder) {
  char partial[kPathCapacity];
  std::size_t n = Length(folder);
  if (n == 0 || n >= kPathCapacity) return false;
  for (std::size_t i = 1; i <= n; ++i) {
    if (folder[i] == '/' || folder[i] == 0) {
      std::memcpy(partial, folder, i);
      partial[i] = 0;
      if (::mkdir(partial, 0755) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st {};
  return ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------------------
// The report

/// The time of the crash, taken when the handler starts.
int64_t g_crashSeconds = 0;

void WriteDateTime(ReportWriter& w) {
  int64_t t = g_crashSeconds + g_state.utcOffsetSeconds;
  int64_t days = t / 86400;
  int64_t seconds = t % 86400;
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // "%s %s": the short date and time, "MM/DD/YY HH:MM:SS".
  w.Dec(month, 2);
  w.Unit(u'/');
  w.Dec(day, 2);
  w.Unit(u'/');
  w.Dec(year % 100, 2);
  w.Unit(u' ');
  w.Dec(seconds / 3600, 2);
  w.Unit(u':');
  w.Dec(seconds / 60 % 60, 2);
  w.Unit(u':');
  w.Dec(seconds % 60, 2);
  w.Text("\r\n");
}

void WriteRegisters(ReportWriter& w, const ucontext_t* uc) {
  w.Text("\r\nRegisters:\r\n");
  if (uc == nullptr) return;
#if defined(__x86_64__)
  const greg_t* r = uc->uc_mcontext.gregs;
  struct Named {
    const char* name;
    int index;
  };
  static const Named kGeneral[] = {{"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX},
                                   {"RSI", REG_RSI}, {"RDI", REG_RDI}, {"R8", REG_R8},   {"R9", REG_R9},
                                   {"R10", REG_R10}, {"R11", REG_R11}, {"R12", REG_R12}, {"R13", REG_R13},
                                   {"R14", REG_R14}, {"R15", REG_R15}};
  for (const Named& n : kGeneral) {
    w.Text(n.name);
    w.Unit(u':');
    w.Hex(static_cast<uint64_t>(r[n.index]), 16);
    w.Text("\r\n");
  }
  const uint64_t segments = static_cast<uint64_t>(r[REG_CSGSFS]);
  const unsigned cs = segments & 0xFFFF, gs = (segments >> 16) & 0xFFFF, fs = (segments >> 32) & 0xFFFF,
                 ss = (segments >> 48) & 0xFFFF;
  w.Text("CS:RIP:");
  w.Hex(cs, 4);
  w.Unit(u':');
  w.Hex(static_cast<uint64_t>(r[REG_RIP]), 16);
  w.Text("\r\nSS:RSP:");
  w.Hex(ss, 4);
  w.Unit(u':');
  w.Hex(static_cast<uint64_t>(r[REG_RSP]), 16);
  w.Text("  RBP:");
  w.Hex(static_cast<uint64_t>(r[REG_RBP]), 16);
  w.Text("\r\nFS:");
  w.Hex(fs, 4);
  w.Text("  GS:");
  w.Hex(gs, 4);
  w.Text("\r\nFlags:");
  w.Hex(static_cast<uint64_t>(r[REG_EFL]) & 0xFFFFFFFFu, 8);
  w.Text("\r\n");
#elif defined(__aarch64__)
  for (int i = 0; i < 31; ++i) {
    w.Unit(u'X');
    w.Dec(i);
    w.Unit(u':');
    w.Hex(uc->uc_mcontext.regs[i], 16);
    w.Text("\r\n");
  }
  w.Text("SP:");
  w.Hex(uc->uc_mcontext.sp, 16);
  w.Text("\r\nPC:");
  w.Hex(uc->uc_mcontext.pc, 16);
  w.Text("\r\nFlags:");
  w.Hex(uc->uc_mcontext.pstate & 0xFFFFFFFFu, 8);
  w.Text("\r\n");
#else
  w.Text("(not available on this machine)\r\n");
#endif
}

void WriteModulePlace(ReportWriter& w, const plat::AddressLocation& where) {
  w.Hex(static_cast<uint64_t>(where.section), 4);
  w.Unit(u':');
  w.Hex(where.sectionOffset, 8);
  w.Unit(u' ');
  w.Text(where.module);
}

void WriteStackHead(ReportWriter& w) {
  w.Text("\r\nCall stack:\r\n");
  w.Text("Address           Frame             Function            SourceFile\r\n");
}

void WriteGap(ReportWriter& w) {
  w.Text("(");
  w.Dec(g_leftOut);
  w.Text(" frames left out)\r\n");
}

/// The call stack with module places only (phase 1).
void WriteRawStack(ReportWriter& w, const plat::StackFrame* frames, int count) {
  WriteStackHead(w);
  for (int i = 0; i < count; ++i) {
    if (i == g_gapAt) WriteGap(w);
    w.Hex(frames[i].pc, 16);
    w.Text("  ");
    w.Hex(frames[i].frame, 16);
    w.Text("  ");
    const uint64_t lookup = frames[i].exact ? frames[i].pc : frames[i].pc - 1;
    plat::AddressLocation where;
    if (plat::LocateAddress(lookup, g_maps, where)) {
      where.sectionOffset += frames[i].pc - lookup;
      WriteModulePlace(w, where);
    }
    w.Text("\r\n");
  }
}

/// The call stack with names, displacements, files and lines (phase 2).
void WriteNamedStack(ReportWriter& w, const std::vector<plat::ResolvedFrame>& frames) {
  WriteStackHead(w);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const plat::ResolvedFrame& f = frames[i];
    if (static_cast<int>(i) == g_gapAt) WriteGap(w);
    w.Hex(f.pc, 16);
    w.Text("  ");
    w.Hex(f.frame, 16);
    w.Text("  ");
    if (!f.function.empty()) {
      w.Text(f.function.c_str());
      if (f.hasDisplacement) {
        w.Unit(u'+');
        w.Hex(f.displacement, 1);
      }
    } else if (!f.module.empty()) {
      w.Hex(static_cast<uint64_t>(f.section), 4);
      w.Unit(u':');
      w.Hex(f.sectionOffset, 8);
      w.Unit(u' ');
      w.Text(f.module.c_str());
    }
    if (!f.sourceFile.empty()) {
      w.Text("  ");
      w.Text(f.sourceFile.c_str());
      w.Text(" line ");
      w.Dec(f.line);
    }
    w.Text("\r\n");
  }
}

/// Runs gdb on this process and gives what it printed ("" when it could not).
std::string RunDebuggerOnSelf(const char* command) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  int goFds[2];
  if (::pipe2(goFds, O_CLOEXEC) != 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return {};
  }
  char pid[24];
  {
    std::string text = std::to_string(::getpid());
    std::memcpy(pid, text.c_str(), text.size() + 1);
  }
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    char go;
    ::close(goFds[1]);
    while (::read(goFds[0], &go, 1) < 0 && errno == EINTR) {
    }
    ::dup2(pipeFds[1], 1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) ::dup2(devNull, 2);
    const char* argv[] = {"gdb", "-batch", "-nx", "-p", pid, "-ex", command, nullptr};
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);
  ::close(goFds[0]);
  ::close(goFds[1]);  // lets the child go
  ::close(pipeFds[1]);
  // While the debugger holds this process, signals (the watchdog alarm too) go to it;
  // the run is bounded here instead.
  const unsigned alarmLeft = ::alarm(0);
  struct timespec start {};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  std::string out;
  char chunk[4096];
  bool killed = false;
  for (;;) {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsedMs >= kDebuggerLimitMs) {
      ::kill(child, SIGKILL);  // the kernel detaches a killed tracer's process
      killed = true;
      break;
    }
    struct pollfd pfd {pipeFds[0], POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(kDebuggerLimitMs - elapsedMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ::alarm(alarmLeft > 0 ? alarmLeft : 1);
  if (killed) out += "\n(the debugger did not finish in time)\n";
  return out;
}

void WriteIndented(ReportWriter& w, const std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    const std::string line = text.substr(pos, eol - pos);
    w.Unit(u'\t');
    w.Text(line.c_str());
    w.Text("\r\n");
    pos = eol + 1;
  }
}

void WriteVariables(ReportWriter& w) {
  static const char kOff[] = "\tNot written: the setting \"Report Variables\" of \"Exception Handling\" is off\r\n";
  const bool wanted = g_state.reportVariables.load();
  w.Text("========================\r\n");
  w.Text("Local Variables And Parameters\r\n");
  if (!wanted) {
    w.Text(kOff);
  } else {
    const std::string frames = RunDebuggerOnSelf("thread apply all bt full");
    if (frames.empty())
      w.Text("\tNot available: gdb could not be run on the process\r\n");
    else
      WriteIndented(w, frames);
  }
  w.Text("========================\r\n");
  w.Text("Global Variables\r\n");
  if (!wanted)
    w.Text(kOff);
  else
    w.Text("\tNot listed: the debugger reports the variables of the frames above\r\n");
  w.Text("\r\n");
}

void WriteStderr(const char* a, const char* b = "", const char* c = "") {
  WriteAll(2, a, Length(a));
  WriteAll(2, b, Length(b));
  WriteAll(2, c, Length(c));
}

/// Items of the report before the call stack: time, the trail (when fetched), the
/// FORCED line, the code, the fault address, the signal and the registers.
void WriteHead(ReportWriter& w, int sig, const siginfo_t* info, const ucontext_t* uc, bool withTrail) {
  const bool forced = g_state.forced.load() || sig == SIGABRT;
  const uint32_t code = CodeForSignal(sig, info, uc);
  const uint64_t pc = uc != nullptr ? ProgramCounter(uc) : 0;
  w.Text("//=====================================================\r\n");
  WriteDateTime(w);
  if (withTrail) {
    w.Wide(g_trail);
    w.Text("\r\n");
  }
  if (forced) w.Text("A FORCED exception occurred.  The exception code is meaningless\r\n\r\n");
  w.Text("Exception code: ");
  w.Hex(code, 8);
  w.Unit(u' ');
  w.Text(CodeText(code));
  w.Text("\r\n");
  w.Text("Fault address:  ");
  w.Hex(pc, 16);
  w.Unit(u' ');
  plat::AddressLocation where;
  if (plat::LocateAddress(pc, g_maps, where)) {
    w.Hex(static_cast<uint64_t>(where.section), 2);
    w.Unit(u':');
    w.Hex(where.sectionOffset, 8);
    w.Unit(u' ');
    w.Text(where.module);
  }
  w.Text("\r\n");
  w.Text("Signal: ");
  w.Dec(sig);
  w.Unit(u' ');
  const char* abbreviation = sigabbrev_np(sig);
  w.Text("SIG");
  w.Text(abbreviation != nullptr ? abbreviation : "?");
  w.Text(", code ");
  w.Dec(info != nullptr ? info->si_code : 0);
  w.Text(", address ");
  w.Hex(info != nullptr ? reinterpret_cast<uint64_t>(info->si_addr) : 0, 16);
  w.Text("\r\n");
  WriteRegisters(w, uc);
}

/// Phase 1: the head without the trail and the raw stack; gives the open report file
/// (-1 when none could be written) and the number of frames.
void WritePhaseOne(int sig, const siginfo_t* info, const ucontext_t* uc, int& fdOut, int& frameCount) {
  fdOut = -1;
  frameCount = 0;
  const uint64_t pc = uc != nullptr ? ProgramCounter(uc) : 0;

  // Frames of the faulting thread: the unwinder crosses the signal frame; everything
  // inside this handler is dropped.
  int leftOut = 0;
  const int captured = plat::CaptureFrames(g_scratch, kMaxFrames + 16, 0, kTailFrames, &leftOut);
  int start = -1;
  for (int i = 0; i < captured; ++i) {
    if (g_scratch[i].pc == pc) {
      start = i;
      break;
    }
  }
  g_gapAt = -1;
  if (start >= 0) {
    // Everything inside the handler goes; the outermost frames of a deep stack stay.
    const int available = captured - start;
    if (available <= kMaxFrames) {
      for (int i = start; i < captured; ++i) g_frames[frameCount++] = g_scratch[i];
      if (leftOut > 0) g_gapAt = (kMaxFrames + 16 - kTailFrames) - start;
    } else {
      for (int i = start; i < start + kMaxFrames - kTailFrames; ++i) g_frames[frameCount++] = g_scratch[i];
      for (int i = captured - kTailFrames; i < captured; ++i) g_frames[frameCount++] = g_scratch[i];
      g_gapAt = kMaxFrames - kTailFrames;
      leftOut += available - kMaxFrames;
    }
    g_leftOut = leftOut;
    g_frames[0].exact = true;
  } else if (pc != 0) {
    g_frames[0] = plat::StackFrame{pc, uc != nullptr ? FramePointer(uc) : 0, true};
    frameCount = 1;
  }
  (void)plat::ReadSelfMaps(g_maps, sizeof g_maps);

  if (!g_state.explicitPath.exchange(false) && !ExceptionReport::ChooseReportFile()) {
    WriteStderr("ExceptionReport::UnhandledExceptionFilter - Failed to create report file\n");
    return;
  }
  const int fd = ::open(g_state.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    WriteStderr("ExceptionReport::UnhandledExceptionFilter - Failed to create report file\n");
    return;
  }
  WriteStderr("ExceptionReport::UnhandledExceptionFilter: Saving crash file ", g_state.path, "\n");
  ReportWriter& w = g_writer;
  w.Begin(fd);
  WriteHead(w, sig, info, uc, false);
  WriteRawStack(w, g_frames, frameCount);
  w.Flush();
  ::fsync(fd);
  fdOut = fd;
}

void RestoreAndRaise(int sig, siginfo_t* info, void* context) {
  // The handler that was there before ours gets the fault with its own details.
  if (g_state.hasPrevious[sig]) {
    const struct sigaction& prev = g_state.previous[sig];
    if ((prev.sa_flags & SA_SIGINFO) != 0 && prev.sa_sigaction != nullptr) {
      ::sigaction(sig, &prev, nullptr);
      prev.sa_sigaction(sig, info, context);
    } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler != nullptr) {
      ::sigaction(sig, &prev, nullptr);
      prev.sa_handler(sig);
    }
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

void OnSignal(int sig, siginfo_t* info, void* context) {
  const int self = CurrentTid();
  int expected = 0;
  if (!g_state.handlingThread.compare_exchange_strong(expected, self)) {
    if (expected == self) RestoreAndRaise(sig, info, context);  // a fault inside the report
    for (;;) ::pause();  // another thread reports; it ends the process
  }
  // Watchdog for everything below: a report that hangs still ends the process.
  struct sigaction alarmDefault {};
  alarmDefault.sa_handler = SIG_DFL;
  sigemptyset(&alarmDefault.sa_mask);
  ::sigaction(SIGALRM, &alarmDefault, nullptr);
  ::alarm(kWatchdogSeconds);

  const auto* uc = static_cast<const ucontext_t*>(context);
  int fd = -1, frameCount = 0;
  {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    g_crashSeconds = static_cast<int64_t>(now.tv_sec);
  }
  WritePhaseOne(sig, info, uc, fd, frameCount);

  // Phase 2: best effort.
  LogMessage("ExceptionReport::UnhandledExceptionFilter: Unhandled Exception occurred");
  if (ExceptionReport::FatalCallback fatal = g_state.fatal.load()) fatal();
  if (fd >= 0) {
    LogMessage("ExceptionReport::UnhandledExceptionFilter: Saving crash file %s", g_state.path);
    LogMessage("ExceptionReport::UnhandledExceptionFilter: Generating report");
    // The trail and the names are taken first; only then is the report rewritten, so
    // a hang in either leaves the phase-1 report whole.
    g_trail[0] = 0;
    const bool withTrail = g_state.text.load() != nullptr;
    if (ExceptionReport::TextCallback text = g_state.text.load()) text(g_trail, kTrailCapacity);
    g_trail[kTrailCapacity - 1] = 0;
    const std::vector<plat::ResolvedFrame> named = plat::ResolveFrames(g_frames, static_cast<std::size_t>(frameCount));
    if (::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
      g_writer.Begin(fd);
      WriteHead(g_writer, sig, info, uc, withTrail);
      WriteNamedStack(g_writer, named);
      g_writer.Flush();
      ::fsync(fd);
    }
    g_writer.Begin(fd);
    WriteVariables(g_writer);
    g_writer.Flush();
    ::fsync(fd);
    ::close(fd);
    LogMessage("ExceptionReport::UnhandledExceptionFilter: Finished generating report");
    const std::u16string path = plat::Utf8ToUtf16(g_state.path);
    UserMessage(u"An error was encountered, diagnostic information saved to %s ", path.c_str());
  }
  ::alarm(0);
  RestoreAndRaise(sig, info, context);
}

void OnTerminate() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const VException& e) {
      LogMessageW(u"Uncaught exception record: %s", e.GetMessage());
    } catch (const std::exception& e) {
      LogMessage("Uncaught exception: %s", e.what());
    } catch (...) {
      LogMessage("Uncaught exception of unknown type");
    }
  }
  LogMessage("ERROR: an exception escaped every handler, going to cause an exception report to be written");
  g_state.forced.store(true);
  std::abort();
}

void SetFolderNative(const char16_t* folder) {
  std::string native = plat::ToNativePath(plat::WideView(folder));
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  // Only a whole path: before the base folder is known its debug folder has no drive,
  // and a report must not land in whatever folder the program was started from.
  if (native.size() >= kPathCapacity || native.empty() || native[0] != '/') native.clear();
  std::memcpy(g_state.folder, native.c_str(), native.size() + 1);
}

}  // namespace

ExceptionReport::ExceptionReport() {
  if (g_state.installed.exchange(true)) return;
  m_owner = true;
  plat::PrimeStackCapture();
  plat::InstallPermanentSignalStack();
  plat::EnableThreadSignalStacks(true);
  {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    g_state.utcOffsetSeconds = local.tm_gmtoff;
  }
  SetFolderNative(GetDebugFolder());
  ReadSettings();
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
  for (int sig : kSignals) g_state.hasPrevious[sig] = ::sigaction(sig, &action, &g_state.previous[sig]) == 0;
  g_state.previousTerminate = std::set_terminate(OnTerminate);
}

ExceptionReport::~ExceptionReport() {
  if (!m_owner) return;
  g_state.installed.store(false);
  for (int sig : kSignals)
    if (g_state.hasPrevious[sig]) ::sigaction(sig, &g_state.previous[sig], nullptr);
  std::set_terminate(g_state.previousTerminate);
  plat::EnableThreadSignalStacks(false);
}

bool ExceptionReport::IsInstalled() { return g_state.installed.load(); }

void ExceptionReport::SetForcedException(bool forced) { g_state.forced.store(forced); }

void ExceptionReport::SetReportFolder(const char16_t* folder) { SetFolderNative(folder ? folder : u""); }

void ExceptionReport::SetReportFileName(const char16_t* path) {
  const std::string native = plat::ToNativePath(plat::WideView(path ? path : u""));
  if (native.size() >= kPathCapacity) return;
  std::memcpy(g_state.path, native.c_str(), native.size() + 1);
  g_state.explicitPath.store(!native.empty());
}

void ExceptionReport::SetFatalCallback(FatalCallback callback) { g_state.fatal.store(callback); }

void ExceptionReport::SetTextCallback(TextCallback callback) { g_state.text.store(callback); }

void ExceptionReport::SetReportVariables(bool on) { g_state.reportVariables.store(on); }

void ExceptionReport::ReadSettings() {
  g_state.reportVariables.store(ConfigSection(u"Exception Handling").Int(u"Report Variables", 0) == 1);
}

bool ExceptionReport::ChooseReportFile() {
  if (!MakeFolders(g_state.folder)) return false;
  char candidate[kPathCapacity];
  for (int n = 0; n < kRingSize; ++n) {
    RingPath(candidate, n);
    if (::access(candidate, F_OK) == 0) continue;
    char next[kPathCapacity];
    RingPath(next, n + 1);
    ::unlink(next);
    std::memcpy(g_state.path, candidate, Length(candidate) + 1);
    return true;
  }
  RingPath(candidate, 1);
  ::unlink(candidate);
  RingPath(candidate, 0);
  ::unlink(candidate);
  std::memcpy(g_state.path, candidate, Length(candidate) + 1);
  return true;
}

const char* ExceptionReport::GetReportPath() { return g_state.path; }

const char* ExceptionReport::ExceptionCodeName(uint32_t code) {
  for (const CodeName& c : kCodeNames)
    if (c.code == code) return c.name;
  return nullptr;
}

std::size_t ExceptionReport::CaptureStack(void* buffer, std::size_t size) {
  AutoStackWalkerLock hold;
  DelayedStackWalker& walker = StaticDelayedStackWalker();
  walker.SetBuffer(buffer, size);
  walker.QuickWalk(1);
  return walker.GetFrameCount() * 8;
}

void ExceptionReport::PrintCapturedStack(const void* buffer, std::size_t bytes) {
  AutoStackWalkerLock hold;
  DelayedStackWalker& walker = StaticDelayedStackWalker();
  walker.ShowRecorded(buffer, bytes / 8);
}

void ExceptionReport::LogCurrentStack() {
  AutoStackWalkerLock hold;
  DebugStackWalker& walker = StaticDebugStackWalker();
  walker.SetIndent(8);
  walker.ShowCallstack(1);
}

void ExceptionReport::WriteStackReport() {
  if (!ChooseReportFile()) return;
  LogStackWalker walker;
  if (walker.Open(g_state.path) == nullptr) return;
  walker.ShowCallstack(1);
  walker.Close();
}
