// Fuzz target of the skin-file reader: each input is written to a file and read twice,
// by the callback trace (every callback and its arguments) and by the dialog editor's
// frozen reader into a window held at a fixed rectangle (controls made, percentages
// turned into pixels, fonts scaled). A refused file is the expected answer to most
// inputs; a crash, a read past a buffer, a huge allocation or a hang is the fault. A
// corpus to start from: fuzz/corpus/Guix/.
#include <cstdint>
#include <string>

#include "fuzz/FuzzInputFile.h"
#include "gui/draw/CDialogEditor.h"
#include "gui/draw/EditorGuixParser.h"
#include "gui/draw/GuixTrace.h"
#include "runtime/AppFolders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input::WriteInput("orvix-guix-fuzz", data, size);
  const std::u16string program = NativeToProgramPath(path);
  {
    GuixTrace trace;
    trace.ParseFile(program.c_str());
  }
  CDialogEditor root;
  root.MoveWindow(DRect{0, 1037, 1920, 1080});
  root.keepPosition = true;
  root.fixedRect = root.WindowRect();
  root.useFixedRect = true;
  EditorGuixParser reader;
  reader.SetFrozen(true);
  reader.SetRoot(&root);
  reader.ParseFile(program.c_str());
  for (const auto& control : root.Controls()) (void)control->ScreenRect();
  root.DestroyWindow();
  return 0;
}
