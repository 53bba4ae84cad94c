/* An import plug-in for the tests. Its foreign format is a small text file of lines
 *     source RAWFILE BITS CHANNELS RATE
 * each naming a headerless big-endian file (as sox writes with -B): ImportEDL writes a
 * decision list that embeds every source, places each at time zero on tracks of its
 * own (source 1 on the first tracks) and serves their samples as the raw file holds
 * them, big-endian, reported with the byte-order flag.
 *
 * Every call is logged through the host's log callback ("call NAME ...").
 * Environment:
 *   ORVIX_FFTEST_GIVEN_FILE=refuse  SetImportMode(0) answers false
 *   ORVIX_FFTEST_SOURCE_ID=N        the plug-in source identifier (7)
 *   ORVIX_FFTEST_RESULT=N           ImportEDL answers N (0) and writes nothing unless 0
 *   ORVIX_FFTEST_OWN_FILE=PATH      SelectsOwnFile answers true; ImportEDL reads PATH
 *   ORVIX_FFTEST_IMPORT_NAME=TEXT   the name (TestImport)
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "formats/project/FileFormatPluginAbi.h"

/* ImportEDL turns the manifest into a decision list and leaves the raw files open in
   g_importSources; GetSourceDetails and ReadSamples later answer from that same table. The input
   and output paths must be set before ImportEDL, and the sample calls work only after it has
   filled the table. A later import closes the old files and fills the table anew, so requests
   always refer to the latest one. Sources are addressed by the identifier ImportEDL hands out
   together with an index from 1. */
#define IMPORT_MAX_SOURCES 16

typedef struct {
  char raw[FILE_FORMAT_PLUGIN_PATH_LENGTH];
  int32_t bits;
  int32_t channels;
  double rate;
  /* Length in samples per channel, not in bytes or in samples of all channels together. */
  int64_t frames;
  /* Owned by the table and kept open between calls, because ReadSamples seeks in it;
     ImportCloseSources closes it. */
  FILE* file;
} ImportSource;

static FileFormatPluginLogCallback g_importLog;
static FileFormatPluginTextCallback g_importHost;
static FileFormatPluginTextCallback g_importPrefix;
static char g_importInput[FILE_FORMAT_PLUGIN_PATH_LENGTH];
static char g_importOutput[FILE_FORMAT_PLUGIN_PATH_LENGTH];
static ImportSource g_importSources[IMPORT_MAX_SOURCES];
static int g_importSourceCount;
static int32_t g_importId = -1;

static void ImportLog(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  /* Lines logged before the host has set its callback are dropped, and longer lines are cut to the
     buffer. */
  if (g_importLog != NULL) g_importLog(line);
}

static const char* ImportEnv(const char* name) {
  const char* value = getenv(name);
  return value != NULL ? value : "";
}

static int32_t ImportGetInterfaceVersion(void) { return FILE_FORMAT_PLUGIN_INTERFACE_VERSION; }

static const char* ImportGetName(void) {
  const char* name = ImportEnv("ORVIX_FFTEST_IMPORT_NAME");
  return name[0] != 0 ? name : "TestImport";
}

static const char* ImportGetDescription(void) { return "big-endian raw test projects"; }
static int32_t ImportCanImport(void) {
  ImportLog("call CanImport");
  return 1;
}
static int32_t ImportCanExport(void) { return 0; }

static int32_t ImportSelectsOwnFile(void) {
  ImportLog("call SelectsOwnFile");
  return ImportEnv("ORVIX_FFTEST_OWN_FILE")[0] != 0;
}

static void ImportSetFilePath(const char* path) {
  ImportLog("call SetFilePath %s", path);
  snprintf(g_importInput, sizeof g_importInput, "%s", path);
}

static void ImportSetOutputPath(const char* path) {
  ImportLog("call SetOutputPath %s", path);
  snprintf(g_importOutput, sizeof g_importOutput, "%s", path);
}

