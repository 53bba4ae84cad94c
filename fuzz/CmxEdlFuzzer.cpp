// Fuzz target of the CMX-style edit-list tool: each input is written to a file, read as
// a list at 25 fps and at 29.97 drop-frame, written back, and its pieces and joins are
// searched, so the line tokenizer's readers, the merging rules, the limits of events
// and comments and the writer are all reached. A crash, a leak or a huge allocation is
// the fault. A corpus to start from: fuzz/corpus/CmxEdl/.
#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/project/CmxEdl.h"
#include "fuzz/FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input::WriteInput("orvix-cmx-fuzz", data, size);
  for (int pass = 0; pass < 2; ++pass) {
    cmx::EDL edl(pass == 0 ? 25.0 : 29.97, pass == 1);
    edl.SetNumberedReels(size > 0 && (data[0] & 1) != 0);
    if (!edl.Read(path)) continue;
    for (const cmx::EdlEvent& e : edl.Events()) (void)edl.EventText(e);
    edl.SortBySource();
    edl.SortByRecord(false);
    for (const cmx::EdlPiece& piece : edl.BuildPieceIndex(2)) (void)edl.FindJoinsAndOptimise(piece, true, true);
    const std::string out = path + ".out";
    edl.Write(out);
    std::remove(out.c_str());
  }
  return 0;
}
