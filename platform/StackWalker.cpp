/*
 * Turns the running thread's stack into text in steps: the unwinder collects program counters,
 * /proc/self/maps and the ELF section headers place each one in a module, symbol tables and
 * addr2line name the function and source line, and StackWalker writes the result to the debug
 * output. Capture and LocateAddress work without allocating; ResolveFrames allocates and starts
 * child processes. QuickWalk stops after the capture and writes bare addresses.
 */
#include "platform/StackWalker.h"

#include "platform/DebugOutput.h"

#include <cxxabi.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace plat {

// ---------------------------------------------------------------------------
// Capture

namespace {

struct CaptureState {
  StackFrame* frames;
  int max;
  int count;
  int skip;
  int tail;   // places at the end kept for the outermost frames
  long seen;  // frames taken after the skipped ones
};

_Unwind_Reason_Code CaptureStep(_Unwind_Context* context, void* argument) {
  auto* state = static_cast<CaptureState*>(argument);
  // Set when ip is the instruction itself, as in a frame interrupted by a signal, and not a return
  // address; kept as `exact` so ResolveFrames does not step back from it.
  int beforeInstruction = 0;
  const uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
  if (ip == 0) return _URC_END_OF_STACK;
  if (state->skip > 0) {
    --state->skip;
    return _URC_NO_REASON;
  }
  const StackFrame f{ip, _Unwind_GetCFA(context), beforeInstruction != 0};
  // With 10 places and a tail of 3, frames 0 to 6 fill the head; 7, 8 and 9 fill the tail, and 10
  // takes the place of 7.
  const int head = state->max - state->tail;
  const long index = state->seen++;
  if (index < head) {
    state->frames[index] = f;
    state->count = static_cast<int>(index) + 1;
    return _URC_NO_REASON;
  }
  // Without a tail the walk ends as soon as the array is full, so the rest of a deep stack is
  // neither visited nor counted.
  if (state->tail <= 0) return _URC_END_OF_STACK;
  // The last `tail` frames go round in the places after the head.
  state->frames[head + (index - head) % state->tail] = f;
  return _URC_NO_REASON;
}

}  // namespace

// Belongs before any capture in a place such as a signal handler, where loading a library and
// allocating memory on first use could deadlock.
void PrimeStackCapture() {
  void* frames[4];
  (void)backtrace(frames, 4);  // loads the unwinder library once
  StackFrame f[4];
  (void)CaptureFrames(f, 4, 0);
}

// Not inlined, because the skip + 1 below counts this function's own frame; merged into its
// caller, it would cost a real one. With skip 0 the first frame given is the caller's.
__attribute__((noinline)) int CaptureFrames(StackFrame* frames, int max, int skip, int tail, int* leftOut) {
  if (leftOut != nullptr) *leftOut = 0;
  if (frames == nullptr || max <= 0) return 0;
  // The head needs at least one place, so a tail as large as the array is ignored.
  if (tail < 0 || tail >= max) tail = 0;
  CaptureState state{frames, max, 0, skip + 1, tail, 0};
  _Unwind_Backtrace(CaptureStep, &state);
  const long head = max - tail;
  if (tail == 0 || state.seen <= head) return state.count;
  const long extra = state.seen - head;  // frames that went through the tail places
  const int kept = static_cast<int>(extra < tail ? extra : tail);
  // For max 10, tail 3 and 26 frames, extra is 19. Counted from the end of the head, the frames
  // kept are 16, 17 and 18, lying as 18, 16, 17; the rotation by 1 puts them in order, and 16
  // frames are reported left out.
  if (extra > tail) {
    // Put the tail in order: the oldest kept frame sits at (extra % tail).
    const int first = static_cast<int>(extra % tail);
    StackFrame* ring = frames + head;
    // Rotate left by `first` with three reversals (no allocation).
    auto reverse = [](StackFrame* a, int n) {
      for (int i = 0, j = n - 1; i < j; ++i, --j) {
        const StackFrame t = a[i];
        a[i] = a[j];
        a[j] = t;
      }
    };
    reverse(ring, first);
    reverse(ring + first, tail - first);
    reverse(ring, tail);
  }
  if (leftOut != nullptr) *leftOut = static_cast<int>(extra - kept);
  return static_cast<int>(head) + kept;
}

// ---------------------------------------------------------------------------
// Maps and ELF headers (no allocation)