static int32_t ImportSetImportMode(int32_t mode) {
  ImportLog("call SetImportMode %d", (int)mode);
  /* Only the given-file mode together with "refuse" answers false; other modes are accepted
     whatever the variable says. */
  return !(mode == FILE_FORMAT_PLUGIN_IMPORT_GIVEN_FILE && strcmp(ImportEnv("ORVIX_FFTEST_GIVEN_FILE"), "refuse") == 0);
}

static void ImportSetPrefixCallback(FileFormatPluginTextCallback callback) { g_importPrefix = callback; }
static void ImportSetHostNameCallback(FileFormatPluginTextCallback callback) { g_importHost = callback; }

static void ImportSetLogCallback(FileFormatPluginLogCallback callback) {
  g_importLog = callback;
  /* Asks for both names at this moment, so a "?" shows that the host set its log callback before
     the name or prefix callback. */
  ImportLog("host %s prefix %s", g_importHost != NULL ? g_importHost() : "?", g_importPrefix != NULL ? g_importPrefix() : "?");
}

/* "HH.MM.SS.FF/SSSS" of a sample count at 25 frames a second. */
static void ImportTimecode(char* out, size_t size, int64_t samples, double rate) {
  const int64_t perFrame = (int64_t)(rate / 25.0 + 0.5);
  const int64_t frames = samples / perFrame;
  const int64_t rest = samples % perFrame;
  snprintf(out, size, "%02d.%02d.%02d.%02d/%04d", (int)(frames / 90000), (int)(frames / 1500 % 60),
           (int)(frames / 25 % 60), (int)(frames % 25), (int)rest);
}

static void ImportCloseSources(void) {
  for (int i = 0; i < g_importSourceCount; ++i) {
    if (g_importSources[i].file != NULL) fclose(g_importSources[i].file);
  }
  /* Clears the handles along with the rest, so a closed file cannot be closed or read again
     through the table. */
  memset(g_importSources, 0, sizeof g_importSources);
  g_importSourceCount = 0;
}

static int ImportReadManifest(const char* path) {
  FILE* in = fopen(path, "r");
  if (in == NULL) return 0;
  char line[1024];
  /* Entries are appended at g_importSourceCount, so the caller empties the table first. Reading
     stops when the table is full. */
  while (fgets(line, sizeof line, in) != NULL && g_importSourceCount < IMPORT_MAX_SOURCES) {
    ImportSource* s = &g_importSources[g_importSourceCount];
    char raw[FILE_FORMAT_PLUGIN_PATH_LENGTH];
    int bits = 0, channels = 0;
    double rate = 0;
    /* %s ends at white space: a path with a space in it leaves text where BITS is expected, so the
       line does not match and is skipped. */
    if (sscanf(line, "source %259s %d %d %lf", raw, &bits, &channels, &rate) != 4) continue;
    if (bits != 16 && bits != 24) continue;
    /* The limit of 8 channels, with at most 24 bits, is what the frame buffer in ImportReadSamples
       is sized for; raise both together. */
    if (channels < 1 || channels > 8 || rate < 8000) continue;
    snprintf(s->raw, sizeof s->raw, "%s", raw);
    s->bits = bits;
    s->channels = channels;
    s->rate = rate;
    s->file = fopen(raw, "rb");
    /* The count has not moved yet, so the next usable line takes over this slot. */
    if (s->file == NULL) continue;
    fseek(s->file, 0, SEEK_END);
    /* The division drops an incomplete last frame: 1000 bytes of 24-bit stereo, at 6 bytes a
       frame, give 166 frames. */
    s->frames = ftell(s->file) / (channels * (bits / 8));
    ++g_importSourceCount;
  }
  fclose(in);
  return g_importSourceCount > 0;
}

