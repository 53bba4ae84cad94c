/* An export plug-in for the tests. ExportEDLAndAudio reads the decision list the host
 * wrote, and for every source channel that an event of the list plays pulls the whole
 * source through the host's three callbacks into OUT/source<N>_channel<C>.raw (N from 1,
 * C from 0), headerless. OUT/export.txt records the project name, the list and each
 * source's details; OUT/list.adl is a copy of the list.
 *
 * Environment:
 *   ORVIX_FFTEST_OUT=FOLDER   where the files go (no folder: the export fails with 4)
 *   ORVIX_FFTEST_BITS=16|24   the width asked for (else 24 for sources above 16 bits)
 *   ORVIX_FFTEST_BIG=1        big-endian samples are asked for
 *   ORVIX_FFTEST_DECLINE=1    BeginExport declines
 *   ORVIX_FFTEST_ALIGN=1      the settings ask for edit points on frame boundaries
 *   ORVIX_FFTEST_RESULT=N     ExportEDLAndAudio answers N after its work
 *   ORVIX_FFTEST_PROBE=1      OUT/probe.txt: the answers to edge requests on source 1
 *   ORVIX_FFTEST_LATE=1       GetName calls the callbacks kept from the last export and
 *                             appends their answers to OUT/late.txt
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "formats/project/FileFormatPluginAbi.h"

/* The table's functions share their state through the statics below. The host's setters store the
   callbacks and the list path, BeginExport stores the project name and hands back the settings,
   and ExportEDLAndAudio then works from all of these. It first marks the source channels that the
   list's events use, then pulls and writes each marked channel in chunks. The fill, length and
   details callbacks and the path must therefore be set before the export runs; the log callback
   may be missing. */
static FileFormatPluginLogCallback g_exportLog;
static FileFormatPluginFillBufferCallback g_exportFill;
static FileFormatPluginNumberOfSamplesCallback g_exportLength;
static FileFormatPluginSourceDetailsCallback g_exportDetails;
static char g_exportList[FILE_FORMAT_PLUGIN_PATH_LENGTH];
static char g_exportProject[FILE_FORMAT_PLUGIN_PROJECT_NAME_LENGTH];
static FileFormatPluginExportSettings g_exportSettings;
/* Set once an export has run to its end, even if audio failed, and cleared by the next
   BeginExport. Until then ExportLate does nothing. */
static int g_exportFinished;

static const char* ExportEnv(const char* name) {
  const char* value = getenv(name);
  /* An unset variable reads as an empty string, so callers can compare it or test its first
     character without a null check. */
  return value != NULL ? value : "";
}

static FILE* ExportOpenOut(const char* name, const char* mode) {
  char path[1024];
  const char* folder = ExportEnv("ORVIX_FFTEST_OUT");
  if (folder[0] == 0) return NULL;
  snprintf(path, sizeof path, "%s/%s", folder, name);
  return fopen(path, mode);
}

static void ExportLate(void) {
  /* These calls run outside ExportEDLAndAudio on purpose: they show how the host answers callbacks
     that a plug-in kept after its export ended. */
  if (!g_exportFinished || strcmp(ExportEnv("ORVIX_FFTEST_LATE"), "1") != 0 || g_exportFill == NULL) return;
  unsigned char buffer[300];
  int32_t error = -1;
  /* 100 samples of 3 bytes fill the 300 bytes exactly, so the buffer size gives no reason for a
     refusal. The -1 in error shows whether the callback wrote to it. */
  const int64_t filled = g_exportFill(buffer, (int32_t)sizeof buffer, 1, 0, 1, 0, 0, 100, &error);
  const int64_t length = g_exportLength != NULL ? g_exportLength(1) : -1;
  int32_t bits = -1;
  double rate = -1;
  const int32_t details = g_exportDetails != NULL ? g_exportDetails(1, &bits, &rate, NULL) : -1;
  /* Opened for appending, because GetName may be called repeatedly and each call adds its own
     line. */
  FILE* out = ExportOpenOut("late.txt", "a");
  if (out != NULL) {
    fprintf(out, "fill %lld error %d length %lld details %d bits %d\n", (long long)filled, (int)error,
            (long long)length, (int)details, (int)bits);
    fclose(out);
  }
}

static int32_t ExportGetInterfaceVersion(void) { return FILE_FORMAT_PLUGIN_INTERFACE_VERSION; }

static const char* ExportGetName(void) {
  ExportLate();
  return "TestExport";
}

static const char* ExportGetDescription(void) { return "raw channel files"; }
static int32_t ExportCanImport(void) { return 0; }
static int32_t ExportCanExport(void) { return 1; }

