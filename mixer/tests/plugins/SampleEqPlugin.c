/* A sample EQ processor library of the console's plug-in interface. Built several
   times with other values of these macros:
     SAMPLE_EQ_VERSION   interface version the descriptor reports (1000)
     SAMPLE_EQ_ID        plug-in id
     SAMPLE_EQ_NAME      UTF-16 name literal
     SAMPLE_EQ_PER_BAND  1: one processor per band, 0: one processor serving 4 bands
     SAMPLE_EQ_EDITOR    descriptor's editor flag
   On a band update it reads the band's gain (0.1 dB), frequency (0.1 Hz) and Q (0.1) from
   its host and answers a peaking filter's coefficients (kinds 1..4: b1, b2, a1, a2 over
   a0) and the band's gain factor b0/a0 (kind 0). */
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <uchar.h>

#include "mixer/ProcessorPluginAbi.h"

#ifndef SAMPLE_EQ_VERSION
#define SAMPLE_EQ_VERSION 1000
#endif
#ifndef SAMPLE_EQ_ID
#define SAMPLE_EQ_ID 3
#endif
#ifndef SAMPLE_EQ_NAME
#define SAMPLE_EQ_NAME u"Sample EQ"
#endif
#ifndef SAMPLE_EQ_PER_BAND
#define SAMPLE_EQ_PER_BAND 1
#endif
#ifndef SAMPLE_EQ_EDITOR
#define SAMPLE_EQ_EDITOR 0
#endif

typedef struct SampleEq {
  TarvexProcessor base; /* first: the host holds its address */
  TarvexEffectHost* host;
  float rate;
} SampleEq;

static int32_t SampleEqParameter(SampleEq* eq, const char16_t* name, int32_t band) {
  uint16_t text[16];
  int32_t n = 0;
  while (name[n] != 0 && n < 8) {
    text[n] = (uint16_t)name[n];
    ++n;
  }
  if (!SAMPLE_EQ_PER_BAND) { /* the shared processor names the band: "GAIN 2" */
    text[n++] = ' ';
    text[n++] = (uint16_t)('1' + band);
  }
  text[n] = 0;
  const int32_t id = eq->host->ops->GetParameterId(eq->host, &eq->base, text);
  return id < 0 ? 0 : eq->host->ops->GetParameterValue(eq->host, &eq->base, id);
}

static void SampleEqUpdate(SampleEq* eq, int32_t band) {
  const double gainDb = SampleEqParameter(eq, u"GAIN", band) / 10.0;
  double frequency = SampleEqParameter(eq, u"FREQ", band) / 10.0;
  double q = SampleEqParameter(eq, u"Q", band) / 10.0;
  const double rate = eq->rate > 0.0f ? eq->rate : 48000.0;
  if (frequency < 10.0) frequency = 10.0;
  if (frequency > rate * 0.45) frequency = rate * 0.45;
  if (q < 0.1) q = 0.1;
  const double a = pow(10.0, gainDb / 40.0);
  const double w = 2.0 * 3.14159265358979323846 * frequency / rate;
  const double alpha = sin(w) / (2.0 * q);
  const double a0 = 1.0 + alpha / a;
  const double coefficients[5] = {(1.0 + alpha * a) / a0, -2.0 * cos(w) / a0, (1.0 - alpha * a) / a0,
                                  -2.0 * cos(w) / a0, (1.0 - alpha / a) / a0};
  for (int32_t kind = 1; kind <= 4; ++kind) {
    TarvexCoefficientMessage m = {kind, coefficients[kind], kind, band};
    eq->host->ops->Notify(eq->host, &eq->base, 1, &m);
  }
  TarvexCoefficientMessage gain = {0, coefficients[0], 0, band};
  eq->host->ops->Notify(eq->host, &eq->base, 1, &gain);
}

static int32_t SampleEqDispatch(TarvexProcessor* self, int32_t number, int32_t index, TarvexDispatchValue* value) {
  SampleEq* eq = (SampleEq*)self;
  (void)index;
  switch (number) {
    case 0:
    case 4:
      if (value != NULL && value->tag == 3) eq->rate = value->value.f;
      return 1;
    case 1:
      free(eq);
      return 1;
    case 3:
      if (value != NULL && value->tag == 1) SampleEqUpdate(eq, value->value.i);
      return 1;
    default:
      return 1;
  }
}

static const TarvexProcessorOps kSampleEqOps = {SampleEqDispatch};

static TarvexProcessor* SampleEqCreate(TarvexProcessorResources* self, TarvexEffectHost* host) {
  (void)self;
  SampleEq* eq = (SampleEq*)calloc(1, sizeof(SampleEq));
  if (eq == NULL) return NULL;
  eq->base.ops = &kSampleEqOps;
  eq->host = host;
  eq->rate = 48000.0f;
  return &eq->base;
}

static int g_released = 0;

static int32_t SampleEqCommand(TarvexProcessorResources* self, int32_t code, int32_t argument, int32_t record[4]) {
  (void)self;
  if (code == 2 && argument == 0 && record != NULL && record[0] == 1) ++g_released;
  return 0;
}

static const TarvexProcessorResourceOps kSampleEqResourceOps = {SampleEqCreate, SampleEqCommand};
static TarvexProcessorResources g_resources;

/* How often the descriptor was released (the tests read it). */
int sample_eq_released(void) { return g_released; }

TarvexProcessorResources* CreateTarvexEffectResources(TarvexHostResource* resource) {
  static const char16_t name[] = SAMPLE_EQ_NAME;
  if (resource == NULL || resource->ops == NULL || resource->ops->Call(resource, 0, 0, 0) != 0) return NULL;
  g_resources.ops = &kSampleEqResourceOps;
  for (int i = 0; i < 31 && name[i] != 0; ++i) g_resources.name[i] = (uint16_t)name[i];
  g_resources.id = SAMPLE_EQ_ID;
  g_resources.channels = SAMPLE_EQ_PER_BAND ? 1 : 4;
  g_resources.processorType = 1;
  g_resources.instancing = SAMPLE_EQ_PER_BAND ? 1 : 0;
  g_resources.version = SAMPLE_EQ_VERSION;
  g_resources.hasEditor = SAMPLE_EQ_EDITOR;
  return &g_resources;
}