static int32_t ImportImportEDL(void* owner, int32_t* sourceIdentifier) {
  (void)owner;
  ImportLog("call ImportEDL %d", sourceIdentifier != NULL ? (int)*sourceIdentifier : -2);
  const int32_t result = (int32_t)atoi(ImportEnv("ORVIX_FFTEST_RESULT"));
  /* Returns before the table is touched, so the sources of an earlier import can still be read. */
  if (result != 0) return result;
  const char* own = ImportEnv("ORVIX_FFTEST_OWN_FILE");
  ImportCloseSources();
  if (!ImportReadManifest(own[0] != 0 ? own : g_importInput)) return FILE_FORMAT_PLUGIN_FILE_NOT_FOUND;
  FILE* out = fopen(g_importOutput, "wb");
  if (out == NULL) return FILE_FORMAT_PLUGIN_EXPORT_FAILED;
  /* The reader succeeds only with at least one source, so entry 0 exists. Its rate becomes the
     sequence rate, and every length in the list is written with it. */
  const double rate = g_importSources[0].rate;
  fprintf(out, "<ADL>\r\n<VERSION>\r\n    (ADL_ID)            \"06-0e-2b-34-04-01-01-01-01-01-01-01-00-00-00-00\"\r\n"
               "    (ADL_UID)           0018A2B4C2E0\r\n    (VER_ADL_VERSION)   01.02\r\n"
               "    (VER_CREATOR)       \"Orvix Test Import\"\r\n    (VER_CRTR)          1.0\r\n</VERSION>\r\n"
               "<PROJECT>\r\n    (PROJ_TITLE)        \"Imported\"\r\n</PROJECT>\r\n<SEQUENCE>\r\n"
               "    (SEQ_SAMPLE_RATE)   S%d\r\n    (SEQ_FRAME_RATE)    25\r\n"
               "    (SEQ_DEST_START)    00.00.00.00/0000\r\n</SEQUENCE>\r\n<TRACKLIST>\r\n",
          (int)rate);
  /* Tracks are numbered on across the sources: a mono source followed by a stereo one takes track
     1, then tracks 2 and 3. The event loop below counts again from 1 and must advance in the same
     way. */
  int track = 1;
  for (int i = 0; i < g_importSourceCount; ++i) {
    for (int c = 0; c < g_importSources[i].channels; ++c, ++track) fprintf(out, "    (Track) %d \"Embedded %d\"\r\n", track, track);
  }
  fprintf(out, "</TRACKLIST>\r\n<SOURCE_INDEX>\r\n");
  char length[32];
  for (int i = 0; i < g_importSourceCount; ++i) {
    ImportTimecode(length, sizeof length, g_importSources[i].frames, rate);
    fprintf(out, "    (Index) %04d (E) \"embedded %d\" _ 00.00.00.00/0000 %s \"Take %d\" N\r\n", i + 1, i + 1, length,
            i + 1);
  }
  fprintf(out, "</SOURCE_INDEX>\r\n<EVENT_LIST>\r\n");
  track = 1;
  for (int i = 0; i < g_importSourceCount; ++i) {
    const int channels = g_importSources[i].channels;
    ImportTimecode(length, sizeof length, g_importSources[i].frames, rate);
    char range[32], tracks[32];
    /* One channel is written as a plain number and several as a range. In the example above, the
       stereo source gets channels "1~2" on tracks "2~3". */
    if (channels == 1) {
      snprintf(range, sizeof range, "1");
      snprintf(tracks, sizeof tracks, "%d", track);
    } else {
      snprintf(range, sizeof range, "1~%d", channels);
      snprintf(tracks, sizeof tracks, "%d~%d", track, track + channels - 1);
    }
    fprintf(out, "    (Entry) %04d (Cut) I %04d %s %s 00.00.00.00/0000 00.00.00.00/0000 %s _\r\n", i + 1, i + 1, range,
            tracks, length);
    fprintf(out, "        (Rem) NAME \"Take %d\"\r\n", i + 1);
    track += channels;
  }
  fprintf(out, "</EVENT_LIST>\r\n</ADL>\r\n");
  fclose(out);
  const char* id = ImportEnv("ORVIX_FFTEST_SOURCE_ID");
  /* Set only after the list has been written; from then on ImportFind accepts this identifier
     alone. */
  g_importId = id[0] != 0 ? (int32_t)atoi(id) : 7;
  if (sourceIdentifier != NULL) *sourceIdentifier = g_importId;
  return FILE_FORMAT_PLUGIN_OK;
}

