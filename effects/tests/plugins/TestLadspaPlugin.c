/* A LADSPA library for the tests: "orvix_ranges" (one audio input and output, and
   three controls: an integer 0..10, a toggle, a gain from -1 to 3 that scales the
   signal) and "orvix_many" (40 controls, passes the signal). */
#include <ladspa.h>
#include <stdlib.h>

/* Serves two LADSPA descriptors from static tables that are filled in on the first request. A host
   picks one by index, then instantiates it, connects its ports and runs it. Both plug-ins share
   the instance type and the instantiate, connect and cleanup functions, and differ in their port
   tables and run function. The run functions use the stored port pointers without a check, so the
   ports they touch must be connected first. */
typedef struct {
  LADSPA_Data* ports[42];
} OrvixTestInstance;

static LADSPA_Handle OrvixInstantiate(const LADSPA_Descriptor* d, unsigned long rate) {
  (void)d;
  (void)rate;
  /* Zeroed, so a port stays null until it is connected; a failed allocation returns null to the
     host. */
  return calloc(1, sizeof(OrvixTestInstance));
}

/* Keeps the host's pointer, not the data; port numbers from 42 up are ignored. */
static void OrvixConnect(LADSPA_Handle h, unsigned long port, LADSPA_Data* data) {
  if (port < 42) ((OrvixTestInstance*)h)->ports[port] = data;
}

static void OrvixRunRanges(LADSPA_Handle h, unsigned long n) {
  OrvixTestInstance* t = (OrvixTestInstance*)h;
  /* Read once per call, so a new gain applies from the next block; it is not clamped to the hinted
     range. */
  const LADSPA_Data gain = *t->ports[4];
  for (unsigned long i = 0; i < n; ++i) t->ports[1][i] = t->ports[0][i] * gain;
}

static void OrvixRunMany(LADSPA_Handle h, unsigned long n) {
  OrvixTestInstance* t = (OrvixTestInstance*)h;
  /* The 40 controls are not read, so they may stay unconnected here. */
  for (unsigned long i = 0; i < n; ++i) t->ports[1][i] = t->ports[0][i];
}

static void OrvixCleanup(LADSPA_Handle h) { free(h); }

static LADSPA_PortDescriptor g_rangesPorts[5];
static const char* g_rangesNames[5] = {"Input", "Output", "Steps", "Switch", "Gain"};
static LADSPA_PortRangeHint g_rangesHints[5];
static LADSPA_PortDescriptor g_manyPorts[42];
static const char* g_manyNames[42];
static LADSPA_PortRangeHint g_manyHints[42];
/* The descriptor keeps pointers to these names, so they need static storage. */
static char g_manyNameText[42][16];
static LADSPA_Descriptor g_descriptors[2];
static int g_ready = 0;

static void OrvixPrepare(void) {
  g_rangesPorts[0] = LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO;
  g_rangesPorts[1] = LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO;
  g_rangesPorts[2] = g_rangesPorts[3] = g_rangesPorts[4] = LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL;
  g_rangesHints[2].HintDescriptor = LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_INTEGER |
                                    LADSPA_HINT_DEFAULT_MINIMUM;
  g_rangesHints[2].LowerBound = 0.0f;
  g_rangesHints[2].UpperBound = 10.0f;
  g_rangesHints[3].HintDescriptor = LADSPA_HINT_TOGGLED | LADSPA_HINT_DEFAULT_0;
  g_rangesHints[4].HintDescriptor = LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_DEFAULT_1;
  g_rangesHints[4].LowerBound = -1.0f;
  g_rangesHints[4].UpperBound = 3.0f;
  LADSPA_Descriptor* r = &g_descriptors[0];
  r->UniqueID = 4001;
  r->Label = "orvix_ranges";
  r->Name = "Orvix Ranges";
  r->Maker = "tests";
  r->Copyright = "None";
  r->PortCount = 5;
  r->PortDescriptors = g_rangesPorts;
  r->PortNames = g_rangesNames;
  r->PortRangeHints = g_rangesHints;
  r->instantiate = OrvixInstantiate;
  r->connect_port = OrvixConnect;
  r->run = OrvixRunRanges;
  r->cleanup = OrvixCleanup;

  g_manyPorts[0] = LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO;
  g_manyPorts[1] = LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO;
  g_manyNames[0] = "Input";
  g_manyNames[1] = "Output";
  for (int i = 2; i < 42; ++i) {
    g_manyPorts[i] = LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL;
    g_manyNameText[i][0] = 'P';
    /* Two digits from i - 2: port 2 is "P00", port 41 is "P39". The zeroed array supplies the
       terminator. */
    g_manyNameText[i][1] = (char)('0' + (i - 2) / 10);
    g_manyNameText[i][2] = (char)('0' + (i - 2) % 10);
    g_manyNames[i] = g_manyNameText[i];
    g_manyHints[i].HintDescriptor = LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE;
    g_manyHints[i].LowerBound = 0.0f;
    g_manyHints[i].UpperBound = 1.0f;
  }
  LADSPA_Descriptor* m = &g_descriptors[1];
  *m = *r;
  m->UniqueID = 4002;
  m->Label = "orvix_many";
  m->Name = "Orvix Many";
  m->PortCount = 42;
  m->PortDescriptors = g_manyPorts;
  m->PortNames = g_manyNames;
  m->PortRangeHints = g_manyHints;
  m->run = OrvixRunMany;
  g_ready = 1;
}

const LADSPA_Descriptor* ladspa_descriptor(unsigned long index) {
  if (!g_ready) OrvixPrepare();
  /* Null past index 1 tells the host that the list has ended. */
  return index < 2 ? &g_descriptors[index] : NULL;
}
