// The install and uninstall steps of the metadata extension on a freedesktop desktop.
//
// Register writes, in this order: (1) the file-manager extension link, a symbolic link
// in GNOME Files' extension folder below the prefix pointing at the built module (only
// with a prefix: GNOME Files reads extensions from its system folder alone), and (2)
// the MIME package "orvix-tarvex.xml" in the data folder's "mime/packages", which gives
// ".vmu", ".vmj" and ".vmh" their types (globs and header magic) and adds the ".dif"
// glob to DV video. Unregister removes the same two files in the reverse order and
// never a folder. The MIME database is rebuilt by update-mime-database afterwards.
//
// The data folder is PREFIX/share with a prefix, else $XDG_DATA_HOME, else
// ~/.local/share. Neither step replaces what is not its own kind of file: the package
// replaces a regular file only (written beside it and renamed over it), the link a
// symbolic link only.
//
// What the Windows registration wrote has no counterpart here: the application and
// class identifiers and the type library stay constants (CTarvexFileViewer.h), and
// the tool-tip lists of ".dif" and ".vmu" are dropped, GNOME Files having no such list.
#pragma once

#include <string>
#include <vector>

struct ShellExtensionSetup {
  static constexpr const char* kMimePackageName = "orvix-tarvex.xml";
  static constexpr const char* kModuleName = "libtarvex-nautilus.so";

  std::string prefix;  ///< empty: the user's data folder

  /// The data folder, and the files the steps write (the link empty when none applies).
  std::string DataFolder() const;
  std::string MimePackagePath() const;
  std::string ExtensionLinkPath() const;
  /// The module the link points at; empty when it was not built.
  static std::string ModulePath();
  /// The MIME package's text.
  static std::string MimePackageText();

  /// Runs the install steps; false with `*error` at the first that fails. `*written`
  /// lists the files in the order they were written.
  bool Register(std::vector<std::string>* written, std::string* error) const;
  /// Runs the uninstall steps; `*removed` lists the files removed.
  bool Unregister(std::vector<std::string>* removed, std::string* error) const;
};
