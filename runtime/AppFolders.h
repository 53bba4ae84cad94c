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
// empty text, never a path outside the folder. With no base folder set, every folder
// below it and every name in it is the empty text too (with a log line for a name),
// which opens and writes nothing, never a file named "\name" in the working folder.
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

/// Reads the base folder from the machine settings; true when they hold one. Otherwise
/// the base folder becomes the user's default (DefaultBaseFolderNative) and the answer
/// is false.
bool LoadBaseDirectory();
/// The user's home folder (HOME when it is absolute, else the account's), without a
/// trailing separator; empty when there is none or it is the root.
std::string UserHome();
/// The native path of the user's default base folder: "$XDG_DATA_HOME/orvixzet", or
/// "~/.local/share/orvixzet" when XDG_DATA_HOME is unset or not absolute; empty when
/// the user has no home folder. A settings folder other than the user's usual one
/// (QUILLON_CONFIG_DIR) has a base folder of its own, "orvixzet-<tag>" with the
/// settings folder's tag.
std::string DefaultBaseFolderNative();
/// Whether the machine settings hold a base folder.
bool IsBaseDirectoryStored();
/// Writes the base folder to the machine settings.
void SaveBaseDirectory();
/// Sets the base folder (cut to 259 characters, a trailing separator dropped but for a
/// drive's root); start-up uses it after asking the user.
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
/// The skin folder: the override when set, else the base folder's "Guix" when it
/// exists, else the program's own (GetAssetFolder).
const char16_t* GetGuixFolder(const char16_t* name = nullptr);
const char16_t* GetThemesFolder(const char16_t* name = nullptr);

/// The folder of the program's own read-only assets (skins, machine pictures, standard
/// presets, placeholder pictures), installed with it: the executable's folder when the
/// assets lie beside it (a build tree), else the data folder of an installed program
/// (<prefix>/share/orvixzet for <prefix>/bin/orvixzet).
const char16_t* GetProgramAssetsFolder(const char16_t* name = nullptr);
/// An asset folder ("Guix", "HalvanPics", "Pictures"): the base folder's own copy when
/// it exists, else the program's (also with no base folder set).
std::u16string GetAssetFolder(const char16_t* folder);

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
/// The same through the drive table: the mapped letter whose folder holds the path
/// ("/home/a/x" gives "H:\x" while H: is "/home/a"), else NativeToProgramPath.
std::u16string MappedProgramPath(const std::string& native);
