/* FileFormatPluginAbi: the C interface of file-format plug-ins (interface version 17).
 *
 * A file-format plug-in is a shared library (".so") in the program's "FileFormatPlugins"
 * folder under its base folder. It exports one object named "plugin": the table of
 * operations below, each in its place (place 1 is the first member). The program relies
 * only on the places that have a name; the reserved ones belong to the plug-in. An
 * operation the plug-in does not have is a null pointer, which the program takes as
 * "no" (false, a null text, result code 2) and does not call.
 *
 * An import plug-in translates a foreign file into an AES31 decision list, which the
 * program then reads, and serves the samples of the sources embedded in the foreign
 * file (the list's "(E)" sources; their index in the list is the index asked for). An
 * export plug-in is given a decision list the program wrote and reads the audio of each
 * of its sources through the three audio callbacks.
 *
 * Texts are zero-terminated UTF-8. Paths are this system's own (native) paths of at most
 * FILE_FORMAT_PLUGIN_PATH_LENGTH bytes with the terminating zero; the program refuses
 * longer ones rather than cutting them. Truth values are int32_t: 0 false, else true.
 * Every call comes from the thread that started the import or the export; sample reads
 * of the media a plug-in serves are made one at a time (the program serialises them),
 * but from the threads that fill the audio caches.
 */
#ifndef ORVIX_FORMATS_PROJECT_FILE_FORMAT_PLUGIN_ABI_H
#define ORVIX_FORMATS_PROJECT_FILE_FORMAT_PLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FILE_FORMAT_PLUGIN_INTERFACE_VERSION 17
#define FILE_FORMAT_PLUGIN_PATH_LENGTH 260
#define FILE_FORMAT_PLUGIN_PROJECT_NAME_LENGTH 256

/* Result codes of ImportEDL and ExportEDLAndAudio. */
enum FileFormatPluginResult {
  FILE_FORMAT_PLUGIN_OK = 0,
  FILE_FORMAT_PLUGIN_FILE_NOT_FOUND = 1,
  FILE_FORMAT_PLUGIN_NOT_SUPPORTED = 2,
  FILE_FORMAT_PLUGIN_CANCELLED = 3,
  FILE_FORMAT_PLUGIN_EXPORT_FAILED = 4
};

/* Import modes of SetImportMode. */
enum FileFormatPluginImportMode {
  FILE_FORMAT_PLUGIN_IMPORT_GIVEN_FILE = 0, /* the program names the file (dropped, batch) */
  FILE_FORMAT_PLUGIN_IMPORT_INTERACTIVE = 1
};

/* What BeginExport answers. Only the alignment flag, at byte offset 4, is the program's;
 * the plug-in may follow this head with settings of its own. */
typedef struct FileFormatPluginExportSettings {
  int32_t pluginOwn;
  uint8_t alignToFrames; /* not 0: edit points are moved to frame boundaries */
} FileFormatPluginExportSettings;

/* Host callbacks handed over when the plug-in is loaded. */
typedef const char* (*FileFormatPluginTextCallback)(void);  /* prefix, host name */
typedef void (*FileFormatPluginLogCallback)(const char* text);

/* Host callbacks of an export, valid while ExportEDLAndAudio runs. `sourceIndex` is the
 * source's number in the list's source index, from 1. */
/* Sample frames of the source, 0 when there is none. */
typedef int64_t (*FileFormatPluginNumberOfSamplesCallback)(int32_t sourceIndex);
/* Bits per sample and sample rate of the source; `reserved` is always 0. Outputs whose
 * pointer is null are not written. False when there is no such source. */
typedef int32_t (*FileFormatPluginSourceDetailsCallback)(int32_t sourceIndex, int32_t* bitsPerSample,
                                                          double* sampleRate, int32_t* reserved);
/* Fills `buffer` (`bufferLength` bytes) with `numSamples` samples of one channel from
 * `sampleOffset`, 24-bit (3 bytes) when `is24Bit` is set, else 16-bit, big-endian when
 * `bigEndian` is set, else little-endian. Answers the samples delivered, fewer than asked
 * at the source's end. On failure 0 with `errorCode` (when given) 1 for a buffer too
 * small for the request, 3 for a source or channel that cannot be read. */