static const FileFormatPluginExportSettings* ExportBeginExport(void* owner, const char* projectName) {
  (void)owner;
  /* Cleared before the decline test, so a declined export also stops the late calls. */
  g_exportFinished = 0;
  snprintf(g_exportProject, sizeof g_exportProject, "%s", projectName != NULL ? projectName : "");
  if (strcmp(ExportEnv("ORVIX_FFTEST_DECLINE"), "1") == 0) return NULL;
  g_exportSettings.alignToFrames = strcmp(ExportEnv("ORVIX_FFTEST_ALIGN"), "1") == 0 ? 1 : 0;
  /* The host gets a pointer to static storage, which stays valid after the return; the next
     BeginExport changes the same object. */
  return &g_exportSettings;
}

static void ExportSetFilePath(const char* path) { snprintf(g_exportList, sizeof g_exportList, "%s", path); }
static void ExportSetLogCallback(FileFormatPluginLogCallback callback) { g_exportLog = callback; }
static void ExportSetFillBufferCallback(FileFormatPluginFillBufferCallback callback) { g_exportFill = callback; }
static void ExportSetNumberOfSamplesCallback(FileFormatPluginNumberOfSamplesCallback callback) { g_exportLength = callback; }
static void ExportSetSourceDetailsCallback(FileFormatPluginSourceDetailsCallback callback) { g_exportDetails = callback; }
static void ExportSetExportMode(int32_t mode) { (void)mode; }

/* Sources and channels above these limits are left out without an error. */
#define EXPORT_MAX_SOURCES 64
#define EXPORT_MAX_CHANNELS 16

static void ExportProbe(FILE* out) {
  unsigned char* buffer = (unsigned char*)malloc(3000);
  int32_t error = -1;
  /* 1000 samples at 24 bits need 3000 bytes. This buffer size is one byte short, and the next
     request fits exactly. */
  int64_t got = g_exportFill(buffer, 2999, 1, 0, 1, 0, 0, 1000, &error);
  fprintf(out, "small %lld %d\n", (long long)got, (int)error);
  error = -1;
  got = g_exportFill(buffer, 3000, 1, 0, 1, 0, 0, 1000, &error);
  fprintf(out, "exact %lld %d\n", (long long)got, (int)error);
  const int64_t length = g_exportLength(1);
  error = -1;
  /* Starts 10 samples before the end and asks for 100, so 90 of them lie past the source. */
  got = g_exportFill(buffer, 300, 1, 0, 1, 0, length - 10, 100, &error);
  fprintf(out, "tail %lld %d\n", (long long)got, (int)error);
  error = -1;
  /* From here the size fits the request, so only the source number, and then the channel number,
     is out of the ordinary. */
  got = g_exportFill(buffer, 300, 1, 0, 999, 0, 0, 100, &error);
  fprintf(out, "missing %lld %d\n", (long long)got, (int)error);
  error = -1;
  got = g_exportFill(buffer, 300, 1, 0, 1, 99, 0, 100, &error);
  fprintf(out, "channel %lld %d\n", (long long)got, (int)error);
  int32_t bits = -1;
  double rate = -1;
  fprintf(out, "details %d %d %.1f\n", (int)g_exportDetails(1, &bits, &rate, NULL), (int)bits, rate);
  fprintf(out, "nodetails %d length %lld\n", (int)g_exportDetails(999, &bits, &rate, NULL), (long long)g_exportLength(999));
  free(buffer);
}

