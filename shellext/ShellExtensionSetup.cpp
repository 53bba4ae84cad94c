/*
 * Installs and removes two files: a symbolic link to the extension module and a MIME package. The
 * path methods derive both locations from prefix and the environment on every call, so Unregister
 * finds what Register wrote only when both run with the same settings. Register checks what
 * already stands at a target, creates the folder, builds the new entry under a temporary name and
 * then puts it in place. Unregister checks again before it deletes, and carries on after a failure
 * where Register stops.
 */
#include "shellext/ShellExtensionSetup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/ReplaceFile.h"

namespace fs = std::filesystem;

namespace {

// The literal starts right at the XML declaration, which must be the first thing in the file. The
// vmj and vmh types share the "Err0" match and differ only in the number at offset 32, 2 or 3, so
// the nested match is what tells them apart. The video/dv entry adds a glob and no magic.
const char kSetupMimePackage[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="video/x-tarvex-vmu">
    <comment>Tarvex uncompressed video</comment>
    <magic priority="60">
      <match type="string" value="vmu0" offset="0">
        <match type="little32" value="112" offset="4"/>
      </match>
    </magic>
    <glob pattern="*.vmu"/>
  </mime-type>
  <mime-type type="video/x-tarvex-vmj">
    <comment>Tarvex JPEG video</comment>
    <magic priority="60">
      <match type="string" value="Err0" offset="0">
        <match type="little32" value="2" offset="32"/>
      </match>
    </magic>
    <glob pattern="*.vmj"/>
  </mime-type>
  <mime-type type="video/x-tarvex-vmh">
    <comment>Tarvex Huffyuv video</comment>
    <magic priority="60">
      <match type="string" value="Err0" offset="0">
        <match type="little32" value="3" offset="32"/>
      </match>
    </magic>
    <glob pattern="*.vmh"/>
  </mime-type>
  <mime-type type="video/dv">
    <glob pattern="*.dif"/>
  </mime-type>
</mime-info>
)";

// Always returns false, so a caller can report and leave in one statement. A later call overwrites
// the text: when both removals in Unregister fail, the error names the link.
bool SetupFail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

/// lstat's answer: 0 missing, else the file type bits.
mode_t SetupKind(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still reports S_IFLNK and can be
  // replaced or removed.
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & S_IFMT;
}

bool SetupMakeFolder(const std::string& folder, std::string* error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) return SetupFail(error, "cannot create " + folder);
  return true;
}

}  // namespace

std::string ShellExtensionSetup::DataFolder() const {
  if (!prefix.empty()) return prefix + "/share";
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask, and HOME decides
  // instead.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share";
}

std::string ShellExtensionSetup::MimePackagePath() const {
  return DataFolder() + "/mime/packages/" + kMimePackageName;
}

std::string ShellExtensionSetup::ExtensionLinkPath() const {
#ifdef ORVIX_NAUTILUS_EXTENSION_DIR
  // An empty path makes both Register and Unregister pass over the link step.
  if (prefix.empty()) return {};
  // The system's extension folder, moved below the prefix.
  std::string folder = ORVIX_NAUTILUS_EXTENSION_DIR;
  // Cutting four characters keeps the slash: "/usr/lib/ext" becomes "/lib/ext", and with the
  // prefix "/usr/local" the folder is "/usr/local/lib/ext". A folder outside "/usr/" is appended
  // whole.
  if (folder.rfind("/usr/", 0) == 0) folder = folder.substr(4);
  return prefix + folder + "/" + kModuleName;
#else
  return {};
#endif
}

std::string ShellExtensionSetup::ModulePath() {
#ifdef ORVIX_NAUTILUS_MODULE
  return ORVIX_NAUTILUS_MODULE;
#else
  return {};
#endif
}

std::string ShellExtensionSetup::MimePackageText() { return kSetupMimePackage; }

// A failure in the second step does not undo the first: the link stays and is already listed in
// *written. Running it again is possible, since an existing link is simply replaced.
bool ShellExtensionSetup::Register(std::vector<std::string>* written, std::string* error) const {
  // 1. The extension link.
  const std::string link = ExtensionLinkPath();
  if (!link.empty() && !ModulePath().empty()) {
    const mode_t kind = SetupKind(link);
    if (kind != 0 && kind != S_IFLNK) return SetupFail(error, link + " exists and is not a link");
    if (!SetupMakeFolder(fs::path(link).parent_path().string(), error)) return false;
    // symlink refuses a name that exists, so the link is made under a second name, cleared of
    // leftovers first, and renamed over the old one. The extension folder thus never lacks the
    // link in between.
    const std::string temporary = link + ".new";
    ::unlink(temporary.c_str());
    if (::symlink(ModulePath().c_str(), temporary.c_str()) != 0 || ::rename(temporary.c_str(), link.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return SetupFail(error, "cannot link " + link + ": " + std::strerror(errno));
    }
    if (written != nullptr) written->push_back(link);
  }
  // 2. The MIME package.
  const std::string package = MimePackagePath();
  const mode_t kind = SetupKind(package);
  if (kind != 0 && kind != S_IFREG) return SetupFail(error, package + " exists and is not a regular file");
  if (!SetupMakeFolder(fs::path(package).parent_path().string(), error)) return false;
  const std::string temporary = plat::PartialFileFor(package);
  ::unlink(temporary.c_str());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << kSetupMimePackage;
    // Output may sit in the stream's buffer until now; without the flush, a full disk could go
    // unnoticed by the test below. The enclosing block closes the file before it is moved into
    // place.
    out.flush();
    if (!out) {
      ::unlink(temporary.c_str());
      return SetupFail(error, "cannot write " + temporary);
    }
  }
  std::string why;
  if (!plat::ReplaceWithFile(temporary, package, &why)) return SetupFail(error, "cannot write " + package + ": " + why);
  if (written != nullptr) written->push_back(package);
  return true;
}

bool ShellExtensionSetup::Unregister(std::vector<std::string>* removed, std::string* error) const {
  // A file that is not there is no failure: the result stays true and *removed does not list it.
  bool ok = true;
  // 2. The MIME package, then 1. the link; folders stay.
  const std::string package = MimePackagePath();
  if (SetupKind(package) == S_IFREG) {
    if (::unlink(package.c_str()) == 0) {
      if (removed != nullptr) removed->push_back(package);
    } else {
      ok = SetupFail(error, "cannot remove " + package);
    }
  }
  const std::string link = ExtensionLinkPath();
  // A link is removed only when it points at this module: another one is not ours.
  std::error_code ec;
  // The target is compared as text with the path Register stored, so a link that reaches the same
  // module by another spelling stays.
  if (!link.empty() && SetupKind(link) == S_IFLNK && fs::read_symlink(link, ec).string() == ModulePath()) {
    if (::unlink(link.c_str()) == 0) {
      if (removed != nullptr) removed->push_back(link);
    } else {
      ok = SetupFail(error, "cannot remove " + link);
    }
  }
  return ok;
}
