// The drives of the user: those the settings map, the disks mounted for the user, and
// the home drive and base folder a first start sets up.
//
// The settings map drive letters to folders ("Drives" / "H" = "/home/ann"); Z: is the
// root "/" unless they map it otherwise. On a start whose settings hold neither a base
// folder nor a drive, the user's home folder becomes a drive of its own (H:, or the
// first free letter after it), the base folder the user's data folder
// ("$XDG_DATA_HOME/orvixzet", inside the home drive), and both are stored; once the
// media-guid counter is loaded the home drive is made a media device named "Home"
// ("~/TarvexAU" with its Media and Projects folders), so that a file anywhere under
// the home folder can be imported at once. Settings that already hold a base folder or
// a drive are kept as they are, and nothing is written outside the user's home.
#pragma once

#include <string>

/// Maps the drive letters of the "Drives" settings. Call once the settings store is the
/// program's profile and before the base folder is read, so the base folder may lie on
/// a mapped drive.
void LoadDriveMappings();

/// Gives each disk mounted for the user (a mount point below "/media/<user>" or
/// "/run/media/<user>", as the desktop's disk service mounts them) the next free drive
/// letter after the home drive, for this run; a disk the settings already map keeps its
/// letter. `mounts` is the text of a mounts table ("/proc/self/mounts"). Answers the
/// letters mapped.
std::string MapUserDisks(const std::string& mounts, const std::string& user);
/// The same over this process's mounts table and the user's name.
std::string MapUserDisks();

struct FirstStartPlan {
  /// The home drive's letter when this start mapped it (and is to make it a media
  /// device), else 0.
  char homeDrive = 0;
};

/// On a first start (no base folder and no drive in the settings): maps the home drive,
/// stores it and the default base folder, and answers the plan. Otherwise changes
/// nothing and answers an empty plan. Call after LoadDriveMappings, before
/// LoadBaseDirectory.
FirstStartPlan SetUpFirstStart();

/// Makes the plan's home drive a media device unless it already is one (its media root
/// folder and device file kept when a run before this settings folder made them).
/// Needs the media-guid counter. False, with a log line, when the device cannot be made.
bool MakeHomeMediaDevice(const FirstStartPlan& plan);

/// The drive letter `SetUpFirstStart` would give the home folder: H, or the first
/// letter from H to Y that the drive table does not map; 0 when none is free.
char ChooseHomeDriveLetter();