typedef int64_t (*FileFormatPluginFillBufferCallback)(void* buffer, int32_t bufferLength, int32_t is24Bit,
                                                       int32_t bigEndian, int32_t sourceIndex, int32_t sourceChannel,
                                                       int64_t sampleOffset, int64_t numSamples, int32_t* errorCode);

typedef void (*FileFormatPluginReserved)(void);

typedef struct FileFormatPluginTable {
  /* 1 */ int32_t (*GetInterfaceVersion)(void);
  /* 2 */ const char* (*GetName)(void);               /* short name, for menus and media names */
  /* 3 */ FileFormatPluginReserved reserved3;
  /* 4 */ const char* (*GetDescription)(void);        /* shown after the name */
  /* 5 */ FileFormatPluginReserved reserved5;
  /* 6 */ FileFormatPluginReserved reserved6;
  /* 7 */ FileFormatPluginReserved reserved7;
  /* 8 */ int32_t (*CanImport)(void);
  /* 9 */ int32_t (*CanExport)(void);
  /* 10 */ int32_t (*SelectsOwnFile)(void);           /* true: ImportEDL asks the user for the file */
  /* 11 */ FileFormatPluginReserved reserved11;
  /* 12: the export settings, or null to decline the export. */
  const FileFormatPluginExportSettings* (*BeginExport)(void* ownerWindow, const char* projectName);
  /* 13: import: the foreign file; export: the decision list the program wrote. */
  void (*SetFilePath)(const char* path);
  /* 14: import: where ImportEDL writes the decision list. */
  void (*SetOutputPath)(const char* path);
  /* 15: a result code; on 0 `*sourceIdentifier` (-1 before the call) names the plug-in
   * source of the embedded media. */
  int32_t (*ImportEDL)(void* ownerWindow, int32_t* sourceIdentifier);
  /* 16: a result code. */
  int32_t (*ExportEDLAndAudio)(void* ownerWindow);
  /* 17 */ FileFormatPluginReserved reserved17;
  /* 18 */ FileFormatPluginReserved reserved18;
  /* 19 */ FileFormatPluginReserved reserved19;
  /* 20 */ FileFormatPluginReserved reserved20;
  /* 21 */ void (*SetPrefixCallback)(FileFormatPluginTextCallback callback);
  /* 22 */ void (*SetHostNameCallback)(FileFormatPluginTextCallback callback);
  /* 23 */ void (*SetFillBufferCallback)(FileFormatPluginFillBufferCallback callback);
  /* 24 */ void (*SetNumberOfSamplesCallback)(FileFormatPluginNumberOfSamplesCallback callback);
  /* 25 */ void (*SetSourceDetailsCallback)(FileFormatPluginSourceDetailsCallback callback);
  /* 26 */ void (*SetLogCallback)(FileFormatPluginLogCallback callback);
  /* 27 */ FileFormatPluginReserved reserved27;
  /* 28 */ FileFormatPluginReserved reserved28;
  /* 29 */ FileFormatPluginReserved reserved29;
  /* 30 */ FileFormatPluginReserved reserved30;
  /* 31 */ FileFormatPluginReserved reserved31;
  /* 32: `count` samples of one channel of embedded source `index` of plug-in source
   * `sourceIdentifier` from `position`, at the source's own width and byte order, into
   * `buffer` (`byteCount` bytes); `zero` is 0. `*errorCode` 0 means success. */
  void (*ReadSamples)(void* buffer, int64_t byteCount, int32_t sourceIdentifier, int32_t index, int32_t channel,
                      int64_t position, int32_t count, int32_t zero, int32_t* errorCode);
  /* 33 */ FileFormatPluginReserved reserved33;
  /* 34: the details of one embedded source; `byteOrder` not 0 when its samples are
   * big-endian. */
  void (*GetSourceDetails)(int32_t sourceIdentifier, int32_t index, int32_t* channels, int32_t* bitsPerSample,
                           double* sampleRate, int32_t* byteOrder, int64_t* length, int64_t* start);
  /* 35: FILE_FORMAT_PLUGIN_IMPORT_GIVEN_FILE must be answered true, or the import is
   * refused. */
  int32_t (*SetImportMode)(int32_t mode);
  /* 36: the program passes 1. */
  void (*SetExportMode)(int32_t mode);
} FileFormatPluginTable;

/* The name of the exported table. */
#define FILE_FORMAT_PLUGIN_SYMBOL "plugin"

#ifdef __cplusplus
}
#endif

#endif
