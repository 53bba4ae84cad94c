// The program's CD reading: at start-up, when a drive letter names a CD drive (a CD
// device or a BIN/CUE image mapped in the "Drives" settings), the process-wide CD reader
// is made from the saved drive options ("ASPIOptions.opt": the command-reads switch and
// the drive record), as the CD setup page makes it, and the "CD Config" settings are
// loaded. A drive the user may not open is told once; the program goes on without
// command reads. At shut-down the reader closes its drive and goes.
#pragma once

class TCdRead;

/// Makes the process-wide reader when there is a CD drive; the reader, or null.
TCdRead* StartCdReading();
void StopCdReading();
