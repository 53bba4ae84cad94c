/* A LADSPA and VST 2 library that misbehaves when it is asked for its plug-ins, for the
 * tests of the isolated scan: built with BROKEN_FAULT its descriptor function and its
 * VST entry write through a null pointer, with BROKEN_HANG they never return. */
#include <ladspa.h>
#include <unistd.h>

static void Misbehave(void) {
#if defined(BROKEN_FAULT)
  volatile int* nowhere = (volatile int*)0;
  *nowhere = 1;
#elif defined(BROKEN_HANG)
  for (;;) pause();
#endif
}

const LADSPA_Descriptor* ladspa_descriptor(unsigned long index) {
  (void)index;
  Misbehave();
  return 0;
}

void* VSTPluginMain(void* host) {
  (void)host;
  Misbehave();
  return 0;
}
