// The driver a fuzz target is linked with outside the libFuzzer build.
//
//   NAME_replay FILE|FOLDER...
//     runs the target once on every file given (a folder: every file in it, in name
//     order); a corpus replayed as a test of the sanitizer builds.
//   NAME_replay --mutate FIRST COUNT SEED FOLDER
//     runs the target on COUNT mutated copies of the files of FOLDER, numbered from
//     FIRST: bytes inserted, deleted or flipped, and object references of an archive
//     re-pointed at objects of another class. Mutation N depends only on SEED and N;
//     the number of the mutation under test is kept in $MUTATION_STATE (when set) so
//     that a script can tell which one a crash or a hang was.
//   NAME_replay --emit N SEED FOLDER OUT
//     writes mutation N to OUT.
// A mutation that runs longer than $MUTATION_SECONDS (default 20) aborts the process.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> FilesOf(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(path)) {
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(path);
  }
  return files;
}

int32_t Int32At(const Bytes& bytes, std::size_t at) {
  int32_t value = 0;
  std::memcpy(&value, &bytes[at], 4);
  return value;
}

// The class table of an object archive: for each object in order, "{", its number,
// a class name of 15 bytes and "}". Found by its first entry; empty when there is none.
struct ClassTable {
  std::vector<std::string> names;
  std::size_t end = 0;  // where the bodies start
};

ClassTable FindClassTable(const Bytes& bytes) {
  ClassTable table;
  constexpr std::size_t kEntry = 1 + 4 + 15 + 1;
  for (std::size_t at = 0; at + kEntry <= bytes.size() && at < 4096; ++at) {
    if (bytes[at] != '{' || Int32At(bytes, at + 1) != 0 || bytes[at + kEntry - 1] != '}') continue;
    std::size_t p = at;
    while (p + kEntry <= bytes.size() && bytes[p] == '{' &&
           Int32At(bytes, p + 1) == static_cast<int32_t>(table.names.size()) && bytes[p + kEntry - 1] == '}') {
      table.names.emplace_back(reinterpret_cast<const char*>(&bytes[p + 5]), strnlen(reinterpret_cast<const char*>(&bytes[p + 5]), 15));
      p += kEntry;
    }
    if (table.names.size() >= 2) {
      table.end = p;
      return table;
    }
    table.names.clear();
  }
  return table;
}

// Points one object reference of the bodies at an object of another class.
bool Repoint(Bytes& bytes, std::mt19937_64& random) {
  const ClassTable table = FindClassTable(bytes);
  if (table.names.size() < 2 || table.end + 4 > bytes.size()) return false;
  const int32_t count = static_cast<int32_t>(table.names.size());
  std::vector<std::size_t> references;
  for (std::size_t at = table.end; at + 4 <= bytes.size(); ++at) {
    const int32_t value = Int32At(bytes, at);
    if (value > 0 && value < count) references.push_back(at);
  }
  if (references.empty()) return false;
  const std::size_t at = references[random() % references.size()];
  const std::string& was = table.names[static_cast<std::size_t>(Int32At(bytes, at))];
  for (int tries = 0; tries < 16; ++tries) {
    const int32_t other = static_cast<int32_t>(random() % static_cast<uint64_t>(count));
    if (table.names[static_cast<std::size_t>(other)] != was) {
      std::memcpy(&bytes[at], &other, 4);
      return true;
    }
  }
  return false;
}

Bytes Mutate(const std::vector<Bytes>& seeds, uint64_t seed, uint64_t number) {
  std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + number);
  Bytes bytes = seeds[random() % seeds.size()];
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits; ++e) {
    const int kind = static_cast<int>(random() % 4);
    if (bytes.empty()) bytes.push_back(0);
    const std::size_t at = random() % bytes.size();
    switch (kind) {
      case 0: {  // insertion
        const std::size_t length = 1 + random() % 8;
        Bytes inserted(length);
        for (uint8_t& b : inserted) b = static_cast<uint8_t>(random());
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
        break;
      }
      case 1: {  // deletion
        const std::size_t length = std::min<std::size_t>(1 + random() % 8, bytes.size() - at);
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        break;
      }
      case 2:  // flip
        bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      default:
        if (!Repoint(bytes, random)) bytes[at] = static_cast<uint8_t>(random());
        break;
    }
  }
  return bytes;
}

int g_stateFd = -1;

void NoteMutation(uint64_t number) {
  if (g_stateFd < 0) return;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%llu\n", static_cast<unsigned long long>(number));
  if (pwrite(g_stateFd, text, static_cast<size_t>(length), 0) < 0) return;
  (void)ftruncate(g_stateFd, length);
}

void OnAlarm(int) {
  static const char message[] = "fuzz replay: the input ran too long\n";
  (void)!write(2, message, sizeof message - 1);
  std::abort();
}

std::vector<Bytes> Seeds(const char* folder) {
  std::vector<Bytes> seeds;
  for (const auto& file : FilesOf(folder)) seeds.push_back(ReadFile(file));
  if (seeds.empty()) {
    std::fprintf(stderr, "no seeds in %s\n", folder);
    std::exit(2);
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  const char* secondsText = std::getenv("MUTATION_SECONDS");
  const unsigned seconds = secondsText != nullptr ? static_cast<unsigned>(std::atoi(secondsText)) : 20u;
  signal(SIGALRM, OnAlarm);
  if (argc >= 6 && std::strcmp(argv[1], "--mutate") == 0) {
    const uint64_t first = std::strtoull(argv[2], nullptr, 10);
    const uint64_t count = std::strtoull(argv[3], nullptr, 10);
    const uint64_t seed = std::strtoull(argv[4], nullptr, 10);
    const std::vector<Bytes> seeds = Seeds(argv[5]);
    if (const char* state = std::getenv("MUTATION_STATE")) g_stateFd = open(state, O_WRONLY | O_CREAT, 0644);
    for (uint64_t n = first; n < first + count; ++n) {
      NoteMutation(n);
      const Bytes bytes = Mutate(seeds, seed, n);
      alarm(seconds);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      alarm(0);
    }
    NoteMutation(first + count);
    return 0;
  }
  if (argc == 6 && std::strcmp(argv[1], "--emit") == 0) {
    const Bytes bytes = Mutate(Seeds(argv[4]), std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[2], nullptr, 10));
    std::ofstream(argv[5], std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    return 0;
  }
  int runs = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& file : FilesOf(argv[i])) {
      const Bytes bytes = ReadFile(file);
      alarm(seconds);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      alarm(0);
      ++runs;
    }
  }
  std::printf("%d inputs ran\n", runs);
  return runs > 0 ? 0 : 1;
}
