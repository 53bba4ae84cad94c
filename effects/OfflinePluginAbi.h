/* The binary interface between the offline effects and an offline plug-in library:
   plain C for LP64. docs/plugin-libraries.md describes it in full.

   A library exports one function, GetOfflineProcess, that stores its plug-in object
   (or null) through its one argument. The plug-in object and the host interface each
   start with a pointer to their table of operations; every operation takes its object
   first. A slot the library does not serve may be null: the host then answers its
   default. Truth values are 0 or 1; texts are zero-terminated UTF-16. */
#ifndef ORVIX_OFFLINE_PLUGIN_ABI_H
#define ORVIX_OFFLINE_PLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version whose plug-ins serve GetDisplayName. */
#define TARVEX_OFFLINE_DISPLAY_NAME_VERSION 1003
/* The version whose plug-ins also serve the editor slots 24 and 25 (and slot 23). */
#define TARVEX_OFFLINE_EDITOR_VERSION 1004
/* Wide characters of the GetDisplayName destination. */
#define TARVEX_OFFLINE_DISPLAY_NAME_UNITS 128
/* The name of the library's one export. */
#define TARVEX_OFFLINE_ENTRY "GetOfflineProcess"

typedef struct TarvexHostDataSink TarvexHostDataSink;
/* What the plug-in may ask of its host, in slot order. */
typedef struct TarvexHostDataSinkOps {
  void (*RequestProcess)(TarvexHostDataSink* self, int32_t showProgress);
  void (*RequestPreview)(TarvexHostDataSink* self);
  void (*RequestStopPreview)(TarvexHostDataSink* self);
  int64_t (*Reserved4)(TarvexHostDataSink* self);
  int64_t (*GetSourceLength)(TarvexHostDataSink* self);
  int32_t (*ReadChannel)(TarvexHostDataSink* self, float* buffer, int32_t channel, int32_t length);
  int32_t (*ReadInput)(TarvexHostDataSink* self, float** channels, int32_t ignored, int32_t length);
} TarvexHostDataSinkOps;
struct TarvexHostDataSink {
  const TarvexHostDataSinkOps* ops;
};

typedef struct TarvexOfflinePlugin TarvexOfflinePlugin;
/* The plug-in's operations, in slot order (slot numbers in the comments). */
typedef struct TarvexOfflinePluginOps {
  int32_t (*GetVersion)(TarvexOfflinePlugin* self);                                            /* 1 */
  const uint16_t* (*GetName)(TarvexOfflinePlugin* self);                                       /* 2 */
  int32_t (*GetPlacementMode)(TarvexOfflinePlugin* self);                                      /* 3 */
  void (*Initialise)(TarvexOfflinePlugin* self, float rate, int32_t frameRateCode, TarvexHostDataSink* host);
  void (*Release)(TarvexOfflinePlugin* self);                                                  /* 5 */
  void (*SetSampleRate)(TarvexOfflinePlugin* self, float rate);                                /* 6 */
  void (*SetFrameRateCode)(TarvexOfflinePlugin* self, int32_t code);                           /* 7 */
  void (*PreviewStopped)(TarvexOfflinePlugin* self);                                           /* 8 */
  int32_t (*GetBlockSize)(TarvexOfflinePlugin* self);                                          /* 9 */
  void* unused10;
  void* unused11;
  int32_t (*HasEditor)(TarvexOfflinePlugin* self);                                             /* 12 */
  /* 13: `parent` is the native window (an X11 window id) the host made to hold the
     editor; the plug-in draws into it or into a window of its own inside it and answers
     non-null while its editor is shown there. (null, 0) closes the editor: the plug-in
     lets go of the window, which the host then destroys. */
  void* (*ShowEditor)(TarvexOfflinePlugin* self, void* parent, int32_t show);
  int32_t (*SupportsPreview)(TarvexOfflinePlugin* self);                                       /* 14 */
  int32_t (*Process)(TarvexOfflinePlugin* self, float** channels, int32_t count, int32_t length);
  int32_t (*ProcessPreview)(TarvexOfflinePlugin* self, float** channels, int32_t count, int32_t length);
  void* unused17;
  void* unused18;
  double (*GetParameter)(TarvexOfflinePlugin* self, int32_t index);                            /* 19 */
  int32_t (*Operation20)(TarvexOfflinePlugin* self, int32_t a, int32_t b, int32_t c);          /* 20 */
  int32_t (*SetParameter)(TarvexOfflinePlugin* self, int32_t index, double value);             /* 21 */
  int64_t (*Operation22)(TarvexOfflinePlugin* self, int32_t a);                                /* 22 */
  /* 23: only called when GetVersion answers 1003 or 1004; the destination holds 128 units. */
  void (*GetDisplayName)(TarvexOfflinePlugin* self, uint16_t* destination);
  /* 24 and 25 exist only when GetVersion answers 1004. */
  /* 24: the size in pixels the editor wants for its window; 0 when it does not know. */
  int32_t (*GetEditorSize)(TarvexOfflinePlugin* self, int32_t* width, int32_t* height);
  /* 25: the editor's periodic turn (about every 100 ms on the host's effects thread)
     while it is shown: it serves its window's events and redraws. */
  void (*EditorIdle)(TarvexOfflinePlugin* self);
} TarvexOfflinePluginOps;
struct TarvexOfflinePlugin {
  const TarvexOfflinePluginOps* ops;
};

typedef void (*TarvexGetOfflineProcessFn)(TarvexOfflinePlugin** plugin);

#ifdef __cplusplus
}
#endif

#endif
