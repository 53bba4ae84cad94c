// Fuzz target of the QN3 edit-list reader: each input is written to a file and read as
// a list into a seam that answers as a project would, so every path of the scanner (its
// seven quote characters and bare hexadecimal), the grammar, the EQ blocks and the
// reader's checks of indexes, layouts and strings is reached. Errors are the expected
// answer to most inputs; a crash, a leak or a huge allocation is the fault. A corpus to
// start from: fuzz/corpus/Qn3/.
#include <cstdint>
#include <string>

#include "formats/qn4/QN3BisonReader.h"
#include "fuzz/FuzzInputFile.h"
#include "fuzz/RecordingPushSeam.h"
#include "runtime/AppFolders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input::WriteInput("orvix-qn3-fuzz", data, size);
  fuzz_seam::RecordingSeam seam;
  QN3BisonReader reader;
  try {
    reader.Open(&seam, NativeToProgramPath(path).c_str());
  } catch (const std::exception&) {
    // A list that does not read: the expected answer.
  }
  return 0;
}
