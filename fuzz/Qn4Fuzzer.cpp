// Fuzz target of the QN4 edit-list reader: each input is written to a file and
// read as a list into a seam that records what it is given, so every path of the
// scanner, the grammar and the reader's checks of indexes, segments and strings is
// reached. Errors are the expected answer to most inputs; a crash, a leak or a huge
// allocation is the fault. A corpus to start from: fuzz/corpus/Qn4/.
#include <cstdint>
#include <string>

#include "formats/qn4/QN4BisonReader.h"
#include "fuzz/FuzzInputFile.h"
#include "fuzz/RecordingPushSeam.h"
#include "runtime/AppFolders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input::WriteInput("orvix-qn4-fuzz", data, size);
  fuzz_seam::RecordingSeam seam;
  QN4BisonReader reader;
  try {
    reader.Open(&seam, NativeToProgramPath(path).c_str());
  } catch (const std::exception&) {
    // A list that does not read: the expected answer.
  }
  return 0;
}
