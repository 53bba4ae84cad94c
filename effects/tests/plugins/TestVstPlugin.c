/* A VST 2 effect for the tests, declared from the interface's public description: two
   inputs, two outputs, one parameter "Gain" (output = input 0 x 4 x gain on every
   output, and input 1 on output 1 when gain is 0). Setting the parameter asks the host
   to automate it. Every request it gets is written to a text that the tests read
   through orvix_test_vst_calls.

   ORVIX_TEST_VST_EDITOR="WxH" (read when the plug-in is made) gives it an editor of
   that size, which draws nothing into the window it is handed (an editor that fails to
   show); "0x0" an editor without a size. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct OrvixVstEffect OrvixVstEffect;
typedef intptr_t (*OrvixVstHost)(OrvixVstEffect*, int32_t, int32_t, intptr_t, void*, float);

struct OrvixVstEffect {
  int32_t magic;
  intptr_t (*dispatcher)(OrvixVstEffect*, int32_t, int32_t, intptr_t, void*, float);
  void (*process)(OrvixVstEffect*, float**, float**, int32_t);
  void (*setParameter)(OrvixVstEffect*, int32_t, float);
  float (*getParameter)(OrvixVstEffect*, int32_t);
  int32_t numPrograms, numParams, numInputs, numOutputs, flags;
  intptr_t reserved1, reserved2;
  int32_t initialDelay, realQualities, offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32_t uniqueId, version;
  void (*processReplacing)(OrvixVstEffect*, float**, float**, int32_t);
  void* processDoubleReplacing;
  char future[56];
};

static OrvixVstEffect g_effect;
static OrvixVstHost g_host;
static float g_gain = 0.25f;
static char g_calls[4096];
static struct {
  int16_t top, left, bottom, right;
} g_rect;

static void OrvixNote(const char* text) {
  if (strlen(g_calls) + strlen(text) + 2 < sizeof g_calls) {
    strcat(g_calls, text);
    strcat(g_calls, ";");
  }
}

const char* orvix_test_vst_calls(void) { return g_calls; }

static intptr_t OrvixDispatch(OrvixVstEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  (void)e;
  char note[64];
  if (opcode == 8 && ptr != NULL) {
    strcpy((char*)ptr, "Gain");
    return 0;
  }
  if (opcode == 13 && ptr != NULL) {
    *(void**)ptr = &g_rect;
    OrvixNote("rect");
    return 1;
  }
  if (opcode == 14) {
    snprintf(note, sizeof note, "open %s", ptr != NULL ? "window" : "none");
  } else if (opcode == 10) {
    snprintf(note, sizeof note, "rate %g", (double)opt);
  } else if (opcode == 11) {
    snprintf(note, sizeof note, "block %ld", (long)value);
  } else if (opcode == 12) {
    snprintf(note, sizeof note, "mains %ld", (long)value);
  } else {
    snprintf(note, sizeof note, "op %d", (int)opcode);
  }
  (void)index;
  OrvixNote(note);
  return 0;
}

static void OrvixProcess(OrvixVstEffect* e, float** in, float** out, int32_t n) {
  (void)e;
  for (int32_t i = 0; i < n; ++i) {
    out[0][i] = in[0][i] * 4.0f * g_gain;
    out[1][i] = g_gain == 0.0f ? in[1][i] : in[0][i] * 4.0f * g_gain;
  }
}

static void OrvixSetParameter(OrvixVstEffect* e, int32_t index, float value) {
  if (index == 0) g_gain = value;
  if (g_host != NULL) g_host(e, 0, index, 0, NULL, value);
}

static float OrvixGetParameter(OrvixVstEffect* e, int32_t index) {
  (void)e;
  return index == 0 ? g_gain : 0.0f;
}

OrvixVstEffect* VSTPluginMain(OrvixVstHost host) {
  g_host = host;
  g_calls[0] = 0;
  g_gain = 0.25f;
  memset(&g_effect, 0, sizeof g_effect);
  g_effect.magic = 0x56737450;
  g_effect.dispatcher = OrvixDispatch;
  g_effect.process = OrvixProcess;
  g_effect.processReplacing = OrvixProcess;
  g_effect.setParameter = OrvixSetParameter;
  g_effect.getParameter = OrvixGetParameter;
  g_effect.numParams = 1;
  g_effect.numInputs = 2;
  g_effect.numOutputs = 2;
  g_effect.flags = 1 << 4;
  const char* editor = getenv("ORVIX_TEST_VST_EDITOR");
  int width = 0, height = 0;
  if (editor != NULL && sscanf(editor, "%dx%d", &width, &height) == 2) {
    g_effect.flags |= 1;
    g_rect.top = 10;
    g_rect.left = 20;
    g_rect.bottom = (int16_t)(10 + height);
    g_rect.right = (int16_t)(20 + width);
  }
  if (host != NULL) host(&g_effect, 1, 0, 0, NULL, 0.0f);
  return &g_effect;
}
