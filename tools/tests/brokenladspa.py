"""A LADSPA library of the tests' own, built at test time with the C compiler: plug-ins
"orvix_run_fault", whose run() writes through a null pointer, and "orvix_run_hang", whose
run() never returns (one library each)."""
import os
import shutil
import subprocess

BROKEN_RUN = r'''
#include <ladspa.h>
#include <stdlib.h>
#include <unistd.h>
static LADSPA_Handle Make(const LADSPA_Descriptor* d, unsigned long rate) { (void)d; (void)rate; return malloc(16); }
static void Connect(LADSPA_Handle h, unsigned long p, LADSPA_Data* data) { (void)h; (void)p; (void)data; }
static void Run(LADSPA_Handle h, unsigned long n) {
  (void)h; (void)n;
#ifdef FAULT
  *(volatile int*)0 = 1;
#else
  for (;;) pause();
#endif
}
static void Clean(LADSPA_Handle h) { free(h); }
static const LADSPA_PortDescriptor kPorts[2] = {LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO,
                                                LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO};
static const char* const kNames[2] = {"In", "Out"};
static const LADSPA_PortRangeHint kHints[2] = {{0, 0, 0}, {0, 0, 0}};
static const LADSPA_Descriptor kDescriptor = {ID, LABEL, 0, "Broken run", "tests", "none", 2, kPorts, kNames, kHints,
                                              0, Make, Connect, 0, Run, 0, 0, 0, Clean};
const LADSPA_Descriptor* ladspa_descriptor(unsigned long i) { return i == 0 ? &kDescriptor : 0; }
'''


def available():
    return shutil.which("cc") is not None and os.path.exists("/usr/include/ladspa.h")


def build(folder):
    """Builds both libraries into `folder` (made, with safe modes) and returns it."""
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o755)
    source = os.path.join(folder, "broken_run.c")
    with open(source, "w") as f:
        f.write(BROKEN_RUN)
    for name, defines in (("run_fault", ["-DFAULT", "-DID=9901", '-DLABEL="orvix_run_fault"']),
                          ("run_hang", ["-DID=9902", '-DLABEL="orvix_run_hang"'])):
        out = os.path.join(folder, name + ".so")
        subprocess.run(["cc", "-shared", "-fPIC", *defines, "-o", out, source], check=True)
        os.chmod(out, 0o755)
    return folder
