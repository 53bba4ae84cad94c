/* A sample offline process library of the offline plug-in interface: a gain (parameter
   0, a factor, 0.5 at first) over every channel, with a preview. Built several times
   with other values of these macros:
     SAMPLE_OFFLINE_VERSION  what GetVersion answers (1003 serves GetDisplayName)
     SAMPLE_OFFLINE_NAME     UTF-16 name literal
     SAMPLE_OFFLINE_EDITOR   defined: version 1004, with an editor of its own that
                             draws with Xlib into the window the host hands it (a dark
                             blue field, the gain as a yellow bar from the left);
                             with SAMPLE_OFFLINE_NO_X in the environment (tests with
                             no X server) it shows itself in the host's window without
                             drawing: its window is the host's
   The tests reach the plug-in's side through sample_offline_calls (what the host
   asked, as text) and sample_offline_request_stop (the plug-in stopping its preview). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>

#include "effects/OfflinePluginAbi.h"

#ifdef SAMPLE_OFFLINE_EDITOR
#include <X11/Xlib.h>
#undef SAMPLE_OFFLINE_VERSION
#define SAMPLE_OFFLINE_VERSION 1004
#define SAMPLE_EDITOR_WIDTH 240
#define SAMPLE_EDITOR_HEIGHT 120
#endif

#ifndef SAMPLE_OFFLINE_VERSION
#define SAMPLE_OFFLINE_VERSION 1003
#endif
#ifndef SAMPLE_OFFLINE_NAME
#define SAMPLE_OFFLINE_NAME u"Sample Gain"
#endif

typedef struct SampleGain {
  TarvexOfflinePlugin base; /* first: the host holds its address */
  TarvexHostDataSink* host;
  double gain;
  float rate;
  uint16_t name[64];
#ifdef SAMPLE_OFFLINE_EDITOR
  Display* display; /* a connection of the editor's own */
  Window window;    /* the editor's window inside the host's */
  int idled;
  int open;
#endif
} SampleGain;

static char g_calls[4096];
static SampleGain* g_live;

static void SampleNote(const char* text) {
  if (strlen(g_calls) + strlen(text) + 2 < sizeof g_calls) {
    strcat(g_calls, text);
    strcat(g_calls, ";");
  }
}

const char* sample_offline_calls(void) { return g_calls; }
void sample_offline_clear_calls(void) { g_calls[0] = 0; }
/* The plug-in asks its host to stop its preview, as its editor's stop button would. */
void sample_offline_request_stop(void) {
  if (g_live != NULL && g_live->host != NULL) g_live->host->ops->RequestStopPreview(g_live->host);
}

/* The plug-in asks its host to render, as its editor's process button would. */
void sample_offline_request_process(void) {
  if (g_live != NULL && g_live->host != NULL) g_live->host->ops->RequestProcess(g_live->host, 0);
}

static SampleGain* Me(TarvexOfflinePlugin* self) { return (SampleGain*)self; }
static void* SampleShowEditor(TarvexOfflinePlugin* self, void* parent, int32_t show);