static int32_t ExportExportEDLAndAudio(void* owner) {
  (void)owner;
  /* Indexed by the source number as the list writes it, from 1, so row 0 stays empty. Channels are
     stored from 0. */
  int used[EXPORT_MAX_SOURCES + 1][EXPORT_MAX_CHANNELS];
  memset(used, 0, sizeof used);
  FILE* list = fopen(g_exportList, "rb");
  FILE* copy = ExportOpenOut("list.adl", "wb");
  FILE* report = ExportOpenOut("export.txt", "w");
  /* All three files are opened before the test, so this branch has to close whichever of them did
     open. */
  if (list == NULL || copy == NULL || report == NULL || g_exportFill == NULL || g_exportLength == NULL ||
      g_exportDetails == NULL) {
    if (list != NULL) fclose(list);
    if (copy != NULL) fclose(copy);
    if (report != NULL) fclose(report);
    return FILE_FORMAT_PLUGIN_EXPORT_FAILED;
  }
  fprintf(report, "project %s\nlist %s\n", g_exportProject, g_exportList);
  char line[2048];
  while (fgets(line, sizeof line, list) != NULL) {
    /* Copied before any filtering, so the lines skipped below still reach the copy. */
    fputs(line, copy);
    /* "(Cut) I SOURCE CHANNELS TRACKS ...", channels "N" or "N~M". */
    const char* cut = strstr(line, "(Cut)");
    if (cut == NULL) continue;
    cut += 5;
    while (*cut == ' ') ++cut;
    if (*cut != 'I') continue;
    ++cut;
    int source = 0, first = 0, last = 0, used_ = 0;
    /* %n does not count as a field, so success is 1. For " 0002 1~2 3~4" source becomes 2 and
       used_ 6, which leaves cut at "1~2"; channels 1 and 2 then mark used[2][0] and used[2][1]. */
    if (sscanf(cut, " %d %n", &source, &used_) != 1) continue;
    cut += used_;
    const int fields = sscanf(cut, "%d~%d", &first, &last);
    if (fields < 1) continue;
    /* A single channel, or a range that runs backwards, is reduced to its first number. */
    if (fields < 2 || last < first) last = first;
    for (int c = first; c <= last; ++c) {
      if (source >= 1 && source <= EXPORT_MAX_SOURCES && c >= 1 && c <= EXPORT_MAX_CHANNELS) used[source][c - 1] = 1;
    }
  }
  fclose(list);
  fclose(copy);
  int32_t result = FILE_FORMAT_PLUGIN_OK;
  const char* wantBits = ExportEnv("ORVIX_FFTEST_BITS");
  const int32_t big = strcmp(ExportEnv("ORVIX_FFTEST_BIG"), "1") == 0;
  enum { kChunk = 4096 };
  /* Three bytes a sample, so one buffer serves both widths. */
  unsigned char* buffer = (unsigned char*)malloc(kChunk * 3);
  for (int source = 1; source <= EXPORT_MAX_SOURCES && result == FILE_FORMAT_PLUGIN_OK; ++source) {
    int32_t bits = 0, reserved = -1;
    double rate = 0;
    /* Source numbers may have gaps: one the host does not know is skipped and the search goes on.
       Known sources are reported even when no event uses them. */
    if (!g_exportDetails(source, &bits, &rate, &reserved)) continue;
    const int64_t length = g_exportLength(source);
    fprintf(report, "source %d bits %d rate %.3f reserved %d samples %lld\n", source, (int)bits, rate, (int)reserved,
            (long long)length);
    const int32_t is24 = strcmp(wantBits, "24") == 0 ? 1 : strcmp(wantBits, "16") == 0 ? 0 : bits > 16;
    const int width = is24 ? 3 : 2;
    for (int c = 0; c < EXPORT_MAX_CHANNELS && result == FILE_FORMAT_PLUGIN_OK; ++c) {
      if (!used[source][c]) continue;
      char name[64];
      snprintf(name, sizeof name, "source%d_channel%d.raw", source, c);
      FILE* out = ExportOpenOut(name, "wb");
      if (out == NULL) {
        result = FILE_FORMAT_PLUGIN_EXPORT_FAILED;
        break;
      }
      /* Advances by what was delivered, not by what was asked, so a short answer is continued from
         where it stopped. With full answers, 10000 samples arrive as 4096, 4096 and 1808. */
      for (int64_t at = 0; at < length;) {
        const int64_t want = length - at < kChunk ? length - at : kChunk;
        int32_t error = -1;
        const int64_t got = g_exportFill(buffer, kChunk * 3, is24, big, source, c, at, want, &error);
        /* Zero samples count as a failure, since the loop would otherwise never advance. error
           starts at -1, so the callback has to write 0 to succeed. The break still passes the
           fclose below, and result ends both outer loops. */
        if (got <= 0 || error != 0) {
          result = FILE_FORMAT_PLUGIN_EXPORT_FAILED;
          break;
        }
        fwrite(buffer, (size_t)width, (size_t)got, out);
        at += got;
      }
      fclose(out);
    }
  }
  free(buffer);
  /* The probe writes its lines into report, so it has to run before that file is closed. */
  if (strcmp(ExportEnv("ORVIX_FFTEST_PROBE"), "1") == 0) ExportProbe(report);
  fclose(report);
  if (g_exportLog != NULL) g_exportLog("exported");
  g_exportFinished = 1;
  const char* answer = ExportEnv("ORVIX_FFTEST_RESULT");
  /* Replaces only a successful result, so a real failure is never hidden by the variable. */
  if (result == FILE_FORMAT_PLUGIN_OK && answer[0] != 0) result = (int32_t)atoi(answer);
  return result;
}

/* Members not named here, such as ImportEDL and ReadSamples, are null. The attribute keeps the
   symbol visible to the host even in a build that hides symbols by default. */
__attribute__((visibility("default"))) const FileFormatPluginTable plugin = {
    .GetInterfaceVersion = ExportGetInterfaceVersion,
    .GetName = ExportGetName,
    .GetDescription = ExportGetDescription,
    .CanImport = ExportCanImport,
    .CanExport = ExportCanExport,
    .BeginExport = ExportBeginExport,
    .SetFilePath = ExportSetFilePath,
    .ExportEDLAndAudio = ExportExportEDLAndAudio,
    .SetFillBufferCallback = ExportSetFillBufferCallback,
    .SetNumberOfSamplesCallback = ExportSetNumberOfSamplesCallback,
    .SetSourceDetailsCallback = ExportSetSourceDetailsCallback,
    .SetLogCallback = ExportSetLogCallback,
    .SetExportMode = ExportSetExportMode,
};
