/* A plug-in the host must not list: built with OTHER_VERSION=16 it answers an older
 * interface version; built with OTHER_VERSION=17 it neither imports nor exports. */
#include "formats/project/FileFormatPluginAbi.h"

#ifndef OTHER_VERSION
#define OTHER_VERSION 16
#endif

static int32_t OtherGetInterfaceVersion(void) { return OTHER_VERSION; }
static const char* OtherGetName(void) { return OTHER_VERSION == 16 ? "Old16" : "Idle"; }
static const char* OtherGetDescription(void) { return "lists nothing"; }
static int32_t OtherCanImport(void) { return OTHER_VERSION == 16; }
static int32_t OtherCanExport(void) { return OTHER_VERSION == 16; }

__attribute__((visibility("default"))) const FileFormatPluginTable plugin = {
    .GetInterfaceVersion = OtherGetInterfaceVersion,
    .GetName = OtherGetName,
    .GetDescription = OtherGetDescription,
    .CanImport = OtherCanImport,
    .CanExport = OtherCanExport,
};
