/* The binary interface between the console and a processor plug-in library (an EQ, for
   now): plain C for LP64, so a library may be written in C or C++ and built by any
   compiler of the platform. docs/plugin-libraries.md describes it in full.

   A library exports one function, CreateTarvexEffectResources, that answers its
   resource descriptor. Every object handed across the interface starts with a pointer
   to its table of operations; every operation takes the object first. */
#ifndef ORVIX_PROCESSOR_PLUGIN_ABI_H
#define ORVIX_PROCESSOR_PLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The interface version a descriptor must report. */
#define TARVEX_PROCESSOR_INTERFACE_VERSION 1000
/* The name of the library's one export. */
#define TARVEX_PROCESSOR_ENTRY "CreateTarvexEffectResources"

/* The host's service to the descriptor: one operation, which answers 0. */
typedef struct TarvexHostResource TarvexHostResource;
typedef struct TarvexHostResourceOps {
  int64_t (*Call)(TarvexHostResource* self, int32_t a, int32_t b, int32_t c);
} TarvexHostResourceOps;
struct TarvexHostResource {
  const TarvexHostResourceOps* ops;
};

/* The value passed with every dispatch: tag 0 none, 1 int (value.i), 3 float (value.f),
   4 int or pointer (value.v). */
typedef struct TarvexDispatchValue {
  int32_t tag;
  int32_t reserved;
  union {
    int32_t i;
    float f;
    int64_t v;
  } value;
} TarvexDispatchValue;

/* The payload of message 1, an EQ band's coefficient: kind 0 is the band's gain factor,
   1..4 its filter coefficients; band names the band when one processor serves all. */
typedef struct TarvexCoefficientMessage {
  int32_t kind;
  double value;
  int32_t extra;
  int32_t band;
} TarvexCoefficientMessage;

typedef struct TarvexProcessor TarvexProcessor;
typedef struct TarvexEffectHost TarvexEffectHost;

/* The host side of a processor instance, six operations in this order. The context is
   the asking processor. Answers that are truth values are 0 or 1. */
typedef struct TarvexEffectHostOps {
  /* A message of the processor (1: a TarvexCoefficientMessage). */
  int32_t (*Notify)(TarvexEffectHost* self, TarvexProcessor* context, int32_t message, const void* payload);
  /* The id of a parameter name (zero-terminated UTF-16), -1 when unknown. */
  int32_t (*GetParameterId)(TarvexEffectHost* self, TarvexProcessor* context, const uint16_t* name);
  int32_t (*Query3)(TarvexEffectHost* self, int32_t a, int32_t b);
  int32_t (*Query4)(TarvexEffectHost* self, int32_t a, int32_t b);
  int32_t (*SetParameterValue)(TarvexEffectHost* self, TarvexProcessor* context, int32_t parameter, int32_t value);
  int32_t (*GetParameterValue)(TarvexEffectHost* self, TarvexProcessor* context, int32_t parameter);
} TarvexEffectHostOps;
struct TarvexEffectHost {
  const TarvexEffectHostOps* ops;
};

/* A processor instance. Dispatch numbers: 0 open (float sample rate), 1 close (the
   instance frees itself; the host never uses it again), 2 set parameter (index, int),
   3 update band (int band), 4 sample rate (float), 5 plain call, 7 value (int64),
   8 value cleared. */
typedef struct TarvexProcessorOps {
  int32_t (*Dispatch)(TarvexProcessor* self, int32_t number, int32_t index, TarvexDispatchValue* value);
} TarvexProcessorOps;
struct TarvexProcessor {
  const TarvexProcessorOps* ops;
};

typedef struct TarvexProcessorResources TarvexProcessorResources;
/* The descriptor's operations, in this order. */
typedef struct TarvexProcessorResourceOps {
  /* A new instance with `host` as its host side (valid until its close), or null. */
  TarvexProcessor* (*CreateProcessor)(TarvexProcessorResources* self, TarvexEffectHost* host);
  /* Code 2, argument 0, record {1, 0, 0, 0} releases the descriptor. */
  int32_t (*Command)(TarvexProcessorResources* self, int32_t code, int32_t argument, int32_t record[4]);
} TarvexProcessorResourceOps;

/* The resource descriptor, memory of the library. */
struct TarvexProcessorResources {
  const TarvexProcessorResourceOps* ops;
  uint16_t name[32];     /* UTF-16, zero-terminated */
  int32_t id;            /* the key the host keeps the plug-in under */
  int32_t reserved0;
  int32_t channels;      /* channels one instance serves in instancing mode 0 */
  int32_t processorType; /* the host: 1 = EQ */
  int32_t instancing;    /* 0 one instance serves `channels`, 1 one instance per channel */
  int32_t reserved1;
  int32_t reserved2;
  int32_t version;       /* TARVEX_PROCESSOR_INTERFACE_VERSION */
  int32_t unused;
  int32_t hasEditor;     /* 1: the plug-in has an editor of its own */
};

typedef TarvexProcessorResources* (*TarvexCreateEffectResourcesFn)(TarvexHostResource* resource);

#ifdef __cplusplus
}
#endif

#endif