bool ReadSelfMaps(char* buffer, std::size_t capacity) {
  if (buffer == nullptr || capacity < 2) return false;
  buffer[0] = 0;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t used = 0;
  while (used + 1 < capacity) {
    const ssize_t n = ::read(fd, buffer + used, capacity - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A full buffer may end inside a line, whose half address or path would be parsed as real. A
  // buffer without one whole line ends up empty, and the call fails.
  if (used + 1 >= capacity) {  // cut at the last whole line
    while (used > 0 && buffer[used - 1] != '\n') --used;
  }
  buffer[used] = 0;
  return used > 0;
}

namespace {

const char* ParseHex(const char* p, uint64_t& value) {
  value = 0;
  for (;; ++p) {
    const char c = *p;
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  return p;
}

// The path stays null for anonymous memory and names such as [stack], since only a leading slash
// counts. It points into the parsed text, which must outlive the line.
struct MapsLine {
  uint64_t start = 0, end = 0, offset = 0;
  const char* path = nullptr;  // not terminated: runs to pathEnd
  std::size_t pathLength = 0;
};

/// Parses the line at `p`; gives the start of the next line (or null at the end).
const char* NextMapsLine(const char* p, MapsLine& line) {
  if (p == nullptr || *p == 0) return nullptr;
  const char* eol = std::strchr(p, '\n');
  const char* next = eol ? eol + 1 : p + std::strlen(p);
  if (eol == nullptr) eol = next;
  line = MapsLine{};
  // For "7f10002000-7f10005000 r-xp 00002000 08:01 99 /lib/a.so" start is 0x7f10002000, offset is
  // 0x2000 and the path begins at the slash.
  const char* q = ParseHex(p, line.start);
  if (*q == '-') q = ParseHex(q + 1, line.end);
  // perms
  while (q < eol && *q == ' ') ++q;
  while (q < eol && *q != ' ') ++q;
  while (q < eol && *q == ' ') ++q;
  q = ParseHex(q, line.offset);
  // device, inode
  for (int field = 0; field < 2; ++field) {
    while (q < eol && *q == ' ') ++q;
    while (q < eol && *q != ' ') ++q;
  }
  while (q < eol && *q == ' ') ++q;
  if (q < eol && *q == '/') {
    line.path = q;
    line.pathLength = static_cast<std::size_t>(eol - q);
    // The kernel adds this to the path once the mapped file has been unlinked.
    static constexpr char kDeleted[] = " (deleted)";
    constexpr std::size_t kDeletedLength = sizeof kDeleted - 1;
    if (line.pathLength > kDeletedLength &&
        std::memcmp(line.path + line.pathLength - kDeletedLength, kDeleted, kDeletedLength) == 0)
      line.pathLength -= kDeletedLength;
  }
  return next;
}

bool PreadAll(int fd, void* buffer, std::size_t size, uint64_t offset) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool ReadElfHeader(int fd, Elf64_Ehdr& header) {
  if (!PreadAll(fd, &header, sizeof header, 0)) return false;
  // The section table is read as Elf64_Shdr entries, so other classes and entry sizes are turned
  // away.
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
         header.e_shentsize == sizeof(Elf64_Shdr);
}

}  // namespace

// True means the module was found; the section keeps its default if the file cannot be opened or
// read. The path is copied into a fixed array, and one too long for it makes the call fail.
bool LocateAddress(uint64_t address, const char* mapsText, AddressLocation& where) {
  where = AddressLocation{};
  MapsLine line;
  const char* found = nullptr;
  std::size_t foundLength = 0;
  // The body runs once more after the last line, with `p` null and `line` unchanged, which only
  // repeats a test; with an empty text the path is null and nothing matches.
  for (const char* p = NextMapsLine(mapsText, line); ; p = NextMapsLine(p, line)) {
    if (line.path != nullptr && address >= line.start && address < line.end) {
      found = line.path;
      foundLength = line.pathLength;
      break;
    }
    if (p == nullptr) break;
  }
  if (found == nullptr || foundLength == 0 || foundLength >= sizeof where.module) return false;
  std::memcpy(where.module, found, foundLength);
  where.module[foundLength] = 0;
  // The load base: the lowest mapping of the same file at file offset 0.
  uint64_t base = UINT64_MAX;
  // The mapping that holds code often has a file offset of its own, so the whole text is searched
  // again. If the file's first mapping starts at 0x7f10000000, address 0x7f10002345 becomes 0x2345
  // in the module.
  for (const char* p = NextMapsLine(mapsText, line); ; p = NextMapsLine(p, line)) {
    if (line.path != nullptr && line.offset == 0 && line.pathLength == foundLength &&
        std::memcmp(line.path, found, foundLength) == 0 && line.start < base)
      base = line.start;
    if (p == nullptr) break;
  }
  if (base == UINT64_MAX) base = 0;
  where.base = base;
  where.moduleAddress = address - base;
  const int fd = ::open(where.module, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  Elf64_Ehdr header;
  if (ReadElfHeader(fd, header)) {
    // A fixed-address executable has run-time addresses in its section headers, so the base must
    // not be taken off.
    if (header.e_type == ET_EXEC) where.moduleAddress = address;
    for (unsigned i = 1; i < header.e_shnum && i < 4096; ++i) {
      Elf64_Shdr section;
      if (!PreadAll(fd, &section, sizeof section, header.e_shoff + uint64_t{i} * sizeof section)) break;
      // Sections that are not loaded, such as debug data, usually have address 0 and could match a
      // small module address by mistake.
      if ((section.sh_flags & SHF_ALLOC) == 0 || section.sh_size == 0) continue;
      if (where.moduleAddress >= section.sh_addr && where.moduleAddress < section.sh_addr + section.sh_size) {
        where.section = static_cast<int>(i);
        where.sectionOffset = where.moduleAddress - section.sh_addr;
        break;
      }
    }
  }
  ::close(fd);
  return true;
}

// ---------------------------------------------------------------------------
// Resolution (allocates)

namespace {

/// A module file mapped for reading its section and symbol tables.
class ElfImage {
 public:
  // On failure the object is left invalid, and FindSection and FindFunction then find nothing. The
  // mapping outlives the descriptor, which is closed at once.
  explicit ElfImage(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(sizeof(Elf64_Ehdr))) {
      void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        m_data = static_cast<const unsigned char*>(p);
        m_size = static_cast<std::size_t>(st.st_size);
      }
    }
    ::close(fd);
    if (m_data == nullptr) return;
    const auto* h = reinterpret_cast<const Elf64_Ehdr*>(m_data);
    // The whole section table must lie inside the file; Section relies on this and checks only the
    // index.
    if (std::memcmp(h->e_ident, ELFMAG, SELFMAG) != 0 || h->e_ident[EI_CLASS] != ELFCLASS64 ||
        h->e_shentsize != sizeof(Elf64_Shdr) || h->e_shoff + uint64_t{h->e_shnum} * sizeof(Elf64_Shdr) > m_size) {
      Release();
      return;
    }
    m_header = h;
  }
  ~ElfImage() { Release(); }
  ElfImage(const ElfImage&) = delete;
  ElfImage& operator=(const ElfImage&) = delete;

  bool IsValid() const { return m_header != nullptr; }

  const Elf64_Shdr* Section(unsigned i) const {
    if (m_header == nullptr || i >= m_header->e_shnum) return nullptr;
    return reinterpret_cast<const Elf64_Shdr*>(m_data + m_header->e_shoff) + i;
  }

  const char* SectionName(const Elf64_Shdr& s) const {
    const Elf64_Shdr* names = Section(m_header->e_shstrndx);
    if (names == nullptr || names->sh_offset + names->sh_size > m_size || s.sh_name >= names->sh_size) return "";
    return reinterpret_cast<const char*>(m_data + names->sh_offset + s.sh_name);
  }

  const Elf64_Shdr* FindSection(const char* name) const {
    if (m_header == nullptr) return nullptr;
    for (unsigned i = 1; i < m_header->e_shnum; ++i) {
      const Elf64_Shdr* s = Section(i);
      if (std::strcmp(SectionName(*s), name) == 0) return s;
    }
    return nullptr;
  }

  /// The function symbol that holds `address` (the module's own address).
  bool FindFunction(uint64_t address, std::string& name, uint64_t& displacement) const {
    if (m_header == nullptr) return false;
    // The full symbol table goes first because it also names local functions; a stripped file
    // usually has only the dynamic one.
    for (const uint32_t type : {uint32_t{SHT_SYMTAB}, uint32_t{SHT_DYNSYM}}) {
      for (unsigned i = 1; i < m_header->e_shnum; ++i) {
        const Elf64_Shdr* s = Section(i);
        if (s->sh_type != type || s->sh_entsize != sizeof(Elf64_Sym)) continue;
        const Elf64_Shdr* strings = Section(s->sh_link);
        if (strings == nullptr || s->sh_offset + s->sh_size > m_size ||
            strings->sh_offset + strings->sh_size > m_size)
          continue;
        const auto* syms = reinterpret_cast<const Elf64_Sym*>(m_data + s->sh_offset);
        const std::size_t count = s->sh_size / sizeof(Elf64_Sym);
        const Elf64_Sym* best = nullptr;
        for (std::size_t k = 0; k < count; ++k) {
          const Elf64_Sym& sym = syms[k];
          if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_shndx == SHN_UNDEF) continue;
          if (address < sym.st_value) continue;
          // Symbols without a size match only at their own address.
          const uint64_t size = sym.st_size == 0 ? 1 : sym.st_size;
          if (address - sym.st_value >= size) continue;
          // When ranges overlap, the function starting closest below the address wins.
          if (best == nullptr || sym.st_value > best->st_value) best = &sym;
        }
        if (best != nullptr && best->st_name < strings->sh_size) {
          name = reinterpret_cast<const char*>(m_data + strings->sh_offset + best->st_name);
          displacement = address - best->st_value;
          return true;
        }
      }
    }
    return false;
  }

 private:
  void Release() {
    if (m_data != nullptr) ::munmap(const_cast<unsigned char*>(m_data), m_size);
    m_data = nullptr;
    m_size = 0;
    m_header = nullptr;
  }

  const unsigned char* m_data = nullptr;
  std::size_t m_size = 0;
  const Elf64_Ehdr* m_header = nullptr;
};

// Names that are not mangled, such as main, come back as they are. The demangler's buffer comes
// from malloc, hence free.
std::string Demangle(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || text == nullptr) return name;
  std::string result(text);
  std::free(text);
  return result;
}

/// Runs a program and gives what it wrote to its standard output; empty when it
/// could not be started.
std::string RunAndRead(const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  // Built before the fork: in a child of a process with several threads, allocating could wait for
  // ever on a lock another thread held. The pointers lean on `argv`, which lasts through the call.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return {};
  }
  if (child == 0) {
    ::dup2(pipeFds[1], 1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) ::dup2(devNull, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // Read to the end before waiting: a child with more output than the pipe holds would block and
  // never exit. The end comes only because the parent has closed its own copy of the write end.
  std::string out;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A failed run gives nothing, even if it wrote something; a program that could not be executed
  // ends up here through exit code 127.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return out;
}

// Grows as needed, so no line is cut off as in ReadSelfMaps. Empty on failure; ResolveFrames then
// fills in only pc and frame.
std::string ReadWholeMaps() {
  std::string text;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The result has one entry per input frame, in the same order; a frame that cannot be placed keeps
// its pc and frame alone. Frames are grouped by module so that each file is mapped, and addr2line
// started, once per module.
std::vector<ResolvedFrame> ResolveFrames(const StackFrame* frames, std::size_t count) {
  std::vector<ResolvedFrame> result(count);
  const std::string maps = ReadWholeMaps();
  // Module path -> indexes of its frames.
  std::map<std::string, std::vector<std::size_t>> byModule;
  std::vector<uint64_t> lookup(count);
  std::vector<uint64_t> delta(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    ResolvedFrame& r = result[i];
    r.pc = frames[i].pc;
    r.frame = frames[i].frame;
    // A return address points after the call: look up the call itself.
    const uint64_t address = frames[i].exact || frames[i].pc == 0 ? frames[i].pc : frames[i].pc - 1;
    AddressLocation where;
    if (!LocateAddress(address, maps.c_str(), where)) continue;
    r.module = where.module;
    r.moduleBase = where.base;
    r.section = where.section;
    // 0 or 1: adds back the step taken above, so offsets describe pc itself. A pc of 0x401025 is
    // looked up at 0x401024, and the 1 returns in the displacement.
    delta[i] = frames[i].pc - address;
    r.sectionOffset = where.sectionOffset + delta[i];
    lookup[i] = where.moduleAddress;
    byModule[r.module].push_back(i);
  }
  for (const auto& [module, indexes] : byModule) {
    ElfImage image(module);
    for (std::size_t i : indexes) {
      std::string name;
      uint64_t displacement = 0;
      if (image.FindFunction(lookup[i], name, displacement)) {
        result[i].function = Demangle(name);
        result[i].displacement = displacement + delta[i];
        result[i].hasDisplacement = true;
      }
    }
    // With -f each address yields two lines, the function and then file:line, in the order of the
    // addresses.
    std::vector<std::string> argv{"addr2line", "-f", "-C", "-e", module};
    for (std::size_t i : indexes) {
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%" PRIx64, lookup[i]);
      argv.emplace_back(hex);
    }
    const std::string out = RunAndRead(argv);
    std::size_t pos = 0;
    auto nextLine = [&](std::string& line) {
      if (pos >= out.size()) return false;
      const std::size_t eol = out.find('\n', pos);
      line = out.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
      pos = eol == std::string::npos ? out.size() : eol + 1;
      return true;
    };
    for (std::size_t i : indexes) {
      std::string function, place;
      // Short or empty output, as when addr2line is not installed, leaves the rest with what the
      // symbol table gave.
      if (!nextLine(function) || !nextLine(place)) break;
      ResolvedFrame& r = result[i];
      // The symbol table's name stays when there is one, as the displacement was measured from it.
      if (function != "??" && !function.empty() && (r.function.empty() || !r.hasDisplacement)) r.function = function;
      const std::size_t discriminator = place.find(" (discriminator");
      if (discriminator != std::string::npos) place.erase(discriminator);
      const std::size_t colon = place.rfind(':');
      if (colon == std::string::npos) continue;
      const std::string file = place.substr(0, colon);
      const unsigned line = static_cast<unsigned>(std::strtoul(place.c_str() + colon + 1, nullptr, 10));
      if (file != "??" && line != 0) {
        r.sourceFile = file;
        r.line = line;
      }
    }
  }
  return result;
}

std::vector<ModuleInfo> ListModules() {
  std::vector<ModuleInfo> modules;
  const std::string maps = ReadWholeMaps();
  std::map<std::string, std::size_t> index;
  MapsLine line;
  for (const char* p = NextMapsLine(maps.c_str(), line); ; p = NextMapsLine(p, line)) {
    if (line.path != nullptr) {
      const std::string path(line.path, line.pathLength);
      auto it = index.find(path);
      if (it == index.end()) {
        index[path] = modules.size();
        ModuleInfo m;
        m.path = path;
        m.name = BaseName(path);
        m.base = line.start;
        m.size = line.end - line.start;
        modules.push_back(m);
      } else {
        ModuleInfo& m = modules[it->second];
        // Taken before the base is lowered, since the size counts from the old base. Mappings
        // 0x1000-0x2000 and 0x3000-0x4000 give base 0x1000 and size 0x3000, the gap included.
        const uint64_t end = std::max(m.base + m.size, line.end);
        m.base = std::min(m.base, line.start);
        m.size = end - m.base;
      }
    }
    if (p == nullptr) break;
  }
  for (ModuleInfo& m : modules) {
    ElfImage image(m.path);
    // Mapped files that are not ELF, such as locale data, stay in the list without a debug file.
    if (!image.IsValid()) continue;
    if (image.FindSection(".debug_info") != nullptr) {
      m.debugFile = m.path;
    } else if (const Elf64_Shdr* link = image.FindSection(".gnu_debuglink")) {
      (void)link;
      m.debugFile = "(debug link)";
    }
  }
  return modules;
}

// ---------------------------------------------------------------------------
// StackWalker

StackWalker::StackWalker(int options, const char* symbolPath, uint32_t processId, void* processHandle)
    : m_options(options), m_symbolPath(symbolPath ? symbolPath : ""), m_processId(processId),
      m_processHandle(processHandle) {}

StackWalker::~StackWalker() = default;

bool StackWalker::LoadModules() {
  const char* user = std::getenv("USER");
  ReportSymbolSetup(m_symbolPath.c_str(), m_options, user ? user : "");
  struct utsname system {};
  if (::uname(&system) == 0) {
    int major = 0, minor = 0, patch = 0;
    std::sscanf(system.release, "%d.%d.%d", &major, &minor, &patch);
    char line[512];
    std::snprintf(line, sizeof line, "OS-Version: %d.%d.%d (%s) 0x%x-0x%x\n", major, minor, patch, system.version, 0,
                  0);
    WriteText(line);
  }
  const std::vector<ModuleInfo> modules = ListModules();
  for (const ModuleInfo& m : modules) ReportModule(m, 0);
  return !modules.empty();
}

// Not inlined, as skip + 1 drops this function's own frame and CaptureFrames drops its own; skip 0
// starts at the caller.
__attribute__((noinline)) bool StackWalker::ShowCallstack(int skip) {
  StackFrame frames[128];
  const int n = CaptureFrames(frames, 128, skip + 1);
  if (n <= 0) {
    ReportWalkError("StackWalk64", 0, 0);
    return false;
  }
  Report(ResolveFrames(frames, static_cast<std::size_t>(n)));
  return true;
}

// Looks nothing up, so no maps are read and no child is started. Kept out of line for the same
// frame count as ShowCallstack.
__attribute__((noinline)) bool StackWalker::QuickWalk(int skip) {
  StackFrame frames[256];
  const int n = CaptureFrames(frames, 256, skip + 1);
  for (int i = 0; i < n; ++i) RecordFrame(frames[i].pc);
  return n > 0;
}

// The addresses are looked up in the present maps of this process, so they must come from it and
// from modules still loaded.
void StackWalker::ShowFrames(const uint64_t* pcs, std::size_t count) {
  std::vector<StackFrame> frames(count);
  for (std::size_t i = 0; i < count; ++i) frames[i].pc = pcs[i];
  Report(ResolveFrames(frames.data(), count));
}

void StackWalker::Report(const std::vector<ResolvedFrame>& frames) {
  for (const ResolvedFrame& f : frames) {
    Entry e;
    e.offset = f.pc;
    e.name = f.function;
    // Both names are the same because ResolveFrames has already demangled it.
    e.undecoratedName = f.function;
    e.displacement = f.displacement;
    e.lineNumber = f.line;
    e.lineFileName = f.sourceFile;
    e.moduleName = BaseName(f.module);
    e.loadedImageName = f.module;
    ReportStackEntry(e);
  }
}

void StackWalker::ReportSymbolSetup(const char* searchPath, int options, const char* userName) {
  char line[1024];
  std::snprintf(line, sizeof line, "SymInit: Symbol-SearchPath: '%s', symOptions: %d, UserName: '%s'\n", searchPath,
                options, userName);
  WriteText(line);
}

void StackWalker::ReportModule(const ModuleInfo& module, int result) {
  char line[2048];
  std::snprintf(line, sizeof line, "%s:%s (%p), size: %d (result: %d), SymType: '%s', PDB: '%s'\n",
                module.path.c_str(), module.name.c_str(), reinterpret_cast<void*>(module.base),
                static_cast<int>(module.size), result, module.debugFile.empty() ? "-exported-" : "DWARF",
                module.debugFile.c_str());
  WriteText(line);
}

// An address of 0 is dropped. With a source line the text is like "main.cpp (42): main"; without
// one it gives the address, the module and the function.
void StackWalker::ReportStackEntry(const Entry& entry) {
  if (entry.offset == 0) return;
  const char* function = entry.name.empty() ? "(function-name not available)" : entry.name.c_str();
  char line[2048];
  if (!entry.lineFileName.empty()) {
    std::snprintf(line, sizeof line, "%s (%d): %s\n", entry.lineFileName.c_str(), static_cast<int>(entry.lineNumber),
                  function);
  } else {
    std::snprintf(line, sizeof line, "%p (%s): %s: %s\n", reinterpret_cast<void*>(entry.offset),
                  entry.moduleName.empty() ? "(module-name not available)" : entry.moduleName.c_str(),
                  "(filename not available)", function);
  }
  WriteText(line);
}

void StackWalker::ReportWalkError(const char* what, int error, uint64_t address) {
  char line[512];
  std::snprintf(line, sizeof line, "ERROR: %s, GetLastError: %d (Address: %p)\n", what, error,
                reinterpret_cast<void*>(address));
  WriteText(line);
}

// The one way out for all text of this class.
void StackWalker::WriteText(const char* text) { DebugOutput(text); }

void StackWalker::RecordFrame(uint64_t pc) {
  char line[64];
  // Two halves of eight digits: 0x7f0012345678 is written as 00007f00_12345678.
  std::snprintf(line, sizeof line, "NEXT PC = %8.8x_%8.8x", static_cast<unsigned>(pc >> 32),
                static_cast<unsigned>(pc & 0xFFFFFFFFu));
  WriteText(line);
}

}  // namespace plat
