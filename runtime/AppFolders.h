// The application's folders and names.
//
// Everything the program keeps for itself lives below one base folder, whose path is
// stored machine-wide ("BaseDirectory" under HKEY_LOCAL_MACHINE\Software\Quillon\<product>).
// Paths keep the program's Windows form ("D:\Orvix\Projects"); they are translated to
// native paths where a file is opened.
//
// Each folder function takes an optional entry name and returns the folder's path, or
// the path of that entry in it. The text is owned by the function: most have a buffer
// of their own per thread, overwritten by the next call; the EQ preset, fade preset,
// EDL configuration and skin functions hand out the calling thread's rotating
// temporary buffers, so several of their results can be used together. Copy what you
// keep.
//
// A name that would leave its folder ("..", ".", an absolute path or drive) gives the
// empty text, never a path outside the folder.
#pragma once

#include <string>

// ---------------------------------------------------------------------------
// Names

/// Sets the company name ("TarvexAU").
void SetCompanyName();
/// Sets the product name and the version caption "%s v%s%s" (name, version, suffix),
/// or "%s v%s" when the suffix is "00"; the caption goes to SetVersionString.
void SetProductNameAndVersion(const char16_t* name, const char16_t* suffix, const char16_t* version);
const char16_t* GetCompanyName();
/// The product name, which also names the program's registry key ("Orvix ZET" until set).
const char16_t* GetProductName();

// ---------------------------------------------------------------------------
// Base folder

/// Reads the base folder from the machine settings, else takes the executable's folder.
void LoadBaseDirectory();
/// Writes the base folder to the machine settings.
void SaveBaseDirectory();
/// Sets the base folder (cut to 259 characters); start-up uses it after asking the user.
void SetBaseDirectory(const char16_t* path);

/// Sets the projects folder override (empty or null clears it).
void SetProjectsFolderOverride(const char16_t* path);
/// Sets the skin folder override (empty or null clears it).
void SetGuixFolderOverride(const char16_t* path);

const char16_t* GetBaseFolder(const char16_t* name = nullptr);
const char16_t* GetProjectsFolder(const char16_t* name = nullptr);
const char16_t* GetDebugFolder(const char16_t* name = nullptr);
const char16_t* GetMacrosFolder(const char16_t* name = nullptr);
const char16_t* GetEQPresetsFolder(const char16_t* name = nullptr);
const char16_t* GetFadePresetsFolder(const char16_t* name = nullptr);
const char16_t* GetEdlConfigFolder(const char16_t* name = nullptr);
const char16_t* GetUndoFolder(const char16_t* name = nullptr);
const char16_t* GetMediaFolder(const char16_t* name = nullptr);
const char16_t* GetDissolvesFolder(const char16_t* name = nullptr);
const char16_t* GetProfilesFolder(const char16_t* name = nullptr);
const char16_t* GetTempFolder(const char16_t* name = nullptr);
const char16_t* GetPicturesFolder(const char16_t* name = nullptr);
const char16_t* GetEffectsFolder();
const char16_t* GetVSTPluginsFolder(const char16_t* name = nullptr);
const char16_t* GetFileFormatPluginsFolder();
const char16_t* GetMachinesFolder(const char16_t* name = nullptr);
const char16_t* GetCapturePresetFolder(const char16_t* name = nullptr);
const char16_t* GetDeviceInfoFolder(const char16_t* name = nullptr);
const char16_t* GetGuixFolder(const char16_t* name = nullptr);
const char16_t* GetThemesFolder(const char16_t* name = nullptr);

/// The drive ("D:") of the projects override when set, else of the base folder.
const char16_t* GetProjectsDrive();
/// A skin file for a screen: screen 1 the name unchanged, otherwise the number before
/// the extension ("Main2.gix"); the file's own folder is dropped. Null: the skin folder.
const char16_t* GetGuixFileForScreen(const char16_t* file, int screen);

/// Creates, one level each and without reporting failures, the folders start-up needs:
/// base, Debug, Projects, Macros, Dissolves, Undo, Media, Profiles, Pictures, Temp.
void CreateStartUpFolders();

// ---------------------------------------------------------------------------
// Path texts

/// Appends "\" unless the text already ends with one; the empty text becomes "\".
void AddTrailingBackslash(std::u16string& path);
/// Removes blanks at the end, then each blank that stands before a final "\".
void TrimTrailingSpaces(std::u16string& path);
/// Removes blanks at the start.
void TrimLeadingSpaces(std::u16string& path);
/// True when the text holds none of \ / : * ? " < > | and is not "." or "..";
/// the empty text is valid.
bool IsValidFileName(const char16_t* text);

/// The program's (Windows) form of a native path: "/home/a" gives "Z:\home\a".
std::u16string NativeToProgramPath(const std::string& native);
