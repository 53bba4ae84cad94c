/*
 * Gives the archive interface its neutral defaults, which a file archive overrides, and logs class
 * mismatches found when ArchiveObject narrows a handle.
 */
#include "base/VArchive.h"

#include "base/Log.h"

VArchive::~VArchive() = default;

const char* VArchive::GetClassName() const { return "Archive Object"; }

bool VArchive::IsFileArchive() { return false; }

int64_t VArchive::GetPosition() { return 0; }

bool VArchive::Seek(int64_t) { return false; }

bool VArchive::GetMediaLookupFlag() { return false; }

void varchivedetail::LogWrongClass(const char* className) {
  LogMessage("Archive: a reference to an object of class %s where another class was expected; left empty",
             className);
}