static int32_t SampleGetVersion(TarvexOfflinePlugin* self) {
  (void)self;
  return SAMPLE_OFFLINE_VERSION;
}
static const uint16_t* SampleGetName(TarvexOfflinePlugin* self) { return Me(self)->name; }
static int32_t SamplePlacement(TarvexOfflinePlugin* self) {
  (void)self;
  return 0;
}
static void SampleInitialise(TarvexOfflinePlugin* self, float rate, int32_t code, TarvexHostDataSink* host) {
  char note[64];
  snprintf(note, sizeof note, "init %d %d", (int)rate, (int)code);
  SampleNote(note);
  Me(self)->rate = rate;
  Me(self)->host = host;
}
static void SampleRelease(TarvexOfflinePlugin* self) {
  SampleNote("release");
#ifdef SAMPLE_OFFLINE_EDITOR
  SampleShowEditor(self, NULL, 0);
#endif
  if (g_live == Me(self)) g_live = NULL;
  free(self);
}
static void SampleSetRate(TarvexOfflinePlugin* self, float rate) { Me(self)->rate = rate; }
static void SampleSetCode(TarvexOfflinePlugin* self, int32_t code) { (void)self, (void)code; }
static void SamplePreviewStopped(TarvexOfflinePlugin* self) {
  (void)self;
  SampleNote("preview stopped");
}
static int32_t SampleBlockSize(TarvexOfflinePlugin* self) {
  (void)self;
  return 4096;
}
#ifdef SAMPLE_OFFLINE_EDITOR
static void SampleDrawEditor(SampleGain* me) {
  if (me->display == NULL) return;
  GC gc = XCreateGC(me->display, me->window, 0, NULL);
  XSetForeground(me->display, gc, 0x203070);
  XFillRectangle(me->display, me->window, gc, 0, 0, SAMPLE_EDITOR_WIDTH, SAMPLE_EDITOR_HEIGHT);
  double gain = me->gain < 0 ? 0 : (me->gain > 1 ? 1 : me->gain);
  XSetForeground(me->display, gc, 0xf0c020);
  XFillRectangle(me->display, me->window, gc, 10, 40, (unsigned)(gain * (SAMPLE_EDITOR_WIDTH - 20)), 40);
  XFreeGC(me->display, gc);
  XFlush(me->display);
}
static int32_t SampleHasEditor(TarvexOfflinePlugin* self) {
  (void)self;
  return 1;
}
static void* SampleShowEditor(TarvexOfflinePlugin* self, void* parent, int32_t show) {
  SampleGain* me = Me(self);
  if (!show) {
    if (me->open) {
      SampleNote("editor hide");
      if (me->display != NULL) {
        XDestroyWindow(me->display, me->window);
        XCloseDisplay(me->display);
      }
      me->display = NULL;
      me->window = 0;
      me->open = 0;
    }
    return NULL;
  }
  if (me->open) return (void*)me->window; /* already open */
  if (parent == NULL) return NULL;
  if (getenv("SAMPLE_OFFLINE_NO_X") != NULL) {
    me->window = (Window)(uintptr_t)parent;
    me->open = 1;
    me->idled = 0;
    SampleNote("editor show");
    return parent;
  }
  me->display = XOpenDisplay(NULL);
  if (me->display == NULL) return NULL;
  me->window = XCreateSimpleWindow(me->display, (Window)(uintptr_t)parent, 0, 0, SAMPLE_EDITOR_WIDTH,
                                   SAMPLE_EDITOR_HEIGHT, 0, 0, 0x203070);
  XSelectInput(me->display, me->window, ExposureMask);
  XMapWindow(me->display, me->window);
  SampleDrawEditor(me);
  me->open = 1;
  me->idled = 0;
  SampleNote("editor show");
  return (void*)me->window;
}
static int32_t SampleEditorSize(TarvexOfflinePlugin* self, int32_t* width, int32_t* height) {
  (void)self;
  *width = SAMPLE_EDITOR_WIDTH;
  *height = SAMPLE_EDITOR_HEIGHT;
  return 1;
}
static void SampleEditorIdle(TarvexOfflinePlugin* self) {
  SampleGain* me = Me(self);
  if (!me->open) return;
  if (!me->idled) SampleNote("editor idle");
  me->idled = 1;
  if (me->display == NULL) return;
  int redraw = 0;
  while (XPending(me->display) > 0) {
    XEvent event;
    XNextEvent(me->display, &event);
    if (event.type == Expose) redraw = 1;
  }
  if (redraw) SampleDrawEditor(me);
}
#else
static int32_t SampleHasEditor(TarvexOfflinePlugin* self) {
  (void)self;
  return 0;
}
static void* SampleShowEditor(TarvexOfflinePlugin* self, void* parent, int32_t show) {
  (void)self, (void)parent, (void)show;
  return NULL;
}
#endif
static int32_t SampleSupportsPreview(TarvexOfflinePlugin* self) {
  (void)self;
  return 1;
}
static int32_t SampleProcess(TarvexOfflinePlugin* self, float** channels, int32_t count, int32_t length) {
  SampleGain* me = Me(self);
  if (me->host == NULL) return 0;
  const int32_t n = me->host->ops->ReadInput(me->host, channels, 0, length);
  for (int32_t c = 0; c < count; ++c) {
    for (int32_t i = 0; i < n; ++i) channels[c][i] = (float)(channels[c][i] * me->gain);
  }
  return n;
}
static double SampleGetParameter(TarvexOfflinePlugin* self, int32_t index) { return index == 0 ? Me(self)->gain : 0.0; }
static int32_t SampleOperation20(TarvexOfflinePlugin* self, int32_t a, int32_t b, int32_t c) {
  (void)self;
  return a + b + c == 6;
}
static int32_t SampleSetParameter(TarvexOfflinePlugin* self, int32_t index, double value) {
  if (index != 0) return 0;
  Me(self)->gain = value;
  return 1;
}
static int64_t SampleOperation22(TarvexOfflinePlugin* self, int32_t a) {
  (void)self;
  return (int64_t)a << 33;
}
static void SampleDisplayName(TarvexOfflinePlugin* self, uint16_t* destination) {
  static const char16_t display[] = u"Sample Gain (display)";
  (void)self;
  for (int i = 0; display[i] != 0; ++i) destination[i] = (uint16_t)display[i];
}

static const TarvexOfflinePluginOps kSampleOps = {
    SampleGetVersion,   SampleGetName,      SamplePlacement,  SampleInitialise,      SampleRelease,
    SampleSetRate,      SampleSetCode,      SamplePreviewStopped, SampleBlockSize,   NULL,
    NULL,               SampleHasEditor,    SampleShowEditor, SampleSupportsPreview, SampleProcess,
    SampleProcess,      NULL,               NULL,             SampleGetParameter,    SampleOperation20,
    SampleSetParameter, SampleOperation22,  SampleDisplayName,
#ifdef SAMPLE_OFFLINE_EDITOR
    SampleEditorSize,   SampleEditorIdle,
#else
    NULL,               NULL,
#endif
};

void GetOfflineProcess(TarvexOfflinePlugin** plugin) {
  static const char16_t name[] = SAMPLE_OFFLINE_NAME;
  SampleGain* me = (SampleGain*)calloc(1, sizeof(SampleGain));
  if (me != NULL) {
    me->base.ops = &kSampleOps;
    me->gain = 0.5;
    for (int i = 0; i < 63 && name[i] != 0; ++i) me->name[i] = (uint16_t)name[i];
    g_live = me;
  }
  *plugin = me != NULL ? &me->base : NULL;
}