static const ImportSource* ImportFind(int32_t sourceIdentifier, int32_t index) {
  /* Both callers depend on this test: a foreign identifier, or an index outside 1 to the count,
     gives NULL instead of an entry. */
  if (sourceIdentifier != g_importId || index < 1 || index > g_importSourceCount) return NULL;
  return &g_importSources[index - 1];
}

static void ImportGetSourceDetails(int32_t sourceIdentifier, int32_t index, int32_t* channels, int32_t* bits,
                                   double* rate, int32_t* byteOrder, int64_t* length, int64_t* start) {
  /* An unknown source is answered with zeros for channels, bits, rate and length; the byte-order
     flag is 1 in either case. */
  const ImportSource* s = ImportFind(sourceIdentifier, index);
  *channels = s != NULL ? s->channels : 0;
  *bits = s != NULL ? s->bits : 0;
  *rate = s != NULL ? s->rate : 0;
  *byteOrder = 1;
  *length = s != NULL ? s->frames : 0;
  *start = 0;
}

static void ImportReadSamples(void* buffer, int64_t byteCount, int32_t sourceIdentifier, int32_t index, int32_t channel,
                              int64_t position, int32_t count, int32_t zero, int32_t* errorCode) {
  (void)zero;
  const ImportSource* s = ImportFind(sourceIdentifier, index);
  /* The channel counts from 0 here, while the source index counts from 1. */
  if (s == NULL || channel < 0 || channel >= s->channels || position < 0 || count < 0) {
    *errorCode = 3;
    return;
  }
  const int width = s->bits / 8;
  /* Widened to 64 bits before multiplying, so a large count cannot overflow and slip past the size
     test. */
  if ((int64_t)count * width > byteCount) {
    *errorCode = 1;
    return;
  }
  unsigned char* out = (unsigned char*)buffer;
  /* Zeroed first, so samples past the end of the file, or after a failed read, come back as
     silence and the call still reports success. */
  memset(out, 0, (size_t)count * (size_t)width);
  unsigned char frame[8 * 3];
  const int frameBytes = s->channels * width;
  /* The file is interleaved, so a position counts whole frames: position 100 in 24-bit stereo is
     byte 600. */
  fseek(s->file, (long)(position * frameBytes), SEEK_SET);
  for (int32_t i = 0; i < count && position + i < s->frames; ++i) {
    if (fread(frame, (size_t)frameBytes, 1, s->file) != 1) break;
    /* Picks one channel out of the frame, for 24-bit stereo bytes 3 to 5 for channel 1. The bytes
       keep the file's order, which matches the flag reported by GetSourceDetails. */
    memcpy(out + (size_t)i * (size_t)width, frame + channel * width, (size_t)width);
  }
  *errorCode = 0;
}

__attribute__((visibility("default"))) const FileFormatPluginTable plugin = {
    .GetInterfaceVersion = ImportGetInterfaceVersion,
    .GetName = ImportGetName,
    .GetDescription = ImportGetDescription,
    .CanImport = ImportCanImport,
    .CanExport = ImportCanExport,
    .SelectsOwnFile = ImportSelectsOwnFile,
    .SetFilePath = ImportSetFilePath,
    .SetOutputPath = ImportSetOutputPath,
    .ImportEDL = ImportImportEDL,
    .SetPrefixCallback = ImportSetPrefixCallback,
    .SetHostNameCallback = ImportSetHostNameCallback,
    .SetLogCallback = ImportSetLogCallback,
    .ReadSamples = ImportReadSamples,
    .GetSourceDetails = ImportGetSourceDetails,
    .SetImportMode = ImportSetImportMode,
};
